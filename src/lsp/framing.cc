#include "lsp/framing.h"

#include <algorithm>

#include "common/short_string.h"

namespace histo {

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}


}  // namespace

void MessageReader::Feed(std::string_view bytes) {
  if (skip_ > 0) {
    const size_t dropped = std::min(skip_, bytes.size());
    skip_ -= dropped;
    bytes.remove_prefix(dropped);
  }
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.append(bytes);
}

// A body still to drop (skip_ > 0) is never held here: Next drops what it
// holds of it, and Feed what comes after.
MessageReader::Status MessageReader::Next(std::string* body, std::string* reason) {
  const std::string_view held = std::string_view(buffer_).substr(start_);
  const size_t end = held.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (held.size() <= kMaxHeader) return Status::kNone;
    // No header ends within reach: what is held cannot be a message.
    start_ = buffer_.size() - 3;
    *reason = "en-tête de message trop long ou sans fin";
    return Status::kBadFrame;
  }
  if (end > kMaxHeader) {
    start_ += end + 4;
    *reason = "en-tête de message trop long";
    return Status::kBadFrame;
  }
  bool found = false;
  bool valid = true;
  size_t length = 0;
  std::string_view headers = held.substr(0, end);
  while (!headers.empty()) {
    size_t eol = headers.find("\r\n");
    std::string_view line = headers.substr(0, eol);
    headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      valid = false;
      continue;
    }
    if (!SameLetters(Trim(line.substr(0, colon), " \t"), "Content-Length")) continue;
    const std::string_view value = Trim(line.substr(colon + 1), " \t");
    found = !value.empty() && value.size() <= 18;
    length = 0;
    for (char c : value) {
      if (c < '0' || c > '9') {
        found = false;
        break;
      }
      length = length * 10 + static_cast<size_t>(c - '0');
    }
  }
  if (!found) {
    // Garbage just before a header: reading starts again at the header.
    const size_t header = held.substr(0, end).rfind("Content-Length");
    start_ += header != std::string_view::npos && header > 0 ? header : end + 4;
    *reason = "en-tête sans Content-Length valable";
    return Status::kBadFrame;
  }
  // A body the header announces is dropped with it, so that reading goes on
  // at the next header.
  if (length > kMaxBody || !valid) {
    start_ += end + 4;
    skip_ = length;
    const size_t dropped = std::min(skip_, buffer_.size() - start_);
    skip_ -= dropped;
    start_ += dropped;
    *reason = !valid ? "ligne d'en-tête sans « : »"
                     : "message de " + std::to_string(length) + " octets, plus que les " + std::to_string(kMaxBody) +
                           " admis";
    return Status::kBadFrame;
  }
  if (held.size() - end - 4 < length) return Status::kNone;
  body->assign(held.substr(end + 4, length));
  start_ += end + 4 + length;
  if (start_ > (size_t{1} << 20) && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return Status::kMessage;
}

std::string Frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace histo
