#include "common/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace histo {
namespace {

// The compiler's conversion of a literal is the run-time one, for each shape
// a literal can take.
TEST(Cp437LiteralTest, EqualsTheRunTimeConversion) {
  struct Case {
    std::string_view converted;  // by the compiler
    std::string_view utf8;       // the same literal, converted at run time
  };
  const Case cases[] = {
      {""_cp, ""},
      {"plus de 5000 fiches"_cp, "plus de 5000 fiches"},                      // ASCII only
      {" Fiche appelée "_cp, " Fiche appelée "},                              // two-byte characters
      {"é"_cp, "é"},                                                          // alone
      {"Création de fichiers"_cp, "Création de fichiers"},                    // first
      {" non généré."_cp, " non généré."},                                    // several
      {"abcdefghé"_cp, "abcdefghé"},                                          // after eight ASCII bytes
      {"abcdefghijklmnopÿ12345678x"_cp, "abcdefghijklmnopÿ12345678x"},        // after sixteen
      {"« ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥ »"_cp, "« ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥ »"},
      {"☺☻♥ ⌂ ─│┌ ░▒▓ ₧ ∞ ■"_cp, "☺☻♥ ⌂ ─│┌ ░▒▓ ₧ ∞ ■"},                  // three-byte characters
      {"\u00A0"_cp, "\u00A0"},                                                // to byte 255
      {"€ œ Ÿ 😀 ½"_cp, "€ œ Ÿ 😀 ½"},                                        // missing: "?"
      {"\x01\x1F\x7F\t\r\n"_cp, "\x01\x1F\x7F\t\r\n"},                        // controls
      {"a\xE9z \x82 \xFF"_cp, "a\xE9z \x82 \xFF"},                            // not UTF-8: kept
      {"\xC3"_cp, "\xC3"},                                                    // cut at the end
      {"\xE2\x94x"_cp, "\xE2\x94x"},                                          // cut short
      {"\xC0\xAF \xED\xA0\x80"_cp, "\xC0\xAF \xED\xA0\x80"},                  // overlong, surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(c.converted, Utf8ToCp437(c.utf8)) << c.utf8;
}

TEST(Cp437LiteralTest, GivesTheSystemBytes) {
  static_assert(" non appelée."_cp == " non appel\x82" "e.");
  static_assert("première"_cp == "premi\x8Are");
  static_assert("€"_cp == "?");
  EXPECT_EQ(" Fiche appelée "_cp, " Fiche appel\x82" "e ");
  EXPECT_EQ("a\0b"_cp.size(), 3u);  // the whole literal, not up to a NUL
}

// Every byte that has a character maps back to it, through each path.
TEST(Cp437Test, EveryByteRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<unsigned char>(b))), b) << b;
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(byte)), byte) << b;
  }
  std::string all, oneByOne;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    AppendCp437AsUtf8(static_cast<unsigned char>(b), &oneByOne);
  }
  EXPECT_EQ(Cp437ToUtf8(all + "ab" + all), oneByOne + "ab" + oneByOne);
  // Each byte at each place of the first eight-byte blocks of printable text.
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 17; ++at) {
      std::string text(24, '~');
      text[at] = static_cast<char>(b);
      std::string want;
      for (char c : text) AppendCp437AsUtf8(static_cast<unsigned char>(c), &want);
      ASSERT_EQ(Cp437ToUtf8(text), want) << b << " at " << at;
      ASSERT_EQ(Utf8ToCp437(text), text) << b << " at " << at;  // ASCII, or a lone byte that is not UTF-8
    }
  }
  EXPECT_EQ(UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(UnicodeToCp437(0xA4), -1);  // ¤: a Latin-1 character the code page lacks
}

}  // namespace
}  // namespace histo
