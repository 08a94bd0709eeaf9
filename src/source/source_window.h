// Serves the scanner's 20000-byte window at each card's start. The windows
// come out of a larger buffer, refilled by one block read only when the next
// window would reach past what it holds, so that the cost of a scan follows
// the bytes of the source and not cards times the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/files.h"
#include "source/byte_source.h"

namespace histo {

constexpr int kWindowSize = 20000;

// The largest source read whole by a reader that holds it in memory (the
// language server): a story holds at most 5000 cards of at most 20000 bytes,
// so a larger source can never build without a blocking error.
constexpr size_t kMaxSourceBytes = size_t{128} << 20;

struct SourceWindow {
  const unsigned char* data;  // data[0] is the byte at the card's start
  int length;                 // 0 to 20000
  bool atEnd;                 // the window reaches the end of the file
  // The bytes the buffer holds from data[0] on, the window's and those
  // after it, and whether they reach the end of the file.
  size_t held = 0;
  bool heldToEnd = false;
};

class SourceWindowReader {
 public:
  // The capacity is at least kWindowSize + 1, so that a full window is known
  // to be followed by more of the file. Results do not depend on it. The
  // buffer grows to it only as far as the files read need: a small source
  // costs a small buffer.
  explicit SourceWindowReader(size_t capacity = size_t{1} << 20);

  // Forgets what is buffered: the next file starts afresh.
  void Reset() { held_ = 0; start_ = -1; }
  SourceWindow Read(ByteSource& source, int64_t offset);
  SourceWindow Read(InputFile& file, int64_t offset) {
    FileByteSource source(file);
    return Read(source, offset);
  }

 private:
  // Fills the buffer from `offset` with up to `limit` bytes (at most
  // capacity_, more than kWindowSize), growing it while the file goes on
  // past what it holds; a source held in memory is pointed at instead.
  void Load(ByteSource& source, int64_t offset, size_t limit);

  std::unique_ptr<unsigned char[]> buffer_;
  const unsigned char* data_ = nullptr;  // what is held: buffer_, or a source held in memory
  size_t allocated_ = 0;  // size of buffer_, at most capacity_
  size_t capacity_;
  int64_t start_ = -1;  // file offset of buffer_[0]
  size_t held_ = 0;     // bytes held
  bool heldToEnd_ = false;  // the file ends right after what is held
};

}  // namespace histo
