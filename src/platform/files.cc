/*
 * Turns the error numbers of a FileSystem into runtime errors and builds buffered output on top of
 * it. InputFile and OutputFile pass a failed call to Fail, which picks a code, words the message
 * and throws RunError, so their callers see no error returns. ReadWholeFile instead returns the
 * error and leaves the choice to its caller. Output must end with Close, since destruction alone
 * does not write out the buffer.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace histo {

const char* FsOpName(FsOp op) {
  switch (op) {
    case FsOp::kOpenRead: return "open";
    case FsOp::kCreate: return "create";
    case FsOp::kReadAt: return "read";
    case FsOp::kWrite: return "write";
    case FsOp::kSync: return "sync";
    case FsOp::kClose: return "close";
    case FsOp::kRemove: return "erase";
    case FsOp::kRename: return "rename";
    case FsOp::kStat: return "stat";
    case FsOp::kCheckWritable: return "access";
    case FsOp::kListDirectory: return "list";
  }
  return "?";
}

int ReadWholeFile(FileSystem& fs, const std::string& path, size_t limit, std::string* bytes, FsOp* failed) {
  bytes->clear();
  int handle = -1;
  if (int error = fs.OpenRead(path, &handle)) {
    if (failed) *failed = FsOp::kOpenRead;
    return error;
  }
  // Reads start at 4096 bytes and double up to 16 MiB. A 5000-byte file under a large limit takes
  // two: 4096 bytes, then 904 of the 8192 asked, and that short read marks the end.
  size_t chunk = size_t{1} << 12;
  while (bytes->size() < limit) {
    const size_t have = bytes->size();
    const size_t want = std::min(chunk, limit - have);
    bytes->resize(have + want);
    size_t got = 0;
    const int error = fs.ReadAt(handle, static_cast<int64_t>(have), bytes->data() + have, want, &got);
    bytes->resize(have + (error == 0 ? got : 0));
    if (error != 0) {
      fs.Close(handle);
      if (failed) *failed = FsOp::kReadAt;
      return error;
    }
    if (got < want) break;
    chunk = std::min(chunk * 2, size_t{1} << 24);
  }
  fs.Close(handle);
  return 0;
}

// The error number decides first and the operation only breaks ties: ENOSPC gives 101 even from a
// close, while an unlisted error there gives 102. A short write arrives as error 0 and gets 101
// through kWrite.
int RunErrorCodeFor(FsOp op, int error) {
  switch (error) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kErrPathNotFound;
    case EMFILE: case ENFILE: return kErrTooManyFiles;
    case EACCES: case EPERM: case EROFS: case ETXTBSY: case EBUSY: case EISDIR:
    case kErrNotRegularFile:
      return kErrAccessDenied;
    case ENOMEM: return kErrOutOfMemory;
    case ENOSPC: case EFBIG: return kErrWrite;
#ifdef EDQUOT  // none on Windows
    case EDQUOT: return kErrWrite;
#endif
    default: break;
  }
  switch (op) {
    case FsOp::kReadAt: return kErrRead;
    case FsOp::kWrite: case FsOp::kSync: return kErrWrite;
    case FsOp::kClose: return kErrClose;
    default: return kErrOther;
  }
}

bool IsWorkFileName(std::string_view name) {
  // The length test comes first because substr(12) throws on a name shorter than 12.
  if (name.size() != 16 || name.substr(0, 6) != "histo-" || name.substr(12) != ".tmp") return false;
  for (char c : name.substr(6, 6))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string PrintableName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

void Fail(FsOp op, const std::string& path, int error) {
  std::string reason;
  if (error == kErrNotRegularFile)
    reason = "Not a regular file";
  else if (error == 0)
    reason = "Short write (disk full?)";
  else
    reason = std::strerror(error);
  throw RunError{RunErrorCodeFor(op, error), std::string(FsOpName(op)) + " " + PrintableName(path) + ": " + reason};
}

InputFile::InputFile(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {
  if (int e = fs_.OpenRead(path_, &handle_)) {
    handle_ = -1;
    Fail(FsOp::kOpenRead, path_, e);
  }
}

InputFile::~InputFile() {
  // Only reached by unwinding from a runtime error: release, never report.
  if (handle_ >= 0) fs_.Close(handle_);
}

size_t InputFile::ReadAt(int64_t offset, void* buffer, size_t len) {
  size_t got = 0;
  if (int e = fs_.ReadAt(handle_, offset, buffer, len, &got)) Fail(FsOp::kReadAt, path_, e);
  return got;
}

void InputFile::Close() {
  int h = handle_;
  // Cleared before the close, so that if Fail throws, the destructor does not close the handle
  // again.
  handle_ = -1;
  if (int e = fs_.Close(h)) Fail(FsOp::kClose, path_, e);
}

OutputFile::OutputFile(FileSystem& fs, size_t bufferSize)
    : fs_(fs), buffer_(new char[bufferSize]), capacity_(bufferSize) {
  if (int e = fs_.CreateWork(&path_, &handle_)) {
    handle_ = -1;
    Fail(FsOp::kCreate, path_, e);
  }
}

// Bytes still buffered are dropped; a flush here could throw from a destructor.
OutputFile::~OutputFile() {
  if (handle_ >= 0) fs_.Close(handle_);
}

void OutputFile::Flush() {
  if (used_ == 0) return;
  size_t written = 0;
  int e = fs_.Write(handle_, buffer_.get(), used_, &written);
  if (e == 0 && written != used_) e = 0, Fail(FsOp::kWrite, path_, 0);
  if (e) Fail(FsOp::kWrite, path_, e);
  used_ = 0;
}

// A full buffer is flushed only when more bytes arrive. With a capacity of 65536, writing 70000
// bytes into an empty buffer flushes once and leaves 4464 waiting.
void OutputFile::Write(std::string_view bytes) {
  position_ += static_cast<int64_t>(bytes.size());
  while (!bytes.empty()) {
    if (used_ == capacity_) Flush();
    size_t take = std::min(bytes.size(), capacity_ - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
  }
}

void OutputFile::Close(bool sync) {
  // Must precede the sync, which would otherwise miss the buffered bytes.
  Flush();
  if (sync) {
    if (int e = fs_.Sync(handle_)) Fail(FsOp::kSync, path_, e);
  }
  int h = handle_;
  handle_ = -1;
  if (int e = fs_.Close(h)) Fail(FsOp::kClose, path_, e);
}

}  // namespace histo
