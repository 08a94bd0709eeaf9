// Counted strings of fixed capacity, and the shared string operations.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace histo {

// A length byte followed by at most N characters. Storing a longer value
// keeps its first N characters; nothing is ever allocated.
template <int N = 255>
class ShortString {
  static_assert(N >= 1 && N <= 255);

 public:
  static constexpr int kCapacity = N;

  ShortString() = default;
  ShortString(std::string_view s) { Assign(s); }  // NOLINT: implicit on purpose
  template <int M>
  ShortString(const ShortString<M>& other) { Assign(other.view()); }  // NOLINT

  void Assign(std::string_view s) {
    length_ = static_cast<uint8_t>(s.size() < N ? s.size() : N);
    if (length_ > 0) std::memcpy(chars_, s.data(), length_);
  }
  // Appends what fits; the rest is dropped.
  void Append(std::string_view s) {
    size_t room = static_cast<size_t>(N - length_);
    size_t take = s.size() < room ? s.size() : room;
    if (take > 0) std::memcpy(chars_ + length_, s.data(), take);
    length_ = static_cast<uint8_t>(length_ + take);
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  void SetLength(int n) { length_ = static_cast<uint8_t>(n < 0 ? 0 : (n > N ? N : n)); }

  int size() const { return length_; }
  bool empty() const { return length_ == 0; }
  // 1-based character access, as the rest of the system counts.
  unsigned char at(int i) const { return static_cast<unsigned char>(chars_[i - 1]); }
  void set(int i, char c) { chars_[i - 1] = c; }
  std::string_view view() const { return std::string_view(chars_, length_); }
  std::string str() const { return std::string(view()); }

  template <int M>
  bool operator==(const ShortString<M>& o) const { return view() == o.view(); }
  bool operator==(std::string_view o) const { return view() == o; }

 private:
  uint8_t length_ = 0;
  char chars_[N];
};

// Byte-wise comparison on unsigned values; a prefix sorts first.
int CompareText(std::string_view a, std::string_view b);

// Every a-z replaced by its capital; nothing else changes.
ShortString<255> UpperCaseText(std::string_view s);

// The first 80 characters of s with every blank (byte 32) deleted.
ShortString<80> RemoveBlanks(std::string_view s);

// s without the characters of `chars` at either end.
inline std::string_view Trim(std::string_view s, std::string_view chars = " ") {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// count copies of ch; empty for count <= 0, never longer than 80.
ShortString<80> RepeatChar(char ch, int16_t count);

}  // namespace histo
