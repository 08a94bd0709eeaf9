#include "platform/terminal_renderer.h"

#include <algorithm>
#include <cstdio>

#include "common/cp437.h"

namespace histo {

namespace {

constexpr const char* kClearTerminal = "\x1b[0m\x1b[H\x1b[2J";

// Two bytes look the same when their glyphs do (byte 0 shows as a blank).
bool SameGlyph(unsigned char a, unsigned char b) { return Cp437ToUnicode(a) == Cp437ToUnicode(b); }

int Utf8Length(unsigned char byte) {
  char32_t cp = Cp437ToUnicode(byte);
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

void AppendCursorTo(int row, int column, std::string* out) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  out->append(text, static_cast<size_t>(n));
}

int CursorToLength(int row, int column) {
  return 4 + (row >= 10 ? 2 : 1) + (column >= 100 ? 3 : column >= 10 ? 2 : 1);
}

bool IsBlank(unsigned char c) { return c == ' ' || c == 0; }

}  // namespace

void TerminalRenderer::Render(const Screen& screen, TerminalSize size, std::string* out) {
  size.columns = std::max(size.columns, 1);
  size.rows = std::max(size.rows, 1);
  const int visibleRows = std::min(size.rows, kScreenRows);
  const int visibleColumns = std::min(size.columns, kScreenColumns);
  const int top = screen.CursorRow() <= visibleRows ? 1 : screen.CursorRow() - visibleRows + 1;

  if (screen.BellCount() != bells_) {
    if (screen.BellCount() > bells_) out->push_back('\a');
    bells_ = screen.BellCount();
  }

  if (!valid_ || !(size == size_) || top != top_) {
    out->append(kClearTerminal);
    shown_.fill(' ');
    cursorRow_ = 1;
    cursorColumn_ = 1;
    valid_ = true;
    size_ = size;
    top_ = top;
  }

  auto moveTo = [&](int row, int column) {
    if (row == cursorRow_ && column == cursorColumn_) return;
    AppendCursorTo(row, column, out);
    cursorRow_ = row;
    cursorColumn_ = column;
  };

  for (int row = 1; row <= visibleRows; ++row) {
    const int modelRow = top + row - 1;
    const std::string_view now = screen.Row(modelRow);
    unsigned char* before = &shown_[(modelRow - 1) * kScreenColumns];
    auto same = [&](int column) {
      return SameGlyph(static_cast<unsigned char>(now[column - 1]), before[column - 1]);
    };
    // From here to the edge the row is blank: erased, not written with
    // blanks, so that the lines left on the terminal end where their text
    // does.
    int blankFrom = visibleColumns + 1;
    while (blankFrom > 1 && IsBlank(static_cast<unsigned char>(now[blankFrom - 2]))) --blankFrom;
    int column = 1;
    while (column <= visibleColumns) {
      if (same(column)) {
        ++column;
        continue;
      }
      if (column >= blankFrom) {
        moveTo(row, column);
        out->append("\x1b[K");
        for (int c = column; c <= visibleColumns; ++c) before[c - 1] = ' ';
        break;
      }
      // Extend the run over short stretches of unchanged cells when
      // rewriting them costs no more than moving the cursor past them.
      const int last = blankFrom - 1;
      int end = column;
      int next = column + 1;
      while (next <= last) {
        if (!same(next)) {
          end = next++;
          continue;
        }
        int gapEnd = next;
        int gapBytes = 0;
        while (gapEnd <= last && same(gapEnd))
          gapBytes += Utf8Length(static_cast<unsigned char>(now[gapEnd++ - 1]));
        if (gapEnd > last || gapBytes > CursorToLength(row, gapEnd)) break;
        end = gapEnd;
        next = gapEnd + 1;
      }
      moveTo(row, column);
      for (int c = column; c <= end; ++c) {
        const unsigned char cell = static_cast<unsigned char>(now[c - 1]);
        AppendCp437AsUtf8(cell, out);
        before[c - 1] = cell;
      }
      // Past the last column this names no cell, so the next move is always
      // made: a terminal waiting to wrap there never wraps.
      cursorColumn_ = end + 1;
      column = end + 1;
    }
  }

  moveTo(screen.CursorRow() - top + 1, std::min(screen.CursorColumn(), visibleColumns));
}

std::string TerminalRenderer::Leave() const {
  if (!valid_) return std::string();
  const int visibleRows = std::min(size_.rows, kScreenRows);
  const int visibleColumns = std::min(size_.columns, kScreenColumns);
  int last = 0;
  for (int row = 1; row <= visibleRows; ++row) {
    const unsigned char* cells = &shown_[(top_ + row - 2) * kScreenColumns];
    for (int c = 0; c < visibleColumns; ++c)
      if (!IsBlank(cells[c])) {
        last = row;
        break;
      }
  }
  std::string out;
  if (last == 0) {
    AppendCursorTo(1, 1, &out);
  } else {
    AppendCursorTo(last, 1, &out);
    out.append("\r\n");
  }
  return out;
}

}  // namespace histo
