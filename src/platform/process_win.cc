#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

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

// A write to a broken pipe already fails with EPIPE here: no signal.
void UseStandardStreamsAsBytes() {
  for (int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
}

void FailWritesPastFileSizeLimit() {}

// The C runtime's isatty() also says yes for NUL and other character
// devices; only a console answers GetConsoleMode.
bool IsTerminal(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  DWORD mode;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace histo
