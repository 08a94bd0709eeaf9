// Counts the lines of a source as editors do, over the windows the scan
// reads, and notes on the way the first line end that is not CR LF and what
// the first byte beyond ASCII says of the file's encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace histo {

class ByteSource;

struct TextPlace {
  int32_t line = 0;  // from 1; 0 when nothing was found
  int32_t column = 0;
};

enum class SourceEncoding : uint8_t {
  kUndecided,      // no byte beyond ASCII yet
  kCp437,          // the first such byte is no UTF-8 sequence
  kUtf8,           // it starts a multi-byte UTF-8 sequence
  kByteOrderMark,  // the file starts with UTF-8's byte-order mark
};

// A line ends at CR LF, at CR alone or at LF alone. Columns count bytes
// (code page 437 characters) from 1.
class LineCounter {
 public:
  // `data` holds `size` bytes of the file from offset `base`, `to` - base
  // at most size; the calls of one file come in file order, each counting
  // from where the last one stopped. A CR that is the window's last byte
  // ends a line alone: the scan only counts to there at the file's end.
  void CountTo(const unsigned char* data, size_t size, int64_t base, int64_t to);

  // The place of the byte at `offset`, counted to.
  TextPlace PlaceOf(int64_t offset) const { return {line_, static_cast<int32_t>(offset - lineStart_ + 1)}; }

  // The first line end that is not CR LF: its place, and whether it is an LF.
  TextPlace oddLineEnd() const { return oddLineEnd_; }
  bool oddLineEndIsLf() const { return oddIsLf_; }
  SourceEncoding encoding() const { return encoding_; }
  TextPlace encodingPlace() const { return encodingPlace_; }

 private:
  void CountByte(const unsigned char* data, size_t size, int64_t base, size_t i);

  int64_t at_ = 0;  // offset counted to
  int32_t line_ = 1;
  int64_t lineStart_ = 0;
  unsigned char previous_ = 0;  // the byte before at_
  TextPlace oddLineEnd_;
  bool oddIsLf_ = false;
  SourceEncoding encoding_ = SourceEncoding::kUndecided;
  TextPlace encodingPlace_;
};

// What LineCounter notes, looked for without counting lines: the offset of
// the first line end that is not CR LF and of the first byte beyond ASCII,
// with the same contract for the calls of one file as CountTo. It stops
// looking once both are known.
class LineEndCheck {
 public:
  void CheckTo(const unsigned char* data, size_t size, int64_t base, int64_t to);
  // The offset checked to.
  int64_t at() const { return at_; }
  // Whether nothing is left to look for.
  bool done() const { return oddLineEnd_ >= 0 && encoding_ != SourceEncoding::kUndecided; }

  int64_t oddLineEnd() const { return oddLineEnd_; }  // -1: none
  bool oddLineEndIsLf() const { return oddIsLf_; }
  SourceEncoding encoding() const { return encoding_; }
  int64_t encodingOffset() const { return encodingAt_; }

  // CheckTo that goes on once done() and keeps where every CR of
  // [at(), to) stands, so that the scan finds its line ends in what the
  // check read instead of reading the bytes again.
  void MapTo(const unsigned char* data, size_t size, int64_t base, int64_t to);
  // The scan's window, whose offset 0 is the file's byte `base`: whether
  // its first `size` bytes were mapped, for FindCarriageReturn.
  bool SetWindow(int64_t base, size_t size);
  // The offset in the window of the first CR of [from, to) (`to` when
  // there is none), to <= size: what the scanner's own search gives.
  size_t FindCarriageReturn(size_t from, size_t to) const {
    if (from >= to) return to;
    const uint64_t* words = crs_.data();
    const size_t first = from + windowShift_;  // bit of the map
    const size_t last = (to - 1 + windowShift_) >> 6;
    size_t word = first >> 6;
    uint64_t bits = words[word] & (~uint64_t{0} << (first & 63));
    while (bits == 0) {
      if (word == last) return to;
      bits = words[++word];
    }
    const size_t cr = (word << 6) + static_cast<size_t>(__builtin_ctzll(bits)) - windowShift_;
    return cr < to ? cr : to;
  }

 private:
  void CheckByte(const unsigned char* data, size_t size, int64_t base, size_t i);

  // Bit k of crs_[w]: the byte at mapBase_ + 64 w + k is a CR; known for
  // [mapFrom_, mapEnd_). mapBase_ is a multiple of 64.
  std::vector<uint64_t> crs_;
  int64_t mapBase_ = 0;
  int64_t mapFrom_ = 0;
  int64_t mapEnd_ = 0;
  size_t windowShift_ = 0;  // the bit of the map of the window's offset 0

  int64_t at_ = 0;
  unsigned char previous_ = 0;
  int64_t oddLineEnd_ = -1;
  bool oddIsLf_ = false;
  SourceEncoding encoding_ = SourceEncoding::kUndecided;
  int64_t encodingAt_ = -1;
};

// The places of `offsets` (ascending) in one source, counted in one forward
// pass over its bytes, as LineCounter counts them.
std::vector<TextPlace> PlacesOf(ByteSource& source, const std::vector<int64_t>& offsets);

// Appends to *starts, each plus `base`, the offset just after every line
// end of data[0, size), as LineCounter counts them (a CR last in the data
// ends a line alone); found 64 bytes a step. True when a byte is beyond
// ASCII.
bool AppendLineStarts(const unsigned char* data, size_t size, uint32_t base, std::vector<uint32_t>* starts);

// Whether source/'s searches (the line counter, the check, the UTF-8
// decoding) may use 32-byte vectors where the processor has them (they do
// by default); gives the setting it replaces. Tests turn it off to check
// the 16-byte paths.
bool UseWideVectors(bool on);
// The setting, for the searches' dispatch.
bool WideVectors();

}  // namespace histo
