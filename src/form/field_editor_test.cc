/*
 * Drives the editor with scripted keys on an in-memory console and checks the text, ending key,
 * screen row, cursor and bell. One helper looks at the state after the edit, the other looks at
 * the field just before the ending Enter, since the ending blanks the fill and would hide it.
 */
#include "form/field_editor.h"

#include <gtest/gtest.h>

#include "testing/key_script.h"
#include "testing/script_keys.h"
#include "testing/watched_keys.h"

namespace histo {
namespace {

// What one edit leaves behind, gathered after the editor has returned.
struct Edit {
  ShortString<80> text;
  unsigned char key;
  std::string row;  // the field's row from column 10
  int column;       // cursor column after the edit
  int bells;
};

const CharSet kLetters = CharSet().AddRange('A', 'Z').AddRange('a', 'z');

Edit EditOnce(std::string start, int16_t maxLength, std::string keys, char fill = '.', char echo = '?',
         CharSet accepted = kLetters, CharSet refused = CharSet()) {
  ScriptKeys script(std::move(keys));
  Console console(&script);
  console.PlaceCursor(10, 3);
  // The key starts at 99, which no test expects, so a key the editor failed to set would show.
  Edit e{ShortString<80>(start), 99, "", 0, 0};
  EditField(console, e.text, maxLength, &e.key, accepted, refused, fill, echo);
  // Screen columns count from 1, so column 10 of the field is index 9 of the row.
  e.row = std::string(console.screen().Row(3).substr(9, 20));
  e.column = console.CursorColumn();
  e.bells = console.screen().BellCount();
  return e;
}

// What the field shows while the edit waits for the key after `keys`.
std::string Showing(std::string start, int16_t maxLength, std::string keys, char echo = '?', int* column = nullptr) {
  std::string seen;
  size_t next = 0;
  // The watcher runs at each key read. Once `keys` is used up it copies the row and answers Enter,
  // which ends the edit, so the copy is taken once.
  WatchedKeys peek([&](const Console& watched) -> unsigned char {
    if (next < keys.size()) return static_cast<unsigned char>(keys[next++]);
    seen = std::string(watched.screen().Row(3).substr(9, 20));
    if (column) *column = watched.CursorColumn();
    return kKeyEnter;
  });
  Console console(&peek);
  // Console and watcher refer to each other; this link must be made before the editor reads its
  // first key.
  peek.Watch(console);
  console.PlaceCursor(10, 3);
  ShortString<80> text(start);
  unsigned char key;
  EditField(console, text, maxLength, &key, kLetters, CharSet(), '.', echo);
  return seen;
}

TEST(EditField, DrawsTextThenFillWithCursorOnFirstFill) {
  int column;
  EXPECT_EQ(Showing("HISTO", 8, "", '?', &column), "HISTO...            ");
  // 10 + 5 characters is 15, the first fill cell.
  EXPECT_EQ(column, 15);
  Edit e = EditOnce("HISTO", 8, Keys().Enter());
  EXPECT_EQ(e.key, 0);
  EXPECT_EQ(e.text.view(), "HISTO");
  EXPECT_EQ(e.row, "HISTO               ");  // the dots become blanks
  // Writing three blanks moves the cursor from 15 to 18, just past the eight cells.
  EXPECT_EQ(e.column, 18);
}

TEST(EditField, KeysAndResults) {
  struct Case {
    const char* what;
    std::string start;
    int16_t maxLength;
    std::string keys;
    std::string text;
    unsigned char key;
    int bells;
  } cases[] = {
      {"typing at the end", "AB", 5, Keys().Type("cd").Enter(), "ABcd", 0, 0},
      {"full field refuses", "ABC", 3, Keys().Type("d").Enter(), "ABC", 0, 1},
      {"backspace on empty field", "", 3, Keys().Erase().Enter(), "", 0, 1},
      {"backspace then Up", "ABC", 5, Keys().Erase().Up(), "AB", 72, 0},
      {"Esc keeps what was typed", "A", 5, Keys().Type("bc").Esc(), "Abc", 27, 0},
      {"extended key ends with its scan code", "A", 5, Keys().F10(), "A", 68, 0},
      {"scan code 0 is ignored", "A", 5, Keys().Extended(0).Type("b").Enter(), "Ab", 0, 0},
      {"refused characters beep", "", 5, Keys().Type("1-\x82\t\x01").Enter(), "", 0, 5},
      {"longer text drawn whole, takes nothing", "ABCDEFG", 4, Keys().Type("x").Erase().Enter(), "ABCDEF", 0, 1},
      {"maxLength 0 refuses all", "", 0, Keys().Type("ab").Enter(), "", 0, 2},
  };
  for (const Case& c : cases) {
    Edit e = EditOnce(c.start, c.maxLength, c.keys);
    EXPECT_EQ(e.text.view(), c.text) << c.what;
    EXPECT_EQ(e.key, c.key) << c.what;
    EXPECT_EQ(e.bells, c.bells) << c.what;
  }
}

TEST(EditField, RefusedSetWinsOverAccepted) {
  // The full stop is in both sets and causes the one bell.
  Edit e = EditOnce("", 5, Keys().Type("a.b").Enter(), '.', '?', CharSet(kLetters).Add('.'), CharSet{'.'});
  EXPECT_EQ(e.text.view(), "ab");
  EXPECT_EQ(e.bells, 1);
}

TEST(EditField, BackspaceShowsFillInErasedCell) {
  int column;
  EXPECT_EQ(Showing("ABC", 5, Keys().Erase(), '?', &column), "AB...               ");
  EXPECT_EQ(column, 12);
}

TEST(EditField, MaskedEcho) {
  int column;
  EXPECT_EQ(Showing("abc", 6, Keys().Type("d"), '*', &column), "****..              ");
  EXPECT_EQ(column, 14);
  // Two erasures take the typed "d" and then the "c" that was there at the start, leaving two
  // masked cells.
  EXPECT_EQ(Showing("abc", 6, Keys().Type("d").Erase(2), '*'), "**....              ");
  Edit e = EditOnce("abc", 6, Keys().Type("d").Enter(), '.', '*');
  EXPECT_EQ(e.text.view(), "abcd");
  EXPECT_EQ(e.row, "****                ");
}

TEST(EditField, NoBlanksWhileLongerThanField) {
  // Seven characters in four cells: after one erasure the position is 7, already past maxLength 4,
  // so no blank is written over the fill.
  Edit e = EditOnce("ABCDEFG", 4, Keys().Erase().Enter());
  EXPECT_EQ(e.row, "ABCDEF.             ");  // the erased cell shows the fill
  EXPECT_EQ(e.column, 16);  // right after the last character kept
  // With no cells, neither fill nor blanks are written and the cursor stays at column 10.
  Edit z = EditOnce("", 0, Keys().Enter());
  EXPECT_EQ(z.row, std::string(20, ' '));
  EXPECT_EQ(z.column, 10);
}

}  // namespace
}  // namespace histo
