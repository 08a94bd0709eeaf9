// The directory search over the source filter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace histo {

struct Run;

struct SourceEntry {
  std::string path;  // how to open it: the filter's directory, then the name
  std::string name;  // the bare name, as the file system stores it
  bool known = false;  // false when the entry could not be examined
  FileId id;
};

// Names of work files in older versions; never sources.
inline constexpr const char* kOldWorkFileNames[] = {"$$$$0012.TMP", "$1$0$2$3.TMP"};

// Case-insensitive match of a bare name against a pattern: "*" any run of
// characters, "?" one character; a pattern ending in ".*" also takes names
// without an extension, so "*.*" matches every name. Both in UTF-8.
bool MatchesFilter(std::string_view pattern, std::string_view name);

// The entries of the filter's directory that match it, in ascending byte
// order of their names. Directories are skipped, and so are names of work
// files (IsWorkFileName and the old fixed names). A directory that does not
// exist yields nothing; one that exists and cannot be read, or whose listing
// fails, ends the run with a runtime error.
std::vector<SourceEntry> SearchSources(Run& run);

}  // namespace histo
