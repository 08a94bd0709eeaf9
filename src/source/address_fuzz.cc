// Fuzzes the address rules against plain reference readings written from the
// source language's rules: number texts, header lines and call lines. Every
// input is tried as each of the three.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "source/address.h"

namespace {

// Aborting is what makes the fuzzing engine report the input and save it; the message therefore
// gives only its size.
void Check(bool ok, const char* what, std::string_view input) {
  if (ok) return;
  std::fprintf(stderr, "address_fuzz: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Works on the digit string itself: leading zeros stripped, then compared by
// length and text against the largest value allowed, so no arithmetic can
// overflow on the way.
histo::AddressNumber ReferenceNumber(std::string_view text) {
  // An empty text and one of blanks alone both find nothing here, so s[0] below has a character.
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string s(text.substr(start));
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  // The sign is gone by now, so "$" counts only directly after it; a bare sign leaves `s` empty
  // and fails below.
  bool hex = !s.empty() && s[0] == '$';
  if (hex) s.erase(0, 1);
  if (s.empty()) return {};
  for (char c : s)
    if (!(hex ? IsHex(c) : IsDecimal(c))) return {};
  size_t nonZero = s.find_first_not_of('0');
  // A text of zeros alone would strip to nothing; "0" keeps "000" a number that conforms.
  std::string digits = nonZero == std::string::npos ? "0" : s.substr(nonZero);
  if (hex) {
    // Eight hexadecimal digits are exactly 32 bits, so length alone settles the range and the cast
    // loses nothing.
    if (digits.size() > 8) return {};
    uint32_t bits = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    if (negative) bits = ~bits + 1;
    return {true, static_cast<int32_t>(bits)};
  }
  // Digit strings of equal length order as their numbers do: "2147483648" is refused at its last
  // character, and eleven digits are refused by length.
  if (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647")) return {};
  int64_t v = std::strtoll(digits.c_str(), nullptr, 10);
  return {true, static_cast<int32_t>(negative ? -v : v)};
}

// Cuts to 80 characters before dropping blanks, not after: 78 blanks followed by "1234" leave
// "12". The other order would disagree with the parser.
std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 80))
    if (c != ' ') out += c;
  return out;
}

// Raises ASCII letters only; the accented letters of code page 437 pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Values are compared even when the text does not conform, which holds the parser to 0 in that
// case.
void CheckNumber(std::string_view text) {
  histo::AddressNumber got = histo::ParseAddressNumber(text);
  histo::AddressNumber want = ReferenceNumber(text);
  Check(got.conforms == want.conforms, "ParseAddressNumber: conforms differs", text);
  Check(got.value == want.value, "ParseAddressNumber: value differs", text);
  Check(got.conforms || got.value == 0, "ParseAddressNumber: value of a text that does not conform", text);
}

void CheckHeader(std::string_view line) {
  histo::CardHeader h = histo::ParseCardHeader(line);
  std::string_view beforeSlash = line.substr(0, line.find('/'));
  // substr(1) throws on an empty view, hence the separate case for a line that is empty or starts
  // with "/".
  std::string part = WithoutBlanks(beforeSlash.empty() ? beforeSlash : beforeSlash.substr(1));
  char letter = ' ';
  std::string numberText = part;
  // A leading 0 counts as a digit here, unlike in CheckCall, where only 1 to 9 bring the blank
  // letter.
  if (!part.empty() && !IsDecimal(part[0])) {
    letter = Upper(part[0]);
    numberText = part.substr(1);
  }
  Check(h.numberText.size() <= 80, "ParseCardHeader: number text over 80", line);
  Check(h.letter == letter, "ParseCardHeader: letter", line);
  Check(h.numberText.view() == numberText, "ParseCardHeader: number text", line);
  Check(!(h.letter >= 'a' && h.letter <= 'z'), "ParseCardHeader: lower-case letter", line);
  histo::AddressNumber want = ReferenceNumber(numberText);
  Check(h.conforms == want.conforms && h.number == want.value, "ParseCardHeader: number", line);
  Check(h.AddressText().view() == std::string(1, letter) + numberText, "ParseCardHeader: address text", line);
}

void CheckCall(std::string_view line) {
  histo::ShortString<20> got = histo::ParseCallLine(line);
  std::string want;
  size_t at = line.find('@');
  if (at == std::string_view::npos) {
    want = "-1";
  } else {
    // The order matters: blanks out, cut to 20, blank in front, cut again. "12345678901234567890"
    // thus ends as a blank and its first nineteen digits.
    want = WithoutBlanks(line.substr(at + 1)).substr(0, 20);
    if (!want.empty() && want[0] >= '1' && want[0] <= '9') want = (" " + want).substr(0, 20);
    if (!want.empty()) want[0] = Upper(want[0]);
  }
  Check(got.size() <= 20, "ParseCallLine: over 20 characters", line);
  Check(got.view() == want, "ParseCallLine: called address text", line);
  // Only the letter slot of a digit-first address holds a blank.
  std::string_view v = got.view();
  for (size_t i = 0; i < v.size(); ++i)
    Check(v[i] != ' ' || (i == 0 && v.size() > 1 && v[1] >= '1' && v[1] <= '9'), "ParseCallLine: stray blank", line);

  histo::SplitAddress split = histo::SplitAddressText(v);
  Check(split.letter == (v.empty() ? ' ' : v[0]), "SplitAddressText: letter", line);
  Check(split.numberText == (v.empty() ? v : v.substr(1)), "SplitAddressText: number text", line);
  // Gives the number check a second kind of input, the part after an "@" and a letter, which the
  // raw bytes seldom are by themselves.
  CheckNumber(split.numberText);
}

}  // namespace

// The bytes need not look like a line of either kind, since each parser must accept any text.
// Returning 0 lets the engine keep the input in its corpus.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckNumber(text);
  CheckHeader(text);
  CheckCall(text);
  return 0;
}
