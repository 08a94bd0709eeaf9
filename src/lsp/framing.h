// The base protocol's framing: "Content-Length: N" headers, an empty line,
// then N bytes of JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace histo {

class MessageReader {
 public:
  static constexpr size_t kMaxBody = size_t{64} << 20;
  static constexpr size_t kMaxHeader = 8192;

  void Feed(std::string_view bytes);
  enum class Status { kNone, kMessage, kBadFrame };
  // The next whole message's body; kBadFrame with the reason for a frame
  // that cannot be read (its header and the body it announces are dropped,
  // and reading goes on after them); kNone until more bytes come.
  Status Next(std::string* body, std::string* reason);

 private:
  std::string buffer_;
  size_t start_ = 0;  // consumed bytes at the buffer's front
  size_t skip_ = 0;   // bytes of a refused body still to drop
};

// One message as written on the wire.
std::string Frame(std::string_view body);

}  // namespace histo
