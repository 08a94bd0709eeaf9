// What a program sets up about its process and its standard streams, and
// what it asks of them, the same on every system.
#pragma once

namespace histo {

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

}  // namespace histo
