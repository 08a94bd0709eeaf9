#include "report/checks.h"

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

  // Every copy of the first card's address needs no call, however the
  // address was typed on the screen.
  CardKey first = CardKey::Of(cards.at(firstCardIndex));
  for (int i = 1; i <= cards.count; ++i) {
    CardKey key = CardKey::Of(cards.at(i));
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

}  // namespace histo
