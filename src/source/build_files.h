// The build's own named files (the story file, the state file) against the
// files a source search finds: the one rule that keeps them apart, for the
// build and for the editor's server.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace histo {

struct BuildFile {
  std::string name;  // as the build names it
  bool exists = false;
  FileId id;
};

// Looks at the file `name` as it stands at `path` (the same name for a
// build run where it stands): a name that is not there, a dangling link
// included, does not exist. 0, or the error of the look.
int LookAtBuildFile(FileSystem& fs, std::string name, const std::string& path, BuildFile* out);

enum class BuildFileMatch {
  kOther,      // not the build file: a source
  kOwnName,    // the build file reached under its own name: not a source
  kOtherName,  // the build file under another name: the build is refused
};
// How a found file (its bare name, and its identity when known) stands to
// one of the build's files.
BuildFileMatch MatchBuildFile(const BuildFile& own, std::string_view name, bool known, const FileId& id);

}  // namespace histo
