// Test support: keys given by a function that looks at the console at each
// read (what the screen shows while the program waits for a key).
#pragma once

#include <functional>
#include <utility>

#include "platform/console.h"

namespace histo {

class WatchedKeys : public KeySource {
 public:
  using Next = std::function<unsigned char(const Console&)>;
  explicit WatchedKeys(Next next) : next_(std::move(next)) {}
  // The console that reads these keys; set before the first read.
  void Watch(const Console& console) { console_ = &console; }
  unsigned char ReadKey() override { return next_(*console_); }

 private:
  Next next_;
  const Console* console_ = nullptr;
};

}  // namespace histo
