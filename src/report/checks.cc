/*
 * Compares the addresses of a story's cards with those its calls name, and tells the outcome in
 * two forms. CheckStory works on sorted key ranks and returns findings, which ReportStory turns
 * into reporter messages. When the findings carry sites, DiagnoseStoryFindings places them in the
 * sources instead; TellKeptCopies must come after it, because it adds to the duplicate diagnostics
 * already in the list. RunConsistencyChecks joins the steps for two tables sorted by key.
 */
#include "report/checks.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "common/cp437.h"
#include "report/diagnostics.h"
#include "report/reporter.h"
#include "tables/sort.h"

namespace histo {

namespace {

// Turns a rank back into its key, filling from the last byte, eight bits a step: rank 0x0102 puts
// 2 in the last byte and 1 in the one before. CheckStory can so compare plain integers and still
// return keys.
CardKey KeyOfRank(uint64_t rank) {
  CardKey key;
  for (int i = kKeySize - 1; i >= 0; --i, rank >>= 8) key.bytes[i] = static_cast<unsigned char>(rank & 0xFF);
  return key;
}

// Drops one leading space, with which some of the messages begin, and converts to UTF-8 last, once
// the address is in the line.
std::string Message(MessageKind kind, const CardKey& key, int copies = 0) {
  std::string line;
  AppendMessage(&line, kind, KeyAddressText(key), copies);
  if (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return Cp437ToUtf8(line);
}

}  // namespace

// Keeps the table's order, so the table must already be sorted by key for CheckStory. Table
// positions start at 1, the vector's at 0.
std::vector<uint64_t> TableRanks(const CardTable& table) {
  std::vector<uint64_t> ranks(table.count);
  for (int i = 1; i <= table.count; ++i) ranks[static_cast<size_t>(i - 1)] = KeyRank(table.at(i).bytes);
  return ranks;
}

// Both lists must ascend, since equal keys are only recognised as neighbours. Cards 2, 2, 3, 5
// with calls 3, 4 and first card 5 give: 2 duplicated (2 copies), 2 uncalled (2 copies), 4
// missing. Card 5 is exempt.
std::vector<StoryFinding> CheckStory(const std::vector<uint64_t>& cards, const std::vector<uint64_t>& calls,
                                     const CardKey& firstCard, const StorySites* sites) {
  std::vector<StoryFinding> found;
  for (size_t i = 0; i < cards.size();) {
    size_t j = i + 1;
    while (j < cards.size() && cards[j] == cards[i]) ++j;
    if (j - i > 1) found.push_back({kDuplicateCard, KeyOfRank(cards[i]), static_cast<int>(j - i), {}});
    // Jumps past the whole run, so three copies give one finding of 3 and not another of 2.
    i = j;
  }
  // One walk through the two lists in step, a run of equal keys at a time,
  // finds the cards no call names and the calls no card answers. Every copy
  // of the first card's address needs no call.
  const uint64_t first = KeyRank(firstCard.bytes);
  // Held apart because the walk meets uncalled and missing addresses mixed in key order, while the
  // result puts all the uncalled ones first.
  std::vector<StoryFinding> missing;
  size_t card = 0;
  size_t call = 0;
  while (card < cards.size() || call < calls.size()) {
    // The smaller of the two heads, or the head of the list that is not yet used up. The key comes
    // from one of the lists, so each round moves at least one position on and the walk ends.
    const uint64_t key =
        call >= calls.size() || (card < cards.size() && cards[card] <= calls[call]) ? cards[card] : calls[call];
    size_t cardsEnd = card;
    while (cardsEnd < cards.size() && cards[cardsEnd] == key) ++cardsEnd;
    size_t callsEnd = call;
    while (callsEnd < calls.size() && calls[callsEnd] == key) ++callsEnd;
    if (callsEnd == call && key != first)
      found.push_back({kUncalledCard, KeyOfRank(key), static_cast<int>(cardsEnd - card), {}});
    if (cardsEnd == card)
      missing.push_back({kMissingCalledCard, KeyOfRank(key), static_cast<int>(callsEnd - call), {}});
    card = cardsEnd;
    call = callsEnd;
  }
  for (StoryFinding& f : missing) found.push_back(std::move(f));
  if (sites == nullptr || found.empty()) return found;

  // Each site to the findings of its address: the cost follows the sites
  // only when something is found.
  std::vector<std::pair<uint64_t, uint32_t>> byKey;  // key rank, finding
  // An address can have two findings, duplicated and uncalled, so the pairs are searched as a
  // range; the pair (rank, 0) lands on the first of them.
  for (uint32_t i = 0; i < found.size(); ++i) byKey.push_back({KeyRank(found[i].key.bytes), i});
  std::sort(byKey.begin(), byKey.end());
  auto attach = [&](const CardKey& key, uint32_t site, bool isCard) {
    const uint64_t rank = KeyRank(key.bytes);
    for (auto it = std::lower_bound(byKey.begin(), byKey.end(), std::make_pair(rank, uint32_t{0}));
         it != byKey.end() && it->first == rank; ++it) {
      StoryFinding& f = found[it->second];
      // A card's site goes to duplicate and uncalled findings, a call's site to missing ones only.
      if ((f.kind == kMissingCalledCard) != isCard) f.sites.push_back(site);
    }
  };
  // Sites are attached in rising index order; DiagnoseStoryFindings relies on it when it takes a
  // finding's first site as the first copy.
  for (uint32_t i = 0; i < sites->cards.size(); ++i) attach(sites->cards[i].key, i, true);
  for (uint32_t i = 0; i < sites->calls.size(); ++i) attach(sites->calls[i].key, i, false);
  return found;
}

void ReportStory(const std::vector<StoryFinding>& findings, Reporter& reporter) {
  for (const StoryFinding& f : findings) {
    const std::string address = KeyAddressText(f.key);
    switch (f.kind) {
      case kDuplicateCard: reporter.Report(kDuplicateCard, address, f.copies); break;
      default:
        // One message a copy: a card written twice and never called is told twice as uncalled,
        // after its single duplicate message.
        for (int i = 0; i < f.copies; ++i) reporter.Report(f.kind, address);
        break;
    }
  }
}

void DiagnoseStoryFindings(const std::vector<StoryFinding>& findings, const StorySites& sites, Diagnostics& out) {
  std::vector<uint32_t> uncalled;
  std::vector<uint32_t> missing;
  for (const StoryFinding& f : findings) {
    if (f.kind == kUncalledCard) uncalled.insert(uncalled.end(), f.sites.begin(), f.sites.end());
    if (f.kind == kMissingCalledCard) missing.insert(missing.end(), f.sites.begin(), f.sites.end());
    // Also keeps a finding without sites from reaching sites[0] below.
    if (f.kind != kDuplicateCard || f.sites.empty()) continue;
    const CardSite& first = sites.cards[f.sites[0]];
    // Starts at the second copy: three copies give two errors, each with a note at the first.
    for (size_t k = 1; k < f.sites.size(); ++k) {
      Diagnostic d{
          DiagnosticCode::kDuplicateCard, sites.cards[f.sites[k]].at, Message(kDuplicateCard, f.key, f.copies), {}};
      d.notes.push_back(Diagnostic{DiagnosticCode::kFirstCopy,
                                   first.at,
                                   "premier exemplaire de la fiche " + Cp437ToUtf8(KeyAddressText(f.key)),
                                   {}});
      out.Add(std::move(d));
    }
  }
  // Findings come in key order; sorting the site indices puts the errors back in the order of the
  // sources.
  std::sort(uncalled.begin(), uncalled.end());
  std::sort(missing.begin(), missing.end());
  for (uint32_t i : uncalled) {
    const CardSite& c = sites.cards[i];
    out.Add(Diagnostic{DiagnosticCode::kUncalledCard, c.at, Message(kUncalledCard, c.key), {}});
  }
  for (uint32_t i : missing) {
    const CallSite& c = sites.calls[i];
    out.Add(Diagnostic{DiagnosticCode::kMissingCalledCard, c.at, Message(kMissingCalledCard, c.key), {}});
  }
}

namespace {

// The stored cards in the order of the sources, each entry's text offset its
// site's index, sorted by one sort.
std::unique_ptr<CardTable> SortedSites(const StorySites& sites, bool silentSort) {
  // The site's index travels in the text offset, so an entry still tells which copy it is after
  // the sort has moved it. Sites beyond the table's capacity are left out.
  auto table = std::make_unique<CardTable>();
  table->count = static_cast<uint16_t>(std::min<size_t>(sites.cards.size(), kTableCapacity));
  for (int i = 0; i < table->count; ++i) {
    CardEntry& e = table->entries[i];
    std::memcpy(e.bytes, sites.cards[static_cast<size_t>(i)].key.bytes, kKeySize);
    e.SetText(i, 0);
  }
  if (silentSort)
    QuickSortTable(*table, 1, table->count);
  else
    BubbleSortTable(*table, table->count, {});
  return table;
}

}  // namespace

void TellKeptCopies(const std::vector<StoryFinding>& findings, const StorySites& sites, const KeptCopies& how,
                    Diagnostics& out) {
  // Slot 0 is for the traced sort, slot 1 for the silent one. Each table is sorted at the first
  // duplicate that needs it and serves the later ones.
  std::unique_ptr<CardTable> sorted[2];
  for (const StoryFinding& f : findings) {
    if (f.kind != kDuplicateCard || f.sites.size() < 2) continue;
    uint32_t kept[2];
    for (int silent = 0; silent < 2; ++silent) {
      if (!sorted[silent]) sorted[silent] = SortedSites(sites, silent != 0);
      uint16_t at = 0;
      if (!FindKey(*sorted[silent], f.key, &at)) return;
      kept[silent] = static_cast<uint32_t>(sorted[silent]->at(at).textOffset());
    }
    // Both sorts keep the same copy, so there is no difference to tell.
    if (kept[0] == kept[1]) continue;
    const int mine = how.silentSort ? 1 : 0;
    const CardSite& here = sites.cards[kept[mine]];
    const CardSite& other = sites.cards[kept[1 - mine]];
    const std::string told = (how.silentSort ? " que garde /T ; sans /T, le fichier d'histoire garde celui de "
                                             : " que garde le fichier d'histoire ; /T garde celui de ") +
                             how.nameOf(other.at.file) + ":" + std::to_string(other.at.line);
    // The first copy's note says it when it is that copy; else a note of
    // its own.
    const bool first = kept[mine] == f.sites[0];
    // The first copy has no error of its own, so the search starts at the second.
    for (size_t k = 1; k < f.sites.size(); ++k) {
      const SourceRange& copy = sites.cards[f.sites[k]].at;
      // Diagnostics hold no site index, so a copy's error is recognised by its code, file, line
      // and column.
      for (size_t i = 0; i < out.items().size(); ++i) {
        Diagnostic& d = out.item(i);
        if (d.code != DiagnosticCode::kDuplicateCard || d.at.file != copy.file || d.at.line != copy.line ||
            d.at.column != copy.column)
          continue;
        if (first) {
          for (Diagnostic& note : d.notes)
            if (note.code == DiagnosticCode::kFirstCopy) note.message += "," + told;
        } else {
          d.notes.push_back(Diagnostic{DiagnosticCode::kKeptCopy, here.at,
                                       "exemplaire de la fiche " + Cp437ToUtf8(KeyAddressText(f.key)) + told, {}});
        }
      }
    }
  }
}

// Both tables must be sorted by key, and firstCardIndex must be a position in cards, counted from
// 1. No sites are passed, as ReportStory needs only kind, key and copies.
void RunConsistencyChecks(const CardTable& cards, const CardTable& calls, uint16_t firstCardIndex, Reporter& reporter) {
  ReportStory(CheckStory(TableRanks(cards), TableRanks(calls), CardKey::Of(cards.at(firstCardIndex)), nullptr),
              reporter);
}

}  // namespace histo
