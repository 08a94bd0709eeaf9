#include "reader/story_outline.h"

#include <algorithm>
#include <cerrno>

namespace histo {

namespace {

// The last bytes of the file (the end mark, the index and the three words
// lie in them), read once, and a window over the texts that moves forward
// to each text asked for that it does not hold.
class OutlineBytes : public StoryBytes {
 public:
  OutlineBytes(FileSystem& fs, int handle, int64_t size, std::vector<CardText>* cards)
      : fs_(fs), handle_(handle), size_(size), cards_(cards) {}

  int error() const { return error_; }

  void ReadTail(size_t length) {
    tailStart_ = size_ - static_cast<int64_t>(length);
    Fill(tailStart_, length, &tail_);
  }

  std::string_view Range(int64_t offset, size_t length) override {
    if (offset >= tailStart_) return std::string_view(tail_).substr(static_cast<size_t>(offset - tailStart_), length);
    const int64_t end = offset + static_cast<int64_t>(length);
    if (offset < windowStart_ || end > windowStart_ + static_cast<int64_t>(window_.size())) {
      windowStart_ = offset;
      const int64_t windowEnd = std::max(end, std::min(size_, offset + static_cast<int64_t>(kOutlineWindow)));
      Fill(offset, static_cast<size_t>(windowEnd - offset), &window_);
    }
    return std::string_view(window_).substr(static_cast<size_t>(offset - windowStart_), length);
  }

  void Card(int position, CardText&& card) override { (*cards_)[static_cast<size_t>(position - 1)] = std::move(card); }

 private:
  // Zeros where the reading fails or the file ends early.
  void Fill(int64_t offset, size_t length, std::string* out) {
    out->resize(length);
    size_t got = 0;
    if (error_ == 0) {
      if (int error = fs_.ReadAt(handle_, offset, out->data(), length, &got)) {
        error_ = error;
        got = 0;
      } else if (got < length) {
        error_ = EIO;  // the file was cut while it was read
      }
    }
    std::fill(out->begin() + static_cast<std::ptrdiff_t>(got), out->end(), '\0');
  }

  FileSystem& fs_;
  int handle_;
  int64_t size_;
  std::vector<CardText>* cards_;
  int error_ = 0;
  int64_t tailStart_ = 0;
  std::string tail_;
  int64_t windowStart_ = 0;
  std::string window_;
};

}  // namespace

bool LoadStoryOutline(FileSystem& fs, const std::string& path, StoryFile* story, std::vector<CardText>* cards,
                      std::string* reason) {
  int handle = -1;
  if (int error = fs.OpenRead(path, &handle)) {
    *reason = StoryLoadFailure(FsOp::kOpenRead, error);
    return false;
  }
  cards->clear();
  FileInfo info;
  int error = fs.Stat(path, &info);
  if (error == 0) {
    *story = StoryFile();
    const int64_t size = static_cast<int64_t>(info.size);
    OutlineBytes bytes(fs, handle, size, cards);
    if (size <= kMaxStoryFileSize) {
      const int64_t trailer = 7 + int64_t{kEntrySize} * kTableCapacity;
      bytes.ReadTail(static_cast<size_t>(std::min(size, trailer)));
      // The count is read first: the cards are known before any text is.
      if (size >= 6) {
        std::string_view word = bytes.Range(size - 6, 2);
        const int count = static_cast<unsigned char>(word[0]) | static_cast<unsigned char>(word[1]) << 8;
        cards->assign(static_cast<size_t>(count <= kTableCapacity ? count : 0), CardText());
      }
    }
    ReadStoryParts(size, bytes, story);
    error = bytes.error();
  }
  fs.Close(handle);
  if (error != 0) {
    *reason = StoryLoadFailure(FsOp::kReadAt, error);
    return false;
  }
  return true;
}

}  // namespace histo
