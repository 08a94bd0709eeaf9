// The commands of histo-lire that draw a story or turn it into a web page:
// `html` and `carte`, added to the reader's own (reader/commands.h).
#pragma once

#include <vector>

#include "reader/commands.h"

namespace histo {

// The status of `carte` on a story with too many calls for a map
// (kMapMostCalls): beyond the reader's own, as it is no fault of the file.
constexpr int kMapTooDense = 4;

std::vector<ExtraCommand> ExportCommands();

}  // namespace histo
