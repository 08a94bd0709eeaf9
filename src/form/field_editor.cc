/*
 * Runs a blocking key loop on one screen row and hands the length back to the text when the loop
 * ends. Each key is tried as an erase, then as a character for the text, then as an ending key, so
 * an accepted character that fits is not seen as a command.
 */
#include "form/field_editor.h"

namespace histo {

void EditField(Console& console, ShortString<80>& text, int16_t maxLength, unsigned char* key,
               const CharSet& acceptedIn, const CharSet& refusedIn, char fill, char echo) {
  const CharSet accepted = acceptedIn;
  const CharSet refused = refusedIn;
  const int column = console.CursorColumn();
  const int row = console.CursorRow();
  *key = 0;
  console.Write(RepeatChar(fill, maxLength).view());
  console.PlaceCursor(column, row);
  if (echo == '?')
    console.Write(text.view());
  else
    console.Write(RepeatChar(echo, static_cast<int16_t>(text.size())).view());
  // Counts from 1, one past the last character: "HISTO" gives 6, and column + 6 - 1 is the first
  // fill cell.
  int position = text.size() + 1;

  for (;;) {
    unsigned char c = console.ReadKey();
    bool enter = false;
    if (c == kKeyBackspace && position != 1) {
      --position;
      console.PlaceCursor(column + position - 1, row);
      console.WriteChar(static_cast<unsigned char>(fill));
      console.PlaceCursor(column + position - 1, row);
    } else if (accepted.Contains(c) && !refused.Contains(c) && position < maxLength + 1) {
      text.set(position, static_cast<char>(c));
      console.WriteChar(echo == '?' ? c : static_cast<unsigned char>(echo));
      ++position;
    } else if (c == kKeyEnter) {
      *key = 0;
      enter = true;
    } else if (c == kKeyExtended) {
      *key = console.ReadKey();
    } else if (c == kKeyEsc) {
      *key = kKeyEsc;
    } else {
      console.Bell();
    }
    if (enter || *key != 0) break;
  }

  // Erased characters are still stored until this length cuts them off.
  text.SetLength(position - 1);
  // Starts at the cursor; does nothing when the text is longer than the field.
  for (int i = position; i <= maxLength; ++i) console.WriteChar(' ');
}

}  // namespace histo
