/*
 * Compares, capitalises, strips and repeats text byte by byte, without regard to locale, giving
 * text results by value.
 */
#include "common/short_string.h"

namespace histo {

int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Where char is signed, byte 0x82 would be negative and sort before "z"; as unsigned it is 130
    // and sorts after.
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

ShortString<255> UpperCaseText(std::string_view s) {
  ShortString<255> out(s);
  for (int i = 1; i <= out.size(); ++i) {
    unsigned char c = out.at(i);
    if (c >= 'a' && c <= 'z') out.set(i, static_cast<char>(c - 'a' + 'A'));
  }
  return out;
}

ShortString<80> RemoveBlanks(std::string_view s) {
  ShortString<80> out;
  // The cut counts characters read, blanks included, which also keeps the result within its
  // capacity.
  size_t n = s.size() < 80 ? s.size() : 80;
  for (size_t i = 0; i < n; ++i)
    if (s[i] != ' ') out.Append(s[i]);
  return out;
}

ShortString<80> RepeatChar(char ch, int16_t count) {
  ShortString<80> out;
  for (int i = 0; i < count && i < 80; ++i) out.Append(ch);
  return out;
}

}  // namespace histo
