// The one-line field editor of the parameter screen.
#pragma once

#include <cstdint>

#include "common/char_set.h"
#include "common/short_string.h"
#include "platform/console.h"

namespace histo {

// Edits `text` in a field of `maxLength` cells that starts at the cursor.
// Typing happens only at the end of the text and Backspace erases from the
// end; empty cells show `fill`; with `echo` other than "?" every character
// shows as `echo`. Ends on Enter (*key 0), Esc (*key kKeyEsc) or an extended
// key (*key its scan code; a scan code of 0 is ignored), then blanks the fill.
void EditField(Console& console, ShortString<80>& text, int16_t maxLength, unsigned char* key,
               const CharSet& accepted, const CharSet& refused, char fill, char echo);

}  // namespace histo
