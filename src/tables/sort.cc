#include "tables/sort.h"

#include <utility>

namespace histo {

namespace {
void Swap(CardTable& t, int a, int b) { std::swap(t.at(a), t.at(b)); }
}  // namespace

void QuickSortTable(CardTable& table, int left, int right) {
  // Recursing into the smaller part and looping on the larger keeps the
  // depth logarithmic; the partitions are the same as a plain recursion.
  while (left < right) {
    int i = left;
    int j = right;
    CardKey pivot = CardKey::Of(table.at((left + right) / 2));
    do {
      while (CompareKeys(pivot, table.at(i)) > 0) ++i;
      while (CompareKeys(pivot, table.at(j)) < 0) --j;
      if (i <= j) {
        Swap(table, i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - left < right - i) {
      if (left < j) QuickSortTable(table, left, j);
      left = i;
    } else {
      if (i < right) QuickSortTable(table, i, right);
      right = j;
    }
  }
}

void BubbleSortTable(CardTable& table, int count, const SortPassTrace& onPass) {
  // After a pass, the entries past its last swap are in order and no smaller
  // than any before them: the next pass stops there, with the same swaps and
  // the same number of passes as one over the whole table.
  int end = count;  // the pass compares positions i and i + 1 for i < end
  int pass = 0;
  do {
    ++pass;
    if (onPass) onPass(pass);
    int lastSwap = 0;
    for (int i = 1; i < end; ++i) {
      if (CompareKeys(table.at(i), table.at(i + 1)) > 0) {
        Swap(table, i, i + 1);
        lastSwap = i;
      }
    }
    end = lastSwap;
  } while (end > 0);
}

}  // namespace histo
