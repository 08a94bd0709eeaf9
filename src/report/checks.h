// The consistency checks over the sorted tables.
#pragma once

namespace histo {

struct Run;

// Reports, in this order: every address held by several cards (kind 4),
// every card but the first card that no call names (kind 1), every called
// address that no card has (kind 2). Entries are looked up by key.
void RunConsistencyChecks(Run& run);

}  // namespace histo
