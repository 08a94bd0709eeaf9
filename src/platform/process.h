// What a program sets up about its process and its standard streams, and
// what it asks of them, the same on every system.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace histo {

// The command line in UTF-8, as main() would have it: argv as it came on
// POSIX systems (nothing allocated); on Windows, where argv is in the ANSI
// code page, from the UTF-16 command line.
class Utf8Arguments {
 public:
  Utf8Arguments(int argc, char** argv);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;
  int argc() const { return argc_; }
  char** argv() const { return argv_; }

 private:
  int argc_;
  char** argv_;
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;  // ends with a null, as argv does
};

// Standard input, output and error carry bytes as they are (no line-end
// translation), and a write to a pipe whose reader has gone fails (EPIPE)
// instead of ending the program.
void UseStandardStreamsAsBytes();

// Past a file size limit (ulimit -f), a write fails like a full disk
// (EFBIG) instead of ending the program. Nothing to do where there is none.
void FailWritesPastFileSizeLimit();

// True when the descriptor is a terminal: a tty, or a Windows console (the
// NUL device is not one).
bool IsTerminal(int fd);

// True when escape sequences for colour written to the descriptor show as
// colour: a terminal (on Windows, a console that takes virtual-terminal
// sequences, asked to).
bool ShowsColour(int fd);

// Standard input read by a program that also keeps time (histo-lsp):
// WaitForInput waits up to `timeoutMs` (-1: no limit) for bytes to read or
// the input's end, and gives 1 then, 0 when the time ran out, -1 on a
// failure (errno set, EINTR for a signal); ReadInput reads as read() does,
// blocking until there are bytes or the end (0). Use only these two on that
// descriptor: on Windows, where a pipe cannot be waited on, a thread reads
// it ahead.
int WaitForInput(int fd, int timeoutMs);
long ReadInput(int fd, void* buffer, size_t size);

// The folder of the running program's file, links resolved, without a final
// separator (UTF-8; on Linux from /proc/self/exe); empty when the system
// cannot tell.
std::string ProgramDirectory();

}  // namespace histo
