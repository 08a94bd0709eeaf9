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
  ChangesWatcher(HANDLE dir, HANDLE done) : dir_(dir) {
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
      // The read stays pending between waits: the system keeps what changes
      // meanwhile for it.
      if (!pending_) {
        if (!ReadDirectoryChangesW(dir_, buffer_, sizeof buffer_, FALSE,
                                   FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                       FILE_NOTIFY_CHANGE_SIZE,
                                   nullptr, &overlapped_, nullptr))
          return WaitForSingleObject(stopEvent, INFINITE), false;
        pending_ = true;
      }
      const HANDLE events[2] = {stopEvent, overlapped_.hEvent};
      const DWORD timeout = names->empty() ? INFINITE : static_cast<DWORD>(settle.count());
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, timeout);
      if (woke == WAIT_OBJECT_0) return false;
      if (woke != WAIT_OBJECT_0 + 1) return true;  // the settling time passed
      DWORD got = 0;
      pending_ = false;
      if (!GetOverlappedResult(dir_, &overlapped_, &got, FALSE)) continue;
      // None when more changed than the buffer holds: the names are lost.
      if (got == 0) names->emplace_back();
      for (DWORD at = 0; at < got;) {
        const auto* e = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
        names->push_back(win32::Narrow(std::wstring_view(e->FileName, e->FileNameLength / sizeof(WCHAR))));
        if (e->NextEntryOffset == 0) break;
        at += e->NextEntryOffset;
      }
    }
  }

 private:
  HANDLE dir_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  alignas(DWORD) unsigned char buffer_[64 * 1024];
};

}  // namespace

// ReadDirectoryChangesW; the control events end the watch from now on.
std::unique_ptr<DirWatcher> WatchDirectory(const std::string& dir) {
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
  if (!stopEvent) stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!done || !stopEvent) {
    errno = ENOMEM;
    if (done) CloseHandle(done);
    CloseHandle(h);
    return nullptr;
  }
  win32::SetControlHook(win32::ControlSlot::kStop, OnStop);
  return std::make_unique<ChangesWatcher>(h, done);
}

}  // namespace histo
