// The narrow interface to the file system. Every operation returns 0 or a
// system error number; nothing here ends the run (see files.h for that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace histo {

// What ends a folder's name in a path: "/", and on Windows "\" as well.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// True for a path that does not start from the current folder: "/…", and on
// Windows "\…" or "C:…".
inline bool IsAbsolutePath(std::string_view path) {
  if (!path.empty() && kPathSeparators.find(path[0]) != std::string_view::npos) return true;
#ifdef _WIN32
  return path.size() >= 2 && path[1] == ':';
#else
  return false;
#endif
}

// Returned for a name that exists but is not a regular file (a FIFO, a
// device, a directory): reading it as a source makes no sense and may block.
constexpr int kErrNotRegularFile = -1;

// The operations of a FileSystem, as failures name them.
enum class FsOp { kOpenRead, kCreate, kReadAt, kWrite, kSync, kClose, kRemove, kRename, kStat,
                  kCheckWritable, kListDirectory };
const char* FsOpName(FsOp op);

// Identifies a file whatever name it is reached by.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileInfo {
  bool isDirectory = false;
  FileId id;
  // Neither a directory nor a FIFO, a device or a socket.
  bool isRegular = false;
  uint64_t size = 0;
  // The last write, in the system's own unit: compared, never shown.
  int64_t modified = 0;
};

struct DirEntry {
  std::string name;  // bare name, as stored by the file system
  bool isDirectory = false;  // after following a symbolic link
  bool known = false;        // false when the entry could not be examined
  FileId id;
  uint64_t size = 0;  // when known: what the file held when it was listed
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading only.
  virtual int OpenRead(const std::string& path, int* handle) = 0;
  // Creates a new, empty file for writing in the current directory, under a
  // name of its own that *path receives: never an existing name, never
  // through a link or a FIFO. Its name has the shape of IsWorkFileName. The
  // real file system also removes it if the program is ended by SIGINT,
  // SIGTERM or SIGHUP before it is renamed or removed. On failure *path is
  // the name tried last.
  virtual int CreateWork(std::string* path, int* handle) = 0;
  // Reads up to len bytes at an absolute offset; fewer only at end of file.
  virtual int ReadAt(int handle, int64_t offset, void* buffer, size_t len, size_t* got) = 0;
  // Appends at the file's current end; *written may be short.
  virtual int Write(int handle, const void* buffer, size_t len, size_t* written) = 0;
  // Forces written data to stable storage.
  virtual int Sync(int handle) = 0;
  virtual int Close(int handle) = 0;
  virtual int Remove(const std::string& path) = 0;
  // Replaces `to` atomically when it exists.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Stat(const std::string& path, FileInfo* info) = 0;
  // 0 when the calling user may write the file.
  virtual int CheckWritable(const std::string& path) = 0;
  // Removes the work files that killed runs left in the current directory,
  // never one that a live run holds. Best effort.
  virtual void RemoveStaleWorkFiles() {}
  // The entries of a directory, "." and ".." left out, in no set order.
  virtual int ListDirectory(const std::string& path, std::vector<DirEntry>* entries) = 0;
};

// Reads the whole of the regular file at `path` into `bytes`, at most
// `limit` bytes (a caller asks one more than it takes, to tell a larger
// file). Gives 0, or the error of the open (`*failed` kOpenRead) or of a
// read (kReadAt). A small file takes one small read, a large one a doubling
// series.
int ReadWholeFile(FileSystem& fs, const std::string& path, size_t limit, std::string* bytes, FsOp* failed = nullptr);

// "histo-" then six letters or digits, then ".tmp": how work files are
// named, so that a shell can type them and a search can leave them out.
bool IsWorkFileName(std::string_view name);

// The host's file system, through POSIX calls.
FileSystem& RealFileSystem();

}  // namespace histo
