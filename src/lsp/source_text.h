// A source as the scan reads it, code page 437 bytes, and as an editor shows
// it, Unicode text whose positions count UTF-8 bytes or UTF-16 units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace histo {

enum class PositionEncoding : uint8_t { kUtf8, kUtf16 };

// A Unicode character that code page 437 lacks, scanned as "?".
struct ForeignChar {
  uint32_t offset;  // of its "?" in the bytes
  char32_t cp;
};

// A zero-based place as the protocol counts it.
struct LspPosition {
  int32_t line = 0;
  int32_t character = 0;
};

// A change as the protocol gives it: the text between two positions
// replaced by an editor's text.
struct TextChange {
  LspPosition from, to;
  std::string_view utf8;
};

class SourceText {
 public:
  SourceText() { Index(); }
  // Bytes read from a disk file.
  static SourceText FromCp437(std::string bytes);
  // An editor's text; what the code page lacks becomes "?" and is kept
  // aside, so that positions and the text shown stay the editor's.
  static SourceText FromUtf8(std::string_view text);

  const std::string& bytes() const { return bytes_; }
  const std::vector<ForeignChar>& foreign() const { return foreign_; }
  int32_t LineCount() const { return static_cast<int32_t>(lineStarts_.size()); }
  // The bytes of a zero-based line without its line end; empty past the end.
  std::string_view Line(int32_t line) const;
  uint32_t LineStart(int32_t line) const { return lineStarts_[static_cast<size_t>(line)]; }
  // The zero-based line that holds a byte offset.
  int32_t LineOf(uint32_t offset) const;

  // The protocol's character offset of a one-based code page 437 column of a
  // one-based line. Columns past the line's end count one unit each.
  int32_t Character(int32_t line1, int32_t column1, PositionEncoding enc) const;
  // The byte offset in bytes() of a protocol position, clamped to its line
  // (the line end excluded) and to the text.
  uint32_t Offset(LspPosition at, PositionEncoding enc) const;
  // The one-based code page 437 column of a protocol position, on its line
  // clamped to the text's.
  int32_t Column(LspPosition at, PositionEncoding enc) const;
  LspPosition End(PositionEncoding enc) const;

  // Replaces bytes [from, to) by an editor's text.
  void Replace(uint32_t from, uint32_t to, std::string_view utf8);
  // Applies changes one after the other, each at positions of the text the
  // ones before it left (an end before its start is the start). Whatever
  // their number and order, the text is rebuilt once: the cost is that of
  // the changes, plus one copy of the text.
  void Apply(const std::vector<TextChange>& changes, PositionEncoding enc);
  // Bytes [from, to) as UTF-8, as the editor shows them.
  std::string Utf8(uint32_t from, uint32_t to) const;

 private:
  class Editor;
  void Index();
  char32_t CharAt(uint32_t offset) const;
  int Width(uint32_t offset, PositionEncoding enc) const;

  std::string bytes_;
  std::vector<ForeignChar> foreign_;  // by offset
  std::vector<uint32_t> lineStarts_;
  bool ascii_ = true;  // no byte beyond ASCII, nothing foreign: every width is 1
};

}  // namespace histo
