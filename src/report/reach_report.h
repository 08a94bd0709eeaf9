// What the graph of a story says, for an author testing it: the fewest
// choices from the first card to each card, one shortest way to each
// ending, the longest of them, the cards with no way to an ending and the
// loops; and what random readers met. histo-lire tells it of a story file,
// the batch build of its own scan.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "report/diagnostics.h"
#include "tables/story_reach.h"

namespace histo {

struct ReachNames {
  // A card's address as an author writes it, code page 437.
  std::function<std::string(int position)> card;
  // The label of a card's call (0-based), code page 437; empty when not
  // known.
  std::function<std::string(int position, int call)> label;
  // Whether a call's place among its card's calls is the number a reader
  // types (not so when calls that do not conform are left out).
  bool numbered = true;
};

// A story's graph from where its cards and calls stand in the sources:
// a call belongs to the card whose header comes last before it in the same
// source (`cardAt` and `callAt`, beside the sites, order them there; a site's
// `at.file` tells its source). Each address is one card, in the index's
// order (that of the story file): the calls under a later copy count with
// the first.
struct SiteGraph {
  std::vector<CardKey> cards;
  StoryCalls calls;
  int first = 0;  // 0 when no site has the first card's key
};
SiteGraph GraphOfSites(const StorySites& sites, std::span<const int64_t> cardAt, std::span<const int64_t> callAt,
                       const CardKey& first);

// A shape finding at the header of a card: `site` is the index in
// StorySites::cards of the first copy of its address, in source order.
struct ShapeFinding {
  DiagnosticCode code;
  uint32_t site;
};

// Over the graph of GraphOfSites (same arguments): each card from which no
// chain of calls leads to an ending (kNoWayOut), and each card that some call
// names but that no chain from the first card reaches (kUnreachable; the
// first card and the cards no call names are neither: the latter have
// their error). Nothing without the first card. In source order.
std::vector<ShapeFinding> CheckShape(const StorySites& sites, std::span<const int64_t> cardAt,
                                     std::span<const int64_t> callAt, const CardKey& first, const ShapeChecks& checks);

// The same as warnings, at the sites' places.
void DiagnoseShape(const std::vector<ShapeFinding>& findings, const StorySites& sites, Diagnostics& out);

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

std::vector<std::string> WalkLines(const StoryCalls& calls, const WalkCounts& walks, uint64_t seed, int64_t maxSteps,
                                   const ReachNames& names);
nlohmann::ordered_json WalkJson(const StoryCalls& calls, const WalkCounts& walks, uint64_t seed, int64_t maxSteps,
                                const ReachNames& names);

}  // namespace histo
