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
  // Of a code page 437 source, what a scan of its changed cards alone
  // needs: where each card the scan read starts (at each header line, and
  // the first at 0), and the offset of its first byte beyond ASCII (-1:
  // none), which decides its encoding.
  std::vector<uint32_t> cardStarts;
  int64_t firstHigh = -1;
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
  // Scans again, of a code page 437 source scanned whole into `scan`, the
  // cards that the text's changes since (SourceText::changed) touch, and
  // splices what they hold into `scan`, the places after them moved: the
  // same as a scan of the whole text. False, `scan` as it was, when only a
  // scan of the whole text can tell (the changes are not known, or change
  // what the source as a whole is told: its line ends, its encoding, a
  // card too large). `sitesChanged`, when given, tells whether the cards'
  // and calls' keys or places changed.
  bool Rescan(std::string_view name, const SourceText& text, FileScan* scan, bool* sitesChanged = nullptr);

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

}  // namespace histo
