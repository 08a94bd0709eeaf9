#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace histo {
namespace {

int Err() { return errno != 0 ? errno : EIO; }

class PosixFileSystem : public FileSystem {
 public:
  int OpenRead(const std::string& path, int* handle) override {
    // Non-blocking, so that a FIFO cannot hold the run; checked just below.
    int fd;
    do fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Err();
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int e = Err();
      close(fd);
      return e;
    }
    if (!S_ISREG(st.st_mode)) {
      close(fd);
      return S_ISDIR(st.st_mode) ? EISDIR : kErrNotRegularFile;
    }
    *handle = fd;
    return 0;
  }

  int Create(const std::string& path, int* handle) override {
    int fd;
    do fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Err();
    *handle = fd;
    return 0;
  }

  int ReadAt(int handle, int64_t offset, void* buffer, size_t len, size_t* got) override {
    size_t total = 0;
    char* p = static_cast<char*>(buffer);
    while (total < len) {
      ssize_t n = pread(handle, p + total, len - total, static_cast<off_t>(offset + total));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Err();
      }
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    *got = total;
    return 0;
  }

  int Write(int handle, const void* buffer, size_t len, size_t* written) override {
    size_t total = 0;
    const char* p = static_cast<const char*>(buffer);
    while (total < len) {
      ssize_t n = write(handle, p + total, len - total);
      if (n < 0) {
        if (errno == EINTR) continue;
        *written = total;
        return Err();
      }
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    *written = total;
    return 0;
  }

  int Sync(int handle) override { return fsync(handle) == 0 ? 0 : Err(); }

  int Close(int handle) override {
    // The descriptor is gone even when close reports an error: never retry.
    return close(handle) == 0 || errno == EINTR ? 0 : Err();
  }

  int Remove(const std::string& path) override { return unlink(path.c_str()) == 0 ? 0 : Err(); }

  int Rename(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : Err();
  }

  int Stat(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Err();
    info->isDirectory = S_ISDIR(st.st_mode);
    info->id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 0;
  }

  int CheckWritable(const std::string& path) override {
    return access(path.c_str(), W_OK) == 0 ? 0 : Err();
  }

  int ListDirectory(const std::string& path, std::vector<DirEntry>* entries) override {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return Err();
    int dfd = dirfd(dir);
    errno = 0;
    while (struct dirent* d = readdir(dir)) {
      std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      DirEntry e;
      e.name = name;
      struct stat st;
      if (fstatat(dfd, d->d_name, &st, 0) == 0) {
        e.known = true;
        e.isDirectory = S_ISDIR(st.st_mode);
        e.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
      }
      entries->push_back(std::move(e));
      errno = 0;
    }
    int e = errno;
    closedir(dir);
    return e;
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace histo
