#include "source/source_window.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace histo {
namespace {

// The first buffer: most sources fit in it.
constexpr size_t kFirstAllocation = size_t{64} << 10;

}  // namespace

SourceWindowReader::SourceWindowReader(size_t capacity)
    : capacity_(capacity < kWindowSize + 1 ? kWindowSize + 1 : capacity) {}

void SourceWindowReader::Load(ByteSource& file, int64_t offset, size_t limit) {
  start_ = offset;
  held_ = 0;
  if (allocated_ == 0) {
    allocated_ = std::min(capacity_, kFirstAllocation);
    buffer_.reset(new unsigned char[allocated_]);
  }
  for (;;) {
    const size_t room = std::min(allocated_, limit);
    held_ += file.ReadAt(offset + static_cast<int64_t>(held_), buffer_.get() + held_, room - held_);
    if (held_ < room || room == limit) break;
    size_t grown = std::min(capacity_, 2 * allocated_);
    std::unique_ptr<unsigned char[]> bigger(new unsigned char[grown]);
    std::memcpy(bigger.get(), buffer_.get(), held_);
    buffer_ = std::move(bigger);
    allocated_ = grown;
  }
  // The same bytes as one read of `limit` bytes at `offset`.
  heldToEnd_ = held_ < limit;
  data_ = buffer_.get();
}

SourceWindow SourceWindowReader::Read(ByteSource& file, int64_t offset) {
  size_t size = 0;
  if (const unsigned char* all = file.Held(&size)) {
    // Served where the bytes are, as from a buffer that holds them all.
    Reset();
    const size_t from = std::min(static_cast<size_t>(std::max<int64_t>(offset, 0)), size);
    const size_t left = size - from;
    const int length = left < kWindowSize ? static_cast<int>(left) : kWindowSize;
    return SourceWindow{all + from, length, static_cast<size_t>(length) == left, left, true};
  }
  bool toEnd = false;
  size_t limit = capacity_;
  if (const unsigned char* run = file.HeldFrom(std::max<int64_t>(offset, 0), &size, &toEnd); run != nullptr) {
    // A window that lies in one run of a source held in runs, with a byte
    // after it or at the end, is served where it is; one across two runs
    // is read into the buffer.
    if (toEnd || size > static_cast<size_t>(kWindowSize)) {
      Reset();
      const int length = size < kWindowSize ? static_cast<int>(size) : kWindowSize;
      return SourceWindow{run, length, toEnd && static_cast<size_t>(length) == size, size, toEnd};
    }
    // Enough for every window that starts before the next run, those
    // after lie in it: the bytes copied follow the run's end, not the
    // source's size.
    limit = std::min(capacity_, size + static_cast<size_t>(kWindowSize) + 1);
  }
  int64_t end = start_ + static_cast<int64_t>(held_);
  // A window can be served when it lies wholly in the buffer with at least
  // one byte after it, so that we know the file goes on, or when the buffer
  // holds the file up to its end.
  bool served = start_ >= 0 && offset >= start_ &&
                (offset + kWindowSize < end || (heldToEnd_ && offset <= end));
  if (!served) Load(file, offset, limit);
  size_t from = static_cast<size_t>(offset - start_);
  size_t left = held_ - from;
  int length = left < kWindowSize ? static_cast<int>(left) : kWindowSize;
  bool atEnd = heldToEnd_ && static_cast<size_t>(length) == left;
  return SourceWindow{data_ + from, length, atEnd, left, heldToEnd_};
}

}  // namespace histo
