// The two sorts of a table into ascending key order.
#pragma once

#include "platform/console.h"
#include "tables/card_table.h"

namespace histo {

// Sorts positions left..right (1-based, inclusive); silent. Equal keys may
// end in either order.
void QuickSortTable(CardTable& table, int left, int right);

// Sorts positions 1..count; shows the pass number, right-aligned in 8
// columns at column 1 of the cursor's row, at each pass. Equal keys keep
// their order.
void BubbleSortTable(CardTable& table, int count, Console& console);

}  // namespace histo
