// Turns the bytes a terminal sends for key presses into the PC keyboard's
// key codes of platform/keys.h: plain keys as their code page 437 byte,
// extended keys as kKeyExtended then the scan code.
#pragma once

#include <array>

namespace histo {

// A pure state machine: it is fed bytes one at a time and told when the wait
// it asked for has passed with no byte; it knows no clock and no terminal.
//
// Sequences understood: CSI (ESC [) and SS3 (ESC O) of xterm in normal and
// application cursor mode, VT220 "ESC [ n ~" keys, the Linux console's
// "ESC [ [ A".."E" for F1-F5, rxvt's "~ ^ $ @" finals and "ESC [ a", "ESC O a"
// arrows, with every parameter after the first (the modifiers) ignored, and
// a sequence prefixed by one more ESC (Alt) taken as the sequence alone. A
// complete sequence that names no key, and ESC followed by any other
// character (an Alt chord), is swallowed whole.
class KeyDecoder {
 public:
  // What Next() gives for a typed character that has no code page 437 byte
  // (or a malformed UTF-8 one): the caller refuses it with the bell.
  static constexpr int kRefused = -1;
  // A lone ESC becomes the Esc key after this wait with no further byte.
  static constexpr int kEscWaitMs = 50;
  // A sequence or UTF-8 character cut short is given up after this wait; it
  // is longer, so that a sequence split by a slow link is not broken.
  static constexpr int kPartialWaitMs = 300;

  void Feed(unsigned char byte);
  // The wait asked for by WaitMs() has passed with no byte.
  void Timeout();
  // How long to wait for the next byte before calling Timeout(), or -1 when
  // nothing is pending (wait as long as it takes).
  int WaitMs() const;
  // Takes the next key code (0..255) or kRefused; false when none is ready.
  // The two codes of an extended key are always ready together.
  bool Next(int* code);

 private:
  enum class State { kGround, kEsc, kEscEsc, kCsi, kCsiLinux, kSs3, kUtf8 };

  void Ground(unsigned char byte);
  void AfterEsc(unsigned char byte);
  void InSequence(unsigned char byte);
  void StartSequence(State state);
  void FinishCsi(unsigned char final);
  void FinishSs3(unsigned char final);
  void Character(int code);
  void Extended(unsigned char scan);
  void Put(int code);

  State state_ = State::kGround;
  // The sequence came after an extra ESC, or the character after an ESC:
  // the Alt chord of a character is swallowed.
  bool meta_ = false;
  bool afterCarriageReturn_ = false;
  // First numeric parameter of the sequence being read (-1: none yet) and
  // whether the parameters are still on the first one.
  int param_ = -1;
  bool firstParam_ = true;
  bool privateMarker_ = false;
  // UTF-8 character being read.
  unsigned char utf8_[4] = {};
  int utf8Have_ = 0;
  int utf8Need_ = 0;

  std::array<int, 4> queue_{};
  int head_ = 0;
  int count_ = 0;
};

}  // namespace histo
