// A whole book written from a story: the numbering (with its numbers file),
// the sections, then the EPUB or the PDF. What histo-lire livre runs, and
// what a build that holds the story's texts in UTF-8 can run with its own
// ProseSource.
#pragma once

#include <cstdint>
#include <string>

#include "export/book_build.h"
#include "export/book_pdf.h"
#include "platform/file_system.h"

namespace histo {

enum class BookKind { kNone, kEpub, kPdf };

// The kind a book's name asks for: ".epub" or ".pdf", in any case.
BookKind BookKindOf(const std::string& path);

struct BookJob {
  std::string path;     // LIVRE.epub or LIVRE.pdf
  BookOptions options;  // `numbers` is set by WriteBook
  bool shuffle = false;
  std::string numbersPath;  // empty: no numbers file
  PageFormat format = PageFormat::kA5;
  int64_t modified = 0;  // seconds since 1970 UTC
};

// The book's date (BookJob::modified): SOURCE_DATE_EPOCH when set, so that a
// rebuild gives the same bytes, else now; false when it is set but not a
// number of seconds.
bool BookDate(int64_t* seconds);

enum class BookFault {
  kNone,
  kUsage,       // the name's kind, or a fault of the numbers file (its file:line told)
  kUnreadable,  // the numbers file could not be read
  kUnwritable,  // the book or the numbers file could not be written
};

// Numbers the cards (reading the numbers file when there is one), makes the
// book and writes it; then writes the numbers file back when it changed.
// On a fault, `*error` is a French sentence in UTF-8, without its final
// period.
BookFault WriteBook(const StoryFile& story, const StoryGraph& graph, const ProseSource& prose, BookJob job,
                    FileSystem& fs, std::string* error);

}  // namespace histo
