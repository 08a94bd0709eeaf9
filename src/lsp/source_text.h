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

  // Read back first when let go; the text is made one run first (the
  // bytes after the last change move), which Parts() spares.
  const std::string& bytes() const;
  // The bytes as they are held: the text is the first part and then the
  // second (a gap at the last change lies between them).
  std::pair<std::string_view, std::string_view> Parts() const;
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
  uint32_t LineStart(int32_t line) const {
    const size_t i = static_cast<size_t>(line);
    return lineStarts_[i] + (i >= shiftFrom_ ? shift_ : 0);
  }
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
  // What changed since MarkScanned (`any`): bytes [from, to) of the text
  // now stand for those the text had from the same `from` to as many bytes
  // before its end as now; `whole` when that is not kept (a new text, one
  // made again by many changes at once).
  struct Changed {
    bool whole = true;
    bool any = true;
    uint32_t from = 0, to = 0;
    size_t size = 0;    // the text's size then
    int32_t lines = 0;  // its line count then
  };
  const Changed& changed() const { return changed_; }
  // The text as it is now is the one scanned: nothing changed since.
  void MarkScanned() { changed_ = Changed{false, false, 0, 0, size_, LineCount()}; }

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
  // The byte at an offset of the text, wherever the gap is.
  unsigned char ByteAt(uint32_t offset) const {
    return static_cast<unsigned char>(bytes_[offset < gap_ ? offset : offset + gapLength_]);
  }
  // Moves the gap to an offset of the text: the bytes between move.
  void MoveGap(uint32_t offset) const;
  // The text as one run, its line starts as stored: what the editor of
  // many changes reads.
  void Flatten() const;
  // Makes the line starts from `index` on the ones that a pending shift
  // applies to: only those between it and the last index move.
  void ShiftFrom(size_t index) const;

  // The text, with a gap of gapLength_ bytes at offset gap_ of the text,
  // where the last change was: a change near the one before moves the
  // bytes between them alone. Empty while let go and not read back.
  mutable std::string bytes_;
  mutable uint32_t gap_ = 0;
  mutable uint32_t gapLength_ = 0;
  size_t size_ = 0;
  bool released_ = false;
  mutable bool loaded_ = false;
  std::function<std::string()> reload_;
  uint64_t fingerprint_ = 0;          // of the bytes let go
  std::vector<ForeignChar> foreign_;  // by offset
  // The line starts, those from shiftFrom_ on held shift_ less than they
  // are (modulo 2^32): a change shifts the lines after it by changing
  // shift_, and moves shiftFrom_ from the last change to its own.
  mutable std::vector<uint32_t> lineStarts_;
  mutable size_t shiftFrom_ = 0;
  mutable uint32_t shift_ = 0;
  Changed changed_;
  bool ascii_ = true;  // no byte beyond ASCII, nothing foreign: every width is 1
};

}  // namespace histo
