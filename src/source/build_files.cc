/*
 * Recognises the build's own files among those found by comparing identity before name, so a link
 * or a second name does not hide one.
 */
#include "source/build_files.h"

#include <cerrno>

namespace histo {

int LookAtBuildFile(FileSystem& fs, std::string name, const std::string& path, BuildFile* out) {
  *out = BuildFile{std::move(name), false, {}};
  FileInfo info;
  const int e = fs.Stat(path, &info);
  if (e == ENOENT) return 0;
  if (e != 0) return e;
  out->exists = true;
  out->id = info.id;
  return 0;
}

BuildFileMatch MatchBuildFile(const BuildFile& own, std::string_view name, bool known, const FileId& id) {
  // Without both identities nothing can be matched, so an equal name alone still gives kOther.
  if (!known || !own.exists || id != own.id) return BuildFileMatch::kOther;
  return name == own.name ? BuildFileMatch::kOwnName : BuildFileMatch::kOtherName;
}

}  // namespace histo
