/*
 * Turns a story into one EPUB or PDF on disk, after settling which number each card gets.
 * WriteBook goes through fixed stages: the kind from the path, the numbers, the book in memory,
 * the book's file, then the numbers file. A stage that fails ends the call with a fault and a
 * sentence in `*error`. BookDate and BookKindOf stand apart, so that a caller can check its input
 * before any work starts.
 */
#include "export/book_write.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/shown_name.h"
#include "export/book_epub.h"
#include "export/book_numbers.h"

namespace histo {

bool BookDate(int64_t* seconds) {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    // "12x" stops at "x" and is refused. A number too long for strtoll comes back as LLONG_MAX,
    // which the upper bound refuses, so errno need not be read.
    if (*end != '\0' || value < 0 || value > 253402300799LL) return false;
    *seconds = value;
    return true;
  }
  *seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return true;
}

BookKind BookKindOf(const std::string& path) {
  // The last dot of the whole path counts: "a.b/livre" gives ".b/livre", hence kNone.
  const size_t dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".epub" ? BookKind::kEpub : ext == ".pdf" ? BookKind::kPdf : BookKind::kNone;
}

BookFault WriteBook(const StoryFile& story, const StoryGraph& graph, const ProseSource& prose, BookJob job,
                    FileSystem& fs, std::string* error) {
  const BookKind kind = BookKindOf(job.path);
  if (kind == BookKind::kNone) {
    *error = "le livre « " + ShownName(job.path) + " » doit finir par .epub ou .pdf";
    return BookFault::kUsage;
  }
  const std::vector<std::string> addresses = CardAddresses(story);
  const std::string numbersName = ShownName(job.numbersPath);
  std::string numbersText;
  if (!job.numbersPath.empty()) {
    // A numbers file not there yet is an empty one.
    FsOp failed = FsOp::kOpenRead;
    const int e = ReadWholeFile(fs, job.numbersPath, size_t{1} << 24, &numbersText, &failed);
    // ENOENT is forgiven at the open alone; from a later step it is a fault like any other.
    if (e != 0 && !(e == ENOENT && failed == FsOp::kOpenRead)) {
      *error = "impossible de lire « " + numbersName + " » : " + std::strerror(e);
      return BookFault::kUnreadable;
    }
    std::vector<KeptNumber> kept;
    if (!ReadNumbersFile(numbersText, numbersName, &kept, error) ||
        !AssignNumbers(addresses, story.firstCardIndex, kept, job.shuffle, job.options.title, numbersName,
                       &job.options.numbers, error))
      return BookFault::kUsage;
  } else {
    job.options.numbers = DefaultNumbers(story.cardCount, story.firstCardIndex, job.shuffle, job.options.title);
  }
  // MakeBook gets the numbers through job.options, so they must be settled by now.
  Book book = MakeBook(story, graph, prose, job.options);
  book.modified = job.modified;
  std::string why;
  const bool written = kind == BookKind::kEpub ? WriteBookEpub(book, fs, job.path, &why)
                                               : WriteBookPdf(book, job.format, job.path, &why);
  if (!written) {
    *error = "le livre « " + ShownName(job.path) + " » n'a pas pu être écrit : " + why;
    return BookFault::kUnwritable;
  }
  // The numbers file comes last, so that a book that failed leaves it as it was. If this write
  // fails, the new book is already on disk.
  if (!job.numbersPath.empty()) {
    const std::string text = NumbersFileText(addresses, job.options.numbers);
    if (text != numbersText && !ReplaceFile(fs, job.numbersPath, text, &why)) {
      *error = "les numéros « " + numbersName + " » n'ont pas pu être écrits : " + why;
      return BookFault::kUnwritable;
    }
  }
  return BookFault::kNone;
}

}  // namespace histo
