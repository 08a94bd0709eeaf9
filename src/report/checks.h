// The consistency checks over the sorted tables.
#pragma once

#include <cstdint>

namespace histo {

struct CardTable;
class Reporter;

// Reports, in this order: every address held by several cards (kind 4),
// every card but the first card (at `firstCardIndex` of `cards`) that no
// call names (kind 1), every called address that no card has (kind 2).
// Both tables must be in ascending key order.
void RunConsistencyChecks(const CardTable& cards, const CardTable& calls, uint16_t firstCardIndex, Reporter& reporter);

}  // namespace histo
