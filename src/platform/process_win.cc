#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win32_support.h"

#include <shellapi.h>  // after windows.h

namespace histo {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) strings_.push_back(win32::Narrow(wide[i]));
    LocalFree(wide);
  } else {
    strings_.assign(argv, argv + argc);
  }
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
  argc_ = static_cast<int>(strings_.size());
  argv_ = pointers_.data();
}

namespace {

UINT savedOutputCodePage = 0;

void RestoreOutputCodePage() {
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

}  // namespace

// A write to a broken pipe already fails with EPIPE here: no signal. Input
// typed on the console keeps the C runtime's text mode, so that Ctrl-Z
// ends it as Ctrl-D does on a terminal. The program's text is UTF-8: a
// console shows it in that code page, the one it had coming back at the
// end, on every way out.
void UseStandardStreamsAsBytes() {
  if (!IsTerminal(0)) _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  if (!IsTerminal(1) && !IsTerminal(2)) return;
  const UINT codePage = GetConsoleOutputCP();
  if (codePage == 0 || codePage == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  savedOutputCodePage = codePage;
  std::atexit(RestoreOutputCodePage);
  win32::SetControlHook(win32::ControlSlot::kCodePage, RestoreOutputCodePage);
}

void FailWritesPastFileSizeLimit() {}

// The C runtime's isatty() also says yes for NUL and other character
// devices; only a console answers GetConsoleMode.
bool IsTerminal(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  DWORD mode;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

// A pipe cannot be waited on: it is looked at every few milliseconds. A
// broken pipe counts as ready, so that the read that follows sees its end.
int WaitForInput(int fd, int timeoutMs) {
  const intptr_t raw = _get_osfhandle(fd);
  if (raw == -1) return -1;
  const HANDLE handle = reinterpret_cast<HANDLE>(raw);
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR) {
    const DWORD waited = WaitForSingleObject(handle, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return waited == WAIT_OBJECT_0 ? 1 : waited == WAIT_TIMEOUT ? 0 : -1;
  }
  if (type != FILE_TYPE_PIPE) return 1;  // a file is always ready
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) return 1;
    const ULONGLONG now = GetTickCount64();
    if (timeoutMs >= 0 && now >= until) return 0;
    Sleep(timeoutMs < 0 ? 5 : static_cast<DWORD>(std::min<ULONGLONG>(5, until - now)));
  }
}

bool ShowsColour(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  DWORD mode;
  if (handle == -1 || GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) == 0) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(reinterpret_cast<HANDLE>(handle), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace histo
