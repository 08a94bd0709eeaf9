// The commands of histo-lire that draw a story or turn it into a web page:
// `html` and `carte`, added to the reader's own (reader/commands.h).
#pragma once

#include <vector>

#include "reader/commands.h"

namespace histo {

std::vector<ExtraCommand> ExportCommands();

}  // namespace histo
