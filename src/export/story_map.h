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

// Above this many calls the story has no map, in `carte` or in the page. On
// 5000 cards of random calls sfdp takes 1.7 s and 0.3 GB for 25000 calls,
// but 7 s and 0.5 GB for 250000, and 23 s and 1.8 GB for a million, an SVG
// of 350 MB that no browser shows; long before that, a map of more calls
// than twice the cards is a tangle where no call can be followed.
constexpr int kMapMostCalls = 20000;

// Every call line of the story, to existing cards or not.
inline int MapCalls(const StoryGraph& graph) {
  size_t calls = 0;
  for (const StoryCard& card : graph.cards) calls += card.targets.size();
  return static_cast<int>(calls);
}

// Whether the story has too many calls for a map (kMapMostCalls); if so,
// `reason` says so in French (code page 437), as a sentence without its
// final stop. Always false where there is no map at all.
bool MapTooDense(const StoryGraph& graph, std::string* reason);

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
