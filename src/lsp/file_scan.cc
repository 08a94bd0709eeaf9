#include "lsp/file_scan.h"

#include <algorithm>
#include <utility>

#include "common/cp437.h"
#include "report/messages.h"
#include "source/address.h"
#include "source/byte_source.h"
#include "source/decoded_source.h"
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
  // With `decoded`, the scan reads a UTF-8 source's decoded bytes, whose
  // offsets go back to the text's through its original (`text` as UTF-8).
  SiteSink(FileScan& scan, const SourceText& text, const DecodedSource* decoded = nullptr)
      : scan_(scan), text_(text), decoded_(decoded) {}

  // The findings of the decoding: each character without an equivalent,
  // the note on those replaced.
  void TellDecoding() {
    for (const ByteSite& at : decoded_->unmatched())
      TellFault(scan_.found, DiagnosticCode::kNoEquivalent, In(at),
                decoded_->OriginalText(at.offset + at.from, at.offset + at.to), 0);
    if (decoded_->replaced() > 0)
      TellFault(scan_.found, DiagnosticCode::kReplaced, In(decoded_->firstReplaced()), decoded_->firstReplacedText(),
                decoded_->replaced());
  }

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
    // What the decoded bytes seem to be is no news of a UTF-8 source.
    if (decoded_ != nullptr && (code == DiagnosticCode::kUtf8 || code == DiagnosticCode::kByteOrderMark)) return;
    TellFault(scan_.found, code, In(at), text, length);
  }

 private:
  SourceRange In(const ByteSite& at) {
    if (decoded_ != nullptr) {
      const uint32_t start = CharOffset(decoded_->OriginalOffset(at.offset));
      const uint32_t from = CharOffset(decoded_->OriginalOffset(at.offset + at.from));
      const uint32_t to = CharOffset(decoded_->OriginalEnd(at.offset + at.to));
      const int32_t line = text_.LineOf(start);
      const uint32_t lineStart = text_.LineStart(line);
      return {0, line + 1, static_cast<int32_t>(from - lineStart) + 1, static_cast<int32_t>(to - lineStart) + 1};
    }
    const uint32_t offset = static_cast<uint32_t>(at.offset);
    const int32_t line = text_.LineOf(offset);
    return PlaceOf(at, 0, TextPlace{line + 1, static_cast<int32_t>(offset - text_.LineStart(line)) + 1});
  }

  // The text's offset (one byte a character) of a UTF-8 offset in the
  // original; the scan asks in file order, so that the count goes forward.
  uint32_t CharOffset(int64_t utf8) {
    const std::string_view original = decoded_->original();
    if (static_cast<size_t>(utf8) < utf8At_) utf8At_ = 0, charAt_ = 0;
    for (; utf8At_ < static_cast<size_t>(utf8) && utf8At_ < original.size(); ++utf8At_)
      charAt_ += (static_cast<unsigned char>(original[utf8At_]) & 0xC0) != 0x80;
    return charAt_;
  }

  FileScan& scan_;
  const SourceText& text_;
  const DecodedSource* decoded_;
  size_t utf8At_ = 0;
  uint32_t charAt_ = 0;
};

// A held text read where it is, in its two parts.
class TextBytes final : public ByteSource {
 public:
  explicit TextBytes(const SourceText& text) : parts_(text.Parts()) {}
  size_t ReadAt(int64_t offset, void* buffer, size_t len) override {
    const size_t head = parts_.first.size();
    const size_t size = head + parts_.second.size();
    if (offset < 0 || static_cast<uint64_t>(offset) >= size) return 0;
    const size_t from = static_cast<size_t>(offset);
    const size_t got = std::min(len, size - from);
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    if (from < head) done = parts_.first.copy(out, got, from);
    if (done < got) parts_.second.copy(out + done, got - done, from + done - head);
    return got;
  }
  const unsigned char* Held(size_t* size) const override {
    if (!parts_.second.empty()) return nullptr;
    *size = parts_.first.size();
    return reinterpret_cast<const unsigned char*>(parts_.first.data());
  }
  const unsigned char* HeldFrom(int64_t offset, size_t* size, bool* toEnd) const override {
    const size_t from = static_cast<size_t>(offset);
    const size_t head = parts_.first.size();
    if (from < head) {
      *size = head - from;
      *toEnd = parts_.second.empty();
      return reinterpret_cast<const unsigned char*>(parts_.first.data()) + from;
    }
    if (from - head > parts_.second.size()) return nullptr;
    *size = parts_.second.size() - (from - head);
    *toEnd = true;
    return reinterpret_cast<const unsigned char*>(parts_.second.data()) + (from - head);
  }

 private:
  std::pair<std::string_view, std::string_view> parts_;
};

}  // namespace

struct FileScanner::Tables {
  SourceWindowReader reader;
};

FileScanner::FileScanner() : tables_(std::make_unique<Tables>()) {}
FileScanner::~FileScanner() = default;

FileScan FileScanner::Scan(std::string_view name, const SourceText& text, bool utf8) {
  FileScan scan;
  scan.found.AddFile(std::string(name));
  if (utf8) {
    const std::string original = text.Utf8(0, static_cast<uint32_t>(text.size()));
    const DecodedSource decoded(original);
    ByteView source(decoded.bytes());
    SiteSink sink(scan, text, &decoded);
    ScanSourceFile(source, tables_->reader, sink);
    sink.TellDecoding();
    return scan;
  }
  TextBytes source(text);
  SiteSink sink(scan, text);
  ScanSourceFile(source, tables_->reader, sink);
  return scan;
}

FileScan FileScanner::Scan(std::string_view name, std::string_view bytes) {
  return Scan(name, SourceText::FromCp437(std::string(bytes)));
}

}  // namespace histo
