/*
 * Turns header lines and call lines into an address text, a letter slot and a number. Both kinds
 * of line lose their blanks first, and ParseAddressNumber then judges what follows the letter
 * slot. The two differ on a leading zero: a header "@012" gets a blank letter, while a call "@012"
 * keeps '0' as its letter; both have number 12. A number that does not conform is carried as 0, so
 * callers must look at `conforms` to tell it from a real 0.
 */
#include "source/address.h"

namespace histo {

namespace {
int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

AddressNumber ParseAddressNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign is consumed whichever it is, so "--1" meets its second "-" as a digit and fails.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return {};
  uint64_t value = 0;
  if (text[i] == '$') {
    if (++i >= text.size()) return {};
    for (; i < text.size(); ++i) {
      int d = HexDigit(static_cast<unsigned char>(text[i]));
      if (d < 0) return {};
      value = value * 16 + static_cast<uint64_t>(d);
      // Tested after each digit, so `value` is below 2^32 before the next multiplication and
      // cannot overflow 64 bits, however many leading zeros there are.
      if (value > 0xFFFFFFFFu) return {};
    }
    uint32_t bits = static_cast<uint32_t>(value);
    // Negated while unsigned, where wrapping is defined: "-$1" gives FFFFFFFF, read as -1, and
    // "-$80000000" gives itself.
    if (negative) bits = 0u - bits;
    return {true, static_cast<int32_t>(bits)};
  }
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') return {};
    value = value * 10 + (c - '0');
    // The limit holds before the sign is applied, so "-2147483648" fails and `-v` below cannot
    // overflow.
    if (value > 2147483647u) return {};
  }
  int32_t v = static_cast<int32_t>(value);
  return {true, negative ? -v : v};
}

SplitAddress SplitAddressText(std::string_view text) {
  if (text.empty()) return {' ', text};
  return {text[0], text.substr(1)};
}

ShortString<81> CardHeader::AddressText() const {
  ShortString<81> out(std::string_view(&letter, 1));
  out.Append(numberText.view());
  return out;
}

CardHeader ParseCardHeader(std::string_view line) {
  const size_t slash = line.find('/');
  if (slash != std::string_view::npos) line = line.substr(0, slash);
  // A line that starts with "/" is already empty here and has no marker left to drop.
  if (!line.empty()) line.remove_prefix(1);
  ShortString<80> part = RemoveBlanks(line);
  CardHeader h;
  // ShortString counts characters from 1; the test for empty must come first to keep at(1) within
  // the text.
  if (part.empty() || (part.at(1) >= '0' && part.at(1) <= '9')) {
    h.letter = ' ';
    h.numberText = part;
  } else {
    unsigned char c = part.at(1);
    h.letter = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    h.numberText = part.view().substr(1);
  }
  AddressNumber n = ParseAddressNumber(h.numberText.view());
  h.number = n.value;
  h.conforms = n.conforms;
  h.slash = slash;
  return h;
}

ShortString<20> ParseCallLine(std::string_view line) {
  size_t marker;
  return ParseCallLine(line, &marker);
}

ShortString<20> ParseCallLine(std::string_view line, size_t* marker) {
  const size_t at = line.find('@');
  *marker = at;
  // This stands in for a called address and reads as one: letter '-', number 1, the same key as a
  // header "@-1".
  if (at == std::string_view::npos) return ShortString<20>("-1");
  ShortString<80> cleaned = RemoveBlanks(line.substr(at + 1));
  ShortString<20> text(cleaned.view());
  // "12" becomes " 12", to match the blank letter of a header "@12". The text is already cut to
  // 20, so a twenty-digit one loses its last digit to the blank.
  if (!text.empty() && text.at(1) >= '1' && text.at(1) <= '9') {
    ShortString<20> withBlank(" ");
    withBlank.Append(text.view());
    text = withBlank;
  }
  if (!text.empty() && text.at(1) >= 'a' && text.at(1) <= 'z') text.set(1, static_cast<char>(text.at(1) - 'a' + 'A'));
  return text;
}

CalledAddress ParseCalledAddress(std::string_view line) {
  CalledAddress c;
  c.text = ParseCallLine(line, &c.marker);
  SplitAddress split = SplitAddressText(c.text.view());
  AddressNumber number = ParseAddressNumber(split.numberText);
  c.letter = split.letter;
  c.number = number.value;
  c.conforms = number.conforms;
  return c;
}

// The letter is not raised to upper case here: "a1" looks for letter 'a', while ParseCardHeader
// files "@a1" under 'A'.
bool FindEntry(const CardTable& table, std::string_view addressText, uint16_t* position) {
  SplitAddress split = SplitAddressText(addressText);
  AddressNumber n = ParseAddressNumber(split.numberText);
  return FindKey(table, CardKey::Make(split.letter, n.value), position);
}

}  // namespace histo
