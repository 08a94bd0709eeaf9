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
  if (stopped_) return;
  if (skip_ > 0) {
    const size_t dropped = std::min(skip_, bytes.size());
    skip_ -= dropped;
    bytes.remove_prefix(dropped);
  }
  if (start_ > 0 && start_ == buffer_.size()) {
    // The room a large message took is not kept for the small ones after it.
    if (buffer_.capacity() > (size_t{4} << 20)) {
      std::string().swap(buffer_);
    } else {
      buffer_.clear();
    }
    start_ = 0;
  } else if (start_ > (size_t{1} << 20) && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

// A body still to drop (skip_ > 0) is never held here: Next drops what it
// holds of it, and Feed what comes after.
MessageReader::Status MessageReader::Next(std::string_view* body, std::string* reason) {
  if (stopped_) return Status::kNone;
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
  bool tooLarge = false;
  size_t length = 0;
  std::string_view announced;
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
    found = !value.empty();
    tooLarge = false;
    announced = value;
    length = 0;
    for (char c : value) {
      if (c < '0' || c > '9') {
        found = false;
        break;
      }
      // Digits past the bound only make the length larger.
      if (!tooLarge) length = length * 10 + static_cast<size_t>(c - '0');
      tooLarge = tooLarge || length > kMaxBody;
    }
  }
  if (found && tooLarge) {
    *reason = "message annoncé de " + std::string(announced.substr(0, 40)) + " octets, plus que les " +
              std::to_string(kMaxBody) + " admis";
    stopped_ = true;
    std::string().swap(buffer_);
    start_ = skip_ = 0;
    return Status::kTooLarge;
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
  if (!valid) {
    start_ += end + 4;
    skip_ = length;
    const size_t dropped = std::min(skip_, buffer_.size() - start_);
    skip_ -= dropped;
    start_ += dropped;
    *reason = "ligne d'en-tête sans « : »";
    return Status::kBadFrame;
  }
  if (held.size() - end - 4 < length) {
    // Room for a large body at once, once it is on its way, rather than
    // copied at each doubling.
    if (held.size() - end - 4 >= (size_t{1} << 20)) buffer_.reserve(start_ + end + 4 + length);
    return Status::kNone;
  }
  *body = held.substr(end + 4, length);
  start_ += end + 4 + length;
  return Status::kMessage;
}

std::string Frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace histo
