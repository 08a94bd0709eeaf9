#include "source/source_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "source/byte_source.h"
#include "testing/memory_file_system.h"

namespace histo {
namespace {

// Whatever the buffer holds so far, each window is the file's bytes at its
// offset, and says whether it reaches the end of the file.
TEST(SourceWindowReaderTest, WindowsAreTheFileBytesWhileTheBufferGrows) {
  struct Case {
    size_t capacity;
    size_t fileSize;
  };
  const size_t k64 = size_t{64} << 10;
  const Case cases[] = {
      {size_t{1} << 20, 0},           {size_t{1} << 20, 5},         {size_t{1} << 20, kWindowSize},
      {size_t{1} << 20, k64 - 1},     {size_t{1} << 20, k64},       {size_t{1} << 20, k64 + 1},
      {size_t{1} << 20, 3 * k64 + 7}, {size_t{1} << 20, 1 << 20},   {size_t{1} << 20, (1 << 20) + 1},
      {kWindowSize + 1, 50000},       {kWindowSize + 1, kWindowSize}, {100000, 250000},
      {k64, k64},                     {k64 + 1, k64},               {2 * k64 + 5, 5 * k64},
  };
  for (const Case& c : cases) {
    std::string file(c.fileSize, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + i / 251);
    MemoryFileSystem fs;
    fs.AddFile("F", file);
    InputFile input(fs, "F");
    SourceWindowReader reader(c.capacity);
    // Forward by uneven steps as the scanner goes, then back to the start.
    for (size_t offset = 0;; offset += 1 + offset % 9973 + 6000) {
      if (offset > file.size()) offset = file.size();
      SourceWindow w = reader.Read(input, static_cast<int64_t>(offset));
      size_t left = file.size() - offset;
      size_t want = left < kWindowSize ? left : kWindowSize;
      ASSERT_EQ(w.length, static_cast<int>(want)) << c.capacity << " " << c.fileSize << " at " << offset;
      ASSERT_EQ(w.atEnd, want == left) << c.capacity << " " << c.fileSize << " at " << offset;
      ASSERT_EQ(std::memcmp(w.data, file.data() + offset, want), 0) << c.capacity << " " << c.fileSize;
      if (offset == file.size()) break;
    }
    SourceWindow first = reader.Read(input, 0);
    EXPECT_EQ(first.length, static_cast<int>(std::min(file.size(), size_t{kWindowSize})));
    EXPECT_EQ(std::memcmp(first.data, file.data(), static_cast<size_t>(first.length)), 0);
    input.Close();
  }
}

// Bytes held in two runs, as an editor's text with a gap between them;
// counts the bytes it copies.
class TwoRuns final : public ByteSource {
 public:
  TwoRuns(std::string_view bytes, size_t split) : head_(bytes.substr(0, split)), tail_(bytes.substr(split)) {}
  size_t ReadAt(int64_t offset, void* buffer, size_t len) override {
    const size_t from = static_cast<size_t>(offset);
    if (offset < 0 || from >= head_.size() + tail_.size()) return 0;
    const size_t got = std::min(len, head_.size() + tail_.size() - from);
    char* out = static_cast<char*>(buffer);
    const size_t done = from < head_.size() ? head_.copy(out, got, from) : 0;
    if (done < got) tail_.copy(out + done, got - done, from + done - head_.size());
    copied += got;
    return got;
  }
  const unsigned char* HeldFrom(int64_t offset, size_t* size, bool* toEnd) const override {
    const size_t from = static_cast<size_t>(offset);
    const std::string_view run = from < head_.size() ? head_.substr(from) : tail_.substr(from - head_.size());
    *size = run.size();
    *toEnd = from >= head_.size() || tail_.empty();
    return reinterpret_cast<const unsigned char*>(run.data());
  }
  size_t copied = 0;

 private:
  std::string_view head_, tail_;
};

// A source held in two runs: the windows are its bytes, and one across the
// runs copies those up to the second run and a window more, whatever the
// size of the second (a keystroke's scan in a large open source).
TEST(SourceWindowReaderTest, AWindowAcrossTwoRunsCopiesUpToTheSecondAndAWindowMore) {
  struct Case {
    size_t fileSize;
    size_t split;
  };
  const Case cases[] = {
      {0, 0},           {5, 0},          {5, 3},          {5, 5},           {kWindowSize, 1}, {50000, 25000},
      {3 << 20, 6000},  {3 << 20, 1 << 20}, {3 << 20, (3 << 20) - 7}, {3 << 20, 3 << 20},
  };
  for (const Case& c : cases) {
    std::string file(c.fileSize, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + i / 251);
    TwoRuns source(file, c.split);
    SourceWindowReader reader;
    const std::string what = std::to_string(c.fileSize) + " split at " + std::to_string(c.split);
    // Forward by uneven steps as the scanner goes, and by small ones near
    // the second run, then back to the start.
    std::vector<size_t> offsets;
    for (size_t offset = 0; offset < file.size(); offset += 1 + offset % 9973 + 6000) offsets.push_back(offset);
    for (size_t back = 0; back < 2 * kWindowSize && back <= c.split; back += 977) offsets.push_back(c.split - back);
    offsets.push_back(file.size());
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    for (size_t offset : offsets) {
      const size_t before = source.copied;
      SourceWindow w = reader.Read(source, static_cast<int64_t>(offset));
      const size_t left = file.size() - offset;
      const size_t want = left < kWindowSize ? left : kWindowSize;
      ASSERT_EQ(w.length, static_cast<int>(want)) << what << " at " << offset;
      ASSERT_EQ(w.atEnd, want == left) << what << " at " << offset;
      ASSERT_EQ(std::memcmp(w.data, file.data() + offset, want), 0) << what << " at " << offset;
      const size_t toSecond = offset < c.split ? c.split - offset : 0;
      ASSERT_LE(source.copied - before, toSecond + kWindowSize + 1) << what << " at " << offset;
    }
    SourceWindow first = reader.Read(source, 0);
    EXPECT_EQ(first.length, static_cast<int>(std::min(file.size(), size_t{kWindowSize})));
    EXPECT_EQ(std::memcmp(first.data, file.data(), static_cast<size_t>(first.length)), 0);
  }
}

}  // namespace
}  // namespace histo
