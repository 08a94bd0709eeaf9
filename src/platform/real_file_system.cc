/*
 * Carries out the FileSystem calls on POSIX, through one shared object. Calls that can fail give 0
 * or an error number and hand their results back through pointers. A work file is made by
 * CreateWork, written and closed through its handle, then renamed or removed by path. Creation
 * registers its name with a second descriptor that holds a lock, and Rename and Remove end that
 * registration; all three hold the work signals meanwhile, so that the disk and the register
 * change together.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file_system.h"
#include "platform/work_files.h"

namespace histo {
namespace {

// Never 0, which callers would take for success. Call it before anything else can change errno.
int Err() { return errno != 0 ? errno : EIO; }

// Six characters a shell types without quotes; unpredictable, so that
// nobody can plant a file under the next name (O_EXCL refuses it anyway).
std::string RandomWorkName() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  // GRND_NONBLOCK fails rather than waits when the system has no randomness ready yet; the clock,
  // process number and counter then make the name.
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static uint64_t counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The counter makes the value differ even if two calls read the same time.
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^ ++counter * 0x9E3779B97F4A7C15u;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(x >>= 8);
  }
  std::string name = "histo-";
  // Byte 200 gives 200 % 36 = 20, the letter u.
  for (unsigned char b : bytes) name += kChars[b % 36];
  return name + ".tmp";
}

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
    // Asked of the open descriptor, not of the path, so the answer is about the very file that
    // will be read.
    if (!S_ISREG(st.st_mode)) {
      close(fd);
      return S_ISDIR(st.st_mode) ? EISDIR : kErrNotRegularFile;
    }
    *handle = fd;
    return 0;
  }

  int CreateWork(std::string* path, int* handle) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      *path = RandomWorkName();
      // The file and its removal on a fatal signal come into being together.
      WorkSignalsHeld held;
      // O_EXCL makes a taken name fail with EEXIST, and the loop then tries another.
      int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0) {
        if (errno == EEXIST || errno == EINTR) continue;
        return Err();
      }
      // The lock lives on a descriptor of its own until the file is renamed
      // or removed, past the close of the one written through.
      int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      // A flock lock belongs to the open file, which both descriptors share, so closing one leaves
      // it in place.
      if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Kept now, since close and unlink may overwrite errno.
        int e = Err();
        if (lockFd >= 0) close(lockFd);
        close(fd);
        unlink(path->c_str());
        return e;
      }
      RegisterWorkFile(*path, lockFd);
      *handle = fd;
      return 0;
    }
    return EEXIST;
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
      // The file's end is no error: the caller sees it as *got smaller than len.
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
      // Stops instead of looping for ever; the result is still 0, so a caller must compare
      // *written with len.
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

  int Remove(const std::string& path) override {
    WorkSignalsHeld held;
    if (unlink(path.c_str()) != 0) return Err();
    ForgetWorkFile(path);
    return 0;
  }

  int Rename(const std::string& from, const std::string& to) override {
    WorkSignalsHeld held;
    if (rename(from.c_str(), to.c_str()) != 0) return Err();
    ForgetWorkFile(from);
    return 0;
  }

  int Stat(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Err();
    info->isDirectory = S_ISDIR(st.st_mode);
    info->id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    info->isRegular = S_ISREG(st.st_mode);
    info->size = static_cast<uint64_t>(st.st_size);
    // Nanoseconds since 1970: 2 s and 5 ns give 2000000005.
    info->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 0;
  }

  int CheckWritable(const std::string& path) override {
    return access(path.c_str(), W_OK) == 0 ? 0 : Err();
  }

  void RemoveStaleWorkFiles() override { histo::RemoveStaleWorkFiles(); }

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
      // Follows links, so a link to a folder is listed as a folder. Where this fails, as for a
      // dangling link, the entry is still added with its name.
      if (fstatat(dfd, d->d_name, &st, 0) == 0) {
        e.known = true;
        e.isDirectory = S_ISDIR(st.st_mode);
        e.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        e.size = static_cast<uint64_t>(st.st_size);
      }
      entries->push_back(std::move(e));
      // readdir gives null both at the end and on failure; only an errno cleared beforehand tells
      // them apart, and fstatat may have set it.
      errno = 0;
    }
    // 0 after a full listing. On a failure the entries read so far stay in the vector.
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
