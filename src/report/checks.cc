#include "report/checks.h"

#include <vector>

#include "report/reporter.h"
#include "tables/card_table.h"

namespace histo {

void RunConsistencyChecks(const CardTable& cards, const CardTable& calls, uint16_t firstCardIndex, Reporter& reporter) {
  int position = 1;
  while (position < cards.count) {
    int copies = 1;
    while (position < cards.count && CompareKeys(cards.at(position), cards.at(position + 1)) == 0) {
      ++copies;
      ++position;
    }
    if (copies > 1) reporter.Report(kDuplicateCard, EntryAddressText(cards.at(position)), copies);
    ++position;
  }

  // Both tables are sorted: one walk through the two in step, a run of equal
  // keys at a time, finds the cards no call names and the calls no card
  // answers. Every copy of the first card's address needs no call, however
  // the address was typed on the screen. The missing cards are told after
  // the uncalled ones, each list in table order.
  const CardKey first = CardKey::Of(cards.at(firstCardIndex));
  std::vector<uint16_t> missing;
  int card = 1;
  int call = 1;
  while (card <= cards.count || call <= calls.count) {
    const bool cardFirst =
        call > calls.count || (card <= cards.count && CompareKeys(cards.at(card), calls.at(call)) <= 0);
    const CardKey key = CardKey::Of(cardFirst ? cards.at(card) : calls.at(call));
    int cardsEnd = card;
    while (cardsEnd <= cards.count && CompareKeys(key, cards.at(cardsEnd)) == 0) ++cardsEnd;
    int callsEnd = call;
    while (callsEnd <= calls.count && CompareKeys(key, calls.at(callsEnd)) == 0) ++callsEnd;
    if (callsEnd == call && CompareKeys(key, first) != 0) {
      for (int i = card; i < cardsEnd; ++i) reporter.Report(kUncalledCard, EntryAddressText(cards.at(i)));
    }
    if (cardsEnd == card) {
      for (int i = call; i < callsEnd; ++i) missing.push_back(static_cast<uint16_t>(i));
    }
    card = cardsEnd;
    call = callsEnd;
  }
  for (uint16_t i : missing) reporter.Report(kMissingCalledCard, EntryAddressText(calls.at(i)));
}

}  // namespace histo
