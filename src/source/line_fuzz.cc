// Fuzzes the scanner's two readers against plain references:
// - LineCursor::NextLine on a window of exactly n bytes (so that any read
//   past the window is caught by AddressSanitizer), from a start offset taken
//   from the input;
// - SourceWindowReader, with a buffer capacity taken from the input, serving
//   windows at a walk of offsets over a file made by repeating the input, each
//   compared with the bytes of the file at that offset.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "testing/memory_file_system.h"
#include "source/scanner.h"
#include "source/source_window.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "line_fuzz: %s\n", what);
  std::abort();
}

// The line at offset `start`: up to the first carriage return, which ends it
// with the byte after it; else up to the window's end.
void CheckLine(const unsigned char* w, size_t n, size_t start) {
  histo::LineCursor cursor{w, n, start};
  histo::ShortString<255> line = cursor.NextLine();
  const size_t at = cursor.at;

  std::string wantLine;
  size_t wantAt = start;
  if (start < n) {
    const void* cr = std::memchr(w + start, '\r', n - start);
    size_t end = cr == nullptr ? n : static_cast<size_t>(static_cast<const unsigned char*>(cr) - w);
    wantLine.assign(reinterpret_cast<const char*>(w + start), end - start);
    if (wantLine.size() > 255) wantLine.resize(255);
    wantAt = cr == nullptr ? n : end + 2;  // past the byte after the carriage return
  }
  Check(line.size() <= 255, "NextLine: line over 255 characters");
  Check(line.view() == wantLine, "NextLine: line differs");
  Check(at == wantAt, "NextLine: at differs");
  Check(at >= start && at <= n + 1, "NextLine: at out of range");
  Check(at != n + 1 || (n > 0 && w[n - 1] == '\r'), "NextLine: n + 1 without a final carriage return");
  Check(line.view().find('\r') == std::string_view::npos, "NextLine: carriage return in the line");
}

void CheckWindows(const std::string& file, size_t capacity, const uint8_t* walk, size_t steps) {
  histo::MemoryFileSystem fs;
  fs.AddFile("F", file);
  histo::InputFile input(fs, "F");
  histo::SourceWindowReader reader(capacity);
  const int64_t size = static_cast<int64_t>(file.size());
  const int64_t window = histo::kWindowSize;
  int64_t offset = 0;
  for (size_t i = 0; i < steps; ++i) {
    // Mostly forward, as the scanner goes; often to a few bytes around a
    // window that ends at the file's end or at the end of the first buffer
    // load; now and then back.
    uint8_t b = walk[i];
    int64_t near = (b >> 2) % 8 - 4;
    switch (b % 4) {
      case 0: offset = size - window + near; break;
      case 1: offset = static_cast<int64_t>(capacity) - window + near; break;
      case 2: offset = b < 128 ? offset + b * 97 : (b - 128) * size / 128; break;
      default: offset += 1 + b * 211; break;
    }
    if (offset < 0) offset = 0;
    if (offset > size) offset = size;
    histo::SourceWindow got = reader.Read(input, offset);
    size_t left = file.size() - static_cast<size_t>(offset);
    size_t want = left < histo::kWindowSize ? left : histo::kWindowSize;
    Check(got.length == static_cast<int>(want), "SourceWindowReader: window length");
    Check(got.atEnd == (want == left), "SourceWindowReader: end of file flag");
    Check(std::memcmp(got.data, file.data() + offset, want) == 0, "SourceWindowReader: window bytes");
  }
  input.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  unsigned start = data[0] | data[1] << 8;
  unsigned shape = data[2] | data[3] << 8;
  data += 4, size -= 4;

  const size_t n = size;
  std::unique_ptr<unsigned char[]> window(new unsigned char[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(window.get(), data, size);
  CheckLine(window.get(), n, start % (n + 1));
  // Many other start offsets, as a line may start anywhere.
  for (size_t at = 0; at <= n && at < 600; at += 1 + (at % 7)) CheckLine(window.get(), n, at);

  if (size == 0) return 0;
  // A buffer just over one window or larger; a file of any size up to about
  // 200000 bytes, or just around the buffer's capacity (one, two loads). The
  // file is the input repeated, so that windows hold varied bytes.
  size_t capacity = histo::kWindowSize + 1 + (shape % 3 == 0 ? shape % 4 : static_cast<size_t>(shape) * 5);
  size_t near = (shape >> 4) % 7;
  size_t fileSize;
  switch (shape % 4) {
    case 0: fileSize = 1 + (static_cast<size_t>(shape) * 3 + size) % 200000; break;
    case 1: fileSize = capacity + near - 3; break;
    case 2: fileSize = 2 * capacity - histo::kWindowSize + near - 3; break;
    default: fileSize = histo::kWindowSize + near - 3; break;
  }
  std::string file;
  while (file.size() < fileSize) file.append(reinterpret_cast<const char*>(data), size);
  file.resize(fileSize);
  CheckWindows(file, capacity, data, size < 64 ? size : 64);
  return 0;
}
