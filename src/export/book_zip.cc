/*
 * Builds a zip archive in memory with libzip and copies its bytes into a string. The members go
 * into an archive opened over a buffer source; zip_close writes the archive to that source, which
 * is then read back like a file. Ownership of a libzip object passes on only when the call that
 * takes it succeeds, and the failure paths follow from that.
 */
#include "export/book_zip.h"

#include <zip.h>

#include <ctime>
#include <memory>

namespace histo {

namespace {

struct SourceCloser {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

}  // namespace

bool ZipArchive(const std::vector<ZipMember>& members, int64_t modified, std::string* archive, std::string* error) {
  zip_error_t failure;
  zip_error_init(&failure);
  auto fail = [&](const char* what, zip_error_t* why) {
    *error = std::string(what) + " : " + zip_error_strerror(why);
    return false;
  };
  std::unique_ptr<zip_source_t, SourceCloser> buffer(zip_source_buffer_create(nullptr, 0, 0, &failure));
  if (!buffer) return fail("archive impossible à créer", &failure);
  // The archive's bytes stay in the source once the zip is closed.
  zip_source_keep(buffer.get());
  // On success the zip owns one reference to the source and `buffer` keeps the other.
  zip_t* zip = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &failure);
  if (zip == nullptr) {
    zip_source_free(buffer.get());  // the reference the open would have taken
    return fail("archive impossible à ouvrir", &failure);
  }
  for (const ZipMember& member : members) {
    // The bytes are not copied: `members` must stay unchanged until zip_close has read them.
    zip_source_t* data = zip_source_buffer(zip, member.bytes.data(), member.bytes.size(), 0);
    const zip_int64_t index = data == nullptr ? -1 : zip_file_add(zip, member.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes the source over only when it succeeds.
      if (data != nullptr) zip_source_free(data);
      // The message belongs to the zip, so it is copied before zip_discard frees it.
      std::string why = zip_strerror(zip);
      zip_discard(zip);
      *error = "fichier " + member.name + " impossible à ajouter : " + why;
      return false;
    }
    const zip_uint64_t at = static_cast<zip_uint64_t>(index);
    // zlib's own default level: libzip's (9) takes 14 s on the largest
    // story for 2% less than 6's 11 s.
    if (zip_set_file_compression(zip, at, member.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_mtime(zip, at, static_cast<time_t>(modified), 0) != 0) {
      std::string why = zip_strerror(zip);
      zip_discard(zip);
      *error = "fichier " + member.name + " : " + why;
      return false;
    }
  }
  if (zip_close(zip) != 0) {
    std::string why = zip_strerror(zip);
    // A zip_close that fails leaves the zip open, still to be freed.
    zip_discard(zip);
    *error = "archive impossible à fermer : " + why;
    return false;
  }
  zip_stat_t stat;
  if (zip_source_stat(buffer.get(), &stat) != 0 || zip_source_open(buffer.get()) != 0)
    return fail("archive illisible", zip_source_error(buffer.get()));
  archive->resize(static_cast<size_t>(stat.size));
  const zip_int64_t got = zip_source_read(buffer.get(), archive->data(), stat.size);
  zip_source_close(buffer.get());
  // A short read is a failure too; `*archive` has been resized by then.
  if (got != static_cast<zip_int64_t>(stat.size)) return fail("archive illisible", zip_source_error(buffer.get()));
  return true;
}

}  // namespace histo
