#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "common/cp437.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/win32_support.h"

namespace histo {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

// On a console, the bytes are UTF-8 text shown as such, whatever the
// console's code page; elsewhere they go out as they are.
int WriteChecked(int fd, const char* data, size_t size) {
  DWORD mode;
  if (const HANDLE h = win32::ConsoleOf(fd, &mode); h != INVALID_HANDLE_VALUE) {
    const std::wstring wide = win32::ConsoleText(std::string_view(data, size));
    DWORD n;
    for (size_t at = 0; at < wide.size(); at += n) {
      if (!WriteConsoleW(h, wide.data() + at, static_cast<DWORD>(wide.size() - at), &n, nullptr)) return win32::LastErrno();
      if (n == 0) return EIO;
    }
    return 0;
  }
  while (size > 0) {
    const unsigned chunk = size > (1u << 30) ? 1u << 30 : static_cast<unsigned>(size);
    const int n = _write(fd, data, chunk);
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Standard output is not the console of the keys: the console's own screen
// buffer is.
TerminalOutput::TerminalOutput(int in) : fd_(in) {
  if (!IsTerminal(in)) return;
  HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return;
  }
  fd_ = fd;
  owned_ = true;
}

TerminalOutput::~TerminalOutput() {
  if (owned_) _close(fd_);
}

namespace {

// What the control handler's thread needs, outside any object.
struct SharedState {
  std::atomic<bool> open{false};
  // Raw modes are in force (and must be undone).
  std::atomic<bool> raw{false};
  std::atomic<bool> repaint{false};
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD savedIn = 0;
  DWORD savedOut = 0;
  WORD attributes = FILE_ATTRIBUTE_NORMAL;
  // The console takes escape sequences (ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  // else they are carried out here with the console buffer calls.
  bool sequences = false;
  // The cursor of those calls, 1-based in the window.
  int row = 1;
  int column = 1;
  char leave[64] = {};
  size_t leaveLength = 0;
  // One frame at a time, and none once the terminal is given back.
  std::mutex writing;
  std::terminate_handler previousTerminate = nullptr;
  bool atExitRegistered = false;
};

SharedState g;

SMALL_RECT Window() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(g.out, &info)) return SMALL_RECT{0, 0, kScreenColumns - 1, kScreenRows - 1};
  return info.srWindow;
}

void WriteText(std::wstring_view text) {
  DWORD n;
  while (!text.empty() && WriteConsoleW(g.out, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) && n > 0)
    text.remove_prefix(n);
}

// The renderer's few sequences (ESC [ … H, J, K, m), the bell, carriage
// returns and line feeds carried out on the window with the console buffer calls: text goes into
// the cells at the cursor, never wrapping nor scrolling.
void Interpret(std::string_view bytes) {
  SMALL_RECT window = Window();
  const int width = window.Right - window.Left + 1;
  const int height = window.Bottom - window.Top + 1;
  auto cell = [&](int column, int row) {
    return COORD{static_cast<SHORT>(window.Left + column - 1), static_cast<SHORT>(window.Top + row - 1)};
  };
  auto fill = [&](COORD from, DWORD count) {
    DWORD n;
    FillConsoleOutputCharacterW(g.out, L' ', count, from, &n);
    FillConsoleOutputAttribute(g.out, g.attributes, count, from, &n);
  };
  std::string text;
  auto flush = [&] {
    if (text.empty()) return;
    const std::wstring wide = win32::ConsoleText(text);
    text.clear();
    if (g.row < 1 || g.row > height || g.column > width) return;
    const DWORD room = static_cast<DWORD>(width - g.column + 1);
    DWORD n;
    WriteConsoleOutputCharacterW(g.out, wide.data(), std::min<DWORD>(room, static_cast<DWORD>(wide.size())),
                                 cell(g.column, g.row), &n);
    g.column += static_cast<int>(wide.size());
  };
  for (size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '\a' || c == '\n' || c == '\r') {
      flush();
      ++i;
      if (c == '\a') {
        MessageBeep(MB_OK);
        continue;
      }
      if (c == '\r') {
        g.column = 1;
        continue;
      }
      // A line feed on the bottom row scrolls the buffer up, as a terminal's.
      SetConsoleCursorPosition(g.out, cell(1, std::min(g.row, height)));
      WriteText(L"\n");
      window = Window();
      g.row = std::min(g.row + 1, height);
      continue;
    }
    if (c != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      text += c;
      ++i;
      continue;
    }
    flush();
    int params[2] = {0, 0};
    int count = 0;
    size_t j = i + 2;
    for (; j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'); ++j) {
      if (bytes[j] == ';') {
        ++count;
      } else if (count < 2) {
        params[count] = params[count] * 10 + (bytes[j] - '0');
      }
    }
    if (j >= bytes.size()) break;
    switch (bytes[j]) {
      case 'H':
        g.row = std::max(params[0], 1);
        g.column = std::max(params[1], 1);
        break;
      case 'J':
        fill(cell(1, 1), static_cast<DWORD>(width * height));
        break;
      case 'K':
        if (g.column <= width) fill(cell(g.column, g.row), static_cast<DWORD>(width - g.column + 1));
        break;
      default:  // 'm': the attributes are always the console's own
        break;
    }
    i = j + 1;
  }
  flush();
  SetConsoleCursorPosition(g.out, cell(std::min(g.column, width), std::clamp(g.row, 1, height)));
}

void Output(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!g.sequences) {
    Interpret(bytes);
    return;
  }
  WriteText(win32::ConsoleText(bytes));
}

// The leave bytes, then the modes the console had; once only, from whichever
// way out comes first.
void GiveBack() {
  if (!g.raw.exchange(false)) return;
  Output(std::string_view(g.leave, g.leaveLength));
  SetConsoleMode(g.in, g.savedIn);
  SetConsoleMode(g.out, g.savedOut);
}

// On the control handler's thread: waits for the frame being written, then
// keeps every later one away while the process ends.
void OnControl() {
  g.writing.lock();
  GiveBack();
}

void OnTerminate() {
  GiveBack();
  if (g.previousTerminate) g.previousTerminate();
  std::abort();
}

void AtExit() { GiveBack(); }

// Wine's console (Wine 8) takes ENABLE_VIRTUAL_TERMINAL_PROCESSING but
// leaves its screen buffer blank under the sequences, and its own redraws
// on a Unix terminal then break rows in two: there the buffer calls draw.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool Terminal::Open(int in, int out) {
  if (open_ || g.open) {
    errno = EBUSY;
    return false;
  }
  const HANDLE hin = HandleOf(in), hout = HandleOf(out);
  DWORD savedIn, savedOut;
  if (!GetConsoleMode(hin, &savedIn) || !GetConsoleMode(hout, &savedOut)) {
    errno = ENOTTY;
    return false;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(hout, &info)) {
    errno = win32::LastErrno();
    return false;
  }
  // Keys one at a time with no echo; Ctrl-C still a control event, and
  // resizes reported.
  const DWORD raw = (savedIn & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_MOUSE_INPUT |
                                                  ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_QUICK_EDIT_MODE)) |
                    ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  std::lock_guard<std::mutex> lock(g.writing);
  if (!SetConsoleMode(hin, raw)) {
    errno = win32::LastErrno();
    return false;
  }
  g.in = hin;
  g.out = hout;
  g.savedIn = savedIn;
  g.savedOut = savedOut;
  g.attributes = info.wAttributes;
  g.sequences = !UnderWine() &&
                SetConsoleMode(hout, savedOut | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  g.row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  g.column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  g.leaveLength = 0;
  g.repaint = false;
  g.raw = true;
  g.open = true;
  win32::SetControlHook(win32::ControlSlot::kTerminal, OnControl);
  g.previousTerminate = std::set_terminate(OnTerminate);
  if (!g.atExitRegistered) g.atExitRegistered = std::atexit(AtExit) == 0;
  in_ = in;
  out_ = out;
  open_ = true;
  return true;
}

void Terminal::Close() {
  if (!open_) return;
  {
    std::lock_guard<std::mutex> lock(g.writing);
    GiveBack();
  }
  win32::SetControlHook(win32::ControlSlot::kTerminal, nullptr);
  std::set_terminate(g.previousTerminate);
  g.open = false;
  open_ = false;
}

// Resizes come as console input events, which the key reading sees.
int Terminal::wakeFd() const { return -1; }

bool Terminal::TakeRepaint() { return g.repaint.exchange(false); }

TerminalSize Terminal::Size() const {
  TerminalSize size;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(g.out, &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns > 0 && rows > 0) size = TerminalSize{columns, rows};
  }
  return size;
}

void Terminal::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(g.writing);
  if (g.raw) Output(bytes);
}

void Terminal::Write(std::string_view bytes, std::string_view leave) {
  std::lock_guard<std::mutex> lock(g.writing);
  if (!g.raw) return;
  Output(bytes);
  g.leaveLength = leave.size() < sizeof g.leave ? leave.size() : sizeof g.leave;
  std::memcpy(g.leave, leave.data(), g.leaveLength);
}

namespace {

// The PC scan code of a key the console names by its virtual key; 0 for a
// key that has none here (modifiers alone, keys the system ignores).
unsigned char ScanCodeOf(WORD key, bool shift) {
  if (key >= VK_F1 && key <= VK_F10) return static_cast<unsigned char>(kKeyF1 + (key - VK_F1));
  switch (key) {
    case VK_F11: return kKeyF11;
    case VK_F12: return kKeyF12;
    case VK_HOME: return kKeyHome;
    case VK_UP: return kKeyUp;
    case VK_PRIOR: return kKeyPageUp;
    case VK_LEFT: return kKeyLeft;
    case VK_RIGHT: return kKeyRight;
    case VK_END: return kKeyEnd;
    case VK_DOWN: return kKeyDown;
    case VK_NEXT: return kKeyPageDown;
    case VK_INSERT: return kKeyInsert;
    case VK_DELETE: return kKeyDelete;
    case VK_TAB: return shift ? kKeyBackTab : 0;
    default: return 0;
  }
}

}  // namespace

unsigned char TerminalKeys::ReadKey() {
  for (;;) {
    if (next_ < have_) return buffer_[next_++];
    if (ended_) return kKeyEsc;
    display_.Refresh();
    Wait();
  }
}

// One console input event turned into key codes, as a PC keyboard gives
// them: modifiers are ignored but for Shift-Tab, an Alt chord of a character
// is swallowed and one of an extended key is the key alone (as on a
// terminal). A character comes as its code page 437 byte; one that code page
// 437 lacks rings the bell and is dropped.
void TerminalKeys::Wait() {
  have_ = next_ = 0;
  INPUT_RECORD record;
  DWORD n = 0;
  if (!ReadConsoleInputW(HandleOf(terminal_.input()), &record, 1, &n)) {
    ended_ = true;
    return;
  }
  if (n == 0) return;
  if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
    g.repaint = true;
    return;
  }
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  const DWORD state = key.dwControlKeyState;
  const bool shift = (state & SHIFT_PRESSED) != 0;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const wchar_t ch = key.uChar.UnicodeChar;
  const int repeat = std::clamp<int>(key.wRepeatCount, 1, static_cast<int>(sizeof buffer_) / 2);
  auto put = [&](unsigned char a, int b) {
    for (int i = 0; i < repeat; ++i) {
      buffer_[have_++] = a;
      if (b >= 0) buffer_[have_++] = static_cast<unsigned char>(b);
    }
  };
  if (const unsigned char scan = ScanCodeOf(key.wVirtualKeyCode, shift)) {
    put(kKeyExtended, scan);
    return;
  }
  if (ch == 0) {
    // Ctrl-@ (Ctrl-2, Ctrl-Space) is the terminal's byte 0.
    if (ctrl && (key.wVirtualKeyCode == '2' || key.wVirtualKeyCode == VK_SPACE)) put(kKeyExtended, kKeyCtrlAt);
    // Some consoles (Wine's) give these keys without their character.
    switch (key.wVirtualKeyCode) {
      case VK_ESCAPE: put(kKeyEsc, -1); break;
      case VK_RETURN: put(kKeyEnter, -1); break;
      case VK_BACK: put(kKeyBackspace, -1); break;
      default: break;
    }
    return;
  }
  // AltGr is Ctrl and Alt together, and types characters.
  if (alt && !ctrl) return;
  if (ch == 127) {
    put(kKeyBackspace, -1);
    return;
  }
  if (ch == L'\n') {
    put(kKeyEnter, -1);
    return;
  }
  // The second half of a character beyond the 16-bit range: the first half
  // already rang.
  if (ch >= 0xDC00 && ch <= 0xDFFF) return;
  const int byte = ch >= 0xD800 && ch <= 0xDBFF ? -1 : UnicodeToCp437(static_cast<char32_t>(ch));
  if (byte < 0) {
    display_.RingBell();
    return;
  }
  put(static_cast<unsigned char>(byte), -1);
}

}  // namespace histo
