/*
 * Carries out the process and stream calls on POSIX systems, through signal settings, isatty,
 * poll, read and the /proc/self/exe link.
 */
#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <climits>

namespace histo {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

void UseStandardStreamsAsBytes() { signal(SIGPIPE, SIG_IGN); }

void FailWritesPastFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

bool IsTerminal(int fd) { return isatty(fd) != 0; }

bool ShowsColour(int fd) { return IsTerminal(fd); }

int WaitForInput(int fd, int timeoutMs) {
  pollfd in{fd, POLLIN, 0};
  const int ready = poll(&in, 1, timeoutMs);
  // poll also reports a hang-up or an error as ready, so the input's end gives 1.
  return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

long ReadInput(int fd, void* buffer, size_t size) { return static_cast<long>(read(fd, buffer, size)); }

std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path without saying so; a full buffer therefore counts as a failure.
  if (size <= 0 || static_cast<size_t>(size) == sizeof path) return "";
  std::string directory(path, static_cast<size_t>(size));
  const size_t slash = directory.find_last_of('/');
  if (slash == std::string::npos) return "";
  // "/usr/bin/histo" gives "/usr/bin", but "/histo" keeps its slash.
  directory.resize(slash == 0 ? 1 : slash);
  return directory;
}

}  // namespace histo
