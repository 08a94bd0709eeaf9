#include "source/decoded_source.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cp437.h"

namespace histo {
namespace {

// "…" is 3 bytes and 3 decoded ones, "œ" 2 and 2, "À" 2 and 1, "é" 2 and 1,
// "大" 3 and 1 ("?"), a combining accent 2 and none.
const std::string kText =
    "\xEF\xBB\xBF@1 / L\xE2\x80\x99"  // a byte-order mark
    "aube\n"                          // LF
    "\xC3\x80 c\xC5\x93ur\r"          // CR alone
    "#\xE5\xA4\xA7 @2\r\n"            // CR LF
    "e\xCC\x81t\xC3\xA9";             // no line end

TEST(DecodedSource, CodePage437WithCrLfAsIconvWritesIt) {
  const DecodedSource d(kText);
  EXPECT_EQ(d.bytes(), Cp("@1 / L'aube\r\nA coeur\r\n#? @2\r\net\xC3\xA9"));
  ASSERT_EQ(d.unmatched().size(), 1u);
  const ByteSite& unmatched = d.unmatched()[0];
  EXPECT_EQ(d.bytes().substr(unmatched.offset + unmatched.from, 1), "?");
  EXPECT_EQ(unmatched.offset, 22);  // its line's start
  EXPECT_EQ(d.replaced(), 5);       // ’ À œ 大 and the combining accent
  EXPECT_EQ(d.firstReplacedText(), "\xE2\x80\x99");
  EXPECT_EQ(d.firstReplaced().offset, 0);
  EXPECT_EQ(d.firstReplaced().from, 6);
}

TEST(DecodedSource, BackToTheAuthorsBytes) {
  const DecodedSource d(kText);
  const auto decoded = [&d](std::string_view cp437) { return static_cast<int64_t>(d.bytes().find(Cp(cp437))); };
  const struct {
    const char* what;
    int64_t from, to;
    std::string original;
  } cases[] = {
      {"the first header, without the byte-order mark", 0, 11,
       "@1 / L\xE2\x80\x99"
       "aube"},
      {"a character replaced by one byte", decoded("A "), decoded("A ") + 1, "\xC3\x80"},
      {"half of a character replaced by two", decoded("oe") + 1, decoded("oe") + 2, "\xC5\x93"},
      {"a character without an equivalent", decoded("?"), decoded("?") + 1, "\xE5\xA4\xA7"},
      {"line ends as CR LF", 7, decoded("#"), "aube\r\n\xC3\x80 c\xC5\x93ur\r\n"},
      {"a letter and its combining accent", decoded("et"), decoded("et") + 1, "e\xCC\x81"},
      {"to the end", decoded("et"), static_cast<int64_t>(d.bytes().size()), "e\xCC\x81t\xC3\xA9"},
      {"nothing", 3, 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(d.OriginalText(c.from, c.to), c.original) << c.what;
  EXPECT_EQ(d.OriginalOffset(0), 3);
  EXPECT_EQ(d.OriginalOffset(static_cast<int64_t>(d.bytes().size())), static_cast<int64_t>(kText.size()));
}

TEST(DecodedSource, ColumnsByDisplayWidth) {
  const DecodedSource d(kText);
  const int64_t call = static_cast<int64_t>(d.bytes().find('#'));
  EXPECT_EQ(d.ColumnOf(call, call), 1);
  EXPECT_EQ(d.ColumnOf(call, call + 1), 2);     // 大
  EXPECT_EQ(d.EndColumnOf(call, call + 2), 4);  // after 大, two columns wide
  EXPECT_EQ(d.ColumnOf(call, call + 4), 6);     // "2"
  const int64_t last = static_cast<int64_t>(d.bytes().find("et"));
  EXPECT_EQ(d.ColumnOf(last, last + 1), 2);  // "t", after e and its accent
  EXPECT_EQ(d.EndColumnOf(last, last + 3), 4);
  EXPECT_EQ(d.ColumnOf(0, 6), 7);  // ’, the byte-order mark no column
}

TEST(DecodedSource, BytesThatAreNotUtf8StayAsTheyAre) {
  const DecodedSource d("\x82t\xC3\xA9\n");
  EXPECT_EQ(d.bytes(), "\x82t\x82\r\n");
  EXPECT_EQ(d.replaced(), 0);
  EXPECT_EQ(d.OriginalText(0, 3), "\x82t\xC3\xA9");
}

}  // namespace
}  // namespace histo
