/*
 * Keeps call table positions in an open-addressing hash table, where 0 marks an empty slot because
 * positions start at 1.
 */
#include "tables/call_index.h"

#include <cstring>

namespace histo {

void CallIndex::Clear() { std::memset(slots_, 0, sizeof slots_); }

uint32_t CallIndex::Hash(const CardKey& key) {
  uint32_t h = 2166136261u;
  for (unsigned char b : key.bytes) h = (h ^ b) * 16777619u;
  return h;
}

int CallIndex::Find(const CardTable& table, const CardKey& key) const {
  for (uint32_t i = Hash(key) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    int position = slots_[i];
    if (position == 0) return 0;
    if (CompareKeys(key, table.at(position)) == 0) return position;
  }
}

// Does not look for the key, so Find must come first; one slot per entry leaves empty ones to end
// each probe.
void CallIndex::Insert(const CardKey& key, int position) {
  uint32_t i = Hash(key) & (kSlots - 1);
  while (slots_[i] != 0) i = (i + 1) & (kSlots - 1);
  slots_[i] = static_cast<uint16_t>(position);
}

}  // namespace histo
