// The cards of a story file and where their calls lead: the graph that
// playing, drawing and counting walk.
#pragma once

#include <string>
#include <vector>

#include "reader/card_text.h"
#include "reader/story_file.h"

namespace histo {

struct StoryCard {
  CardText text;
  // Per call line, the index position of the card it leads to: the entry a
  // binary search over the index lands on (as for the first card), 0 when
  // no card has the address or the address does not conform.
  std::vector<int> targets;
};

struct StoryGraph {
  std::vector<StoryCard> cards;  // by index position - 1
  // Fewest calls from the first card to each card; -1 when no chain of
  // calls reaches it.
  std::vector<int> distance;
  // Per card, whether some chain of calls to existing cards leads from it to
  // an ending (a card with no call line). A card without one has no way
  // out: a reader who gets there can never finish.
  std::vector<bool> endingReachable;

  const StoryCard& card(int position) const { return cards[static_cast<size_t>(position - 1)]; }
  int Distance(int position) const { return distance[static_cast<size_t>(position - 1)]; }
  bool IsEnding(int position) const { return card(position).targets.empty(); }
  bool NoWayOut(int position) const { return !endingReachable[static_cast<size_t>(position - 1)]; }
};

// `story` must be ok().
StoryGraph BuildStoryGraph(const StoryFile& story);

// The story as a Graphviz DOT graph, in UTF-8: one node per card (address
// and comment), the first card drawn with a double border, one edge per
// call line labelled with the call's label, calls to missing cards drawn to
// red nodes, and cards out of reach of the first card drawn grey.
std::string DotGraph(const StoryFile& story, const StoryGraph& graph);

}  // namespace histo
