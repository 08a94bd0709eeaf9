// Code page 437, the system's 8-bit text, and its Unicode counterpart.
#pragma once

#include <string>
#include <string_view>

namespace histo {

// The character a code page 437 byte shows on a PC screen: bytes 1-31 and
// 127 are their glyphs (☺ ☻ ♥ … ⌂), byte 0 a blank.
char32_t Cp437ToUnicode(unsigned char byte);
void AppendCp437AsUtf8(unsigned char byte, std::string* out);
std::string Cp437ToUtf8(std::string_view text);

// The byte of a Unicode character in code page 437, or -1 when it has none.
// ASCII, controls included, maps to itself; the PC glyphs (☺ … ⌂) map back
// to their bytes.
int UnicodeToCp437(char32_t cp);

// Decodes one UTF-8 character at *pos; gives its length and advances *pos,
// or gives 0 and leaves *pos when the bytes there are not valid UTF-8
// (including a sequence cut short by the end of text).
int DecodeUtf8(std::string_view text, size_t* pos, char32_t* cp);

// UTF-8 text (for instance a file name) as code page 437: a character that
// the code page lacks becomes "?"; a byte that is not UTF-8 is kept.
std::string Utf8ToCp437(std::string_view text);

// Shorthand for the system's own texts, written in UTF-8 in the code.
inline std::string Cp(std::string_view utf8) { return Utf8ToCp437(utf8); }

}  // namespace histo
