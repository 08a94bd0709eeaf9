#include "lsp/file_scan.h"

#include "common/cp437.h"
#include "report/messages.h"
#include "source/address.h"
#include "source/byte_source.h"
#include "source/scanner.h"
#include "source/source_window.h"
#include "tables/card_table.h"

namespace histo {

namespace {

// Keeps the sites and the findings of one source, placed by the text's own
// lines: every card and every call, the tables' limits being the story's
// (the workspace's check). Nothing of the story data, the listing or the
// state file is made.
class SiteSink final : public ScanSink {
 public:
  SiteSink(FileScan& scan, const SourceText& text) : scan_(scan), text_(text) {}

  bool wantsFindings() const override { return true; }
  void Header(const CardHeader& header, const ByteSite& at) override {
    if (!header.conforms)
      TellFault(scan_.found, DiagnosticCode::kBadCardAddress, In(at), header.AddressText().view(), 0);
  }
  void Card(const CardHeader& header, const ByteSite& at, const unsigned char*, size_t) override {
    scan_.sites.cards.push_back(CardSite{In(at), CardKey::Make(header.letter, header.number)});
  }
  void Call(const CalledAddress& called, const ByteSite& at, std::string_view written, bool marked) override {
    TellCall(scan_.found, called, In(at), written, marked);
    if (!called.conforms) return;
    scan_.sites.calls.push_back(CallSite{In(at), CardKey::Make(called.letter, called.number)});
  }
  void Fault(DiagnosticCode code, const ByteSite& at, std::string_view text, int64_t length) override {
    TellFault(scan_.found, code, In(at), text, length);
  }

 private:
  SourceRange In(const ByteSite& at) const {
    const uint32_t offset = static_cast<uint32_t>(at.offset);
    const int32_t line = text_.LineOf(offset);
    return PlaceOf(at, 0, TextPlace{line + 1, static_cast<int32_t>(offset - text_.LineStart(line)) + 1});
  }

  FileScan& scan_;
  const SourceText& text_;
};

}  // namespace

struct FileScanner::Tables {
  SourceWindowReader reader;
};

FileScanner::FileScanner() : tables_(std::make_unique<Tables>()) {}
FileScanner::~FileScanner() = default;

FileScan FileScanner::Scan(std::string_view name, const SourceText& text) {
  FileScan scan;
  scan.found.AddFile(std::string(name));
  ByteView source(text.bytes());
  SiteSink sink(scan, text);
  ScanSourceFile(source, tables_->reader, sink);
  return scan;
}

FileScan FileScanner::Scan(std::string_view name, std::string_view bytes) {
  return Scan(name, SourceText::FromCp437(std::string(bytes)));
}

}  // namespace histo
