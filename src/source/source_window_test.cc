#include "source/source_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files.h"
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

}  // namespace
}  // namespace histo
