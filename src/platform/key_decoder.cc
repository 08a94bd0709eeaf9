#include "platform/key_decoder.h"

#include <string_view>

#include "common/cp437.h"
#include "platform/keys.h"

namespace histo {

namespace {

// Keys of the "ESC [ n ~" family (VT220, Linux console, rxvt, xterm),
// by their number; 0 when the number names no key.
unsigned char TildeKey(int number) {
  switch (number) {
    case 1: case 7: return kKeyHome;
    case 2: return kKeyInsert;
    case 3: return kKeyDelete;
    case 4: case 8: return kKeyEnd;
    case 5: return kKeyPageUp;
    case 6: return kKeyPageDown;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<unsigned char>(kKeyF1 + number - 11);
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<unsigned char>(kKeyF6 + number - 17);
    case 23: return kKeyF11;
    case 24: return kKeyF12;
    default: return 0;
  }
}

// Keys named by the final letter of a CSI or SS3 sequence; 0 for none.
// Lower-case a-d are rxvt's modified arrows.
unsigned char LetterKey(unsigned char final) {
  switch (final) {
    case 'A': case 'a': return kKeyUp;
    case 'B': case 'b': return kKeyDown;
    case 'C': case 'c': return kKeyRight;
    case 'D': case 'd': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': case 'Q': case 'R': case 'S':
      return static_cast<unsigned char>(kKeyF1 + final - 'P');
    default: return 0;
  }
}

bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
// Bytes that may stand inside a sequence; any other byte breaks it off.
bool InSequenceRange(unsigned char b) { return b >= 0x20 && b <= 0x7E; }

}  // namespace

void KeyDecoder::Put(int code) {
  if (count_ == static_cast<int>(queue_.size())) return;
  queue_[(head_ + count_) % queue_.size()] = code;
  ++count_;
}

bool KeyDecoder::Next(int* code) {
  if (count_ == 0) return false;
  *code = queue_[head_];
  head_ = (head_ + 1) % static_cast<int>(queue_.size());
  --count_;
  return true;
}

void KeyDecoder::Character(int code) {
  if (meta_) {
    meta_ = false;
    return;
  }
  Put(code);
}

void KeyDecoder::Extended(unsigned char scan) {
  Put(kKeyExtended);
  Put(scan);
}

int KeyDecoder::WaitMs() const {
  switch (state_) {
    case State::kGround: return -1;
    case State::kEsc:
    case State::kEscEsc: return kEscWaitMs;
    default: return kPartialWaitMs;
  }
}

void KeyDecoder::Timeout() {
  switch (state_) {
    case State::kEsc:
      Put(kKeyEsc);
      break;
    case State::kEscEsc:
      Put(kKeyEsc);
      Put(kKeyEsc);
      break;
    case State::kUtf8:
      Character(kRefused);
      break;
    default:  // a sequence cut short is dropped
      break;
  }
  meta_ = false;
  state_ = State::kGround;
}

void KeyDecoder::Feed(unsigned char byte) {
  const bool afterCr = afterCarriageReturn_;
  afterCarriageReturn_ = false;
  switch (state_) {
    case State::kGround:
      // A terminal that ends lines with CR LF sends both for one Enter.
      if (byte == '\n' && afterCr) return;
      Ground(byte);
      return;
    case State::kEsc:
    case State::kEscEsc:
      AfterEsc(byte);
      return;
    case State::kUtf8:
      if ((byte & 0xC0) == 0x80) {
        utf8_[utf8Have_++] = byte;
        if (utf8Have_ < utf8Need_) return;
        state_ = State::kGround;
        std::string_view text(reinterpret_cast<const char*>(utf8_), static_cast<size_t>(utf8Have_));
        size_t pos = 0;
        char32_t cp = 0;
        int cp437 = DecodeUtf8(text, &pos, &cp) == 0 ? -1 : UnicodeToCp437(cp);
        // The PC glyphs of the control bytes stay glyphs: typed, they would
        // act as Esc, Enter or Backspace.
        if (cp437 < 32 || cp437 == 127) cp437 = kRefused;
        Character(cp437);
        return;
      }
      state_ = State::kGround;
      Character(kRefused);
      Ground(byte);
      return;
    default:
      InSequence(byte);
      return;
  }
}

void KeyDecoder::Ground(unsigned char byte) {
  if (byte == '\x1b') {
    state_ = State::kEsc;
    return;
  }
  if (byte < 0x80) {
    switch (byte) {
      case 0:
        if (meta_)
          meta_ = false;
        else
          Extended(kKeyCtrlAt);
        return;
      case '\b':
      case 0x7F:  // DEL
        Character(kKeyBackspace);
        return;
      case '\r':
      case '\n':
        Character(kKeyEnter);
        afterCarriageReturn_ = byte == '\r';
        return;
      default:
        Character(byte);
        return;
    }
  }
  int need = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
             : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
  if (need == 0) {
    Character(kRefused);
    return;
  }
  utf8_[0] = byte;
  utf8Have_ = 1;
  utf8Need_ = need;
  state_ = State::kUtf8;
}

void KeyDecoder::AfterEsc(unsigned char byte) {
  if (byte == '[') {
    StartSequence(State::kCsi);
  } else if (byte == 'O') {
    StartSequence(State::kSs3);
  } else if (byte == '\x1b') {
    if (state_ == State::kEscEsc) Put(kKeyEsc);
    state_ = State::kEscEsc;
  } else {
    if (state_ == State::kEscEsc) Put(kKeyEsc);
    // ESC then a character is the Alt chord of that character.
    state_ = State::kGround;
    meta_ = true;
    Ground(byte);
  }
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  meta_ = false;
  param_ = -1;
  firstParam_ = true;
  privateMarker_ = false;
}

void KeyDecoder::InSequence(unsigned char byte) {
  if (!InSequenceRange(byte)) {
    // Broken off: what was read is dropped, the byte starts afresh.
    state_ = State::kGround;
    Ground(byte);
    return;
  }
  if (state_ == State::kCsiLinux) {
    state_ = State::kGround;
    if (byte >= 'A' && byte <= 'E') Extended(static_cast<unsigned char>(kKeyF1 + byte - 'A'));
    return;
  }
  if (byte >= '0' && byte <= '9') {
    if (firstParam_) param_ = param_ < 0 ? byte - '0' : param_ < 10000 ? param_ * 10 + byte - '0' : param_;
    return;
  }
  if (byte == ';' || byte == ':') {
    firstParam_ = false;
    return;
  }
  if (state_ == State::kCsi && byte == '[' && param_ < 0 && firstParam_ && !privateMarker_) {
    state_ = State::kCsiLinux;
    return;
  }
  if (state_ == State::kCsi && byte == '$') {  // rxvt's Shift final
    state_ = State::kGround;
    if (!privateMarker_) FinishCsi(byte);
    return;
  }
  if (!IsFinal(byte)) {
    // Private markers and intermediate bytes: no key sequence has them.
    privateMarker_ = true;
    return;
  }
  const State state = state_;
  state_ = State::kGround;
  if (privateMarker_) return;
  if (state == State::kCsi)
    FinishCsi(byte);
  else
    FinishSs3(byte);
}

void KeyDecoder::FinishCsi(unsigned char final) {
  unsigned char scan = 0;
  if (final == '~' || final == '^' || final == '$' || final == '@')
    scan = TildeKey(param_);
  else if (final == 'Z')
    scan = kKeyBackTab;
  else
    scan = LetterKey(final);
  if (scan != 0) Extended(scan);
}

void KeyDecoder::FinishSs3(unsigned char final) {
  if (unsigned char scan = LetterKey(final)) {
    Extended(scan);
    return;
  }
  // The keypad in application mode.
  if (final == 'M') {
    Put(kKeyEnter);
  } else if (final >= 'p' && final <= 'y') {
    Put('0' + final - 'p');
  } else if (final >= 'j' && final <= 'o') {
    Put("*+,-./"[final - 'j']);
  } else if (final == 'X') {
    Put('=');
  }
}

}  // namespace histo
