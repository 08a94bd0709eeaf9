// The two sorts of a table into ascending key order.
#pragma once

#include <functional>

#include "tables/card_table.h"

namespace histo {

// Sorts positions left..right (1-based, inclusive); silent. Equal keys may
// end in either order.
void QuickSortTable(CardTable& table, int left, int right);

// Told the number of each pass of the bubble sort (1, 2, ...) as it starts.
using SortPassTrace = std::function<void(int pass)>;

// Sorts positions 1..count, telling `onPass` (which may be empty) of each
// pass, at least one. Equal keys keep their order.
void BubbleSortTable(CardTable& table, int count, const SortPassTrace& onPass);

}  // namespace histo
