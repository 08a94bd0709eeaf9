#include "lsp/file_scan.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "common/cp437.h"
#include "common/splice.h"
#include "report/messages.h"
#include "source/address.h"
#include "source/byte_source.h"
#include "source/decoded_source.h"
#include "source/scanner.h"
#include "source/source_encoding.h"
#include "source/source_window.h"
#include "tables/card_table.h"

namespace histo {

namespace {

// How far past a card's start a UTF-8 piece reaches, so that the scan
// finds the header there: a header line holds at most 255 bytes.
constexpr size_t kHeaderReach = 256;

// Keeps the sites and the findings of one source, placed by the text's own
// lines: every card and every call, the tables' limits being the story's
// (the workspace's check). Nothing of the story data, the listing or the
// state file is made.
class SiteSink final : public ScanSink {
 public:
  // With `decoded`, the scan reads a UTF-8 source's decoded bytes, whose
  // offsets go back to the text's through its original (`text` as UTF-8
  // from offset `base` on).
  SiteSink(FileScan& scan, const SourceText& text, const DecodedSource* decoded = nullptr, uint32_t base = 0)
      : scan_(scan), text_(text), decoded_(decoded), charAt_(base) {}

  // The findings of the decoding: each character without an equivalent,
  // and with `note`, the note on those replaced.
  void TellDecoding(bool note = true) {
    for (const ByteSite& at : decoded_->unmatched())
      TellFault(scan_.found, DiagnosticCode::kNoEquivalent, In(at),
                decoded_->OriginalText(at.offset + at.from, at.offset + at.to), 0);
    if (note && decoded_->replaced() > 0)
      TellFault(scan_.found, DiagnosticCode::kReplaced, In(decoded_->firstReplaced()), decoded_->firstReplacedText(),
                decoded_->replaced());
  }

  bool wantsFindings() const override { return true; }
  void Header(const CardHeader& header, const ByteSite& at) override {
    scan_.cardStarts.push_back(decoded_ == nullptr ? static_cast<uint32_t>(at.offset) : Held(at.offset));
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

  // Where the decoding places the first character it replaced.
  SourceRange FirstReplacedAt() { return In(decoded_->firstReplaced()); }
  // The text's offset of the character that decoded byte `at` comes from.
  uint32_t Held(int64_t at) { return CharOffset(decoded_->OriginalOffset(at)); }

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
  // original; the scan asks in file order, so that the count goes forward,
  // or back a little (to a line's start).
  uint32_t CharOffset(int64_t utf8) {
    const std::string_view original = decoded_->original();
    const size_t to = std::min(static_cast<size_t>(utf8), original.size());
    auto lead = [&original](size_t i) { return (static_cast<unsigned char>(original[i]) & 0xC0) != 0x80; };
    for (; utf8At_ > to; --utf8At_) charAt_ -= lead(utf8At_ - 1);
    for (; utf8At_ < to; ++utf8At_) charAt_ += lead(utf8At_);
    return charAt_;
  }

  FileScan& scan_;
  const SourceText& text_;
  const DecodedSource* decoded_;
  size_t utf8At_ = 0;
  uint32_t charAt_;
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

// The offset of the first byte beyond ASCII in bytes [from, to) of the
// parts, -1 when there is none.
int64_t FirstHigh(const std::pair<std::string_view, std::string_view>& parts, size_t from, size_t to) {
  const size_t head = parts.first.size();
  for (const auto& [part, base] : {std::pair{parts.first, size_t{0}}, std::pair{parts.second, head}}) {
    const size_t a = std::clamp(from, base, base + part.size()) - base;
    const size_t b = std::clamp(to, base, base + part.size()) - base;
    const size_t i = a + AsciiPrefix(reinterpret_cast<const unsigned char*>(part.data()) + a, b - a);
    if (i < b) return static_cast<int64_t>(base + i);
  }
  return -1;
}

}  // namespace

struct FileScanner::Tables {
  SourceWindowReader reader;
};

FileScanner::FileScanner() : tables_(std::make_unique<Tables>()) {}
FileScanner::~FileScanner() = default;

FileScan FileScanner::Scan(std::string_view name, const SourceText& text, bool utf8) {
  FileScan scan;
  scan.found.AddFile(std::string(name));
  scan.utf8 = utf8;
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
  scan.firstHigh = FirstHigh(text.Parts(), 0, text.size());
  return scan;
}

bool FileScanner::Rescan(std::string_view name, const SourceText& text, FileScan* scan, bool* sitesChanged) {
  const SourceText::Changed& c = text.changed();
  if (c.whole || scan->cardStarts.empty()) return false;
  if (!c.any) {
    if (sitesChanged != nullptr) *sitesChanged = false;
    scan->againFrom = scan->againTo = 0;
    return true;
  }
  for (const Diagnostic& d : scan->found.items())
    if (d.code == DiagnosticCode::kLineEnds || d.code == DiagnosticCode::kUtf8 ||
        d.code == DiagnosticCode::kByteOrderMark || d.code == DiagnosticCode::kCardTooLarge)
      return false;
  const auto parts = text.Parts();
  const size_t size = text.size();
  auto byte = [&parts](size_t i) {
    return static_cast<unsigned char>(i < parts.first.size() ? parts.first[i] : parts.second[i - parts.first.size()]);
  };
  const std::vector<ForeignChar>& foreign = text.foreign();
  // A UTF-8 source's line ends all become CR LF; a byte-order mark first
  // is dropped, and so it would be at the start of the text decoded.
  if (scan->utf8 && !foreign.empty() && foreign[0].cp == 0xFEFF && foreign[0].offset == 0) return false;
  // No line end but CR LF before: none either at the change or beside it.
  for (size_t i = c.from == 0 ? 0 : c.from - 1; !scan->utf8 && i < std::min<size_t>(size_t{c.to} + 1, size); ++i) {
    const unsigned char b = byte(i);
    if ((b == '\n' && (i == 0 || byte(i - 1) != '\r')) || (b == '\r' && (i + 1 >= size || byte(i + 1) != '\n')))
      return false;
  }
  // The encoding is decided at the first byte beyond ASCII, by the bytes
  // from it: a byte before the change stays the first; else it is in the
  // change, or after it where the first was.
  const int64_t high = scan->utf8 ? -1
                       : scan->firstHigh >= 0 && scan->firstHigh < c.from
                           ? scan->firstHigh
                           : FirstHigh(parts, c.from, scan->firstHigh < 0 ? c.to : size);
  if (high >= 0) {
    std::string rest;
    for (size_t i = static_cast<size_t>(high); i < std::min(size, static_cast<size_t>(high) + 4); ++i)
      rest.push_back(static_cast<char>(byte(i)));
    size_t pos = 0;
    char32_t cp = 0;
    if ((high == 0 && rest.substr(0, 3) == "\xEF\xBB\xBF") || DecodeUtf8(rest, &pos, &cp) > 1) return false;
  }

  // From the card that holds the second byte before the change (a card
  // ends at a line that starts with "@" and has a byte after it, so that a
  // change there may end it elsewhere) to the first card past the change
  // that starts where one started before: from there on, the bytes are
  // those scanned before.
  const std::vector<uint32_t>& starts = scan->cardStarts;
  const uint32_t before = c.from < 2 ? 0 : c.from - 2;
  const size_t first = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), before) - starts.begin()) - 1;
  const int64_t shift = static_cast<int64_t>(size) - static_cast<int64_t>(c.size);
  FileScan part;
  part.found.AddFile(std::string(name));
  auto stop = [&](int64_t start) {
    return start >= c.to && std::binary_search(starts.begin() + static_cast<std::ptrdiff_t>(first) + 1, starts.end(),
                                               static_cast<uint32_t>(start - shift));
  };
  int64_t resume;
  std::optional<SourceRange> pieceReplaced;  // the first character the piece's decoding replaced
  if (!scan->utf8) {
    TextBytes source(text);
    SiteSink sink(part, text);
    resume = ScanSourceCards(source, tables_->reader, sink, starts[first], stop);
    if (resume == -2) return false;
  } else {
    // The UTF-8 of the cards from the first one scanned to the first old
    // start past the change, and of enough after it to find its header
    // there: decoded from a line's start, the piece gives the bytes that
    // the whole text gives there. A scan that does not stop inside it
    // needs the rest of the text.
    const uint32_t base = starts[first];
    const auto k = std::lower_bound(starts.begin() + static_cast<std::ptrdiff_t>(first) + 1, starts.end(),
                                    static_cast<uint32_t>(int64_t{c.to} - shift));
    size_t bound = size;
    if (k != starts.end()) {
      bound = std::min(size, static_cast<size_t>(*k + shift) + kHeaderReach);
      // A CR LF is not cut: a CR last would end a line alone.
      if (bound < size && byte(bound - 1) == '\r' && byte(bound) == '\n') ++bound;
    }
    const auto at = std::lower_bound(foreign.begin(), foreign.end(), base,
                                     [](const ForeignChar& f, uint32_t o) { return f.offset < o; });
    if (at != foreign.end() && at->offset == base && at->cp == 0xFEFF) return false;
    const std::string original = text.Utf8(base, static_cast<uint32_t>(bound));
    const DecodedSource decoded(original);
    ByteView source(decoded.bytes());
    SiteSink sink(part, text, &decoded, base);
    const int64_t stopped =
        ScanSourceCards(source, tables_->reader, sink, 0, [&](int64_t start) { return stop(sink.Held(start)); });
    if (stopped == -2 || (stopped == -1 && bound < size)) return false;
    resume = stopped < 0 ? -1 : static_cast<int64_t>(sink.Held(stopped));
    sink.TellDecoding(false);
    if (decoded.replaced() > 0) pieceReplaced = sink.FirstReplacedAt();
  }

  // Places are one-based lines: those before the first card scanned stay,
  // those from the card scanning stopped at move by the lines the changes
  // added.
  const int32_t firstLine = text.LineOf(starts[first]) + 1;
  const int32_t moved = text.LineCount() - c.lines;
  const int32_t resumeLine =
      resume < 0 ? std::numeric_limits<int32_t>::max() : text.LineOf(static_cast<uint32_t>(resume)) + 1 - moved;
  const size_t resumeCard =
      resume < 0
          ? starts.size()
          : static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), static_cast<uint32_t>(resume - shift)) -
                                starts.begin());
  Diagnostics found;
  found.AddFile(std::string(name));
  // The scan's findings, then the decoding's, each in the order of the
  // text; the piece's own beyond where scanning stopped are left.
  for (const bool decoding : {false, true}) {
    auto in = [decoding](const Diagnostic& d) {
      return d.code != DiagnosticCode::kReplaced && (d.code == DiagnosticCode::kNoEquivalent) == decoding;
    };
    for (const Diagnostic& d : scan->found.items())
      if (in(d) && d.at.line < firstLine) found.Add(d);
    for (size_t k = 0; k < part.found.items().size(); ++k)
      if (in(part.found.item(k)) && part.found.item(k).at.line < resumeLine + static_cast<int64_t>(moved))
        found.Add(std::move(part.found.item(k)));
    for (const Diagnostic& d : scan->found.items()) {
      if (!in(d) || d.at.line < resumeLine) continue;
      Diagnostic m = d;
      m.at.line += moved;
      found.Add(std::move(m));
    }
  }
  // Every foreign character is one that the decoding replaces, or has
  // none for: the note tells their count, and the first as the decoding
  // places it: the last scan's place before the piece or after it (when
  // the first then was there too), else the piece's.
  if (scan->utf8 && !foreign.empty()) {
    const uint32_t f = foreign[0].offset;
    const Diagnostic* note = nullptr;
    for (const Diagnostic& d : scan->found.items())
      if (d.code == DiagnosticCode::kReplaced) note = &d;
    SourceRange at;
    if (f < starts[first]) {
      if (note == nullptr) return false;
      at = note->at;
    } else if (resume < 0 || f < resume) {
      if (!pieceReplaced) return false;
      at = *pieceReplaced;
    } else {
      if (note == nullptr || note->at.line < resumeLine) return false;
      at = note->at;
      at.line += moved;
    }
    TellFault(found, DiagnosticCode::kReplaced, at, text.Utf8(f, f + 1), static_cast<int64_t>(foreign.size()));
  }
  // The sites and card starts are spliced in place, the room they need
  // taken first: from there on nothing throws, and a keystroke costs the
  // sites it scanned, not the source's (those after it move only when it
  // adds or takes lines).
  auto lineAt = [](const auto& site, int32_t line) { return site.at.line < line; };
  auto range = [&](auto& sites) {
    const auto lo = std::lower_bound(sites.begin(), sites.end(), firstLine, lineAt);
    return std::pair{lo, std::lower_bound(lo, sites.end(), resumeLine, lineAt)};
  };
  auto room = [](auto& v, size_t out, size_t in) { v.reserve(v.size() - out + in); };
  {
    const auto [lo, hi] = range(scan->sites.cards);
    room(scan->sites.cards, static_cast<size_t>(hi - lo), part.sites.cards.size());
  }
  {
    const auto [lo, hi] = range(scan->sites.calls);
    room(scan->sites.calls, static_cast<size_t>(hi - lo), part.sites.calls.size());
  }
  room(scan->cardStarts, resumeCard - first, part.cardStarts.size());
  bool changed = false;
  auto same = [](const SourceRange& a, const SourceRange& b) {
    return a.line == b.line && a.column == b.column && a.endColumn == b.endColumn;
  };
  auto splice = [&](auto& sites, const auto& scanned) {
    // The sites scanned again, against those they stand for.
    auto [lo, hi] = range(sites);
    const size_t from = static_cast<size_t>(lo - sites.begin());
    const size_t replaced = static_cast<size_t>(hi - lo);
    changed = changed || replaced != scanned.size() || (moved != 0 && hi != sites.end());
    for (size_t k = 0; !changed && k < scanned.size(); ++k)
      changed = !same(sites[from + k].at, scanned[k].at) || CompareKeys(sites[from + k].key, scanned[k].key) != 0;
    const auto end = SpliceRun(sites, lo, hi, scanned.begin(), scanned.end());
    if (moved != 0)
      for (auto it = end; it != sites.end(); ++it) it->at.line += moved;
  };
  splice(scan->sites.cards, part.sites.cards);
  splice(scan->sites.calls, part.sites.calls);
  std::vector<uint32_t>& cardStarts = scan->cardStarts;
  const auto at = [&cardStarts](size_t k) { return cardStarts.begin() + static_cast<std::ptrdiff_t>(k); };
  const auto end = SpliceRun(cardStarts, at(first), at(resumeCard), part.cardStarts.begin(), part.cardStarts.end());
  for (auto it = end; it != cardStarts.end(); ++it) *it = static_cast<uint32_t>(*it + shift);
  scan->firstHigh = high;
  scan->againFrom = firstLine;
  scan->againTo = resume < 0 ? std::numeric_limits<int32_t>::max() : resumeLine + moved;
  scan->found = std::move(found);
  if (sitesChanged != nullptr) *sitesChanged = changed;
  return true;
}

FileScan FileScanner::Scan(std::string_view name, std::string_view bytes) {
  return Scan(name, SourceText::FromCp437(std::string(bytes)));
}

}  // namespace histo
