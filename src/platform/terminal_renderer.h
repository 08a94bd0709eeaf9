// Shows the 80x25 screen model on an ANSI terminal by difference: each frame
// is one string of escape sequences and UTF-8 that brings the terminal from
// the last frame to the model.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace histo {

struct TerminalSize {
  int columns = kScreenColumns;
  int rows = kScreenRows;
  bool operator==(const TerminalSize&) const = default;
};

// The output uses only cursor addressing, erase display and attribute reset
// (ESC [ … H, J, K, m), the bell and UTF-8 text: every cell is written as its
// code page 437 glyph, so no other byte below 32 ever leaves it. The terminal
// cursor is always left on the model's cursor. A terminal with fewer than 25
// rows shows the top rows, or the rows that end with the cursor's row when
// the cursor lies below them; one narrower than 80 columns shows the left
// part.
class TerminalRenderer {
 public:
  // The terminal's content is unknown (first frame, resize, resume): the next
  // frame clears it and draws every cell.
  void Invalidate() { valid_ = false; }

  // Appends the frame to *out; nothing when the terminal already shows the
  // model. A bell raised on the model since the last frame rings once.
  void Render(const Screen& screen, TerminalSize size, std::string* out);

  // Moves the cursor to column 1 of the row below the last row shown that is
  // not blank (the top row when all are blank), where a shell prompt may
  // follow. Empty before the first frame.
  std::string Leave() const;

  // The model row shown on the terminal's top row.
  int top() const { return top_; }

 private:
  std::array<unsigned char, kScreenColumns * kScreenRows> shown_{};
  bool valid_ = false;
  TerminalSize size_;
  int top_ = 1;
  int bells_ = 0;
  // Where the terminal's cursor is, in terminal rows and columns.
  int cursorRow_ = 1;
  int cursorColumn_ = 0;
};

}  // namespace histo
