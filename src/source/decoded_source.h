// A UTF-8 source as the scan reads it, and the way back to the author's
// text: the scan, the story file and the state file see code page 437 bytes
// with CR LF line ends, as they would have from the same story converted by
// `iconv -f UTF-8 -t CP437//TRANSLIT`; the places of the findings and the
// texts a reader is shown come from the file the author edits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "source/scanner.h"

namespace histo {

class DecodedSource {
 public:
  // Decodes `original`, a whole source, which must outlive it. A line ends
  // at CR LF, LF or CR, and becomes CR LF; a leading byte-order mark is
  // dropped; a character beyond ASCII becomes its Cp437Equivalent, or "?"
  // when it has none; a byte that is not UTF-8 stays as it is (a code page
  // 437 byte).
  explicit DecodedSource(std::string_view original);

  // The bytes the scan reads.
  std::string_view bytes() const { return bytes_; }
  std::string_view original() const { return original_; }

  // The offset in the original of the character that decoded byte `at`
  // comes from (0 <= at <= bytes().size(); the end gives the original's).
  int64_t OriginalOffset(int64_t at) const;
  // The offset in the original where decoded bytes that end before `to`
  // end: past the whole character when `to` falls inside what it became.
  int64_t OriginalEnd(int64_t to) const;

  // The author's UTF-8 text that decoded bytes [from, to) come from, a
  // character cut by either end taken whole, its line ends as CR LF.
  std::string OriginalText(int64_t from, int64_t to) const;

  // The column (from 1, characters counted by DisplayWidth) in the author's
  // line of the decoded byte `at`, on the line that starts at decoded byte
  // `lineStart`; EndColumnOf for the column after a range that ends before
  // `to`.
  int32_t ColumnOf(int64_t lineStart, int64_t at) const;
  int32_t EndColumnOf(int64_t lineStart, int64_t to) const;

  // Each character without an equivalent, in the decoded bytes (its "?").
  const std::vector<ByteSite>& unmatched() const { return unmatched_; }
  // How many characters are not their own byte (replaced or without an
  // equivalent), and where the first one is.
  int64_t replaced() const { return replaced_; }
  const ByteSite& firstReplaced() const { return firstReplaced_; }
  std::string_view firstReplacedText() const { return firstReplacedText_; }

 private:
  // A character that is not its own byte, or a line end that is not CR LF:
  // `length` bytes of the original at `original` that became `decodedLength`
  // bytes at `decoded`. The bytes after it, up to the next mark, are those
  // of the original, byte for byte. A source holds at most kMaxSourceBytes.
  struct Mark {
    uint32_t decoded;
    uint32_t original;
    uint8_t length;
    uint8_t decodedLength;
  };
  const Mark& MarkAt(int64_t at) const;
  int32_t WidthTo(int64_t lineStart, int64_t originalAt) const;

  std::string_view original_;
  std::string bytes_;
  std::vector<Mark> marks_;
  std::vector<ByteSite> unmatched_;
  int64_t replaced_ = 0;
  ByteSite firstReplaced_;
  std::string_view firstReplacedText_;  // the author's character
};

}  // namespace histo
