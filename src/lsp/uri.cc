/*
 * Converts between file URIs and plain paths, one function each way, with no shared state; bytes
 * pass through unchecked as to encoding, and failure to get a path is told by an empty string.
 */
#include "lsp/uri.h"

namespace histo {

namespace {
// Gives -1 for a character that is no hex digit, which the decoder tests before it combines two
// digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string PathFromUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || uri.substr(0, kScheme.size()) != kScheme) return {};
  uri.remove_prefix(kScheme.size());
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {};
  uri.remove_prefix(slash);  // the host, "localhost" or none, goes
  // Cut before decoding, so that an escaped "%3F" or "%23" stays in the path as "?" or "#".
  const size_t end = uri.find_first_of("?#");
  if (end != std::string_view::npos) uri = uri.substr(0, end);
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands: "/50%" stays "/50%", while
    // "/a%20b" gives "/a b".
    if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 && HexValue(uri[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  // Looked for after decoding, since "%00" becomes a NUL only there.
  if (path.find('\0') != std::string::npos) return {};
#if defined(_WIN32)
  // "file:///C:/histoire": the drive comes after the path's first slash.
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
#endif
  return path;
}

std::string UriFromPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
#if defined(_WIN32)
  if (path.size() >= 2 && path[1] == ':') uri += '/';  // "C:\histoire" is "file:///C%3A/histoire"
#endif
  for (char ch : path) {
#if defined(_WIN32)
    if (ch == '\\') ch = '/';
#endif
    // Unsigned, so that bytes from 0x80 up give an index of 0 to 15 below: 0xC3 becomes "%C3".
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace histo
