#include "lsp/source_text.h"

#include <algorithm>
#include <array>

#include "common/cp437.h"

namespace histo {

namespace {

// The byte of a character beyond ASCII in the code page, -1 when it has
// none. An editor reads a byte below 0x80 as that very character (0x01 as
// U+0001), so the PC glyphs of those bytes (☺, §, ⌂…) have none here.
int ByteOf(char32_t cp) {
  const int b = UnicodeToCp437(cp);
  return b >= 0x80 ? b : -1;
}

// The editor's text as bytes, with the characters the code page lacks put
// aside at their offsets counted from `base`.
void Convert(std::string_view text, uint32_t base, std::string* bytes, std::vector<ForeignChar>* foreign) {
  bytes->reserve(bytes->size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    char32_t cp = 0xFFFD;
    if (DecodeUtf8(text, &i, &cp) == 0) ++i;  // not UTF-8: a foreign U+FFFD
    const int b = ByteOf(cp);
    if (b < 0) {
      foreign->push_back({base + static_cast<uint32_t>(bytes->size()), cp});
      bytes->push_back('?');
    } else {
      bytes->push_back(static_cast<char>(b));
    }
  }
}

}  // namespace

SourceText SourceText::FromCp437(std::string bytes) {
  SourceText t;
  t.bytes_ = std::move(bytes);
  t.Index();
  return t;
}

SourceText SourceText::FromUtf8(std::string_view text) {
  SourceText t;
  Convert(text, 0, &t.bytes_, &t.foreign_);
  t.Index();
  return t;
}

void SourceText::Index() {
  lineStarts_.assign(1, 0);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes_.data());
  const size_t n = bytes_.size();
  unsigned char high = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    high |= c;
    if (c > '\r') continue;
    if (c == '\n') {
      lineStarts_.push_back(static_cast<uint32_t>(i + 1));
    } else if (c == '\r') {
      if (i + 1 < n && p[i + 1] == '\n') ++i;
      lineStarts_.push_back(static_cast<uint32_t>(i + 1));
    }
  }
  ascii_ = high < 0x80 && foreign_.empty();
}

std::string_view SourceText::Line(int32_t line) const {
  if (line < 0 || line >= LineCount()) return {};
  const size_t from = lineStarts_[static_cast<size_t>(line)];
  size_t to = line + 1 < LineCount() ? lineStarts_[static_cast<size_t>(line) + 1] : bytes_.size();
  // One line end at most: CR LF, CR or LF.
  if (to > from && bytes_[to - 1] == '\n') --to;
  if (to > from && bytes_[to - 1] == '\r') --to;
  return std::string_view(bytes_).substr(from, to - from);
}

int32_t SourceText::LineOf(uint32_t offset) const {
  return static_cast<int32_t>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - lineStarts_.begin()) - 1;
}

char32_t SourceText::CharAt(uint32_t offset) const {
  const unsigned char b = static_cast<unsigned char>(bytes_[offset]);
  if (b == '?' && !foreign_.empty()) {
    auto it = std::lower_bound(foreign_.begin(), foreign_.end(), offset,
                               [](const ForeignChar& f, uint32_t o) { return f.offset < o; });
    if (it != foreign_.end() && it->offset == offset) return it->cp;
  }
  return b < 0x80 ? b : Cp437ToUnicode(b);
}

int SourceText::Width(uint32_t offset, PositionEncoding enc) const {
  const char32_t cp = CharAt(offset);
  if (enc == PositionEncoding::kUtf16) return cp > 0xFFFF ? 2 : 1;
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

int32_t SourceText::Character(int32_t line1, int32_t column1, PositionEncoding enc) const {
  if (column1 <= 1) return 0;
  if (ascii_) return column1 - 1;
  const int32_t line = std::clamp(line1 - 1, 0, LineCount() - 1);
  const std::string_view text = Line(line);
  const uint32_t start = LineStart(line);
  const size_t columns = static_cast<size_t>(column1 - 1);
  int32_t units = 0;
  for (size_t i = 0; i < columns; ++i) units += i < text.size() ? Width(start + static_cast<uint32_t>(i), enc) : 1;
  return units;
}

uint32_t SourceText::Offset(LspPosition at, PositionEncoding enc) const {
  if (at.line < 0) return 0;
  if (at.line >= LineCount()) return static_cast<uint32_t>(bytes_.size());
  const std::string_view text = Line(at.line);
  const uint32_t start = LineStart(at.line);
  if (at.character <= 0) return start;
  if (ascii_) return start + static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(at.character), text.size()));
  int32_t units = 0;
  uint32_t i = 0;
  while (i < text.size() && units < at.character) units += Width(start + i++, enc);
  return start + i;
}

int32_t SourceText::Column(LspPosition at, PositionEncoding enc) const {
  at.line = std::clamp(at.line, 0, LineCount() - 1);
  return static_cast<int32_t>(Offset(at, enc) - LineStart(at.line)) + 1;
}

LspPosition SourceText::End(PositionEncoding enc) const {
  const int32_t last = LineCount() - 1;
  return {last, Character(last + 1, static_cast<int32_t>(Line(last).size()) + 1, enc)};
}

void SourceText::Replace(uint32_t from, uint32_t to, std::string_view utf8) {
  to = std::min<uint32_t>(to, static_cast<uint32_t>(bytes_.size()));
  from = std::min(from, to);
  std::string added;
  std::vector<ForeignChar> addedForeign;
  Convert(utf8, from, &added, &addedForeign);
  const int64_t delta = static_cast<int64_t>(added.size()) - (to - from);
  std::vector<ForeignChar> kept;
  kept.reserve(foreign_.size() + addedForeign.size());
  for (const ForeignChar& f : foreign_)
    if (f.offset < from) kept.push_back(f);
  kept.insert(kept.end(), addedForeign.begin(), addedForeign.end());
  for (const ForeignChar& f : foreign_)
    if (f.offset >= to) kept.push_back({static_cast<uint32_t>(f.offset + delta), f.cp});
  foreign_ = std::move(kept);
  bytes_.replace(from, to - from, added);
  Index();
}

std::string SourceText::Utf8(uint32_t from, uint32_t to) const {
  std::string out;
  to = std::min<uint32_t>(to, static_cast<uint32_t>(bytes_.size()));
  for (uint32_t i = from; i < to; ++i) AppendUtf8(CharAt(i), &out);
  return out;
}

}  // namespace histo
