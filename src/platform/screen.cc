/*
 * Keeps a grid of character bytes with a cursor and turns it into text. Writing stores a byte at
 * the cursor and steps on; running off a row goes through LineEnd, which scrolls once the bottom
 * row is reached. Text and Dump trim blanks through the same helpers and differ only in encoding.
 */
#include "platform/screen.h"

#include <cstring>

#include "common/cp437.h"

namespace histo {

void Screen::Clear() {
  cells_.fill(' ');
  column_ = 1;
  row_ = 1;
  ++version_;
}

void Screen::PlaceCursor(int column, int row) {
  if (column < 1) column = 1;
  if (column > kScreenColumns) column = kScreenColumns;
  if (row < 1) row = 1;
  if (row > kScreenRows) row = kScreenRows;
  column_ = column;
  row_ = row;
  ++version_;
}

void Screen::ScrollUp() {
  // The two ranges overlap, hence memmove: 80 * 24 = 1920 bytes go up one row.
  std::memmove(&cells_[0], &cells_[kScreenColumns], kScreenColumns * (kScreenRows - 1));
  std::memset(&cells_[Index(1, kScreenRows)], ' ', kScreenColumns);
}

void Screen::WriteChar(unsigned char c) {
  cells_[Index(column_, row_)] = c;
  // The wrap happens at once, not at the next byte: writing the cell at column 80, row 25 already
  // scrolls the screen.
  if (++column_ > kScreenColumns) LineEnd();
  ++version_;
}

void Screen::Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<unsigned char>(c));
}

void Screen::LineEnd() {
  column_ = 1;
  if (row_ == kScreenRows)
    ScrollUp();
  else
    ++row_;
  ++version_;
}

namespace {
bool IsBlank(unsigned char c) { return c == ' ' || c == 0; }

int LastNonBlankRow(const Screen& s) {
  for (int r = kScreenRows; r >= 1; --r)
    for (int c = 1; c <= kScreenColumns; ++c)
      if (!IsBlank(s.Cell(c, r))) return r;
  // A wholly blank screen gives 0, so Text and Dump return an empty string.
  return 0;
}

int RowEnd(const Screen& s, int row) {
  int end = kScreenColumns;
  while (end > 0 && IsBlank(s.Cell(end, row))) --end;
  return end;
}

}  // namespace

std::string Screen::Text() const {
  std::string out;
  for (int r = 1, last = LastNonBlankRow(*this); r <= last; ++r) {
    out.append(Row(r).substr(0, static_cast<size_t>(RowEnd(*this, r))));
    out.push_back('\n');
  }
  return out;
}

std::string Screen::Dump() const {
  std::string out;
  for (int r = 1, last = LastNonBlankRow(*this); r <= last; ++r) {
    for (unsigned char c : Row(r).substr(0, static_cast<size_t>(RowEnd(*this, r))))
      AppendCp437AsUtf8(c, &out);
    out.push_back('\n');
  }
  return out;
}

}  // namespace histo
