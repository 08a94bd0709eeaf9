#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/file_system.h"
#include "platform/win32_support.h"
#include "platform/work_files.h"

namespace histo {

namespace {

constexpr size_t kNameSize = 64;

struct Slot {
  bool used = false;
  char name[kNameSize] = {};
  HANDLE lock = INVALID_HANDLE_VALUE;
};
Slot slots[kMaxWorkFiles];
int registered = 0;
// Held by WorkSignalsHeld and by the control handler's thread: a handler
// that comes while a file and its slot change waits until both agree.
std::recursive_mutex guard;

// On the control handler's thread. The files are open with FILE_SHARE_DELETE:
// each goes at the latest when the process ends and closes it. The guard is
// kept, so that no new file comes before the end.
void OnControl() {
  guard.lock();
  for (Slot& s : slots) {
    if (!s.used) continue;
    std::wstring wide;
    if (win32::Widen(s.name, &wide)) DeleteFileW(wide.c_str());
  }
}

}  // namespace

WorkSignalsHeld::WorkSignalsHeld() { guard.lock(); }

WorkSignalsHeld::~WorkSignalsHeld() { guard.unlock(); }

void RegisterWorkFile(std::string_view name, int lockFd) {
  WorkSignalsHeld held;
  HANDLE lock = LongToHandle(lockFd);
  for (Slot& s : slots) {
    if (s.used || name.size() >= kNameSize) continue;
    std::memcpy(s.name, name.data(), name.size());
    s.name[name.size()] = '\0';
    s.lock = lock;
    s.used = true;
    if (registered++ == 0) win32::SetControlHook(win32::ControlSlot::kWorkFiles, OnControl);
    return;
  }
  if (lockFd >= 0) CloseHandle(lock);
}

void ForgetWorkFile(std::string_view name) {
  WorkSignalsHeld held;
  for (Slot& s : slots) {
    if (!s.used || name != s.name) continue;
    s.used = false;
    if (s.lock != INVALID_HANDLE_VALUE) CloseHandle(s.lock);
    s.lock = INVALID_HANDLE_VALUE;
    if (--registered == 0) win32::SetControlHook(win32::ControlSlot::kWorkFiles, nullptr);
    return;
  }
}

void RemoveStaleWorkFiles() {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(L"histo-*.tmp", &found);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME nowFile;
  GetSystemTimeAsFileTime(&nowFile);
  const ULONGLONG now = (ULONGLONG{nowFile.dwHighDateTime} << 32) | nowFile.dwLowDateTime;
  do {
    if (!IsWorkFileName(win32::Narrow(found.cFileName))) continue;
    // The file is judged and removed through one handle: what is removed is
    // what was judged, even if the name changes hands in between.
    HANDLE h = CreateFileW(found.cFileName, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION info;
    auto written = [&] {
      return (ULONGLONG{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    };
    constexpr ULONGLONG kFiveSeconds = 5ull * 10000000;  // in 100 ns units
    // Held by a live run, or so new that its run may not have locked it yet:
    // not stale.
    if (GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        now > written() + kFiveSeconds && win32::LockWorkFile(h)) {
      FILE_DISPOSITION_INFO remove{TRUE};
      SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(h);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

}  // namespace histo
