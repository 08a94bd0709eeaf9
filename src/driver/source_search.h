// The directory search over the source filter.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "source/source_filter.h"

namespace histo {

struct Run;

struct SourceEntry {
  std::string path;  // how to open it: the filter's directory, then the name
  std::string name;  // the bare name, as the file system stores it
  bool known = false;  // false when the entry could not be examined
  FileId id;
  uint64_t size = 0;  // as listed (DirEntry::size)
};

// The entries of the filter's directory that match it, in ascending byte
// order of their names. Directories are skipped, and so are names of work
// files (IsWorkFileName and the old fixed names). A directory that does not
// exist yields nothing; one that exists and cannot be read, or whose listing
// fails, ends the run with a runtime error.
std::vector<SourceEntry> SearchSources(Run& run);

}  // namespace histo
