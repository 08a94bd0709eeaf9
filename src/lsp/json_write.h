// What the server writes on the wire, appended to a message's bytes as it
// is built: the bytes of nlohmann-json's compact dump (invalid UTF-8
// replaced by U+FFFD), without a tree or a string of their own.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace histo {

// A JSON string of `text`, as the dump of Json(text) writes it.
void AppendJsonString(std::string_view text, std::string* out);
// The dump of `value`.
void AppendJson(const nlohmann::json& value, std::string* out);

}  // namespace histo
