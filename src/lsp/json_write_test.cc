// The server's envelopes are written around these: their bytes must be
// those of nlohmann-json's dump, which the clients were answered with.
#include "lsp/json_write.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace histo {
namespace {

using Json = nlohmann::json;

std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWrite, StringsAsTheDumpWritesThem) {
  const std::string cases[] = {
      "",
      "méthode inconnue : textDocument/x",
      "\"\\/\b\f\n\r\t",
      std::string("\x00\x01\x1f\x7f", 4),
      "« initialize » ☃ \xF0\x9F\x98\x80",
      "\xC3",                 // cut short
      "a\xFF!",               // never UTF-8
      "\xC0\xAF",             // overlong
      "\xED\xA0\x80",         // a surrogate
      "\xF4\x90\x80\x80",     // past U+10FFFF
      "\xE2\x98\x83\x80z\"",  // a stray continuation after a good one
  };
  for (const std::string& text : cases) {
    std::string out = "x";
    AppendJsonString(text, &out);
    EXPECT_EQ(out, "x" + Dump(Json(text))) << Dump(Json(text));
  }
}

TEST(JsonWrite, ValuesAsTheDumpWritesThem) {
  const Json cases[] = {
      nullptr, -2147483648LL, 18446744073709551615ULL,
      true,    "id\xFF",      Json::parse(R"({"b":[1,2.5,true,{"c":"\u00e9\n"}],"a":null,"z":-0.0,"e":1e300})"),
  };
  for (const Json& value : cases) {
    std::string out = "x";
    AppendJson(value, &out);
    EXPECT_EQ(out, "x" + Dump(value));
  }
}

}  // namespace
}  // namespace histo
