// The console operations the system uses: an 80x25 screen model, a keyboard
// read one key at a time (extended keys as 0 then the scan code), and an
// optional display that shows the model on a real terminal.
#pragma once

#include <string_view>

#include "platform/keys.h"
#include "platform/screen.h"

namespace histo {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks for one key code (platform/keys.h): an extended key comes as
  // kKeyExtended, then its scan code.
  virtual unsigned char ReadKey() = 0;
};

// Reads keys as raw bytes from a file descriptor that is not a terminal;
// end of input (or a read error) counts as Esc.
class ByteStreamKeys : public KeySource {
 public:
  explicit ByteStreamKeys(int fd) : fd_(fd) {}
  unsigned char ReadKey() override;
  // The stream ended: every key since has been <Esc>.
  bool ended() const { return ended_; }

 private:
  int fd_;
  bool ended_ = false;
};

// Shows the screen model somewhere real. Changed() may defer; Flush() must
// bring the display up to date.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Changed(const Screen& screen) = 0;
  virtual void Flush(const Screen& screen) = 0;
  virtual void Bell() = 0;
};

class Console {
 public:
  explicit Console(KeySource* keys, Display* display = nullptr) : keys_(keys), display_(display) {}

  void Clear() { screen_.Clear(); Changed(); }
  void PlaceCursor(int column, int row) { screen_.PlaceCursor(column, row); Changed(); }
  int CursorColumn() const { return screen_.CursorColumn(); }
  int CursorRow() const { return screen_.CursorRow(); }
  void Write(std::string_view text) { screen_.Write(text); Changed(); }
  void WriteChar(unsigned char c) { screen_.WriteChar(c); Changed(); }
  void WriteLine(std::string_view text) { screen_.Write(text); screen_.LineEnd(); Changed(); }
  void LineEnd() { screen_.LineEnd(); Changed(); }
  void Bell();
  // Brings the display up to date, then blocks for one key code.
  unsigned char ReadKey();
  void Flush() { if (display_) display_->Flush(screen_); }

  const Screen& screen() const { return screen_; }
  void set_display(Display* display) { display_ = display; }

 private:
  void Changed() { if (display_) display_->Changed(screen_); }

  Screen screen_;
  KeySource* keys_;
  Display* display_;
};

}  // namespace histo
