// The story's checks as first written, a binary search for each entry or
// site in the other side: the references the one checker (report/checks.h)
// is held to.
#pragma once

#include <cstdint>

#include "report/diagnostics.h"
#include "report/reporter.h"
#include "tables/card_table.h"

namespace histo {

// RunConsistencyChecks over the sorted tables, the first card at
// `firstCardIndex` of `cards`.
void LookupChecks(const CardTable& cards, const CardTable& calls, uint16_t firstCardIndex, Reporter& reporter);

// DiagnoseStory, over the sorted keys of the other side.
void LookupDiagnoseStory(const StorySites& sites, const CardKey& firstCard, Diagnostics& out);

}  // namespace histo
