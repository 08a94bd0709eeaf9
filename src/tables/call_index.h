// A hash index beside the call table, so that the test for a called address
// already present does not walk the table. Fixed capacity, no allocation.
#pragma once

#include <cstdint>

#include "tables/card_table.h"

namespace histo {

class CallIndex {
 public:
  void Clear();
  // The position of the entry with this key in `table`, or 0.
  int Find(const CardTable& table, const CardKey& key) const;
  // Records that the entry at `position` of `table` holds `key`.
  void Insert(const CardKey& key, int position);

 private:
  static constexpr int kSlots = 16384;  // a power of two, over 3 x capacity
  static uint32_t Hash(const CardKey& key);
  uint16_t slots_[kSlots] = {};
};

}  // namespace histo
