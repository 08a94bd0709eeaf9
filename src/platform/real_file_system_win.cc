#include <cerrno>
#include <cstdint>
#include <random>

#include "platform/file_system.h"
#include "platform/win32_support.h"
#include "platform/work_files.h"

namespace histo {
namespace {

// Handles travel as ints: Windows keeps kernel handles within 32 bits
// (HandleToLong and LongToHandle are the documented way across).
int ToInt(HANDLE h) { return HandleToLong(h); }
HANDLE ToHandle(int handle) { return LongToHandle(handle); }

// Every name is UTF-8 inside the program and UTF-16 for the system.
int Wide(const std::string& path, std::wstring* out) { return win32::Widen(path, out) ? 0 : ENOENT; }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// What stat() tells, links followed: whether a directory, and the identity.
int Examine(const std::wstring& path, FileInfo* out) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::LastErrno();
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  const int e = ok ? 0 : win32::LastErrno();
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  if (!ok) return e;
  out->isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out->id = IdOf(info);
  out->isRegular = disk && !out->isDirectory && (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  out->size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  out->modified =
      static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime);
  return 0;
}

// Six characters a shell types without quotes; unpredictable, so that
// nobody can plant a file under the next name (CREATE_NEW refuses it anyway).
std::string RandomWorkName() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::random_device device;  // the system's generator (rand_s)
  std::string name = "histo-";
  for (int i = 0; i < 6; ++i) name += kChars[device() % 36];
  return name + ".tmp";
}

class WindowsFileSystem : public FileSystem {
 public:
  int OpenRead(const std::string& path, int* handle) override {
    std::wstring wide;
    if (int e = Wide(path, &wide)) return e;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
    // Others may go on writing, renaming and removing it meanwhile, as on POSIX.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::LastErrno();
    // A pipe, a console or a device (CON, NUL, COM1) is no source.
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return kErrNotRegularFile;
    }
    *handle = ToInt(h);
    return 0;
  }

  int CreateWork(std::string* path, int* handle) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      *path = RandomWorkName();
      std::wstring wide;
      win32::Widen(*path, &wide);
      // The file and its removal on a control event come into being together.
      WorkSignalsHeld held;
      // CREATE_NEW never opens an existing name, a link's included. Others
      // may read it; removing it must stay possible while it is open (the
      // control handler does), and renaming it into place too.
      HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        return win32::ErrnoFor(error);
      }
      // The lock lives on a handle of its own until the file is renamed or
      // removed, past the close of the one written through.
      HANDLE lock = INVALID_HANDLE_VALUE;
      if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &lock, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
          !win32::LockWorkFile(lock)) {
        const int e = win32::LastErrno();
        if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
        CloseHandle(h);
        DeleteFileW(wide.c_str());
        return e;
      }
      RegisterWorkFile(*path, ToInt(lock));
      *handle = ToInt(h);
      return 0;
    }
    return EEXIST;
  }

  int ReadAt(int handle, int64_t offset, void* buffer, size_t len, size_t* got) override {
    size_t total = 0;
    char* p = static_cast<char*>(buffer);
    while (total < len) {
      OVERLAPPED at{};
      const uint64_t where = static_cast<uint64_t>(offset) + total;
      at.Offset = static_cast<DWORD>(where);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(len - total, 1u << 30));
      DWORD n = 0;
      if (!ReadFile(ToHandle(handle), p + total, ask, &n, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return win32::LastErrno();
      }
      if (n == 0) break;
      total += n;
    }
    *got = total;
    return 0;
  }

  int Write(int handle, const void* buffer, size_t len, size_t* written) override {
    size_t total = 0;
    const char* p = static_cast<const char*>(buffer);
    while (total < len) {
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(len - total, 1u << 30));
      DWORD n = 0;
      if (!WriteFile(ToHandle(handle), p + total, ask, &n, nullptr)) {
        *written = total;
        return win32::LastErrno();
      }
      if (n == 0) break;
      total += n;
    }
    *written = total;
    return 0;
  }

  int Sync(int handle) override { return FlushFileBuffers(ToHandle(handle)) ? 0 : win32::LastErrno(); }

  int Close(int handle) override { return CloseHandle(ToHandle(handle)) ? 0 : win32::LastErrno(); }

  int Remove(const std::string& path) override {
    std::wstring wide;
    if (int e = Wide(path, &wide)) return e;
    WorkSignalsHeld held;
    if (!DeleteFileW(wide.c_str())) return win32::LastErrno();
    ForgetWorkFile(path);
    return 0;
  }

  // The data is on the disk before the name moves (the caller synced it),
  // and the move itself is written through.
  int Rename(const std::string& from, const std::string& to) override {
    std::wstring wideFrom, wideTo;
    if (int e = Wide(from, &wideFrom)) return e;
    if (int e = Wide(to, &wideTo)) return e;
    WorkSignalsHeld held;
    if (!MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return win32::LastErrno();
    ForgetWorkFile(from);
    return 0;
  }

  int Stat(const std::string& path, FileInfo* info) override {
    std::wstring wide;
    if (int e = Wide(path, &wide)) return e;
    return Examine(wide, info);
  }

  // The read-only attribute refuses writing to anyone; past it, the
  // access rights tell.
  int CheckWritable(const std::string& path) override {
    std::wstring wide;
    if (int e = Wide(path, &wide)) return e;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win32::LastErrno();
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return EACCES;
    HANDLE h = CreateFileW(wide.c_str(), FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::LastErrno();
    CloseHandle(h);
    return 0;
  }

  void RemoveStaleWorkFiles() override { histo::RemoveStaleWorkFiles(); }

  int ListDirectory(const std::string& path, std::vector<DirEntry>* entries) override {
    std::wstring dir;
    if (int e = Wide(path, &dir)) return e;
    if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A directory with nothing in it (a drive's root has no "." entry).
      if (error == ERROR_FILE_NOT_FOUND) return 0;
      // A name that exists but is a file: no directory to list.
      if (error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME) return ENOTDIR;
      return win32::ErrnoFor(error);
    }
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      DirEntry e;
      e.name = win32::Narrow(name);
      FileInfo info;
      if (Examine(dir + found.cFileName, &info) == 0) {
        e.known = true;
        e.isDirectory = info.isDirectory;
        e.id = info.id;
        e.size = info.size;
      }
      entries->push_back(std::move(e));
    } while (FindNextFileW(find, &found));
    const DWORD error = GetLastError();
    FindClose(find);
    return error == ERROR_NO_MORE_FILES ? 0 : win32::ErrnoFor(error);
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static WindowsFileSystem fs;
  return fs;
}

}  // namespace histo
