/*
 * Checks the packed 11-byte card entry, the byte-wise key order, both table sorts and the lookup
 * by key or address text. Tests build a table from letter and number pairs with Table, sort or
 * search it, and read the keys back with Keys. Table numbers each entry's text after its reading
 * position, so whole-entry comparisons can tell equal keys apart. The bubble sort is held to a
 * stable library sort and to a plain full-pass version. Random inputs come from fixed seeds, so a
 * failure repeats.
 */
#include "tables/card_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "source/address.h"
#include "tables/sort.h"

namespace histo {
namespace {

// Blank-letter numbers in ascending key order, then "-"1, "A"0, "A"1.
const std::vector<std::pair<char, int32_t>> kAscending = {
    {' ', 0}, {' ', 16777216}, {' ', INT32_MIN}, {' ', 65536}, {' ', 256}, {' ', -256},
    {' ', 1}, {' ', 257},      {' ', 2},         {' ', 255},   {' ', 2147483647}, {' ', -1},
    {'-', 1}, {'A', 0},        {'A', 1},
};

// The text fields record where each entry was read: the third gets offset 300 and length 3. After
// a sort they show whether an entry moved whole and in which order equal keys ended.
std::unique_ptr<CardTable> Table(const std::vector<std::pair<char, int32_t>>& keys) {
  auto t = std::make_unique<CardTable>();
  t->count = 0;
  for (auto [letter, number] : keys) {
    // Positions are 1-based, so the count goes up before it is used as the position.
    CardEntry& e = t->at(++t->count);
    e.SetKey(letter, number);
    e.SetText(t->count * 100, static_cast<uint16_t>(t->count));
  }
  return t;
}

std::vector<std::pair<char, int32_t>> Keys(const CardTable& t) {
  std::vector<std::pair<char, int32_t>> out;
  for (int i = 1; i <= t.count; ++i) out.push_back({t.at(i).letter(), t.at(i).number()});
  return out;
}

// The number and the offset are stored low byte first, so -2 becomes FE FF FF FF and the length
// 0xABCD becomes CD AB.
TEST(CardEntry, ElevenBytesLittleEndian) {
  CardEntry e;
  e.SetKey('A', 0x01020304);
  e.SetText(-2, 0xABCD);
  const unsigned char want[11] = {'A', 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 0xCD, 0xAB};
  EXPECT_EQ(0, std::memcmp(e.bytes, want, 11));
  EXPECT_EQ(e.textOffset(), -2);
  EXPECT_EQ(e.textLength(), 0xABCD);
}

TEST(CompareKeys, AgreesWithPlainByteComparison) {
  std::mt19937 rng(11);
  // memcmp promises only the sign of its result, not its size, so both results are reduced to -1,
  // 0 or 1.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (int i = 0; i < 100000; ++i) {
    CardKey a, b;
    for (int j = 0; j < kKeySize; ++j) {
      // Most bytes are 0x80 or 0x81, where a comparison of signed chars would give a different
      // order from memcmp.
      a.bytes[j] = static_cast<unsigned char>(rng() % 4 == 0 ? rng() : 0x80 + (rng() & 1));
      // Copying a third of the bytes from a gives pairs with equal leading bytes, so that later
      // bytes decide too.
      b.bytes[j] = rng() % 3 == 0 ? a.bytes[j] : static_cast<unsigned char>(rng());
    }
    ASSERT_EQ(sign(CompareKeys(a, b)), sign(std::memcmp(a.bytes, b.bytes, kKeySize)));
  }
}

TEST(Sorts, BothGiveTheByteWiseKeyOrder) {
  std::vector<std::pair<char, int32_t>> reversed(kAscending.rbegin(), kAscending.rend());
  auto q = Table(reversed);
  QuickSortTable(*q, 1, q->count);
  EXPECT_EQ(Keys(*q), kAscending);
  std::vector<int> passes;
  auto b = Table(reversed);
  BubbleSortTable(*b, b->count, [&](int pass) { passes.push_back(pass); });
  EXPECT_EQ(Keys(*b), kAscending);
  // n entries in descending order take n passes, each told in turn.
  std::vector<int> want(15);
  // Each of the first 14 passes carries the largest remaining key to its place; the fifteenth
  // finds nothing to swap and ends the sort.
  std::iota(want.begin(), want.end(), 1);
  EXPECT_EQ(passes, want);
}

TEST(Sorts, EntriesMoveWhole) {
  // 256 is stored as 00 01 00 00 and 1 as 01 00 00 00, so the entry read third comes first and
  // must bring its offset 300 and length 3 along.
  auto t = Table({{' ', 1}, {' ', 2}, {' ', 256}});
  QuickSortTable(*t, 1, t->count);
  EXPECT_EQ(t->at(1).number(), 256);
  EXPECT_EQ(t->at(1).textOffset(), 300);
  EXPECT_EQ(t->at(1).textLength(), 3);
}

TEST(Sorts, AgreeWithStableReferenceOnRandomTables) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // n may be 0, so empty tables are covered as well.
    int n = static_cast<int>(rng() % 60);
    std::vector<std::pair<char, int32_t>> keysIn;
    for (int i = 0; i < n; ++i)
      keysIn.push_back({static_cast<char>("  AB-\x82"[rng() % 6]), static_cast<int32_t>(rng() % 7) - 3 + (rng() % 2 ? 256 : 0)});
    auto reference = Table(keysIn);
    // entries is the 0-based array behind positions 1..count, hence the plain pointer range.
    std::stable_sort(reference->entries, reference->entries + reference->count,
                     [](const CardEntry& a, const CardEntry& b) { return CompareKeys(a, b) < 0; });
    auto q = Table(keysIn);
    QuickSortTable(*q, 1, q->count);
    auto b = Table(keysIn);
    BubbleSortTable(*b, b->count, {});
    // Only keys are compared for the quick sort, since its swaps may reorder entries with equal
    // keys.
    EXPECT_EQ(Keys(*q), Keys(*reference));
    // The bubble sort keeps equal keys in reading order: whole entries match.
    EXPECT_EQ(0, std::memcmp(b->entries, reference->entries, static_cast<size_t>(n) * kEntrySize));
  }
}

TEST(BubbleSort, EmptyTableTakesOnePass) {
  std::vector<int> passes;
  auto empty = Table({});
  BubbleSortTable(*empty, 0, [&](int pass) { passes.push_back(pass); });
  EXPECT_EQ(passes, std::vector<int>{1});
  // An empty callback must be skipped, not called: calling an empty std::function throws.
  BubbleSortTable(*empty, 0, {});
  auto one = Table({{'A', 1}});
  QuickSortTable(*one, 1, 1);
  // With right below left the range is empty and the sort returns at once.
  QuickSortTable(*empty, 1, 0);
  EXPECT_EQ(one->at(1).number(), 1);
}

// The bubble sort with every pass over the whole table, as the sort was
// first written: the reference for the one that stops at the last swap.
void FullPassBubbleSort(CardTable& table, int count, std::vector<int>& passes) {
  int pass = 0;
  bool swapped;
  do {
    // Recorded before any comparison, so the final pass without swaps counts, as does the single
    // pass over an empty table.
    passes.push_back(++pass);
    swapped = false;
    for (int i = 1; i <= count - 1; ++i) {
      if (CompareKeys(table.at(i), table.at(i + 1)) > 0) {
        std::swap(table.at(i), table.at(i + 1));
        swapped = true;
      }
    }
  } while (swapped);
}

TEST(BubbleSort, SameTableAndPassesAsTheFullPassSort) {
  std::mt19937 rng(5);
  // Half of the numbers are shifted by 256, which changes the second stored byte: with numbers = 3
  // they are -1..1 or 255..257.
  auto randomKeys = [&](int n, int numbers) {
    std::vector<std::pair<char, int32_t>> keys;
    for (int i = 0; i < n; ++i)
      keys.push_back(
          {"  AB-\x82"[rng() % 6], static_cast<int32_t>(rng() % numbers) - numbers / 2 + (rng() % 2 ? 256 : 0)});
    return keys;
  };
  // Returns keys only; a table built from them later numbers its texts afresh by the new
  // positions.
  auto ordered = [](std::vector<std::pair<char, int32_t>> keys) {
    auto t = Table(keys);
    std::vector<int> ignored;
    FullPassBubbleSort(*t, t->count, ignored);
    return Keys(*t);
  };
  std::vector<std::vector<std::pair<char, int32_t>>> tables;
  for (int n : {0, 1, 2, 3, 5, 64, 5000}) {
    tables.push_back(randomKeys(n, 1000000));  // nearly all distinct
    tables.push_back(randomKeys(n, 3));        // many copies of each key
    tables.push_back(ordered(randomKeys(n, 1000000)));
    // Just five base numbers, so the descending table holds runs of equal keys whose order must
    // survive.
    auto reversed = ordered(randomKeys(n, 5));
    std::reverse(reversed.begin(), reversed.end());
    tables.push_back(reversed);
    auto nearly = ordered(randomKeys(n, 1000000));  // a few entries out of place
    // n > 1 keeps the remainder by n - 1 away from zero. The indexes fall in 0..n-2 and 1..n-1,
    // and may coincide, which leaves the table as it is.
    for (int k = 0; n > 1 && k < 3; ++k) std::swap(nearly[rng() % (n - 1)], nearly[rng() % (n - 1) + 1]);
    tables.push_back(nearly);
  }
  for (int round = 0; round < 300; ++round)
    tables.push_back(randomKeys(static_cast<int>(rng() % 40), 1 + static_cast<int>(rng() % 20)));

  for (const auto& keys : tables) {
    SCOPED_TRACE(testing::Message() << keys.size() << " entries");
    auto reference = Table(keys);
    std::vector<int> referencePasses;
    FullPassBubbleSort(*reference, reference->count, referencePasses);
    auto b = Table(keys);
    std::vector<int> passes;
    BubbleSortTable(*b, b->count, [&](int pass) { passes.push_back(pass); });
    // Stopping at the last swap skips only pairs already in order, so it must not change the
    // number of passes: an ascending table takes one in both sorts.
    EXPECT_EQ(passes, referencePasses);
    // Whole entries, so equal keys end in the same order too.
    ASSERT_EQ(0, std::memcmp(b->entries, reference->entries, keys.size() * kEntrySize));
  }
}

TEST(FindEntry, ByAddressText) {
  // The first character of a text is the letter and the rest the number, so "12" looks for letter
  // '1' with number 2 and finds nothing.
  auto t = Table({{' ', 256}, {' ', 1}, {' ', 2}});  // sorted already
  struct Case {
    const char* text;
    int position;  // 0: not found
  } cases[] = {
      {" 256", 1}, {" 1", 2}, {" 2", 3}, {" 3", 0}, {" 01", 2}, {" +1", 2}, {"a1", 0}, {"12", 0},
  };
  for (const Case& c : cases) {
    // 999 is no position in this table; finding it unchanged shows that a miss leaves the output
    // alone.
    uint16_t position = 999;
    bool found = FindEntry(*t, c.text, &position);
    EXPECT_EQ(found, c.position != 0) << c.text;
    EXPECT_EQ(position, c.position != 0 ? c.position : 999) << c.text;
  }
  auto hex = Table({{' ', 16}});
  uint16_t p;
  EXPECT_TRUE(FindEntry(*hex, " $10", &p));
  // A number text that does not conform searches for number 0.
  auto zero = Table({{' ', 0}, {'A', 0}});
  // A missing number, trailing characters and a value one above the int32 maximum each count as 0,
  // so the search finds the entry with that letter and number 0.
  for (const char* text : {"A", " 1x", " 2147483648", " 1 "}) {
    EXPECT_TRUE(FindEntry(*zero, text, &p)) << text;
  }
  auto none = Table({});
  p = 7;
  EXPECT_FALSE(FindEntry(*none, " 1", &p));
  EXPECT_EQ(p, 7);
}

TEST(FindEntry, EveryKeyOfTheOrderTable) {
  auto t = Table(kAscending);
  for (int i = 1; i <= t->count; ++i) {
    // Reset to 0, which is no position, so a result left from the previous key cannot pass.
    uint16_t p = 0;
    ASSERT_TRUE(FindKey(*t, CardKey::Of(t->at(i)), &p));
    EXPECT_EQ(p, i);
  }
  EXPECT_EQ(EntryAddressText(t->at(3)), " -2147483648");
  // Here the dash is the letter and the number is 1; at position 3 the letter is a blank and the
  // minus belongs to the number.
  EXPECT_EQ(EntryAddressText(t->at(13)), "-1");
}

}  // namespace
}  // namespace histo
