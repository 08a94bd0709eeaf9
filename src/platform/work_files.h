// Work files that a fatal signal must not leave behind.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

#include <string_view>

namespace histo {

// While at least one name is registered, SIGINT, SIGTERM and SIGHUP first
// remove every registered file, then take their previous course (the
// terminal's restoring handler, or the default end). A signal that was
// ignored stays ignored. On Windows, a console control event (Ctrl-C,
// Ctrl-Break, the console closed) that ends the program does the same. At most kMaxWorkFiles names of up to 63 bytes, in
// the current directory; a name that does not fit is not registered.
inline constexpr int kMaxWorkFiles = 8;

// Keeps SIGINT, SIGTERM and SIGHUP (on Windows, the control handler)
// waiting for the lifetime of the object, so that a file and its
// registration come and go together.
class WorkSignalsHeld {
 public:
  WorkSignalsHeld();
  ~WorkSignalsHeld();
  WorkSignalsHeld(const WorkSignalsHeld&) = delete;
  WorkSignalsHeld& operator=(const WorkSignalsHeld&) = delete;

 private:
#ifndef _WIN32
  sigset_t old_;
#endif
};

// `lockFd` holds an exclusive flock on the file for as long as it is
// registered (on Windows: a handle, as HandleToLong gives it, with a byte
// range lock), so that RemoveStaleWorkFiles of another run leaves it alone;
// ForgetWorkFile closes it.
void RegisterWorkFile(std::string_view name, int lockFd);
void ForgetWorkFile(std::string_view name);

// Removes, in the current directory, the work files that runs killed
// without warning (SIGKILL, a crash, a power cut) left behind: regular files
// named as work files, of this user, that no live run holds and that are
// older than a few seconds. Best effort: errors are ignored.
void RemoveStaleWorkFiles();

}  // namespace histo
