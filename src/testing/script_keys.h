// Test support: keys from a script of bytes.
#pragma once

#include <string>

#include "platform/console.h"

namespace histo {

// Gives the bytes of a script one by one; once it is used up, every read is
// Esc, so that a script can never leave the program waiting.
class ScriptKeys : public KeySource {
 public:
  explicit ScriptKeys(std::string script) : script_(std::move(script)) {}
  unsigned char ReadKey() override {
    if (next_ >= script_.size()) return kKeyEsc;
    return static_cast<unsigned char>(script_[next_++]);
  }

 private:
  std::string script_;
  size_t next_ = 0;
};

}  // namespace histo
