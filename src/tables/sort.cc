#include "tables/sort.h"

#include <cstdio>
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

void BubbleSortTable(CardTable& table, int count, Console& console) {
  int pass = 0;
  bool swapped;
  do {
    ++pass;
    char text[16];
    std::snprintf(text, sizeof text, "%8d", pass);
    console.PlaceCursor(1, console.CursorRow());
    console.Write(text);
    swapped = false;
    for (int i = 1; i <= count - 1; ++i) {
      if (CompareKeys(table.at(i), table.at(i + 1)) > 0) {
        Swap(table, i, i + 1);
        swapped = true;
      }
    }
  } while (swapped);
}

}  // namespace histo
