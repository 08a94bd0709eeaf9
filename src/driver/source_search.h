// The directory search over the source filter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace histo {

struct Run;

struct SourceEntry {
  std::string path;  // how to open it: the filter's directory, then the name
  std::string name;  // the bare name, as the file system stores it
};

// Case-insensitive match of a bare name against a pattern: "*" any run of
// characters, "?" one character; a pattern ending in ".*" also takes names
// without an extension, so "*.*" matches every name. Both in UTF-8.
bool MatchesFilter(std::string_view pattern, std::string_view name);

// The entries of the filter's directory that match it, in ascending byte
// order of their names. Directories are skipped, and so are the build's own
// files: the state file, both work files and the story file. A directory
// that cannot be listed yields nothing.
std::vector<SourceEntry> SearchSources(Run& run);

}  // namespace histo
