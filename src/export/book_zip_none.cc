/*
 * Answers each request for an archive with a refusal in French, and leaves the archive's string
 * untouched.
 */
#include "export/book_zip.h"

namespace histo {

bool ZipArchive(const std::vector<ZipMember>&, int64_t, std::string*, std::string* error) {
  *error = "cette version de histo-lire est construite sans libzip et n'écrit pas d'EPUB";
  return false;
}

}  // namespace histo
