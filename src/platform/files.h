// Checked file services: every operation is tested the moment it returns,
// and a failure ends the run at once with a runtime error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace histo {

// Ends the run: unwinds to the program entry, which restores the terminal,
// shows the last screen and exits with `code`. Nothing is cleaned up.
struct RunError {
  int code;
  std::string message;  // "open HIS2.TXT: No such file or directory"
  // A build refused before anything was written: `message` is the whole
  // line, in French and UTF-8.
  bool refusal = false;
  // The line for standard error.
  std::string Line() const { return refusal ? message : "Runtime error " + std::to_string(code) + ": " + message; }
};

// Runtime error codes (documented in the README).
enum RunErrorCode {
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyFiles = 4,
  kErrAccessDenied = 5,
  kErrOutOfMemory = 8,
  kRefusedClash = 9,  // the build's files clash with each other or a source
  kErrRead = 100,
  kErrWrite = 101,
  kErrClose = 102,
  kErrOther = 103,
};

int RunErrorCodeFor(FsOp op, int error);
[[noreturn]] void Fail(FsOp op, const std::string& path, int error);
// A name made safe to print: control bytes become "?".
std::string PrintableName(std::string_view name);

// A file open for reading, by absolute offsets.
class InputFile {
 public:
  InputFile(FileSystem& fs, std::string path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // Fewer bytes than asked only at the end of the file.
  size_t ReadAt(int64_t offset, void* buffer, size_t len);
  void Close();
  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
  int handle_ = -1;
};

// A work file created empty under a name of its own and written from its
// start, through a buffer; every flush is one checked write, and a short
// write is a failure. Once closed, it is renamed into place or removed by
// its owner; the object only closes it.
class OutputFile {
 public:
  explicit OutputFile(FileSystem& fs, size_t bufferSize = 1 << 16);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view bytes);
  void Write(const void* bytes, size_t len) { Write(std::string_view(static_cast<const char*>(bytes), len)); }
  void LineEnd() { Write("\r\n"); }
  void WriteLine(std::string_view text) { Write(text); LineEnd(); }
  // Bytes written so far, buffered ones included.
  int64_t Position() const { return position_; }
  void Flush();
  // Flushes and closes; with `sync`, first forces the data to the disk.
  void Close(bool sync = false);
  bool IsOpen() const { return handle_ >= 0; }
  // The work file's name.
  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
  int handle_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t used_ = 0;
  int64_t position_ = 0;
};

}  // namespace histo
