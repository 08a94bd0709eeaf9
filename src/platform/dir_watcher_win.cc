#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dir_watcher.h"
#include "platform/win32_support.h"

namespace histo {

namespace {

// Set by Ctrl-C or Ctrl-Break once a watch began: the control handler then
// ends the watch instead of the program.
HANDLE stopEvent = nullptr;

void OnStop() { SetEvent(stopEvent); }

class ChangesWatcher : public DirWatcher {
 public:
  ChangesWatcher(HANDLE dir, HANDLE done, HANDLE stop, std::wstring path, const BY_HANDLE_FILE_INFORMATION& info)
      : dir_(dir), stop_(stop), path_(std::move(path)), info_(info) {
    overlapped_.hEvent = done;
  }
  ~ChangesWatcher() override {
    if (pending_) {
      CancelIoEx(dir_, &overlapped_);
      DWORD n;
      GetOverlappedResult(dir_, &overlapped_, &n, TRUE);
    }
    CloseHandle(overlapped_.hEvent);
    CloseHandle(dir_);
  }

  // A stop that came during a build ends the watch at the next wait, as a
  // signal held until then does on POSIX.
  bool Wait(std::chrono::milliseconds settle, std::vector<std::string>* names) override {
    names->clear();
    while (Arm()) {
      // A stop comes first when both are there.
      const HANDLE events[2] = {stop_ ? stop_ : overlapped_.hEvent, overlapped_.hEvent};
      const DWORD count = stop_ ? 2 : 1;
      // No change tells that the directory was renamed: its path is looked
      // at each second.
      const DWORD timeout = static_cast<DWORD>(names->empty() ? 1000 : settle.count());
      const DWORD woke = WaitForMultipleObjects(count, events, FALSE, timeout);
      if (stop_ && woke == WAIT_OBJECT_0) return false;
      if (woke == WAIT_OBJECT_0 + count - 1) {
        Collect(names);
      } else if (!names->empty()) {
        return true;  // the settling time passed
      } else if (!AtItsPath()) {
        gone_ = true;
      }
    }
    return true;
  }

  bool Poll(std::vector<std::string>* names) override {
    names->clear();
    // Each completed read is taken and the next one started, until one is
    // still pending.
    while (Arm() && HasOverlappedIoCompleted(&overlapped_)) Collect(names);
    return !names->empty();
  }

  bool Gone() const override { return gone_; }

  // Starts the read unless one is pending: it stays pending between calls,
  // and the system keeps what changes meanwhile for it.
  // False, the directory gone, when the system no longer watches it.
  bool Arm() {
    if (gone_) return false;
    if (pending_) return true;
    if (!ReadDirectoryChangesW(dir_, buffer_, sizeof buffer_, FALSE,
                               FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE,
                               nullptr, &overlapped_, nullptr)) {
      gone_ = true;
      return false;
    }
    pending_ = true;
    return true;
  }

 private:
  // The names of the completed read.
  void Collect(std::vector<std::string>* names) {
    DWORD got = 0;
    pending_ = false;
    if (!GetOverlappedResult(dir_, &overlapped_, &got, FALSE)) {
      // A directory removed fails its read (ERROR_ACCESS_DENIED once delete
      // is pending), or the handle is no longer valid.
      const DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE || error == ERROR_DELETE_PENDING ||
          !AtItsPath())
        gone_ = true;
      return;
    }
    // None when more changed than the buffer holds: the names are lost.
    if (got == 0) names->emplace_back();
    for (DWORD at = 0; at < got;) {
      const auto* e = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
      names->push_back(win32::Narrow(std::wstring_view(e->FileName, e->FileNameLength / sizeof(WCHAR))));
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }

  // Whether the directory at the path watched is still this one.
  bool AtItsPath() const {
    HANDLE h = CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION now;
    const bool same = GetFileInformationByHandle(h, &now) && now.dwVolumeSerialNumber == info_.dwVolumeSerialNumber &&
                      now.nFileIndexHigh == info_.nFileIndexHigh && now.nFileIndexLow == info_.nFileIndexLow;
    CloseHandle(h);
    return same;
  }

  HANDLE dir_;
  HANDLE stop_;  // null when the watcher leaves the control events alone
  std::wstring path_;
  BY_HANDLE_FILE_INFORMATION info_;  // the directory's identity
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  bool gone_ = false;
  alignas(DWORD) unsigned char buffer_[64 * 1024];
};

}  // namespace

// ReadDirectoryChangesW; with `options.holdSignals`, Ctrl-C and Ctrl-Break
// end the watch from now on (the console closing still ends the program,
// its work files removed first).
std::unique_ptr<DirWatcher> WatchDirectory(const std::string& dir, WatchOptions options) {
  std::wstring wide;
  if (!win32::Widen(dir, &wide)) {
    errno = ENOENT;
    return nullptr;
  }
  HANDLE h = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = win32::LastErrno();
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    errno = ENOTDIR;
    return nullptr;
  }
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (options.holdSignals && !stopEvent) stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!done || (options.holdSignals && !stopEvent)) {
    errno = ENOMEM;
    if (done) CloseHandle(done);
    CloseHandle(h);
    return nullptr;
  }
  if (options.holdSignals) win32::SetControlHook(win32::ControlSlot::kStop, OnStop);
  auto watcher = std::make_unique<ChangesWatcher>(h, done, options.holdSignals ? stopEvent : nullptr, wide, info);
  // What changes from now on is kept for the first call.
  watcher->Arm();
  return watcher;
}

bool PauseWatch(std::chrono::milliseconds time) {
  if (!stopEvent) return Sleep(static_cast<DWORD>(time.count())), true;
  return WaitForSingleObject(stopEvent, static_cast<DWORD>(time.count())) != WAIT_OBJECT_0;
}

std::string CurrentDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (n == 0) return "";
    if (n < path.size()) return win32::Narrow(std::wstring_view(path.data(), n));
    path.resize(n);
  }
}

int EnterDirectory(const std::string& dir) {
  std::wstring wide;
  if (!win32::Widen(dir, &wide)) return ENOENT;
  return SetCurrentDirectoryW(wide.c_str()) ? 0 : win32::LastErrno();
}

}  // namespace histo
