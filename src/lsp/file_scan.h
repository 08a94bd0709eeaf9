// The builder's scan of one source held in memory: its findings and the
// sites of its cards and calls, as a batch build would find them in that
// file. Nothing is written anywhere.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/source_text.h"
#include "report/diagnostics.h"

namespace histo {

struct FileScan {
  Diagnostics found;  // file 0 is the source
  StorySites sites;   // file 0 as well
  // What a scan of its changed cards alone needs: where each card the scan
  // read starts in the held text (at each header line, and the first at
  // 0); of a code page 437 source, the offset of its first byte beyond
  // ASCII (-1: none), which decides its encoding.
  std::vector<uint32_t> cardStarts;
  int64_t firstHigh = -1;
  // Read as its UTF-8 text is by a build (Scan's `utf8`).
  bool utf8 = false;
  // The one-based lines [againFrom, againTo) of the text whose findings and
  // sites the last Rescan made again (empty: none); those after stand as
  // they stood, moved by the lines the changes added.
  int32_t againFrom = 0;
  int32_t againTo = 0;
};

// Reads the source from memory, with no file system; reuses its window
// buffer from one scan to the next, one scan at a time.
class FileScanner {
 public:
  FileScanner();
  ~FileScanner();
  // `name` is the source's bare name (UTF-8); `text` its code page 437
  // bytes and their lines, which place the findings and sites. With `utf8`,
  // the source is read as its UTF-8 text is by a build (DecodedSource).
  FileScan Scan(std::string_view name, const SourceText& text, bool utf8 = false);
  FileScan Scan(std::string_view name, std::string_view bytes);
  // Scans again, of a source scanned whole into `scan` (read as it was
  // then: code page 437 or UTF-8), the cards that the text's changes since
  // (SourceText::changed) touch, and splices what they hold into `scan`,
  // the places after them moved: the same as a scan of the whole text. Of
  // a UTF-8 source, only the UTF-8 of those cards is decoded; the note on
  // the characters replaced counts the text's foreign characters, which
  // are those. False, `scan` as it was, when only a scan of the whole text
  // can tell (the changes are not known, or change what the source as a
  // whole is told: its line ends, its encoding, a byte-order mark, a card
  // too large). `sitesChanged`, when given, tells on true whether the
  // cards' and calls' keys or places changed.
  bool Rescan(std::string_view name, const SourceText& text, FileScan* scan, bool* sitesChanged = nullptr);

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

}  // namespace histo
