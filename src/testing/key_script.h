// Test support: a script of key codes for ScriptKeys, built by naming the
// keys, e.g. Keys().Erase(8).Type("A*.TXT").Enter().Down().F10().
#pragma once

#include <string>
#include <string_view>

#include "platform/keys.h"

namespace histo {

// Each call adds to the script and gives the builder back; the script is
// read with str() or by conversion to std::string. Built on a temporary,
// it lives until the end of the full expression: take it as a string.
class Keys {
 public:
  Keys& Enter(int times = 1) { return Repeat(kKeyEnter, times); }
  Keys& Esc() { return Code(kKeyEsc); }
  // `times` presses of Backspace.
  Keys& Erase(int times = 1) { return Repeat(kKeyBackspace, times); }
  // Typed characters, one key code each (code page 437 bytes).
  Keys& Type(std::string_view text) {
    script_ += text;
    return *this;
  }
  // One key code, whatever it is.
  Keys& Code(unsigned char code) {
    script_ += static_cast<char>(code);
    return *this;
  }

  // An extended key by its scan code.
  Keys& Extended(unsigned char scan) { return Code(kKeyExtended).Code(scan); }
  Keys& Up() { return Extended(kKeyUp); }
  Keys& Down() { return Extended(kKeyDown); }
  Keys& Left() { return Extended(kKeyLeft); }
  Keys& Right() { return Extended(kKeyRight); }
  Keys& F1() { return Extended(kKeyF1); }
  Keys& F10() { return Extended(kKeyF10); }

  const std::string& str() const { return script_; }
  operator std::string() const { return script_; }

 private:
  Keys& Repeat(unsigned char code, int times) {
    script_.append(static_cast<size_t>(times > 0 ? times : 0), static_cast<char>(code));
    return *this;
  }

  std::string script_;
};

}  // namespace histo
