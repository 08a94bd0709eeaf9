// The builder's scan of one source held in memory: its findings and the
// sites of its cards and calls, as a batch build would find them in that
// file. Nothing is written anywhere.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lsp/source_text.h"
#include "report/diagnostics.h"

namespace histo {

struct FileScan {
  Diagnostics found;  // file 0 is the source
  StorySites sites;   // file 0 as well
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

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

}  // namespace histo
