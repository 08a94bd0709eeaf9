// Cuts one story source file into cards and calls.
#pragma once

#include <string>

#include "common/short_string.h"

namespace histo {

struct Run;

// Reads the line that starts after byte p of window[1..n], at most 255
// characters kept (the rest consumed and dropped). Leaves p on the last byte
// consumed: the line feed after a carriage return, n when no carriage return
// came, n + 1 when the carriage return was the window's last byte.
ShortString<255> ReadBufferLine(const unsigned char* window, int n, int* p);

// Scans the source at `path`; `name` is how lines and messages name it.
// Appends each stored card's text to the story data, adds entries to both
// tables, writes one cross-reference line per call line, and reports
// malformed addresses, cards too large and full tables.
void ScanSourceFile(Run& run, const std::string& path, std::string_view name);

}  // namespace histo
