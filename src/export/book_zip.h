// A zip archive built in memory, for the EPUB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace histo {

struct ZipMember {
  std::string name;
  std::string bytes;
  bool stored = false;  // kept uncompressed (the EPUB's mimetype)
};

// The archive of `members`, in their order, each dated `modified` (seconds
// since 1970 UTC). False, with `*error` in French, when it cannot be made.
bool ZipArchive(const std::vector<ZipMember>& members, int64_t modified, std::string* archive, std::string* error);

}  // namespace histo
