/*
 * Appends JSON to a caller's buffer, with short paths for null, integers and well-formed strings;
 * the rest goes through nlohmann-json's serializer. Both routes must give the same bytes, as
 * strings nested in an object or array take the serializer's.
 */
#include "lsp/json_write.h"

#include <charconv>
#include <cstdint>

#include "common/cp437.h"

namespace histo {

namespace {

void Serialize(const nlohmann::json& value, std::string* out) {
  nlohmann::detail::serializer<nlohmann::json> writer(nlohmann::detail::output_adapter<char, std::string>(*out), ' ',
                                                      nlohmann::json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

}  // namespace

// The whole text is checked before a byte is written, since the fallback writes the string from
// its opening quote. `text` must not lie in `*out`, whose growth can move it.
void AppendJsonString(std::string_view text, std::string* out) {
  // Well-formed UTF-8 is written here; anything else as the dump replaces it.
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else if (DecodeUtf8(text, &i, &cp) == 0) {
      Serialize(nlohmann::json(text), out);
      return;
    }
  }
  out->reserve(out->size() + text.size() + 2);
  out->push_back('"');
  static constexpr char kHex[] = "0123456789abcdef";
  size_t from = 0;  // the start of the bytes that stand for themselves
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    // Copies the plain run before the escape: for a, line feed, b, it appends "a", then the
    // escape, and the last append brings "b".
    out->append(text.substr(from, i - from));
    from = i + 1;
    switch (byte) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        out->append("\\u00");
        out->push_back(kHex[byte >> 4]);
        out->push_back(kHex[byte & 0xF]);
    }
  }
  out->append(text.substr(from));
  out->push_back('"');
}

void AppendJson(const nlohmann::json& value, std::string* out) {
  // An id, a null result: the serializer would cost more than the value.
  if (value.is_null()) {
    out->append("null");
    return;
  }
  if (value.is_string()) {
    AppendJsonString(value.get_ref<const std::string&>(), out);
    return;
  }
  // True of unsigned values too, hence the second question: 18446744073709551615 does not fit an
  // int64_t. Either kind takes at most 20 characters, and to_chars writes no final zero.
  if (value.is_number_integer()) {
    char digits[24];
    const char* end = value.is_number_unsigned()
                          ? std::to_chars(digits, digits + sizeof digits, value.get<uint64_t>()).ptr
                          : std::to_chars(digits, digits + sizeof digits, value.get<int64_t>()).ptr;
    out->append(digits, static_cast<size_t>(end - digits));
    return;
  }
  Serialize(value, out);
}

}  // namespace histo
