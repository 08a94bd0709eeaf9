// What the graph of a story says, for an author testing it: the fewest
// choices from the first card to each card, one shortest way to each
// ending, the longest of them, the cards with no way to an ending and the
// loops; and what random readers met. histo-lire tells it of a story file,
// the batch build of its own scan.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tables/story_reach.h"

namespace histo {

struct ReachNames {
  // A card's address as an author writes it, code page 437.
  std::function<std::string(int position)> card;
  // The label of a card's call (0-based), code page 437; empty when not
  // known.
  std::function<std::string(int position, int call)> label;
};

struct ReachAnswers {
  StoryReach reach;
  std::vector<std::vector<int>> loops;
};
ReachAnswers AnswersOf(const StoryCalls& calls, int first);

// The lines (code page 437, no line end) and the same as a JSON object
// (UTF-8).
std::vector<std::string> ReachLines(const StoryCalls& calls, int first, const ReachAnswers& answers,
                                    const ReachNames& names);
nlohmann::ordered_json ReachJson(const StoryCalls& calls, int first, const ReachAnswers& answers,
                                 const ReachNames& names);

std::vector<std::string> WalkLines(const StoryCalls& calls, const WalkCounts& walks, uint64_t seed,
                                   int64_t maxSteps, const ReachNames& names);
nlohmann::ordered_json WalkJson(const StoryCalls& calls, const WalkCounts& walks, uint64_t seed, int64_t maxSteps,
                                const ReachNames& names);

}  // namespace histo
