// The 80x25 text screen: the one source of truth for what the console shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace histo {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// Cells hold code page 437 bytes; the cursor is 1-based. Every byte written
// is a character cell: control bytes are shown as their PC glyphs, never
// acted upon (the bell is an operation of its own).
class Screen {
 public:
  Screen() { Clear(); }

  void Clear();
  void PlaceCursor(int column, int row);
  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  // A write past column 80 goes on at column 1 of the next row, scrolling at
  // the bottom, as a PC text screen does.
  void Write(std::string_view text);
  void WriteChar(unsigned char c);
  void LineEnd();
  void Bell() { ++bells_; }

  unsigned char Cell(int column, int row) const { return cells_[Index(column, row)]; }
  // Row 1..25 as 80 bytes of code page 437.
  std::string_view Row(int row) const {
    return std::string_view(reinterpret_cast<const char*>(&cells_[Index(1, row)]), kScreenColumns);
  }
  int BellCount() const { return bells_; }
  // Raised by every change, so that a display knows when to repaint.
  uint64_t Version() const { return version_; }

  // Rows 1 to the last non-blank row, each without trailing blanks and ended
  // by a line feed, in UTF-8.
  std::string Dump() const;
  // The same rows as code page 437 lines without line ends (for tests).
  std::string Text() const;

 private:
  static int Index(int column, int row) { return (row - 1) * kScreenColumns + (column - 1); }
  void ScrollUp();

  std::array<unsigned char, kScreenColumns * kScreenRows> cells_{};
  int column_ = 1;
  int row_ = 1;
  int bells_ = 0;
  uint64_t version_ = 0;
};

}  // namespace histo
