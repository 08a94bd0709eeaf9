// Where the calls of a story lead, over plain adjacency: per card, the
// positions (1..n) its calls lead to, in the order of its call lines, 0 for
// a call that leads to no card. The reader, the builder and the editors'
// server ask the same questions of it: how far each card lies from the first
// card, which cards can still reach an ending (a card without calls), which
// cards go round in loops, and what random readers meet. Every answer is
// linear in cards and calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace histo {

using StoryCalls = std::vector<std::vector<int>>;  // by position - 1

struct StoryReach {
  // Fewest calls from the first card to each card; -1 when no chain of
  // calls reaches it.
  std::vector<int> distance;
  // Per card, whether some chain of calls to existing cards leads from it
  // to an ending.
  std::vector<bool> endingReachable;
  // On one shortest chain from the first card: the card before each card
  // and the call (0-based) taken from it; 0 and -1 for the first card and
  // the cards out of reach. Of two callers at the same distance, the first
  // one met (by distance, then position, then call order) is kept.
  std::vector<int> before;
  std::vector<int> beforeCall;
};

// `first` out of 1..n leaves every card out of reach.
StoryReach ReachOf(const StoryCalls& calls, int first);

struct Step {
  int from;  // the card where the choice is made
  int call;  // 0-based
  int to;
};
// The choices of the shortest chain found from the first card to `to`
// (empty for the first card itself and for a card out of reach).
std::vector<Step> ShortestPath(const StoryReach& reach, const StoryCalls& calls, int to);

// The loops: the strongly connected components that hold a cycle (two
// cards or more, or one card that calls itself), each in increasing
// positions, ordered by their first position.
std::vector<std::vector<int>> Loops(const StoryCalls& calls);

// A small generator that gives the same numbers on every system and with
// every library: splitmix64.
class StoryRandom {
 public:
  explicit StoryRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, n), n > 0, without bias (rejection).
  uint64_t Below(uint64_t n);

 private:
  uint64_t state_;
};

// Random readers: each walk starts at the first card and takes one of the
// card's calls, each as likely, until it reaches an ending, takes a call
// to no card, or has made `maxSteps` choices.
struct WalkCounts {
  int64_t walks = 0;
  std::vector<int64_t> cardVisits;               // by position - 1; the first card once per walk
  std::vector<std::vector<int64_t>> callsTaken;  // beside StoryCalls
  std::vector<int64_t> endingsReached;           // by position - 1
  int64_t endedAtEnding = 0, endedAtMissing = 0, endedAtBound = 0;
  int64_t totalSteps = 0, longest = 0;  // choices made
};
WalkCounts RandomWalks(const StoryCalls& calls, int first, int64_t walks, uint64_t seed, int64_t maxSteps);

}  // namespace histo
