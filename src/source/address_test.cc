/*
 * Sets out the address rules as tables of texts and expected readings, one table for each parser.
 * Numbers come first, since header and call lines both rest on them; those tables then add the
 * marker, the blanks, the letter slot and the length limits. The call table goes on through
 * SplitAddressText and ParseAddressNumber, the same steps ParseCalledAddress takes.
 */
#include "source/address.h"

#include <gtest/gtest.h>

#include "common/cp437.h"

namespace histo {
namespace {

// The limit is on the value, not on the count of digits: "$000000001" has nine and conforms, while
// "$100000000" is 2^32 and does not. Blanks are allowed in front only, so "1 " fails.
TEST(ParseAddressNumber, Syntax) {
  struct Case {
    const char* text;
    bool conforms;
    int32_t value;
  } cases[] = {
      {"12", true, 12},
      {"007", true, 7},
      {"  5", true, 5},
      {"+1", true, 1},
      {"-5", true, -5},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483648", false, 0},  // a decimal text cannot reach it
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"-$80000000", true, INT32_MIN},
      {"-$1", true, -1},
      {"$000000001", true, 1},
      {"$100000000", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"+$", false, 0},
      {"1 ", false, 0},
      {"1x", false, 0},
      {"1 2", false, 0},
      {"--1", false, 0},
      {"99999999999", false, 0},
  };
  for (const Case& c : cases) {
    AddressNumber n = ParseAddressNumber(c.text);
    EXPECT_EQ(n.conforms, c.conforms) << c.text;
    // Rows that do not conform expect 0, so this also checks that no half-read value leaks out,
    // such as the 1 of "1x".
    EXPECT_EQ(n.value, c.value) << c.text;
  }
}

// In "@-1" the "-" is taken as the letter and the number is 1, not -1; "@A-5" has a letter
// already, so its sign belongs to the number. "@12a" shows that the address text is kept as
// written although its number becomes 0.
TEST(ParseCardHeader, Table) {
  struct Case {
    std::string line;
    std::string addressText;
    char letter;
    int32_t number;
    bool conforms;
  } cases[] = {
      {"@12", " 12", ' ', 12, true},
      {"@A12", "A12", 'A', 12, true},
      {Cp("@ a 1 2 / Le château"), "A12", 'A', 12, true},
      {"@012", " 012", ' ', 12, true},
      {"@0", " 0", ' ', 0, true},
      {"@A-5", "A-5", 'A', -5, true},
      {"@-1", "-1", '-', 1, true},
      {"@A$1F", "A$1F", 'A', 31, true},
      {Cp("@é5"), Cp("é5"), '\x82', 5, true},
      {"@12a", " 12a", ' ', 0, false},
      {"@A", "A", 'A', 0, false},
      {"@", " ", ' ', 0, false},
      {"@   /titre", " ", ' ', 0, false},
      {"@A99999999999", "A99999999999", 'A', 0, false},
      {"A12", " 12", ' ', 12, true},   // the first character is the marker, whatever it is
      {"@\tA1", "\tA1", '\t', 0, false},  // a tab is not a blank
      {"@b7?", "B7?", 'B', 0, false},
      {"", " ", ' ', 0, false},
      // Only the first 80 characters after the marker count.
      {"@" + std::string(78, ' ') + "1234", " 12", ' ', 12, true},
  };
  for (const Case& c : cases) {
    CardHeader h = ParseCardHeader(c.line);
    EXPECT_EQ(h.AddressText().view(), c.addressText) << c.line;
    EXPECT_EQ(h.letter, c.letter) << c.line;
    EXPECT_EQ(h.number, c.number) << c.line;
    EXPECT_EQ(h.conforms, c.conforms) << c.line;
  }
}

// "@0" has '0' as its letter and nothing left for a number, so it does not conform. In the row of
// zeros the final 1 is the twenty-first character: the cut drops it, and the call conforms with
// number 0 instead of 1.
TEST(ParseCallLine, Table) {
  struct Case {
    std::string line;
    std::string called;
    char letter;
    int32_t number;
    bool conforms;
  } cases[] = {
      {"#Aller au nord@12", " 12", ' ', 12, true},
      {"#Entrer@b7", "B7", 'B', 7, true},
      {"#Retour@ 1 2", " 12", ' ', 12, true},
      {"#Suite@012", "012", '0', 12, true},
      {"#Fin", "-1", '-', 1, true},
      {"#Choix@", "", ' ', 0, false},
      {"#Choix@A1x", "A1x", 'A', 0, false},
      {"#Choix@0", "0", '0', 0, false},
      {"#Choix@A00000000000000000001", "A0000000000000000000", 'A', 0, true},
      // A blank put in front of a digit, then cut to 20 again.
      {"#x@12345678901234567890", " 1234567890123456789", ' ', 0, false},
      {"#a@b@c", "B@c", 'B', 0, false},  // only the first "@" splits
      {"#x@-5", "-5", '-', 5, true},
  };
  for (const Case& c : cases) {
    ShortString<20> called = ParseCallLine(c.line);
    EXPECT_EQ(called.view(), c.called) << c.line;
    SplitAddress s = SplitAddressText(called.view());
    AddressNumber n = ParseAddressNumber(s.numberText);
    EXPECT_EQ(s.letter, c.letter) << c.line;
    EXPECT_EQ(n.conforms, c.conforms) << c.line;
    // The number is compared only where it counts; the 0 of the other rows is the business of the
    // ParseAddressNumber table.
    if (c.conforms) {
      EXPECT_EQ(n.value, c.number) << c.line;
    }
  }
}

// Raising to upper case belongs to the line parsers; the split must leave 'a' alone, because
// FindEntry relies on the letter as given.
TEST(SplitAddressText, LetterIsFirstCharacterUnchanged) {
  EXPECT_EQ(SplitAddressText("a1").letter, 'a');
  EXPECT_EQ(SplitAddressText("a1").numberText, "1");
  EXPECT_EQ(SplitAddressText("").letter, ' ');
  EXPECT_EQ(SplitAddressText("").numberText, "");
}

}  // namespace
}  // namespace histo
