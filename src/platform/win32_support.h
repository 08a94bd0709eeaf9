// What the Windows files of this folder share (Windows builds only): names
// between UTF-8 and UTF-16, Win32 errors as errno values, and the one console
// control handler of the program.
#pragma once

#ifndef _WIN32
#error "Windows builds only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace histo::win32 {

// False when `utf8` is not valid UTF-8 (no file has such a name here).
bool Widen(std::string_view utf8, std::wstring* out);
// Text for the console: what is not UTF-8 shows as U+FFFD, the rest as it is
// (a message of the system in another code page stays readable around it).
std::wstring ConsoleText(std::string_view utf8);

// The console behind a descriptor, with its mode; INVALID_HANDLE_VALUE when
// the descriptor is no console (a file, a pipe, the NUL device).
HANDLE ConsoleOf(int fd, DWORD* mode);
// A character UTF-16 cannot hold in UTF-8 (a lone surrogate) becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// Takes at once, or not at all, the exclusive lock that marks a work file as
// its live run's: one byte far past any end, so that it never keeps anyone
// from reading. False when another handle holds it.
bool LockWorkFile(HANDLE file);

// The errno value closest to a Win32 error, so that file failures are told
// and numbered as on POSIX systems; EIO for one with no counterpart.
int ErrnoFor(DWORD error);
inline int LastErrno() { return ErrnoFor(GetLastError()); }

// The program's console control events (Ctrl-C, Ctrl-Break, the console
// closed, the session ending) go through one handler, on a thread of its own.
// While a stop hook is set, Ctrl-C and Ctrl-Break only call it and the
// program goes on. Otherwise, and always for the others (after which Windows
// ends the process whatever the handler says), the work files hook runs,
// then the terminal's, then the code page's, and the event takes its default
// course: the process ends.
using ControlHook = void (*)();
enum class ControlSlot { kWorkFiles, kTerminal, kCodePage, kStop };
// Null removes the hook.
void SetControlHook(ControlSlot slot, ControlHook hook);

}  // namespace histo::win32
