// The key codes of the PC keyboard, as the console gives them: a plain key
// is its code page 437 byte, an extended key is kKeyExtended then its scan
// code.
#pragma once

namespace histo {

enum Key : unsigned char {
  // Plain keys the system acts on.
  kKeyExtended = 0,  // comes before a scan code
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeyEsc = 27,

  // Scan codes, each given after kKeyExtended. F1 to F10 follow one another.
  kKeyCtrlAt = 3,  // Ctrl-@, the terminal's byte 0
  kKeyBackTab = 15,
  kKeyF1 = 59,
  kKeyF2 = 60,
  kKeyF3 = 61,
  kKeyF4 = 62,
  kKeyF5 = 63,
  kKeyF6 = 64,
  kKeyF7 = 65,
  kKeyF8 = 66,
  kKeyF9 = 67,
  kKeyF10 = 68,
  kKeyHome = 71,
  kKeyUp = 72,
  kKeyPageUp = 73,
  kKeyLeft = 75,
  kKeyRight = 77,
  kKeyEnd = 79,
  kKeyDown = 80,
  kKeyPageDown = 81,
  kKeyInsert = 82,
  kKeyDelete = 83,
  kKeyF11 = 133,
  kKeyF12 = 134,
};

}  // namespace histo
