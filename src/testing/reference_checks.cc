/*
 * Checks a story's cards and calls against each other and reports cards that exist more than once,
 * then cards that no call names, then calls to cards that do not exist. LookupChecks works on two
 * tables that must already be sorted by key and tells a Reporter. LookupDiagnoseStory takes sites
 * in any order, sorts ranks of its own and adds findings with their places.
 */
#include "testing/reference_checks.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "report/messages.h"

namespace histo {

void LookupChecks(const CardTable& cards, const CardTable& calls, uint16_t firstCardIndex, Reporter& reporter) {
  int position = 1;
  // Equal keys lie side by side in the sorted table, whose positions start at 1. For keys 1, 2, 2,
  // 3 the inner loop steps from position 2 to 3 with copies at 2, and the run gets one report.
  while (position < cards.count) {
    int copies = 1;
    while (position < cards.count && CompareKeys(cards.at(position), cards.at(position + 1)) == 0) {
      ++copies;
      ++position;
    }
    if (copies > 1) reporter.Report(kDuplicateCard, EntryAddressText(cards.at(position)), copies);
    ++position;
  }
  CardKey first = CardKey::Of(cards.at(firstCardIndex));
  for (int i = 1; i <= cards.count; ++i) {
    CardKey key = CardKey::Of(cards.at(i));
    // The first card needs no call; as the comparison is by key, its copies are exempt too.
    if (CompareKeys(key, first) == 0) continue;
    uint16_t found;
    if (!FindKey(calls, key, &found)) reporter.Report(kUncalledCard, EntryAddressText(cards.at(i)));
  }
  for (int i = 1; i <= calls.count; ++i) {
    uint16_t found;
    if (!FindKey(cards, CardKey::Of(calls.at(i)), &found))
      reporter.Report(kMissingCalledCard, EntryAddressText(calls.at(i)));
  }
}

namespace {

std::string ReferenceMessage(MessageKind kind, const CardKey& key, int copies = 0) {
  std::string line;
  AppendMessage(&line, kind, KeyAddressText(key), copies);
  if (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return Cp437ToUtf8(line);
}

}  // namespace

void LookupDiagnoseStory(const StorySites& sites, const CardKey& firstCard, Diagnostics& out) {
  const std::vector<CardSite>& cards = sites.cards;
  std::vector<uint32_t> order(cards.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stability keeps equal keys in site order, so order[i] is the earliest copy. Keys 5, 3, 5 give
  // the order 1, 0, 2: site 2 is reported, with a note pointing at site 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return KeyRank(cards[a].key.bytes) < KeyRank(cards[b].key.bytes); });
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && CompareKeys(cards[order[j]].key, cards[order[i]].key) == 0) ++j;
    const int copies = static_cast<int>(j - i);
    if (copies > 1) {
      const CardSite& first = cards[order[i]];
      for (size_t k = i + 1; k < j; ++k) {
        Diagnostic d{DiagnosticCode::kDuplicateCard,
                     cards[order[k]].at,
                     ReferenceMessage(kDuplicateCard, first.key, copies),
                     {}};
        d.notes.push_back(Diagnostic{DiagnosticCode::kFirstCopy,
                                     first.at,
                                     "premier exemplaire de la fiche " + Cp437ToUtf8(KeyAddressText(first.key)),
                                     {}});
        out.Add(std::move(d));
      }
    }
    i = j;
  }
  // Repeated ranks may stay, since binary_search needs nothing but the order.
  auto sortedRanks = [](const auto& items) {
    std::vector<uint64_t> ranks;
    for (const auto& item : items) ranks.push_back(KeyRank(item.key.bytes));
    std::sort(ranks.begin(), ranks.end());
    return ranks;
  };
  auto holds = [](const std::vector<uint64_t>& ranks, const CardKey& key) {
    return std::binary_search(ranks.begin(), ranks.end(), KeyRank(key.bytes));
  };
  const std::vector<uint64_t> called = sortedRanks(sites.calls);
  for (const CardSite& card : cards) {
    if (CompareKeys(card.key, firstCard) == 0 || holds(called, card.key)) continue;
    out.Add(Diagnostic{DiagnosticCode::kUncalledCard, card.at, ReferenceMessage(kUncalledCard, card.key), {}});
  }
  const std::vector<uint64_t> existing = sortedRanks(cards);
  for (const CallSite& call : sites.calls) {
    // Each call is judged alone, so two calls to one missing card give two findings.
    if (holds(existing, call.key)) continue;
    out.Add(
        Diagnostic{DiagnosticCode::kMissingCalledCard, call.at, ReferenceMessage(kMissingCalledCard, call.key), {}});
  }
}

}  // namespace histo
