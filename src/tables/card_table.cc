/*
 * Finds a key in a sorted table by halving the range, and gives an entry's address as text.
 */
#include "tables/card_table.h"

#include <string>

namespace histo {

bool FindKey(const CardTable& table, const CardKey& key, uint16_t* position) {
  int low = 1;
  int high = table.count;
  while (low <= high) {
    // With three equal keys the first probe is (1 + 3) / 2 = 2, the middle copy.
    int middle = (low + high) / 2;
    int c = CompareKeys(key, table.at(middle));
    if (c > 0) {
      low = middle + 1;
    } else if (c < 0) {
      high = middle - 1;
    } else {
      *position = static_cast<uint16_t>(middle);
      return true;
    }
  }
  return false;
}

std::string EntryAddressText(const CardEntry& entry) {
  std::string out(1, entry.letter());
  out += std::to_string(entry.number());
  return out;
}

}  // namespace histo
