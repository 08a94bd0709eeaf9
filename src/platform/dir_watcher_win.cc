#include <cerrno>
#include <cstring>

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
  ChangesWatcher(HANDLE dir, HANDLE done, HANDLE stop) : dir_(dir), stop_(stop) {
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
    for (;;) {
      if (!Arm()) {
        if (stop_) WaitForSingleObject(stop_, INFINITE);
        return false;
      }
      // A stop comes first when both are there.
      const HANDLE events[2] = {stop_ ? stop_ : overlapped_.hEvent, overlapped_.hEvent};
      const DWORD count = stop_ ? 2 : 1;
      const DWORD timeout = names->empty() ? INFINITE : static_cast<DWORD>(settle.count());
      const DWORD woke = WaitForMultipleObjects(count, events, FALSE, timeout);
      if (woke >= WAIT_OBJECT_0 + count) return true;  // the settling time passed
      if (stop_ && woke == WAIT_OBJECT_0) return false;
      Collect(names);
    }
  }

  bool Poll(std::vector<std::string>* names) override {
    names->clear();
    // Each completed read is taken and the next one started, until one is
    // still pending.
    while (Arm() && HasOverlappedIoCompleted(&overlapped_)) Collect(names);
    return !names->empty();
  }

  // Starts the read unless one is pending: it stays pending between calls,
  // and the system keeps what changes meanwhile for it.
  bool Arm() {
    if (pending_) return true;
    if (!ReadDirectoryChangesW(dir_, buffer_, sizeof buffer_, FALSE,
                               FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE,
                               nullptr, &overlapped_, nullptr))
      return false;
    pending_ = true;
    return true;
  }

 private:
  // The names of the completed read.
  void Collect(std::vector<std::string>* names) {
    DWORD got = 0;
    pending_ = false;
    if (!GetOverlappedResult(dir_, &overlapped_, &got, FALSE)) return;
    // None when more changed than the buffer holds: the names are lost.
    if (got == 0) names->emplace_back();
    for (DWORD at = 0; at < got;) {
      const auto* e = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
      names->push_back(win32::Narrow(std::wstring_view(e->FileName, e->FileNameLength / sizeof(WCHAR))));
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }

  HANDLE dir_;
  HANDLE stop_;  // null when the watcher leaves the control events alone
  OVERLAPPED overlapped_{};
  bool pending_ = false;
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
  auto watcher = std::make_unique<ChangesWatcher>(h, done, options.holdSignals ? stopEvent : nullptr);
  // What changes from now on is kept for the first call.
  watcher->Arm();
  return watcher;
}

}  // namespace histo
