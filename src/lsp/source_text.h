// A source as the scan reads it, code page 437 bytes, and as an editor shows
// it, Unicode text whose positions count UTF-8 bytes or UTF-16 units.
#pragma once

#include <cstdint>
#include <functional>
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

  // Read back first when let go.
  const std::string& bytes() const { return Held(); }
  size_t size() const { return size_; }
  const std::vector<ForeignChar>& foreign() const { return foreign_; }

  // Lets the bytes go, keeping the lines and what the code page lacks;
  // `reload` gives them again when they are asked for, until the next
  // Release. Bytes given back of another size are cut or padded with
  // spaces to the size let go, so that the lines stay those held.
  void Release(std::function<std::string()> reload);
  // Whether the bytes are held (not let go, or read back since).
  bool resident() const { return !released_ || loaded_; }
  // A digest of the bytes, to tell an unchanged copy without holding it.
  uint64_t Fingerprint() const;
  static uint64_t FingerprintOf(std::string_view bytes);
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
  // ones before it left (an end before its start is the start). A few are
  // made in place, each moving the text after it and shifting its line
  // starts, its lines found again around it alone; more, whatever their
  // number and order, rebuild the text once: the cost is that of the
  // changes, plus one copy of the text.
  void Apply(const std::vector<TextChange>& changes, PositionEncoding enc);
  // Bytes [from, to) as UTF-8, as the editor shows them.
  std::string Utf8(uint32_t from, uint32_t to) const;

 private:
  class Editor;
  void Index();
  const std::string& Held() const;
  // Held, and the editor's from now on: never read back.
  void Own();
  // Replaces bytes [from, to) in place, its lines found again around it.
  void Splice(uint32_t from, uint32_t to, std::string_view utf8);
  char32_t CharAt(uint32_t offset) const;
  int Width(uint32_t offset, PositionEncoding enc) const;

  mutable std::string bytes_;  // empty while let go and not read back
  size_t size_ = 0;
  bool released_ = false;
  mutable bool loaded_ = false;
  std::function<std::string()> reload_;
  uint64_t fingerprint_ = 0;          // of the bytes let go
  std::vector<ForeignChar> foreign_;  // by offset
  std::vector<uint32_t> lineStarts_;
  bool ascii_ = true;  // no byte beyond ASCII, nothing foreign: every width is 1
};

}  // namespace histo
