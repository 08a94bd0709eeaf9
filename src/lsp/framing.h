// The base protocol's framing: "Content-Length: N" headers, an empty line,
// then N bytes of JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace histo {

class MessageReader {
 public:
  // Room for a didOpen of the largest source a reader holds whole (128 MiB):
  // a code page 437 byte is at most three bytes of UTF-8, an escaped line
  // end ("\r\n") four bytes for two.
  static constexpr size_t kMaxBody = size_t{512} << 20;
  static constexpr size_t kMaxHeader = 8192;

  void Feed(std::string_view bytes);
  enum class Status { kNone, kMessage, kBadFrame, kTooLarge };
  // The next whole message's body, valid until the next Feed or Next;
  // kBadFrame with the reason for a frame that cannot be read (its header
  // and the body it announces are dropped, and reading goes on after them);
  // kTooLarge with the reason for a frame that announces more than kMaxBody
  // bytes: reading stops there, as whatever follows is that body, and every
  // later call gives kNone. kNone until more bytes come.
  Status Next(std::string_view* body, std::string* reason);

 private:
  std::string buffer_;
  size_t start_ = 0;  // consumed bytes at the buffer's front
  size_t skip_ = 0;   // bytes of a refused body still to drop
  bool stopped_ = false;
};

// One message as written on the wire.
std::string Frame(std::string_view body);

}  // namespace histo
