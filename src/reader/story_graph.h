// The cards of a story file and where their calls lead: the graph that
// playing, drawing and counting walk.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "reader/card_text.h"
#include "reader/story_file.h"
#include "tables/story_reach.h"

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
  // The same graph as plain adjacency (the targets of each card), and all
  // its answers: shortest chains, loops, walks.
  StoryCalls calls;
  StoryReach reach;

  const StoryCard& card(int position) const { return cards[static_cast<size_t>(position - 1)]; }
  int Distance(int position) const { return distance[static_cast<size_t>(position - 1)]; }
  bool IsEnding(int position) const { return card(position).targets.empty(); }
  bool NoWayOut(int position) const { return !endingReachable[static_cast<size_t>(position - 1)]; }
};

// `story` must be ok().
StoryGraph BuildStoryGraph(const StoryFile& story);
// The same from the card texts already read, by index position (as
// LoadStoryOutline gives them); `story`'s texts are not read.
StoryGraph BuildStoryGraph(const StoryFile& story, std::vector<CardText> texts);

// The missing cards that calls lead to, numbered from 1 as they are met:
// the same key, however written, is the same missing card; an address text
// that does not conform stands for itself.
class MissingCards {
 public:
  // The number of the missing card `call` leads to; `*added` tells whether
  // it is met for the first time.
  int Of(const CallLine& call, bool* added);

  // What its node shows: the address (as an author writes it, or as written
  // when it does not conform), and what is wrong with it.
  static std::string Address(const CallLine& call);
  static std::string_view Fault(const CallLine& call);

 private:
  std::map<std::string, int> numbers_;
};

// A label of a drawing: code page 437 text in UTF-8, cut to 40 characters
// (then "…"). `special` writes the escaped form of a byte that the drawing's
// syntax reads otherwise and gives true, or gives false for an ordinary
// byte.
std::string DrawnLabel(std::string_view cp437, bool (*special)(unsigned char c, std::string* out));

// The story as a Graphviz DOT graph, in UTF-8: one node per card (address
// and comment), the first card drawn with a double border, one edge per
// call line labelled with the call's label, calls to missing cards drawn to
// red nodes, and cards out of reach of the first card drawn grey.
std::string DotGraph(const StoryFile& story, const StoryGraph& graph);

}  // namespace histo
