/*
 * Holds the renderer to its promise in two ways: some tests compare a frame's exact bytes, others
 * play the frames into a small emulated terminal and compare its cells and cursor with the model.
 * Renderer and emulator both carry state from one frame to the next, so every frame compared that
 * way must be played once, in order. The fatal assertions inside the helpers return only from the
 * helper, not from the test that called it.
 */
#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "common/cp437.h"

namespace histo {
namespace {

// Plays the renderer's output the way a VT100-like terminal would, and fails
// on anything the renderer promises never to send.
class FakeTerminal {
 public:
  FakeTerminal(int columns, int rows) : columns_(columns), rows_(rows) { Clear(); }

  void Play(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 27) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are sent";
        size_t j = i + 2;
        // Starts with one zero so that a sequence without digits still has a parameter: ESC [ H
        // gives {0}, ESC [ 7 ; 30 H gives {7, 30}.
        std::vector<int> params(1, 0);
        while (j < bytes.size() && (isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
          if (bytes[j] == ';')
            params.push_back(0);
          else
            params.back() = params.back() * 10 + (bytes[j] - '0');
          ++j;
        }
        // A frame must end on a whole sequence, since nothing of a half-read one is kept for the
        // next call.
        ASSERT_LT(j, bytes.size());
        Control(bytes[j], params);
        i = j + 1;
      } else if (b == 7) {
        ++bells;
        ++i;
      } else {
        ASSERT_GE(b, 32) << "raw control byte " << int(b) << " at " << i;
        ASSERT_NE(b, 127);
        char32_t cp;
        size_t at = i;
        // Decoding moves i past the character; this branch has no other step forward.
        ASSERT_NE(DecodeUtf8(bytes, &i, &cp), 0) << "not UTF-8 at " << at;
        ASSERT_FALSE(pendingWrap_) << "text relies on the terminal's line wrap";
        cells_[(row - 1) * columns_ + (column - 1)] = cp;
        if (column == columns_)
          pendingWrap_ = true;
        else
          ++column;
      }
    }
  }

  // Column first, then row, both from 1: on 80 columns, Cell(48, 2) reads index 80 + 47 = 127.
  char32_t Cell(int c, int r) const { return cells_[(r - 1) * columns_ + (c - 1)]; }

  int row = 1;
  int column = 1;
  int bells = 0;
  int clears = 0;

 private:
  void Clear() { cells_.assign(static_cast<size_t>(columns_) * rows_, U' '); }

  void Control(char final, const std::vector<int>& p) {
    switch (final) {
      case 'H':
        // An absent or zero parameter means 1, so a bare ESC [ H goes to the top left.
        row = p.size() > 0 && p[0] ? p[0] : 1;
        column = p.size() > 1 && p[1] ? p[1] : 1;
        ASSERT_LE(row, rows_);
        ASSERT_LE(column, columns_);
        pendingWrap_ = false;
        break;
      case 'J':
        ASSERT_EQ(p[0], 2);
        Clear();
        ++clears;
        break;
      case 'm':
        ASSERT_EQ(p[0], 0);
        break;
      case 'K':
        ASSERT_EQ(p[0], 0);
        // Erases from the cursor's own cell to the edge and leaves the cursor where it is.
        for (int c = column; c <= columns_; ++c) cells_[(row - 1) * columns_ + (c - 1)] = U' ';
        break;
      default:
        FAIL() << "unexpected sequence final " << final;
    }
  }

  int columns_;
  int rows_;
  // Set once the last column is written: the cursor stays on that column, and only an H sequence
  // clears the flag. Text arriving before that fails the test, even when it comes in a later
  // frame.
  bool pendingWrap_ = false;
  std::vector<char32_t> cells_;
};

// The terminal shows the model's rows from `top` and its cursor.
void ExpectShows(const FakeTerminal& t, const Screen& s, TerminalSize size, int top) {
  for (int r = 1; r <= size.rows; ++r)
    for (int c = 1; c <= size.columns; ++c) {
      // With top 2, terminal row 24 must show model row 25. Cells beyond the model's 80 columns or
      // 25 rows must be blank.
      const int modelRow = top + r - 1;
      char32_t want = c <= kScreenColumns && modelRow <= kScreenRows
                          ? Cp437ToUnicode(s.Cell(c, modelRow))
                          : U' ';
      ASSERT_EQ(t.Cell(c, r), want) << "column " << c << " row " << r;
    }
  EXPECT_EQ(t.row, s.CursorRow() - top + 1);
  EXPECT_EQ(t.column, std::min(s.CursorColumn(), size.columns));
}

// A call whose result is dropped still counts as a frame: the renderer then takes the terminal to
// show it.
std::string Frame(TerminalRenderer& r, const Screen& s, TerminalSize size = {}) {
  std::string out;
  r.Render(s, size, &out);
  return out;
}

TEST(TerminalRenderer, FirstFrameClearsThenDrawsTextAndPlacesCursor) {
  Screen s;
  s.PlaceCursor(1, 2);
  s.Write(Cp("      Création"));
  s.PlaceCursor(30, 7);
  TerminalRenderer r;
  // The six leading blanks match the cleared screen, so text starts at column 7. The literal is
  // split because the "a" of "ation" would otherwise be read as another hex digit of \xa9.
  EXPECT_EQ(Frame(r, s), "\x1b[0m\x1b[H\x1b[2J\x1b[2;7HCr\xc3\xa9" "ation\x1b[7;30H");
  EXPECT_EQ(Frame(r, s), "");  // nothing changed, nothing sent
}

TEST(TerminalRenderer, OneCellChangeIsMinimalUpdate) {
  Screen s;
  s.PlaceCursor(25, 7);
  s.Write("HISTO...");
  s.PlaceCursor(30, 7);
  TerminalRenderer r;
  Frame(r, s);
  // The terminal's cursor already stands there and moves on as the model's.
  s.WriteChar('X');
  EXPECT_EQ(Frame(r, s), "X");
  s.PlaceCursor(32, 7);
  s.WriteChar('Y');
  EXPECT_EQ(Frame(r, s), "\x1b[7;32HY");
  s.PlaceCursor(30, 7);
  EXPECT_EQ(Frame(r, s), "\x1b[7;30H");

  // Two changes three cells apart: the unchanged cells between them are
  // rewritten rather than jumped over.
  s.PlaceCursor(25, 7);
  s.WriteChar('h');
  s.PlaceCursor(28, 7);
  s.WriteChar('t');
  s.PlaceCursor(30, 7);
  // The two unchanged cells cost 2 bytes, while ESC [ 7 ; 28 H would cost 7.
  EXPECT_EQ(Frame(r, s), "\x1b[7;25HhISt\x1b[7;30H");

  // The end of a row that turns blank is erased, the cursor left in place.
  s.PlaceCursor(27, 7);
  // Six blanks cover columns 27 to 32, the rest of the row's text, so the row is erased from
  // column 27 instead of being overwritten with blanks.
  s.Write("      ");
  s.PlaceCursor(30, 7);
  EXPECT_EQ(Frame(r, s), "\x1b[7;27H\x1b[K\x1b[7;30H");
}

TEST(TerminalRenderer, ControlBytesAreShownAsGlyphs) {
  Screen s;
  // Byte b lands on column b % 80 + 1 of row b / 80 + 1, so byte 130 is at column 51 of row 2.
  for (int b = 0; b < 256; ++b) s.WriteChar(static_cast<unsigned char>(b));
  TerminalRenderer r;
  const std::string out = Frame(r, s);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(out[i]);
    ASSERT_TRUE(b >= 32 || b == 27) << "byte " << int(b) << " at " << i;
    ASSERT_NE(b, 127);
  }
  FakeTerminal t(80, 25);
  t.Play(out);
  ExpectShows(t, s, {}, 1);
  EXPECT_EQ(t.Cell(2, 1), U'\u263A');   // byte 1: ☺
  EXPECT_EQ(t.Cell(28, 1), U'\u2190');  // byte 27: ←
  EXPECT_EQ(t.Cell(48, 2), U'\u2302');  // byte 127: ⌂
  EXPECT_EQ(t.Cell(51, 2), U'\u00E9');  // byte 130: é
}

TEST(TerminalRenderer, BellRingsOnceAndMovesNothing) {
  Screen s;
  s.Write("abc");
  TerminalRenderer r;
  Frame(r, s);
  s.Bell();
  EXPECT_EQ(Frame(r, s), "\a");
  EXPECT_EQ(Frame(r, s), "");
  s.Bell();
  s.Bell();
  s.WriteChar('d');
  // Two bells between frames ring as one, ahead of the text.
  EXPECT_EQ(Frame(r, s), "\ad");
}

TEST(TerminalRenderer, ShortTerminalKeepsCursorRowVisible) {
  Screen s;
  for (int row = 1; row <= 25; ++row) {
    s.PlaceCursor(1, row);
    s.Write("row " + std::to_string(row));
  }
  const TerminalSize xterm{80, 24};
  TerminalRenderer r;
  FakeTerminal t(80, 24);

  s.PlaceCursor(30, 7);
  t.Play(Frame(r, s, xterm));
  EXPECT_EQ(r.top(), 1);
  ExpectShows(t, s, xterm, 1);

  s.PlaceCursor(5, 25);  // below the terminal: the rows shift up by one
  t.Play(Frame(r, s, xterm));
  EXPECT_EQ(r.top(), 2);
  ExpectShows(t, s, xterm, 2);
  EXPECT_EQ(t.row, 24);

  // Row 3 fits in 24 rows, so the view returns to the top: it follows from the cursor's row alone,
  // not from the previous view.
  s.PlaceCursor(1, 3);
  t.Play(Frame(r, s, xterm));
  EXPECT_EQ(r.top(), 1);
  ExpectShows(t, s, xterm, 1);
}

TEST(TerminalRenderer, InvalidateRepaintsEverything) {
  Screen s;
  s.Write("abc");
  TerminalRenderer r;
  Frame(r, s);
  r.Invalidate();
  // No cursor move is needed: the clear homes the cursor, and writing "abc" leaves it on the
  // model's column 4.
  EXPECT_EQ(Frame(r, s), "\x1b[0m\x1b[H\x1b[2Jabc");
  // A new size repaints too.
  EXPECT_EQ(Frame(r, s, {100, 30}), "\x1b[0m\x1b[H\x1b[2Jabc");
}

TEST(TerminalRenderer, LeavePutsThePromptBelowTheLastLine) {
  TerminalRenderer r;
  Screen s;
  EXPECT_EQ(r.Leave(), "");
  Frame(r, s);
  EXPECT_EQ(r.Leave(), "\x1b[1;1H");  // all blank: the top row
  s.Write("Tri 1");
  s.LineEnd();
  s.LineEnd();
  s.Write(" 0 erreur");
  s.LineEnd();
  Frame(r, s);
  // The blank second row does not end the search; row 3 is the last with text.
  EXPECT_EQ(r.Leave(), "\x1b[3;1H\r\n");

  // On a short terminal the rows are counted as shown.
  Screen full;
  full.PlaceCursor(1, 25);
  full.Write("last");
  TerminalRenderer small;
  Frame(small, full, {80, 24});
  // Model row 25 is on the bottom row here, so the line feed has to scroll to make a row for the
  // prompt.
  EXPECT_EQ(small.Leave(), "\x1b[24;1H\r\n");
}

// Random edits, each followed by a frame: the terminal always ends up
// showing what the model holds, whatever its size.
TEST(TerminalRenderer, RandomEditsKeepTerminalEqualToModel) {
  const TerminalSize sizes[] = {{80, 25}, {80, 24}, {40, 10}, {120, 40}, {1, 1}, {79, 25}};
  for (TerminalSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    // Seeded from the size (80x24 gives 8024), so each size repeats its own sequence on every run.
    std::mt19937 rng(static_cast<unsigned>(size.columns * 100 + size.rows));
    Screen s;
    TerminalRenderer r;
    FakeTerminal t(size.columns, size.rows);
    for (int step = 0; step < 400; ++step) {
      // May be 0, which tests a frame with no edits.
      const int edits = static_cast<int>(rng() % 6);
      for (int e = 0; e < edits; ++e) {
        switch (rng() % 8) {
          case 0:
            s.PlaceCursor(static_cast<int>(rng() % 80) + 1, static_cast<int>(rng() % 25) + 1);
            break;
          case 1:
            s.LineEnd();
            break;
          case 2:
            if (rng() % 10 == 0) s.Clear();
            break;
          default:
            // Drawing mostly from three letters often rewrites a cell with what it held, which
            // leaves short unchanged gaps between changes; one in four is any byte, controls
            // included.
            for (int n = static_cast<int>(rng() % 12); n > 0; --n)
              s.WriteChar(static_cast<unsigned char>(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 3));
        }
      }
      if (rng() % 50 == 0) r.Invalidate();
      t.Play(Frame(r, s, size));
      // Stops at the first bad frame; without the wrapper the loop would run on after a mismatch.
      // The top row comes from the renderer itself, so its choice is checked by the short terminal
      // test.
      ASSERT_NO_FATAL_FAILURE(ExpectShows(t, s, size, r.top())) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace histo
