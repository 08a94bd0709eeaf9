#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace histo {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

void UseStandardStreamsAsBytes() { signal(SIGPIPE, SIG_IGN); }

void FailWritesPastFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

bool IsTerminal(int fd) { return isatty(fd) != 0; }

bool ShowsColour(int fd) { return IsTerminal(fd); }

int WaitForInput(int fd, int timeoutMs) {
  pollfd in{fd, POLLIN, 0};
  const int ready = poll(&in, 1, timeoutMs);
  return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

long ReadInput(int fd, void* buffer, size_t size) { return static_cast<long>(read(fd, buffer, size)); }

}  // namespace histo
