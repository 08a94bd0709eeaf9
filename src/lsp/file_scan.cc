#include "lsp/file_scan.h"

#include <unordered_set>

#include "common/cp437.h"
#include "report/messages.h"
#include "source/address.h"
#include "source/byte_source.h"
#include "source/scanner.h"
#include "source/source_window.h"
#include "tables/card_table.h"

namespace histo {

namespace {

// Keeps the sites and the findings of one source, at their places, with the
// limits of the build's tables as one source alone reaches them: nothing of
// the story data, the listing or the state file is made.
class SiteSink final : public ScanSink {
 public:
  explicit SiteSink(FileScan& scan) : scan_(scan) {}

  bool placed() const override { return true; }
  void Header(const CardHeader& header, const SourceRange& at) override {
    if (!header.conforms)
      TellFault(scan_.found, DiagnosticCode::kBadCardAddress, In(at), header.AddressText().view(), 0);
  }
  void Card(const CardHeader& header, const SourceRange& at, const unsigned char*, size_t) override {
    if (scan_.sites.cards.size() >= static_cast<size_t>(kTableCapacity)) {
      if (!cardsFull_) TellBlocking(scan_.found, DiagnosticCode::kTooManyCards, In(at), TooManyCards());
      cardsFull_ = true;
      return;
    }
    scan_.sites.cards.push_back(CardSite{In(at), CardKey::Make(header.letter, header.number)});
  }
  void Call(const CalledAddress& called, const SourceRange& at, std::string_view written, bool marked) override {
    TellCall(scan_.found, called, In(at), written, marked);
    if (!called.conforms) return;
    const CardKey key = CardKey::Make(called.letter, called.number);
    const uint64_t rank = KeyRank(key.bytes);
    if (called_.count(rank) == 0) {
      if (called_.size() >= static_cast<size_t>(kTableCapacity)) {
        if (!callsFull_) TellBlocking(scan_.found, DiagnosticCode::kTooManyCalledCards, In(at), TooManyCalledCards());
        callsFull_ = true;
        return;
      }
      called_.insert(rank);
    }
    scan_.sites.calls.push_back(CallSite{In(at), key});
  }
  void Fault(DiagnosticCode code, const SourceRange& at, std::string_view text, int64_t length) override {
    TellFault(scan_.found, code, In(at), text, length);
  }

 private:
  static SourceRange In(SourceRange at) {
    at.file = 0;
    return at;
  }

  FileScan& scan_;
  std::unordered_set<uint64_t> called_;
  bool cardsFull_ = false;
  bool callsFull_ = false;
};

}  // namespace

struct FileScanner::Tables {
  SourceWindowReader reader;
};

FileScanner::FileScanner() : tables_(std::make_unique<Tables>()) {}
FileScanner::~FileScanner() = default;

FileScan FileScanner::Scan(std::string_view name, std::string_view bytes) {
  FileScan scan;
  scan.found.AddFile(std::string(name));
  ByteView source(bytes);
  SiteSink sink(scan);
  ScanSourceFile(source, tables_->reader, sink);
  return scan;
}

}  // namespace histo
