// Where the scanner reads a source's bytes from: a file the builder opened,
// or a text an editor's server holds in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/files.h"

namespace histo {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies the bytes from `offset` on into buffer[0, len): as many as there
  // are, fewer than `len` only at the source's end. A failure throws.
  virtual size_t ReadAt(int64_t offset, void* buffer, size_t len) = 0;
  // All its bytes, when it holds them in memory (they then need no copy);
  // else nullptr.
  virtual const unsigned char* Held(size_t* size) const {
    (void)size;
    return nullptr;
  }
  // The bytes it holds in one run from `offset` (below its size) on, when
  // it holds them in memory in runs: *size of them, *toEnd when the run is
  // the last; else nullptr.
  virtual const unsigned char* HeldFrom(int64_t offset, size_t* size, bool* toEnd) const {
    size_t all = 0;
    const unsigned char* held = Held(&all);
    if (held == nullptr || offset < 0 || static_cast<uint64_t>(offset) > all) return nullptr;
    *size = all - static_cast<size_t>(offset);
    *toEnd = true;
    return held + offset;
  }
};

// An open file, read through its own failures (RunError).
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(InputFile& file) : file_(file) {}
  size_t ReadAt(int64_t offset, void* buffer, size_t len) override { return file_.ReadAt(offset, buffer, len); }

 private:
  InputFile& file_;
};

// Bytes held in memory; they must outlive it.
class ByteView final : public ByteSource {
 public:
  explicit ByteView(std::string_view bytes) : bytes_(bytes) {}
  size_t ReadAt(int64_t offset, void* buffer, size_t len) override {
    if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
    const size_t got = std::min(len, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, got);
    return got;
  }
  const unsigned char* Held(size_t* size) const override {
    *size = bytes_.size();
    return reinterpret_cast<const unsigned char*>(bytes_.data());
  }

 private:
  std::string_view bytes_;
};

}  // namespace histo
