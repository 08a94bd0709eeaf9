// The gamebook's section numbers: section 1 is the first card, the others
// follow the index order or a shuffle seeded from the title, and an
// author's numbers file keeps them from one build to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/story_reach.h"

namespace histo {

// The shuffle's generator, the playtest's (StoryRandom: the same numbers on
// every platform), seeded with the FNV-1a hash of a text.
class BookShuffle : public StoryRandom {
 public:
  explicit BookShuffle(std::string_view seedText);
};

// The numbers of `count` cards, by index position - 1: the card at
// `firstPosition` (1-based) is 1, the others 2.. in index order, or, with
// `shuffle`, in an order drawn from `title`.
std::vector<int> DefaultNumbers(int count, int firstPosition, bool shuffle, std::string_view title);

// One line of a numbers file: "ADDRESS NUMBER".
struct KeptNumber {
  std::string address;  // UTF-8, as an author writes it
  int number = 0;
  int line = 0;  // 1-based, for the errors
};

// Reads a numbers file's text; blank lines and lines starting with "#" are
// skipped. False, with `*error` in UTF-8 naming "file:line", on a
// malformed line.
bool ReadNumbersFile(std::string_view text, std::string_view fileName, std::vector<KeptNumber>* kept,
                     std::string* error);

// The numbers of the cards whose addresses are `addresses` (by index
// position - 1; cards with one address take its lines in file order):
// a card in `kept` keeps its number, a new card takes the lowest free
// number (the first card 1 when it is free), or with `shuffle` a free one
// drawn from `title`. The lines of cards no longer in the story are
// dropped. False, with `*error` naming "file:line", on two cards given one
// number or a number outside 1..count.
bool AssignNumbers(const std::vector<std::string>& addresses, int firstPosition, const std::vector<KeptNumber>& kept,
                   bool shuffle, std::string_view title, std::string_view fileName, std::vector<int>* numbers,
                   std::string* error);

// The numbers file for `numbers`: one "ADDRESS NUMBER" line per card, in
// number order, LF ends.
std::string NumbersFileText(const std::vector<std::string>& addresses, const std::vector<int>& numbers);

}  // namespace histo
