// Code page 437, the system's 8-bit text, and its Unicode counterpart.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace histo {
namespace cp437_internal {

// Unicode code point of each code page 437 byte, with the PC glyphs for the
// control bytes 1-31 and 127 and a blank for byte 0.
inline constexpr std::array<char32_t, 256> kToUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The byte of each code point below 0x100 that is not ASCII, 0 for none.
inline constexpr std::array<unsigned char, 256> kFromLatin1 = [] {
  std::array<unsigned char, 256> bytes{};
  for (int b = 255; b >= 1; --b)
    if (kToUnicode[b] >= 0x80 && kToUnicode[b] < 0x100) bytes[kToUnicode[b]] = static_cast<unsigned char>(b);
  return bytes;
}();

// The bytes whose character is beyond U+00FF, sorted by code point, for a
// lookup that does not walk the whole table.
struct WideByte {
  char32_t cp;
  unsigned char byte;
};
inline constexpr int kWideCount = [] {
  int n = 0;
  for (int b = 1; b < 256; ++b) n += kToUnicode[b] >= 0x100;
  return n;
}();
inline constexpr std::array<WideByte, kWideCount> kFromWide = [] {
  std::array<WideByte, kWideCount> t{};
  int n = 0;
  for (int b = 1; b < 256; ++b) {
    if (kToUnicode[b] < 0x100) continue;
    int at = n++;
    for (; at > 0 && t[at - 1].cp > kToUnicode[b]; --at) t[at] = t[at - 1];
    t[at] = {kToUnicode[b], static_cast<unsigned char>(b)};
  }
  return t;
}();

}  // namespace cp437_internal

// The character a code page 437 byte shows on a PC screen: bytes 1-31 and
// 127 are their glyphs (☺ ☻ ♥ … ⌂), byte 0 a blank.
constexpr char32_t Cp437ToUnicode(unsigned char byte) { return cp437_internal::kToUnicode[byte]; }
void AppendCp437AsUtf8(unsigned char byte, std::string* out);
// A Unicode character in UTF-8 (one to four bytes).
void AppendUtf8(char32_t cp, std::string* out);
std::string Cp437ToUtf8(std::string_view text);

// The byte of a Unicode character in code page 437, or -1 when it has none.
// ASCII, controls included, maps to itself; the PC glyphs (☺ … ⌂) map back
// to their bytes.
constexpr int UnicodeToCp437(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);  // controls map to themselves
  if (cp < 0x100) return cp437_internal::kFromLatin1[cp] == 0 ? -1 : cp437_internal::kFromLatin1[cp];
  const auto& t = cp437_internal::kFromWide;
  size_t lo = 0, hi = t.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (t[mid].cp < cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < t.size() && t[lo].cp == cp ? t[lo].byte : -1;
}

// Decodes one UTF-8 character at *pos; gives its length and advances *pos,
// or gives 0 and leaves *pos when the bytes there are not valid UTF-8
// (including a sequence cut short by the end of text).
int DecodeUtf8(std::string_view text, size_t* pos, char32_t* cp);

namespace cp437_internal {

// DecodeUtf8, for the compiler too.
constexpr int Decode(std::string_view text, size_t* pos, char32_t* cp) {
  size_t i = *pos;
  unsigned char c = static_cast<unsigned char>(text[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  char32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *pos = i + len;
  *cp = v;
  return len;
}

// One step of Utf8ToCp437 and of the _cp literals: the code page 437 byte
// of the text at *pos, which is advanced past it.
constexpr char NextCp437Byte(std::string_view text, size_t* pos) {
  // The accented letters, two bytes below U+0100, straight from the table.
  size_t i = *pos;
  if (i + 1 < text.size() && (text[i] == '\xC2' || text[i] == '\xC3') &&
      (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
    *pos = i + 2;
    unsigned char b = kFromLatin1[(text[i] == '\xC3' ? 0xC0 : 0x80) | (static_cast<unsigned char>(text[i + 1]) & 0x3F)];
    return b == 0 ? '?' : static_cast<char>(b);
  }
  char32_t cp = 0;
  if (Decode(text, pos, &cp) == 0) return text[(*pos)++];  // not UTF-8: the byte is kept
  int b = UnicodeToCp437(cp);
  return b < 0 ? '?' : static_cast<char>(b);
}

template <size_t N>
struct Utf8Literal {
  char text[N];
  consteval Utf8Literal(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <size_t N>
struct Cp437Bytes {
  char bytes[N] = {};  // never longer than the UTF-8 text
  size_t size = 0;
};

template <Utf8Literal S>
inline constexpr auto kConverted = [] {
  constexpr size_t n = sizeof(S.text);
  std::string_view text(S.text, n - 1);
  Cp437Bytes<n> out;
  for (size_t i = 0; i < text.size();) out.bytes[out.size++] = NextCp437Byte(text, &i);
  return out;
}();

}  // namespace cp437_internal

// UTF-8 text (for instance a file name) as code page 437: a character that
// the code page lacks becomes "?"; a byte that is not UTF-8 is kept.
std::string Utf8ToCp437(std::string_view text);

// Shorthand for the system's own texts, written in UTF-8 in the code.
inline std::string Cp(std::string_view utf8) { return Utf8ToCp437(utf8); }

// The same for a literal, converted once by the compiler: " non appelée."_cp
// is a view of static code page 437 bytes, equal to Cp(" non appelée.").
template <cp437_internal::Utf8Literal S>
constexpr std::string_view operator""_cp() {
  return std::string_view(cp437_internal::kConverted<S>.bytes, cp437_internal::kConverted<S>.size);
}

}  // namespace histo
