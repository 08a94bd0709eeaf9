#include "tables/story_reach.h"

#include <gtest/gtest.h>

#include <map>

namespace histo {
namespace {

struct Case {
  const char* name;
  StoryCalls calls;  // positions, 0 a call to no card
  int first;
  std::vector<int> distance;
  std::vector<int> noWayOut;
  std::vector<std::vector<int>> loops;
  // Per ending in reach: the cards of its shortest chain, the ending last.
  std::map<int, std::vector<int>> paths;
};

const Case kCases[] = {
    {"a chain", {{2}, {3}, {}}, 1, {0, 1, 2}, {}, {}, {{3, {2, 3}}}},
    {"a diamond", {{2, 3}, {4}, {4}, {}}, 1, {0, 1, 1, 2}, {}, {}, {{4, {2, 4}}}},
    {"a trap loop", {{2, 4}, {3}, {2}, {}}, 1, {0, 1, 2, 1}, {2, 3}, {{2, 3}}, {{4, {4}}}},
    {"a loop with a way out", {{2}, {3}, {2, 4}, {}}, 1, {0, 1, 2, 3}, {}, {{2, 3}}, {{4, {2, 3, 4}}}},
    {"a card calling itself", {{1, 2}, {}}, 1, {0, 1}, {}, {{1}}, {{2, {2}}}},
    {"an island", {{2}, {}, {4}, {3}, {}}, 1, {0, 1, -1, -1, -1}, {3, 4}, {{3, 4}}, {{2, {2}}}},
    {"a missing card", {{0, 2}, {0}}, 1, {0, 1}, {1, 2}, {}, {}},
    {"no first card", {{2}, {}}, 0, {-1, -1}, {}, {}, {}},
};

TEST(StoryReach, TableOfSmallGraphs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const StoryReach r = ReachOf(c.calls, c.first);
    EXPECT_EQ(r.distance, c.distance);
    std::vector<int> noWayOut;
    for (size_t i = 0; i < c.calls.size(); ++i)
      if (!r.endingReachable[i]) noWayOut.push_back(static_cast<int>(i) + 1);
    EXPECT_EQ(noWayOut, c.noWayOut);
    EXPECT_EQ(Loops(c.calls), c.loops);
    std::map<int, std::vector<int>> paths;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const int card = static_cast<int>(i) + 1;
      if (!c.calls[i].empty() || r.distance[i] <= 0) continue;
      int at = c.first;
      for (const Step& s : ShortestPath(r, c.calls, card)) {
        EXPECT_EQ(s.from, at);
        EXPECT_EQ(c.calls[static_cast<size_t>(s.from - 1)][static_cast<size_t>(s.call)], s.to);
        paths[card].push_back(s.to);
        at = s.to;
      }
      EXPECT_EQ(static_cast<int>(paths[card].size()), r.distance[i]);
    }
    EXPECT_EQ(paths, c.paths);
  }
}

// A chain of many cards, back to the first: one loop, no stack to overflow.
TEST(StoryReach, ALongChainIsOneLoop) {
  StoryCalls calls(50000);
  for (size_t i = 0; i < calls.size(); ++i) calls[i] = {static_cast<int>((i + 1) % calls.size()) + 1};
  EXPECT_EQ(Loops(calls).size(), 1u);
  EXPECT_EQ(ReachOf(calls, 1).distance.back(), 49999);
}

// splitmix64's published first outputs: the same numbers everywhere.
TEST(StoryRandom, GivesSplitmix64) {
  StoryRandom r(0);
  EXPECT_EQ(r.Next(), 0xE220A8397B1DCDAFu);
  EXPECT_EQ(r.Next(), 0x6E789E6AA1B965F4u);
  StoryRandom b(1);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(b.Below(3), 3u);
}

// The walks' figures against a plain count of the same walks, made here
// step by step from the same numbers.
TEST(StoryRandom, WalksCountWhatAPlainWalkCounts) {
  // A diamond with a trap loop on one side and a missing card on the other.
  const StoryCalls calls = {{2, 3, 0}, {4, 5}, {4}, {}, {6}, {5}};
  const int64_t walks = 2000, bound = 30;
  const uint64_t seed = 42;
  const WalkCounts w = RandomWalks(calls, 1, walks, seed, bound);

  StoryRandom random(seed);
  std::map<int, int64_t> visits, endings;
  std::map<std::pair<int, int>, int64_t> taken;
  int64_t steps = 0, longest = 0, atBound = 0, atMissing = 0;
  for (int64_t n = 0; n < walks; ++n) {
    int at = 1, length = 0;
    visits[at]++;
    while (!calls[static_cast<size_t>(at - 1)].empty() && length < bound) {
      const auto& targets = calls[static_cast<size_t>(at - 1)];
      const int c = static_cast<int>(random.Below(targets.size()));
      taken[{at, c}]++;
      ++length;
      at = targets[static_cast<size_t>(c)];
      if (at == 0) break;
      visits[at]++;
    }
    if (at == 0) {
      ++atMissing;
    } else if (calls[static_cast<size_t>(at - 1)].empty()) {
      endings[at]++;
    } else {
      ++atBound;
    }
    steps += length;
    longest = std::max<int64_t>(longest, length);
  }
  EXPECT_EQ(w.walks, walks);
  for (int card = 1; card <= 6; ++card) {
    EXPECT_EQ(w.cardVisits[static_cast<size_t>(card - 1)], visits[card]) << card;
    EXPECT_EQ(w.endingsReached[static_cast<size_t>(card - 1)], endings[card]) << card;
    for (size_t c = 0; c < calls[static_cast<size_t>(card - 1)].size(); ++c)
      EXPECT_EQ(w.callsTaken[static_cast<size_t>(card - 1)][c], (taken[{card, static_cast<int>(c)}])) << card;
  }
  EXPECT_EQ(w.endedAtEnding, endings[4]);
  EXPECT_EQ(w.endedAtMissing, atMissing);
  EXPECT_EQ(w.endedAtBound, atBound);
  EXPECT_EQ(w.totalSteps, steps);
  EXPECT_EQ(w.longest, longest);
  EXPECT_EQ(w.longest, bound);  // the trap loop holds some walks to the bound
  EXPECT_GT(atMissing, 0);
  // The same seed, the same walks.
  EXPECT_EQ(RandomWalks(calls, 1, walks, seed, bound).callsTaken, w.callsTaken);
}

}  // namespace
}  // namespace histo
