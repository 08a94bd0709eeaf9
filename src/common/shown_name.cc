/*
 * Walks a name one UTF-8 character at a time, copying what can be shown and escaping one byte when
 * a character cannot be. KeptLength makes that choice, both for the current position and to look
 * past a backslash.
 */
#include "common/shown_name.h"

#include "common/cp437.h"

namespace histo {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The length of the character at `at` when it is shown as it is; 0 when its
// first byte is escaped.
int KeptLength(std::string_view name, size_t at) {
  size_t next = at;
  char32_t cp = 0;
  const int length = DecodeUtf8(name, &next, &cp);
  // A failed decode leaves cp at 0, so invalid bytes and control characters both give 0 here.
  return cp < 0x20 || cp == 0x7F ? 0 : length;
}

}  // namespace

std::string ShownName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const int length = KeptLength(name, at);
    if (length == 0) {
      const unsigned char byte = static_cast<unsigned char>(name[at++]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
      continue;
    }
    if (name[at] == '\\') {
      const size_t next = at + 1;
      const bool readAsEscape =
          next < name.size() &&
          (name[next] == '\\' || KeptLength(name, next) == 0 ||
           (name[next] == 'x' && next + 2 < name.size() && IsHexDigit(name[next + 1]) && IsHexDigit(name[next + 2])));
      // One backslash is added and the next character waits for its own turn: for two backslashes
      // before "B", the first is doubled and the second is not, giving three.
      if (readAsEscape) out += '\\';
    }
    out.append(name.substr(at, static_cast<size_t>(length)));
    at += static_cast<size_t>(length);
  }
  return out;
}

}  // namespace histo
