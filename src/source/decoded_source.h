// A UTF-8 source as the scan reads it, and the way back to the author's
// text: the scan, the story file and the state file see code page 437 bytes
// with CR LF line ends, as they would have from the same story converted by
// `iconv -f UTF-8 -t CP437//TRANSLIT`; the places of the findings and the
// texts a reader is shown come from the file the author edits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "source/scanner.h"
#include "source/source_encoding.h"

namespace histo {

class ByteSource;

class DecodedSource {
 public:
  // Decodes `original`, a whole source, which must outlive it. A line ends
  // at CR LF, LF or CR, and becomes CR LF; a leading byte-order mark is
  // dropped; a character beyond ASCII becomes its Cp437Equivalent, or "?"
  // when it has none; a byte that is not UTF-8 stays as it is (a code page
  // 437 byte).
  explicit DecodedSource(std::string_view original);

  // Reads `source` as ReadUtf8Source does and, when it is UTF-8 under
  // `choice`, gives it decoded, holding its bytes; else nullptr, having read
  // no further than it needed to decide. The detection and the decoding are
  // one pass; `expectedSize` (the file's size when known) lets the bytes be
  // read into one buffer.
  static std::unique_ptr<DecodedSource> Read(ByteSource& source, EncodingChoice choice, uint64_t expectedSize = 0);

  // The bytes the scan reads.
  std::string_view bytes() const { return bytes_; }
  std::string_view original() const { return original_; }

  // The offset in the original of the character that decoded byte `at`
  // comes from (0 <= at <= bytes().size(); the end gives the original's).
  int64_t OriginalOffset(int64_t at) const;
  // The offset in the original where decoded bytes that end before `to`
  // end: past the whole character when `to` falls inside what it became.
  int64_t OriginalEnd(int64_t to) const;

  // The line (from 1) of decoded byte `at`: every line end of the original
  // is one CR LF here.
  int32_t LineOf(int64_t at) const;

  // The way back to the author's bytes alone, shared with this: kept after
  // the decoded bytes are gone, to place findings later without decoding
  // the source again (Over). Its bytes() and original() are empty.
  std::unique_ptr<const DecodedSource> Map() const;
  uint64_t originalSize() const { return originalSize_; }
  // Places in `original`, the same bytes read again (originalSize() of
  // them), through `map`: LineOf, OriginalOffset, OriginalEnd, ColumnOf and
  // EndColumnOf give what they gave when it was decoded.
  static std::unique_ptr<const DecodedSource> Over(std::string_view original, const DecodedSource& map);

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
  // Where decoded byte `decoded` and original byte `original` start the
  // same unit of the decoding (a line end, a character beyond ASCII, or a
  // byte that stays as it is): the first at the start, then one after each
  // line end, the last where the line being decoded starts. A place in a
  // line is found by decoding the line again from its start, as its
  // columns are counted. A source holds at most kMaxSourceBytes.
  struct Checkpoint {
    uint32_t decoded;
    uint32_t original;
  };
  // One unit, from its original bytes.
  struct Unit {
    int64_t decoded, original;
    int32_t length, decodedLength;
    bool changed;  // not its own bytes: a character beyond ASCII, or LF or CR alone
  };
  DecodedSource() = default;
  // Decodes original_[pos_, end) on from where the last call stopped; short
  // of `end` before a character or a line end that may go on past it unless
  // `last`. With `strict` (a source whose encoding its bytes decide), false
  // at the first byte that makes it code page 437.
  bool DecodeTo(size_t end, bool last, bool strict);
  // DecodeTo's loop over blocks of Block::kWidth bytes, while the bytes a
  // block may read are before `end`; DecodeWideBlocks over 32 bytes, where
  // the processor has AVX2.
  template <class Block>
  bool DecodeBlocks(size_t end, bool strict);
  bool DecodeWideBlocks(size_t end, bool strict);
  // Decodes the line end or the character beyond ASCII at pos_.
  bool DecodeOne(size_t end, bool strict);
  // Room for `room` more decoded bytes (and the margin), `more` checkpoints.
  void Grow(size_t room);
  void ReserveCheckpoints(size_t more);
  void Finish();
  Unit UnitFrom(int64_t decoded, int64_t original) const;
  // The unit whose decoded bytes hold `at`; past the last, an empty one.
  Unit UnitAt(int64_t at) const;
  int32_t WidthTo(int64_t lineStart, int64_t originalAt) const;

  std::string_view original_;
  std::unique_ptr<char[]> held_;  // the original, when Read
  std::unique_ptr<char[]> out_;   // the decoded bytes, written ahead of their end
  size_t capacity_ = 0;
  size_t pos_ = 0;  // original decoded to
  size_t at_ = 0;   // decoded bytes written
  size_t firstReplacedAt_ = 0, firstReplacedLength_ = 0;
  std::string_view bytes_;
  std::shared_ptr<Checkpoint[]> checkpoints_;  // shared with a Map() once decoded
  uint64_t originalSize_ = 0;
  size_t checkpointCount_ = 0, checkpointCapacity_ = 0;
  std::vector<ByteSite> unmatched_;
  int64_t replaced_ = 0;
  ByteSite firstReplaced_;
  std::string_view firstReplacedText_;  // the author's character
};

}  // namespace histo
