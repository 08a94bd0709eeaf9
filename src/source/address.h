// The address rules of the story source language: card headers, call lines
// and number texts. All operations are pure.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_string.h"
#include "tables/card_table.h"

namespace histo {

struct AddressNumber {
  bool conforms = false;
  int32_t value = 0;  // 0 when the text does not conform
};

// Leading blanks, an optional sign, then decimal digits up to 2147483647 or
// "$" and hexadecimal digits that fit in 32 bits (two's complement), and
// nothing after.
AddressNumber ParseAddressNumber(std::string_view text);

struct SplitAddress {
  char letter = ' ';
  std::string_view numberText;  // points into the text given
};
// The first character, unchanged, and the rest; a blank and "" for "".
SplitAddress SplitAddressText(std::string_view text);

struct CardHeader {
  char letter = ' ';
  ShortString<80> numberText;
  int32_t number = 0;
  bool conforms = false;
  size_t slash = std::string_view::npos;  // the offset of the line's first "/"
  // The letter followed by the number text as written, blanks removed.
  ShortString<81> AddressText() const;
};
// `line` is the header line without its line end; its first character is
// the marker, whatever it is.
CardHeader ParseCardHeader(std::string_view line);

// `line` is a call line without its line end, "#" first. Gives the called
// address text, at most 20 characters.
ShortString<20> ParseCallLine(std::string_view line);
// The same, `*marker` set to the offset of the line's first "@" (npos for
// none).
ShortString<20> ParseCallLine(std::string_view line, size_t* marker);

// The called address of a call line, split and read: the call counts only
// when its number conforms.
struct CalledAddress {
  ShortString<20> text;
  char letter = ' ';
  int32_t number = 0;
  bool conforms = false;
  size_t marker = std::string_view::npos;  // the offset of the line's first "@"
};
CalledAddress ParseCalledAddress(std::string_view line);

// FindKey for an address text (the first card's, as the form leaves it):
// its first character is the letter slot, taken unchanged; the rest is read
// as a number, 0 when it does not conform.
bool FindEntry(const CardTable& table, std::string_view addressText, uint16_t* position);

}  // namespace histo
