// The build's own files, checked before anything is written: against each
// other, against what already stands under the state file's name, and
// against the sources that the filter selects.
#pragma once

#include <string_view>
#include <vector>

#include "driver/source_search.h"

namespace histo {

struct Run;
class FileSystem;

// Gives the sources to scan: `found` less the build's own files found under
// their own names. Refuses the build (a RunError with kRefusedClash and a
// French line) when the state file and the story file are one file, when a
// source is one of them under another name, or when an existing file under
// the state file's name is neither empty nor a state file. A file that
// cannot be examined is a runtime error; a state file that may not be
// replaced too.
std::vector<SourceEntry> CheckBuildFiles(Run& run, std::vector<SourceEntry> found);

}  // namespace histo
