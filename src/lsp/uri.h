// file: URIs as editors write them, and the paths they name.
#pragma once

#include <string>
#include <string_view>

namespace histo {

// The path of a "file://" URI, percent-escapes decoded; empty for any
// other URI.
std::string PathFromUri(std::string_view uri);
// "file://" and the absolute path, with every byte but letters, digits,
// "-._~/" percent-escaped.
std::string UriFromPath(std::string_view path);

}  // namespace histo
