#include "driver/source_search.h"

#include <algorithm>
#include <cerrno>

#include "driver/run.h"
#include "platform/file_system.h"

namespace histo {

std::vector<SourceEntry> SearchSources(Run& run) {
  const SplitFilter filter = SplitSourceFilter(run.params.SourceFilter.view());
  const std::string& dir = filter.dir;
  const std::string& prefix = filter.prefix;

  std::vector<DirEntry> entries;
  if (int e = run.fs.ListDirectory(dir, &entries)) {
    // A directory that is not there holds no source; any other failure
    // (EACCES, EMFILE, ENOMEM, EIO…) is not an empty search.
    if (e != ENOENT && e != ENOTDIR) Fail(FsOp::kListDirectory, dir, e);
    entries.clear();
  }
  std::vector<SourceEntry> out;
  for (const DirEntry& e : entries) {
    if (!IsCandidateSource(filter, e.name) || (e.known && e.isDirectory)) continue;
    std::string path = prefix;
    path += e.name;
    out.push_back(SourceEntry{std::move(path), e.name, e.known, e.id, e.size});
  }
  std::sort(out.begin(), out.end(), [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace histo
