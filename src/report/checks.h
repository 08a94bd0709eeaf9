// The consistency checks over the whole story: one checker, whose findings
// the state file prints in its order and the diagnostics at their places.
#pragma once

#include <functional>
#include <string>

#include <cstdint>
#include <vector>

#include "report/messages.h"
#include "tables/card_table.h"

namespace histo {

class Diagnostics;
class Reporter;
struct StorySites;

struct StoryFinding {
  MessageKind kind;  // kDuplicateCard, kUncalledCard or kMissingCalledCard
  CardKey key;
  // Kinds 4 and 1: the cards of that address; kind 2: the entries of the
  // list of calls that hold it (one in the builder's table).
  int copies;
  // With sites: those of the cards of that address (kinds 4 and 1) or of
  // its calls (kind 2), as indices in StorySites, in the order of the sources.
  std::vector<uint32_t> sites;
};

// From the keys of the stored cards and of the calls, each list in
// ascending order (KeyRank): every address held by several cards (kind 4),
// then every address of cards, but the first card's, that no call names
// (kind 1), then every called address that no card has (kind 2), each list
// in key order. With `sites` (the same cards and calls), each finding holds
// the sites of its address.
std::vector<StoryFinding> CheckStory(const std::vector<uint64_t>& cards, const std::vector<uint64_t>& calls,
                                     const CardKey& firstCard, const StorySites* sites);

// The keys of a sorted table, as CheckStory takes them.
std::vector<uint64_t> TableRanks(const CardTable& table);

// The state file's messages of the findings: one for each duplicated
// address, with its copies; one for each uncalled card and for each entry
// of a missing address.
void ReportStory(const std::vector<StoryFinding>& findings, Reporter& reporter);

// The same findings at their places (CheckStory with `sites`): an error at
// each later copy of a card, with a note at the first; an error at the
// header of each uncalled card and at each call line whose card does not
// exist, in the order of the sources.
void DiagnoseStoryFindings(const std::vector<StoryFinding>& findings, const StorySites& sites, Diagnostics& out);

// Which copy of a card written twice a reader is given: the one the lookup
// lands on in the index, which the traced sort and the silent one (/T) may
// leave in different places.
struct KeptCopies {
  bool silentSort = false;  // the build's own sort
  // A source's name as the findings show it.
  std::function<std::string(int32_t file)> nameOf;
};

// To each duplicate of `out` (from DiagnoseStoryFindings over the same
// findings and sites, every stored card a site), when the two sorts keep
// different copies, a note at the copy this build's sort keeps that tells
// the other sort's: « /T garde celui de HIS2.TXT:4 ».
void TellKeptCopies(const std::vector<StoryFinding>& findings, const StorySites& sites, const KeptCopies& how,
                    Diagnostics& out);

// The checks over the sorted tables, told to `reporter` (the first card at
// `firstCardIndex` of `cards`).
void RunConsistencyChecks(const CardTable& cards, const CardTable& calls, uint16_t firstCardIndex, Reporter& reporter);

}  // namespace histo
