// The real terminal: raw mode for the time of the run, the screen model drawn
// on it by difference, and its key sequences read as PC key codes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/terminal_renderer.h"

namespace histo {

// Writes every byte, going on after interruptions: 0 once all are written,
// else the errno of the write that failed. Async-signal-safe.
int WriteChecked(int fd, const char* data, size_t size);
inline int WriteChecked(int fd, std::string_view data) { return WriteChecked(fd, data.data(), data.size()); }

// WriteChecked giving up silently on an error (there is nowhere left to
// report it). Async-signal-safe.
inline void WriteFully(int fd, const char* data, size_t size) { (void)WriteChecked(fd, data, size); }
inline void WriteFully(int fd, std::string_view data) { WriteFully(fd, data.data(), data.size()); }

// Where to draw for keys read from the terminal `in` while standard output
// goes elsewhere: the controlling terminal (/dev/tty) when `in` is it, else
// `in` itself. Closes what it opened.
class TerminalOutput {
 public:
  explicit TerminalOutput(int in);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  bool owned_ = false;
};

// The terminal on the given input and output while histo runs on it.
//
// Open() enters raw mode once: no echo, no line editing, keys as they come,
// while Ctrl-C, Ctrl-\ and Ctrl-Z keep sending their signals. The terminal
// gets its modes back, with the cursor put below the last lines shown, on
// Close(), at exit(), on an uncaught exception and on SIGINT, SIGTERM, SIGHUP
// and SIGQUIT, after which the signal ends the program as it would have.
// Ctrl-Z gives the terminal back for the time of the suspension; resuming
// and resizing ask for a repaint. No alternate screen is used and the
// terminal is never asked anything.
//
// The signal handlers need the terminal's state outside any object, so at
// most one Terminal is open at a time.
class Terminal {
 public:
  Terminal() = default;
  ~Terminal() { Close(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // False, with nothing changed and errno telling why, when raw mode cannot
  // be entered or another Terminal is open (EBUSY).
  bool Open(int in, int out);
  // Writes the leave bytes and restores the terminal; does nothing when not
  // open.
  void Close();

  int input() const { return in_; }
  // Readable when a resize or a resume wants a repaint; -1 when there is none.
  int wakeFd() const;
  // True once after each resize or resume.
  bool TakeRepaint();
  TerminalSize Size() const;
  // Writes all the bytes (a terminal that is gone swallows them), then
  // keeps `leave` (at most 64 bytes) to be written just before the terminal
  // is given back, at the end or on suspension. No signal comes in between,
  // so the leave bytes never land inside a sequence or follow a stale frame.
  void Write(std::string_view bytes, std::string_view leave);
  void Write(std::string_view bytes);

 private:
  int in_ = -1;
  int out_ = -1;
  bool open_ = false;
};

// Shows the console's screen on an open Terminal.
class TerminalDisplay : public Display {
 public:
  // While the model changes with no key read (the traced sort's counter),
  // frames go out at most this often.
  static constexpr std::chrono::milliseconds kFrameInterval{40};

  explicit TerminalDisplay(Terminal& terminal) : terminal_(terminal) {}

  void Changed(const Screen& screen) override;
  void Flush(const Screen& screen) override;
  void Bell() override;
  // The bell for a key refused before it reaches the system.
  void RingBell();
  // Repaints the last screen shown when a resize or a resume asked for it.
  void Refresh();

 private:
  void Render(const Screen& screen);

  Terminal& terminal_;
  TerminalRenderer renderer_;
  TerminalSize size_;
  const Screen* screen_ = nullptr;
  bool drawn_ = false;
  uint64_t version_ = 0;
  int bells_ = 0;
  std::chrono::steady_clock::time_point last_{};
  std::string frame_;
};

// Reads the keys of an open Terminal through a KeyDecoder. A character that
// code page 437 lacks is refused here with the bell, and reading goes on;
// once the terminal is gone every read gives Esc.
class TerminalKeys : public KeySource {
 public:
  TerminalKeys(Terminal& terminal, TerminalDisplay& display) : terminal_(terminal), display_(display) {}
  unsigned char ReadKey() override;

 private:
  void Wait();

  Terminal& terminal_;
  TerminalDisplay& display_;
  KeyDecoder decoder_;
  unsigned char buffer_[64] = {};
  int have_ = 0;
  int next_ = 0;
  bool ended_ = false;
};

}  // namespace histo
