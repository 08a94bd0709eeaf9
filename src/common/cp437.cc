#include "common/cp437.h"

#include <cstdint>
#include <cstring>

namespace histo {
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendCp437AsUtf8(unsigned char byte, std::string* out) { AppendUtf8(Cp437ToUnicode(byte), out); }

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII is its own UTF-8: copied a run at a time, found eight
    // bytes at a time (no byte below 0x20, none from 0x7F up).
    size_t ascii = i;
    for (uint64_t word; ascii + 8 <= text.size(); ascii += 8) {
      constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
      std::memcpy(&word, text.data() + ascii, 8);
      if (((word | (word + kOnes)) & kHigh) != 0 || ((word - 0x20 * kOnes) & ~word & kHigh) != 0) break;
    }
    while (ascii < text.size() && text[ascii] >= 0x20 && text[ascii] < 0x7F) ++ascii;
    out.append(text.data() + i, ascii - i);
    i = ascii;
    if (i < text.size()) AppendUtf8(Cp437ToUnicode(static_cast<unsigned char>(text[i++])), &out);
  }
  return out;
}

int DecodeUtf8(std::string_view text, size_t* pos, char32_t* cp) { return cp437_internal::Decode(text, pos, cp); }

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // ASCII is its own code page 437: copied a run at a time, found eight
    // bytes at a time.
    size_t ascii = i;
    for (uint64_t word; ascii + 8 <= text.size(); ascii += 8) {
      std::memcpy(&word, text.data() + ascii, 8);
      if (word & 0x8080808080808080u) break;
    }
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    out.append(text.data() + i, ascii - i);
    i = ascii;
    if (i < text.size()) out.push_back(cp437_internal::NextCp437Byte(text, &i));
  }
  return out;
}

}  // namespace histo
