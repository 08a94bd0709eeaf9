// The card and call tables: 11-byte entries ordered by their 5-byte key.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace histo {

constexpr int kTableCapacity = 5000;
constexpr int kEntrySize = 11;
constexpr int kKeySize = 5;

// Byte for byte one record of the story file's card index: letter, number
// (signed, little-endian), text offset (signed, little-endian), text length
// (unsigned, little-endian). Call entries leave the last six bytes unset.
struct CardEntry {
  unsigned char bytes[kEntrySize];

  char letter() const { return static_cast<char>(bytes[0]); }
  int32_t number() const { return static_cast<int32_t>(Get32(1)); }
  int32_t textOffset() const { return static_cast<int32_t>(Get32(5)); }
  uint16_t textLength() const { return static_cast<uint16_t>(bytes[9] | (bytes[10] << 8)); }

  void SetKey(char letter, int32_t number) {
    bytes[0] = static_cast<unsigned char>(letter);
    Put32(1, static_cast<uint32_t>(number));
  }
  void SetText(int32_t offset, uint16_t length) {
    Put32(5, static_cast<uint32_t>(offset));
    bytes[9] = static_cast<unsigned char>(length & 0xFF);
    bytes[10] = static_cast<unsigned char>(length >> 8);
  }

 private:
  uint32_t Get32(int at) const {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  void Put32(int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
};
static_assert(sizeof(CardEntry) == kEntrySize);

// Letter then the four number bytes as stored, least significant first.
struct CardKey {
  unsigned char bytes[kKeySize];
  static CardKey Of(const CardEntry& e) {
    CardKey k;
    std::memcpy(k.bytes, e.bytes, kKeySize);
    return k;
  }
  static CardKey Make(char letter, int32_t number) {
    CardEntry e;
    e.SetKey(letter, number);
    return Of(e);
  }
};

// The five key bytes as one number whose order is their unsigned byte-wise
// order (the sorts spend most of their time here).
inline uint64_t KeyRank(const unsigned char* k) {
  return static_cast<uint64_t>(k[0]) << 32 | static_cast<uint64_t>(k[1]) << 24 | static_cast<uint64_t>(k[2]) << 16 |
         static_cast<uint64_t>(k[3]) << 8 | static_cast<uint64_t>(k[4]);
}
inline int CompareRanks(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Unsigned byte-wise order of the five key bytes: <0, 0 or >0.
inline int CompareKeys(const CardKey& a, const CardKey& b) { return CompareRanks(KeyRank(a.bytes), KeyRank(b.bytes)); }
inline int CompareKeys(const CardEntry& a, const CardEntry& b) { return CompareRanks(KeyRank(a.bytes), KeyRank(b.bytes)); }
inline int CompareKeys(const CardKey& a, const CardEntry& b) { return CompareRanks(KeyRank(a.bytes), KeyRank(b.bytes)); }

// One block of 5000 entries, reserved at its full capacity and never grown.
// Positions are 1-based.
struct CardTable {
  CardEntry entries[kTableCapacity];
  uint16_t count = 0;

  CardEntry& at(int position) { return entries[position - 1]; }
  const CardEntry& at(int position) const { return entries[position - 1]; }
  bool full() const { return count >= kTableCapacity; }
};

// Binary search by key over positions 1..count of a sorted table. On a hit,
// *position is the first matching entry a probe lands on; otherwise it is
// left as it was.
bool FindKey(const CardTable& table, const CardKey& key, uint16_t* position);


// Letter (one character) then the number in decimal, "-" first when
// negative: at most 12 characters.
std::string EntryAddressText(const CardEntry& entry);

}  // namespace histo
