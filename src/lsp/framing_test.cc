/*
 * Drives MessageReader with streams built in memory. Read flattens what comes out into a list of
 * strings, so that the table-driven tests can state a plain vector and try the same bytes under
 * several cuts. Where the reason, the silence after a stop or the address of a body matters, the
 * tests call Feed and Next directly.
 */
#include "lsp/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace histo {
namespace {

// Every message of a stream fed in pieces of `step` bytes, "!" for a
// refused frame, "stop" for one too large to read.
std::vector<std::string> Read(const std::string& stream, size_t step) {
  MessageReader reader;
  std::vector<std::string> out;
  for (size_t i = 0; i < stream.size(); i += step) {
    reader.Feed(std::string_view(stream).substr(i, step));
    std::string_view body;
    std::string reason;
    // Asked until kNone, as one piece can end several messages. Each body is copied at once: its
    // view is good only until the following Next or Feed.
    for (MessageReader::Status s; (s = reader.Next(&body, &reason)) != MessageReader::Status::kNone;)
      out.push_back(s == MessageReader::Status::kMessage    ? std::string(body)
                    : s == MessageReader::Status::kTooLarge ? "stop"
                                                            : "!");
  }
  return out;
}

TEST(Framing, MessagesWhateverTheCuts) {
  // Lower-case letters, two blanks before the number and a second field must not matter, and the
  // empty last body still counts as a message.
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
      {"a line without colon, its body skipped",
       "Content-Length: 70000\r\nx\r\n\r\n" + std::string(70000, 'x') + Frame("4"),
       {"!", "4"}},
      {"a header too long", std::string(10000, 'h') + "\r\n\r\n" + Frame("5"), {"!", "5"}},
      {"a header that never ends", std::string(20000, 'h') + Frame("6"), {"!", "!", "6"}},
  };
  // The cut decides the last case: with 12288 bytes held and no header end, the first "!" comes
  // and three bytes are kept. The fifth piece brings the real header stuck to the h's before it: a
  // second "!", then reading restarts at its Content-Length and gives "6".
  for (const auto& c : cases) EXPECT_EQ(Read(c.stream, 4096), c.want) << c.what;
}

// A body over the bound is never waited for: reading stops at its header,
// whatever comes after, and tells why once.
TEST(Framing, ALengthOverTheBoundStopsReading) {
  const std::string bound = std::to_string(MessageReader::kMaxBody);
  const std::string over = std::to_string(MessageReader::kMaxBody + 1);
  const struct {
    const char* what;
    std::string stream;
    std::vector<std::string> want;
  } cases[] = {
      {"one byte over", Frame("1") + "Content-Length: " + over + "\r\n\r\n{" + Frame("2"), {"1", "stop"}},
      {"a terabyte", "Content-Length: 1000000000000\r\n\r\n" + Frame("3"), {"stop"}},
      {"more digits than 64 bits hold", "Content-Length: 99999999999999999999999999\r\n\r\n" + Frame("4"), {"stop"}},
      {"the last length counts", "Content-Length: 2\r\ncontent-length: " + over + "\r\n\r\n" + Frame("5"), {"stop"}},
      {"the bound itself, waited for", Frame("6") + "Content-Length: " + bound + "\r\n\r\n{}" + Frame("7"), {"6"}},
  };
  // The bound is 536870912, so digits stop being added once the tenth digit of the terabyte passes
  // it, and 26 digits cannot overflow. The bound itself is admitted: Frame("7") is taken as the
  // start of that body, and only "6" comes out.
  for (const auto& c : cases) {
    for (size_t step : {1u, 4096u}) EXPECT_EQ(Read(c.stream, step), c.want) << c.what << " by " << step;
  }
  MessageReader reader;
  reader.Feed("Content-Length: 1000000000000\r\n\r\n");
  std::string_view body;
  std::string reason;
  EXPECT_EQ(reader.Next(&body, &reason), MessageReader::Status::kTooLarge);
  EXPECT_NE(reason.find("1000000000000"), std::string::npos) << reason;
  reader.Feed(Frame("8"));
  EXPECT_EQ(reader.Next(&body, &reason), MessageReader::Status::kNone);
}

// A body lies in the reader's own buffer, not copied out of it; it stays
// until the next Feed.
TEST(Framing, ABodyIsReadWhereItLies) {
  const std::string big(3 << 20, 'x');
  MessageReader reader;
  reader.Feed(Frame(big) + Frame("after"));
  std::string_view body;
  std::string reason;
  ASSERT_EQ(reader.Next(&body, &reason), MessageReader::Status::kMessage);
  EXPECT_EQ(body.size(), big.size());
  const char* where = body.data();
  ASSERT_EQ(reader.Next(&body, &reason), MessageReader::Status::kMessage);
  EXPECT_EQ(body, "after");
  // Next only moves its start within the buffer, so the second body begins one header (21 bytes)
  // after the first ends.
  EXPECT_EQ(where + big.size() + std::string_view("Content-Length: 5\r\n\r\n").size(), body.data());
}

}  // namespace
}  // namespace histo
