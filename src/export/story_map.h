// The map of a story: its graph of calls laid out by Graphviz and drawn as
// SVG, each kind of card drawn its own way.
#pragma once

#include <string>

#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace histo {

// Up to this many calls the map is laid out by dot, in ranks, the calls'
// labels included; above, by sfdp (a force-directed layout that handles
// thousands of nodes in seconds), without them. dot's time grows fast with
// tangled calls: on stories of random calls, 0.3 s for 90 calls, 2 s for
// 150, a minute for 300.
constexpr int kMapRankedCalls = 100;

// The layout engine of a map with `calls` calls: "dot" or "sfdp".
constexpr const char* MapEngine(int calls) { return calls <= kMapRankedCalls ? "dot" : "sfdp"; }

// The map in SVG (UTF-8). Each card is a node with the SVG id "fiche-N" (N
// its index position) and the classes "node fiche" plus, as they apply,
// "premiere" (the first card, a double border), "fin" (no call line,
// rounded), "inaccessible" (no chain of calls from the first card reaches
// it: grey, dashed) and "sans-issue" (no ending can be reached from it:
// orange). A call to a missing card leads to a red node of class "absente"
// and id "absente-K", one per missing address. Labels are the address and
// the card's comment. Gives false, with a French reason in code page 437,
// when Graphviz fails.
bool StoryMapSvg(const StoryFile& story, const StoryGraph& graph, std::string* svg, std::string* reason);

}  // namespace histo
