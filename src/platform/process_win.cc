#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include "platform/win32_support.h"

namespace histo {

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
