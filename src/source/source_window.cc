#include "source/source_window.h"

namespace histo {

SourceWindowReader::SourceWindowReader(size_t capacity)
    : buffer_(new unsigned char[capacity < kWindowSize + 1 ? kWindowSize + 1 : capacity]),
      capacity_(capacity < kWindowSize + 1 ? kWindowSize + 1 : capacity) {}

SourceWindow SourceWindowReader::Read(InputFile& file, int64_t offset) {
  int64_t end = start_ + static_cast<int64_t>(held_);
  // A window can be served when it lies wholly in the buffer with at least
  // one byte after it, so that we know the file goes on, or when the buffer
  // holds the file up to its end.
  bool served = start_ >= 0 && offset >= start_ &&
                (offset + kWindowSize < end || (heldToEnd_ && offset <= end));
  if (!served) {
    start_ = offset;
    held_ = file.ReadAt(offset, buffer_.get(), capacity_);
    heldToEnd_ = held_ < capacity_;
    end = start_ + static_cast<int64_t>(held_);
  }
  size_t from = static_cast<size_t>(offset - start_);
  size_t left = held_ - from;
  int length = left < kWindowSize ? static_cast<int>(left) : kWindowSize;
  bool atEnd = heldToEnd_ && static_cast<size_t>(length) == left;
  return SourceWindow{buffer_.get() + from, length, atEnd};
}

}  // namespace histo
