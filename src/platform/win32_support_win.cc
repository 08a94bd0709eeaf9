/*
 * Wraps Win32 calls for text conversion, console lookup, locking and error numbers, and passes
 * console control events to hooks. The conversions ask the API for the length first, then fill a
 * string of that size. SetControlHook writes a table of atomic pointers that OnControl reads on
 * the system's handler thread, so the two share no lock.
 */
#include "platform/win32_support.h"

#include <io.h>

#include <atomic>
#include <cerrno>

namespace histo::win32 {

bool Widen(std::string_view utf8, std::wstring* out) {
  out->clear();
  // The API fails on a length of 0, so without this an empty name would count as invalid UTF-8.
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out->data(), n) == n;
}

std::wstring ConsoleText(std::string_view utf8) {
  std::wstring out;
  if (utf8.empty()) return out;
  const int size = static_cast<int>(utf8.size());
  // With no MB_ERR_INVALID_CHARS, bad bytes are replaced where Widen refuses the whole text.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

HANDLE ConsoleOf(int fd, DWORD* mode) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // GetConsoleMode succeeds on console handles only, so it is both the test and the source of
  // `mode`. The descriptor still owns the handle: callers must not close it.
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, mode) != 0 ? h : INVALID_HANDLE_VALUE;
}

std::string Narrow(std::wstring_view utf16) {
  std::string out;
  if (utf16.empty()) return out;
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

bool LockWorkFile(HANDLE file) {
  OVERLAPPED range{};
  // The high half of the offset: the byte locked is at 0x7FFFFFFF00000000. Windows enforces byte
  // range locks, so one over real data would make other handles' reads fail.
  range.OffsetHigh = 0x7FFFFFFF;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range) != 0;
}

int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return EIO;  // a failure that gave no reason
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE: case ERROR_BAD_NETPATH: case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    // Sharing and lock violations join denied access here: a caller cannot tell a file in use from
    // a forbidden one by errno.
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY: case ERROR_PRIVILEGE_NOT_HELD: case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: case ERROR_NO_SYSTEM_RESOURCES: return ENOMEM;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_BROKEN_PIPE: case ERROR_NO_DATA: return EPIPE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return EIO;
  }
}

namespace {

// Indexed by ControlSlot, so kStop must stay the last enumerator: 3 + 1 gives 4 entries.
std::atomic<ControlHook> hooks[static_cast<int>(ControlSlot::kStop) + 1];
std::atomic<bool> installed{false};

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: case CTRL_BREAK_EVENT: case CTRL_CLOSE_EVENT: case CTRL_LOGOFF_EVENT: case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // Returning from the others ends the process anyway: the work files must
  // go first.
  const bool keyed = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  // Loaded once, so that a hook removed between the test and the call cannot become a call through
  // null.
  if (ControlHook stop = hooks[static_cast<int>(ControlSlot::kStop)].load(); stop && keyed) {
    stop();
    return TRUE;
  }
  for (ControlSlot slot : {ControlSlot::kWorkFiles, ControlSlot::kTerminal, ControlSlot::kCodePage})
    if (ControlHook hook = hooks[static_cast<int>(slot)].load()) hook();
  // FALSE passes the event on to the next handler, at last the default one; TRUE above ends its
  // course there.
  return FALSE;
}

}  // namespace

void SetControlHook(ControlSlot slot, ControlHook hook) {
  hooks[static_cast<int>(slot)].store(hook);
  // The exchange lets one caller install the handler, after its hook is stored. It stays installed
  // when hooks go: with every slot null it just returns FALSE.
  if (hook && !installed.exchange(true)) SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace histo::win32
