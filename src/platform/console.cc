/*
 * Supplies key bytes from a descriptor, retrying reads that a signal interrupts and latching to
 * Esc after end or error, and rings both bells.
 */
#include "platform/console.h"

#include <cerrno>
#include <unistd.h>

namespace histo {

unsigned char ByteStreamKeys::ReadKey() {
  if (ended_) return kKeyEsc;
  unsigned char c;
  for (;;) {
    ssize_t n = read(fd_, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    ended_ = true;
    return kKeyEsc;
  }
}

void Console::Bell() {
  screen_.Bell();
  if (display_) display_->Bell();
}

unsigned char Console::ReadKey() {
  Flush();
  return keys_->ReadKey();
}

}  // namespace histo
