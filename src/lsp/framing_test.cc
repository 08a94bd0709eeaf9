#include "lsp/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace histo {
namespace {

// Every message of a stream fed in pieces of `step` bytes, "!reason" for a
// refused frame.
std::vector<std::string> Read(const std::string& stream, size_t step) {
  MessageReader reader;
  std::vector<std::string> out;
  for (size_t i = 0; i < stream.size(); i += step) {
    reader.Feed(std::string_view(stream).substr(i, step));
    std::string body, reason;
    for (MessageReader::Status s; (s = reader.Next(&body, &reason)) != MessageReader::Status::kNone;)
      out.push_back(s == MessageReader::Status::kMessage ? body : "!");
  }
  return out;
}

TEST(Framing, MessagesWhateverTheCuts) {
  const std::string stream = Frame("{\"a\":1}") + "content-length:  3\r\nContent-Type: x\r\n\r\n[1]" + Frame("");
  for (size_t step : {1u, 2u, 7u, 1000u})
    EXPECT_EQ(Read(stream, step), (std::vector<std::string>{"{\"a\":1}", "[1]", ""})) << step;
}

TEST(Framing, BadFramesAreToldAndSkipped) {
  const struct {
    const char* what;
    std::string stream;
    std::vector<std::string> want;
  } cases[] = {
      {"no length", "Content-Type: x\r\n\r\n" + Frame("1"), {"!", "1"}},
      {"a length that is no number", "Content-Length: 1x\r\n\r\n" + Frame("2"), {"!", "2"}},
      {"a line without colon", "Content-Length: 1\r\nnonsense\r\n\r\nx" + Frame("3"), {"!", "3"}},
      {"a body over the limit, skipped", "Content-Length: 67108865\r\n\r\n" + std::string(67108865, 'x') + Frame("4"),
       {"!", "4"}},
      {"a header too long", std::string(10000, 'h') + "\r\n\r\n" + Frame("5"), {"!", "5"}},
      {"a header that never ends", std::string(20000, 'h') + Frame("6"), {"!", "!", "6"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.stream, 4096), c.want) << c.what;
}

}  // namespace
}  // namespace histo
