/*
 * Checks the counted strings, the shared text operations, the character set and the code page
 * conversion at their limits: full capacity, bytes above 127, zero or negative counts, and codes 0
 * and 255. The tests share no state, so each can run alone.
 */
#include "common/short_string.h"

#include <gtest/gtest.h>

#include "common/char_set.h"
#include "common/cp437.h"

namespace histo {
namespace {

TEST(ShortString, KeepsFirstCharactersOfLongerValue) {
  ShortString<5> s("abcdefgh");
  EXPECT_EQ(s.view(), "abcde");
  s.Append("xyz");
  EXPECT_EQ(s.view(), "abcde");
  ShortString<255> big(std::string(300, 'x'));
  EXPECT_EQ(big.size(), 255);
}

TEST(ShortString, ComparesBytesUnsignedPrefixFirst) {
  EXPECT_LT(CompareText("a", "ab"), 0);
  EXPECT_GT(CompareText("\x82", "z"), 0);  // é after z
  EXPECT_EQ(CompareText("abc", "abc"), 0);
}

TEST(SharedStrings, UpperCaseTextChangesOnlyAtoZ) {
  // The brace is the code just after "z", so it catches a range check that goes one too far.
  EXPECT_EQ(UpperCaseText("/t a\x82z{").view(), "/T A\x82Z{");
}

TEST(SharedStrings, RemoveBlanksUsesFirst80Characters) {
  EXPECT_EQ(RemoveBlanks(" a 1 2\t").view(), "a12\t");
  // The x is character 80, the last one read; the y is character 81 and is lost.
  std::string s = std::string(79, ' ') + "xy";
  EXPECT_EQ(RemoveBlanks(s).view(), "x");
}

TEST(SharedStrings, RepeatChar) {
  EXPECT_EQ(RepeatChar('.', 3).view(), "...");
  EXPECT_TRUE(RepeatChar('.', 0).empty());
  EXPECT_TRUE(RepeatChar('.', -4).empty());
  EXPECT_EQ(RepeatChar('#', 200).size(), 80);
}

TEST(CharSet, IsARealSetOverAllCodes) {
  CharSet s;
  s.AddRange('0', '9').Add(255).Add(0);
  EXPECT_TRUE(s.Contains('5'));
  EXPECT_TRUE(s.Contains(255));
  EXPECT_TRUE(s.Contains(0));
  EXPECT_FALSE(s.Contains('a'));
  EXPECT_FALSE(s.Contains(254));
}

TEST(Cp437, RoundTripsEveryByteThroughUtf8) {
  for (int b = 1; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    std::string utf8 = Cp437ToUtf8(one);
    if (b >= 32) {
      EXPECT_EQ(Utf8ToCp437(utf8), one) << b;
    }
    for (unsigned char c : utf8) EXPECT_FALSE(c < 32 || c == 127) << b;  // never a control byte
  }
  EXPECT_EQ(Cp437ToUtf8("\x82\x8a"), "éè");
  // The length is given because the text ends in a zero byte, which a plain literal would lose as
  // its terminator.
  EXPECT_EQ(Cp437ToUtf8(std::string("\x01\x7f\x00", 3)), "☺⌂ ");
  // The literal is split after \x82 because "b" is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(Utf8ToCp437("Début€"), "D\x82" "but?");
}

}  // namespace
}  // namespace histo
