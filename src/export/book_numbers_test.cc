/*
 * Pins down how cards get their section numbers and how a numbers file carries them from one build
 * to the next. The text of a file goes through ReadNumbersFile into a list of KeptNumber, which
 * AssignNumbers combines with the cards' addresses to give one number per card; NumbersFileText
 * turns that result back into text, and one test closes the loop. Fixed expected values guard the
 * seeded draw, since another order would renumber books already shuffled. The error tests compare
 * the French messages, with their file name and line.
 */
#include "export/book_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace histo {
namespace {

// Takes a copy, so sorting leaves the caller's vector in card order. Once sorted, position i must
// hold i + 1, so a gap, a duplicate or a number out of range fails; an empty vector passes.
bool IsPermutation(std::vector<int> numbers) {
  std::sort(numbers.begin(), numbers.end());
  for (size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] != static_cast<int>(i) + 1) return false;
  return true;
}

TEST(BookNumbers, FirstCardIsOneTheOthersInIndexOrderOrDrawnFromTheTitle) {
  EXPECT_EQ(DefaultNumbers(5, 1, false, "T"), (std::vector<int>{1, 2, 3, 4, 5}));
  // The card at position 3 becomes 1, the two before it move up to 2 and 3, and positions 4 and 5
  // keep their own numbers.
  EXPECT_EQ(DefaultNumbers(5, 3, false, "T"), (std::vector<int>{2, 3, 1, 4, 5}));
  EXPECT_EQ(DefaultNumbers(1, 1, true, "T"), (std::vector<int>{1}));
  const std::vector<int> shuffled = DefaultNumbers(50, 7, true, "Le donjon");
  EXPECT_TRUE(IsPermutation(shuffled));
  // Position 7 is element 6: the shuffle leaves the first card at 1.
  EXPECT_EQ(shuffled[6], 1);
  EXPECT_EQ(shuffled, DefaultNumbers(50, 7, true, "Le donjon"));
  EXPECT_NE(shuffled, DefaultNumbers(50, 7, true, "Le donjon 2"));
  EXPECT_NE(shuffled, DefaultNumbers(50, 7, false, "Le donjon"));
  // The draw is fixed by the algorithm alone: these values hold on every
  // platform and every build.
  EXPECT_EQ(BookShuffle("abc").Next(), 3018304574923447344ULL);
  EXPECT_EQ(DefaultNumbers(8, 1, true, "abc"), (std::vector<int>{1, 6, 2, 7, 4, 3, 8, 5}));
}

TEST(BookNumbers, TheFileKeepsNumbersAndGivesNewCardsFreeOnes) {
  const struct {
    const char* name;
    std::vector<std::string> addresses;
    // 1-based position of the first card. In the case where B1 keeps 2, A1 at position 2 is the
    // first card and takes the free 1.
    int first;
    const char* file;
    bool shuffle;
    // By card, not by number: with A1 at 1, A3 at 4 and A4 at 2, only 3 is left for A2, hence {1,
    // 3, 4, 2}.
    std::vector<int> numbers;
  } kCases[] = {
      {"empty file: the default numbering", {"A1", "A2", "A3"}, 2, "", false, {2, 1, 3}},
      {"every card kept", {"A1", "A2", "A3"}, 1, "A1 3\nA2 1\nA3 2\n", false, {3, 1, 2}},
      {"a new card takes the lowest free number",
       {"A1", "A2", "A3", "A4"},
       1,
       "A1 1\nA3 4\nA4 2\n",
       false,
       {1, 3, 4, 2}},
      {"a removed card frees its number", {"A1", "A3", "A9"}, 1, "A1 1\nA2 2\nA3 3\n", false, {1, 3, 2}},
      {"a new first card takes 1 when free", {"B1", "A1"}, 2, "B1 2\n", false, {2, 1}},
      {"a byte order mark, comments, blanks and spaces around",
       {"A1", "A2"},
       1,
       "\xEF\xBB\xBF# numéros\n\n  A1   2  \r\nA2\t1\n",
       false,
       {2, 1}},
      {"cards of one address take its numbers lowest first",
       {"A0", "A1", "A1", "A2"},
       1,
       "A1 4\nA1 2\nA2 3\n",
       false,
       {1, 2, 4, 3}},
      {"a line of a removed card is not checked against the count",
       {"A1", "A2"},
       1,
       "A1 1\nA2 2\nA7 7\n",
       false,
       {1, 2}},
  };
  for (const auto& c : kCases) {
    std::vector<KeptNumber> kept;
    std::string error;
    // ASSERT leaves the whole test at the first case that cannot be read, since its numbers would
    // mean nothing; a wrong result below only marks its case and the loop goes on.
    ASSERT_TRUE(ReadNumbersFile(c.file, "n.txt", &kept, &error)) << c.name << ": " << error;
    std::vector<int> numbers;
    ASSERT_TRUE(AssignNumbers(c.addresses, c.first, kept, c.shuffle, "T", "n.txt", &numbers, &error))
        << c.name << ": " << error;
    EXPECT_EQ(numbers, c.numbers) << c.name;
  }
}

TEST(BookNumbers, ShuffledNewCardsTakeFreeNumbersDrawnFromTheTitle) {
  std::vector<std::string> addresses;
  for (int n = 1; n <= 40; ++n) addresses.push_back("A" + std::to_string(n));
  // Each entry is address, number, file line. The kept 1, 40 and 2 leave 3 to 39 for the 37 new
  // cards.
  std::vector<KeptNumber> kept = {{"A1", 1, 1}, {"A2", 40, 2}, {"A3", 2, 3}};
  std::vector<int> once, again;
  std::string error;
  ASSERT_TRUE(AssignNumbers(addresses, 1, kept, true, "T", "n", &once, &error));
  ASSERT_TRUE(AssignNumbers(addresses, 1, kept, true, "T", "n", &again, &error));
  EXPECT_EQ(once, again);
  EXPECT_TRUE(IsPermutation(once));
  EXPECT_EQ(once[0], 1);
  EXPECT_EQ(once[1], 40);
  EXPECT_EQ(once[2], 2);
  // Not the lowest free numbers in order.
  std::vector<int> rest(once.begin() + 3, once.end());
  EXPECT_FALSE(std::is_sorted(rest.begin(), rest.end()));
}

TEST(BookNumbers, FaultsOfTheFileNameTheirLine) {
  const struct {
    const char* file;
    // Compared as a prefix, so a message may go on after this text.
    const char* error;  // its start
  } kCases[] = {
      {"A1 1\nA1\n", "n.txt:2 : ligne « A1 » mal formée"},
      {"A1 x\n", "n.txt:1 : ligne « A1 x » mal formée"},
      {"A1 01\n", "n.txt:1 : ligne « A1 01 » mal formée"},
      {"7\n", "n.txt:1 : ligne « 7 » mal formée"},
      {"A1 1\n\nA2 1\n", "n.txt:3 : le numéro 1 est déjà celui de A1 (ligne 1)"},
      {"A1 1\nA2 3\n", "n.txt:2 : le numéro 3 de A2 est hors de 1 à 2"},
      {"A1 0\n", "n.txt:1 : le numéro 0 de A1 est hors de 1 à 2"},
  };
  for (const auto& c : kCases) {
    std::vector<KeptNumber> kept;
    std::vector<int> numbers;
    std::string error;
    // A malformed line stops at the reader, and AssignNumbers is then not called; duplicates and
    // numbers out of range are found by AssignNumbers. Both report through the same `error`. The
    // two addresses set the range to 1 to 2.
    const bool ok = ReadNumbersFile(c.file, "n.txt", &kept, &error) &&
                    AssignNumbers({"A1", "A2"}, 1, kept, false, "T", "n.txt", &numbers, &error);
    EXPECT_FALSE(ok) << c.file;
    EXPECT_TRUE(error.starts_with(c.error)) << c.file << " -> " << error;
  }
}

TEST(BookNumbers, TheFileReadBackGivesTheSameNumbers) {
  // The three B2 cards can be told apart only by their order, and their lines are handed out
  // lowest number first. Reading back gives the same numbers only if those of B2 rise in index
  // order, in the shuffled numbering too.
  const std::vector<std::string> addresses = {"A1", "B2", "B2", "C3", "B2", "D4"};
  for (bool shuffle : {false, true}) {
    std::vector<int> numbers, again;
    std::vector<KeptNumber> kept;
    std::string error;
    ASSERT_TRUE(AssignNumbers(addresses, 1, {}, shuffle, "Copies", "n", &numbers, &error));
    ASSERT_TRUE(ReadNumbersFile(NumbersFileText(addresses, numbers), "n", &kept, &error));
    ASSERT_TRUE(AssignNumbers(addresses, 1, kept, shuffle, "Copies", "n", &again, &error));
    EXPECT_EQ(again, numbers) << shuffle;
    EXPECT_TRUE(IsPermutation(numbers));
  }
}

TEST(BookNumbers, TheFileListsEveryCardInNumberOrder) {
  // An address may itself look like a number: "7 2" is card 7 with number 2, whereas a lone "7" is
  // malformed.
  EXPECT_EQ(NumbersFileText({"A1", "B2", "7"}, {3, 1, 2}), "B2 1\n7 2\nA1 3\n");
  std::vector<KeptNumber> kept;
  std::string error;
  ASSERT_TRUE(ReadNumbersFile(NumbersFileText({"A1", "B2", "7"}, {3, 1, 2}), "n", &kept, &error));
  ASSERT_EQ(kept.size(), 3u);
  // The lines are kept in file order, here by number, so A1 comes last although it is the first
  // address.
  EXPECT_EQ(kept[2].address, "A1");
  EXPECT_EQ(kept[2].number, 3);
}

}  // namespace
}  // namespace histo
