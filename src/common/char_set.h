// A set over the 256 character codes.
#pragma once

#include <bitset>
#include <initializer_list>

namespace histo {

class CharSet {
 public:
  CharSet() = default;
  CharSet(std::initializer_list<unsigned char> codes) {
    for (unsigned char c : codes) Add(c);
  }
  CharSet& Add(unsigned char c) { bits_.set(c); return *this; }
  CharSet& AddRange(unsigned char first, unsigned char last) {
    // The counter is an int because an unsigned char wraps from 255 to 0: with it, AddRange(250,
    // 255) would loop forever. When first is above last, nothing is added.
    for (int c = first; c <= last; ++c) bits_.set(static_cast<size_t>(c));
    return *this;
  }
  bool Contains(unsigned char c) const { return bits_.test(c); }
  bool empty() const { return bits_.none(); }

 private:
  std::bitset<256> bits_;
};

}  // namespace histo
