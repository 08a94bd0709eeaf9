#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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
  DWORD mode;
  return win32::ConsoleOf(fd, &mode) != INVALID_HANDLE_VALUE;
}

namespace {

// Reads one descriptor ahead, on a thread of its own: neither Windows nor
// Wine can wait on a pipe with a time limit (Wine cannot even peek at one
// that comes from a Unix pipe), and a blocking read is what works on both.
struct InputPump {
  explicit InputPump(int fd) {
    std::thread([this, fd] {
      char chunk[1 << 16];
      for (;;) {
        const int n = _read(fd, chunk, sizeof chunk);
        std::lock_guard<std::mutex> lock(mutex);
        if (n <= 0) {
          ended = true;
          error = n < 0 ? errno : 0;
        } else {
          held.append(chunk, static_cast<size_t>(n));
        }
        ready.notify_all();
        if (n <= 0) return;
      }
    }).detach();
  }
  bool Readable() const { return !held.empty() || ended; }

  std::mutex mutex;
  std::condition_variable ready;
  std::string held;
  bool ended = false;
  int error = 0;
};

// One pump for the process, never destroyed: its thread may still be
// blocked in a read when the program ends.
InputPump& PumpFor(int fd) {
  static InputPump* pump = new InputPump(fd);
  return *pump;
}

}  // namespace

int WaitForInput(int fd, int timeoutMs) {
  InputPump& pump = PumpFor(fd);
  std::unique_lock<std::mutex> lock(pump.mutex);
  const auto readable = [&pump] { return pump.Readable(); };
  if (timeoutMs < 0) {
    pump.ready.wait(lock, readable);
  } else if (!pump.ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), readable)) {
    return 0;
  }
  return 1;
}

long ReadInput(int fd, void* buffer, size_t size) {
  InputPump& pump = PumpFor(fd);
  std::unique_lock<std::mutex> lock(pump.mutex);
  pump.ready.wait(lock, [&pump] { return pump.Readable(); });
  if (pump.held.empty()) {
    errno = pump.error;
    return pump.error != 0 ? -1 : 0;
  }
  const size_t n = std::min(size, pump.held.size());
  std::memcpy(buffer, pump.held.data(), n);
  pump.held.erase(0, n);
  return static_cast<long>(n);
}

bool ShowsColour(int fd) {
  DWORD mode;
  const HANDLE h = win32::ConsoleOf(fd, &mode);
  if (h == INVALID_HANDLE_VALUE) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string ProgramDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return "";
    if (size < path.size()) {
      path.resize(size);
      break;
    }
    path.resize(path.size() * 2);  // cut short: a longer name
  }
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return "";
  path.resize(slash);
  return win32::Narrow(path);
}

}  // namespace histo
