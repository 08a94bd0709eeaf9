#include "source/decoded_source.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "source/byte_source.h"
#include "source/line_counter.h"
#include "source/source_encoding.h"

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

// The decoding done plainly, a byte or a character at a time, to hold the
// fast one to: its bytes, and for each decoded byte (and the end) the
// original offset of what it comes from and where a range ending there ends.
struct Plain {
  std::string bytes;
  std::vector<int64_t> offsetOf, endOf;
  int64_t replaced = 0;
  std::vector<ByteSite> unmatched;
  ByteSite firstReplaced;
  std::string firstReplacedText;
};

Plain PlainDecoding(std::string_view o) {
  Plain p;
  size_t i = o.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  size_t lineStart = 0;
  auto unit = [&](size_t length, std::string_view as, bool changed) {
    for (size_t k = 0; k < as.size(); ++k) {
      p.offsetOf.push_back(static_cast<int64_t>(changed ? i : i + k));
      p.endOf.push_back(static_cast<int64_t>(changed && k > 0 ? i + length : changed ? i : i + k));
    }
    p.bytes += as;
    i += length;
  };
  while (i < o.size()) {
    const auto c = static_cast<unsigned char>(o[i]);
    if (c == '\r' && i + 1 < o.size() && o[i + 1] == '\n') {
      unit(2, "\r\n", false);
      lineStart = p.bytes.size();
      continue;
    }
    if (c == '\r' || c == '\n') {
      unit(1, "\r\n", true);
      lineStart = p.bytes.size();
      continue;
    }
    size_t pos = i;
    char32_t cp = 0;
    if (c < 0x80 || DecodeUtf8(o, &pos, &cp) == 0) {
      unit(1, o.substr(i, 1), false);
      continue;
    }
    std::string_view as;
    const bool found = Cp437Equivalent(cp, &as);
    const ByteSite site{static_cast<int64_t>(lineStart), static_cast<int32_t>(p.bytes.size() - lineStart),
                        static_cast<int32_t>(p.bytes.size() - lineStart + (found ? as.size() : 1))};
    if (!found) {
      as = "?";
      p.unmatched.push_back({site.offset, site.from, site.from + 1});
    }
    if ((!found || as.size() != 1 || Cp437ToUnicode(static_cast<unsigned char>(as[0])) != cp) && p.replaced++ == 0) {
      p.firstReplaced = site;
      p.firstReplacedText = std::string(o.substr(i, pos - i));
    }
    unit(pos - i, as, true);
  }
  p.offsetOf.push_back(static_cast<int64_t>(o.size()));
  p.endOf.push_back(static_cast<int64_t>(o.size()));
  return p;
}

// Texts made of the pieces that matter to the fast path and to the rule:
// runs of ASCII, each kind of line end, letters the tables hold, characters
// they leave to the slow way (C1 controls, four bytes, U+0800, U+2070, no
// equivalent, combining), bytes that are not UTF-8 and cut sequences.
std::string GeneratedText(std::mt19937& rng, size_t pieces) {
  static const char* const kPieces[] = {"a",
                                        "Le jour ",
                                        "0123456789abcdef",
                                        "\n",
                                        "\r",
                                        "\r\n",
                                        "\xC3\xA9",
                                        "\xC3\x80",
                                        "\xC5\x93",
                                        "\xC2\xB0",
                                        "\xC2\xA0",
                                        "\xE2\x80\x99",
                                        "\xE2\x80\xA6",
                                        "\xE2\x80\x94",
                                        "\xE2\x81\xB0",
                                        "\xE0\xA0\x80",
                                        "\xE5\xA4\xA7",
                                        "\xF0\x9F\x98\x80",
                                        "\xCC\x81",
                                        "\xC2\x85",
                                        "\x82",
                                        "\xFF",
                                        "\xE2\x80",
                                        "\xC3",
                                        "\xED\xA0\x80",
                                        "\xC2\xBD",
                                        "\xC3\xA9t\xC3\xA9 \xC3\xA0",
                                        "\n\n",
                                        "\t",
                                        "@",
                                        "#"};
  // Most texts are clean UTF-8: the faults come rarely.
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> fault(0, 199);
  std::string text;
  if (fault(rng) < 20) text = "\xEF\xBB\xBF";
  for (size_t n = 0; n < pieces; ++n) {
    size_t k = pick(rng);
    const std::string_view piece = kPieces[k];
    const bool bad = piece == "\xC2\x85" || piece == "\x82" || piece == "\xFF" || piece == "\xE2\x80" ||
                     piece == "\xC3" || piece == "\xED\xA0\x80";
    if (bad && fault(rng) != 0) k = 0;
    text += kPieces[k];
  }
  return text;
}

// Each text read and made as the fast path decodes it, held to the plain
// decoding.
void ExpectPlainDecodingOneWay(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 200)));
    const Plain plain = PlainDecoding(text);
    ByteView view(text);
    for (const EncodingChoice choice : {EncodingChoice::kAuto, EncodingChoice::kUtf8}) {
      const std::unique_ptr<DecodedSource> read = DecodedSource::Read(view, choice, text.size() / 2);
      ASSERT_EQ(read != nullptr, choice == EncodingChoice::kUtf8 || IsUtf8Source(text));
      if (read == nullptr) continue;
      const DecodedSource made(text);
      for (const DecodedSource* d : std::vector<const DecodedSource*>{read.get(), &made}) {
        ASSERT_EQ(d->bytes(), plain.bytes);
        EXPECT_EQ(d->original(), text);
        ASSERT_EQ(d->replaced(), plain.replaced);
        ASSERT_EQ(d->unmatched().size(), plain.unmatched.size());
        for (size_t u = 0; u < plain.unmatched.size(); ++u) {
          EXPECT_EQ(d->unmatched()[u].offset, plain.unmatched[u].offset);
          EXPECT_EQ(d->unmatched()[u].from, plain.unmatched[u].from);
        }
        if (plain.replaced > 0) {
          EXPECT_EQ(d->firstReplaced().offset, plain.firstReplaced.offset);
          EXPECT_EQ(d->firstReplaced().from, plain.firstReplaced.from);
          EXPECT_EQ(d->firstReplaced().to, plain.firstReplaced.to);
          EXPECT_EQ(d->firstReplacedText(), plain.firstReplacedText);
        }
        // Every place back in the original, on the short texts.
        if (text.size() > 5000) continue;
        // And through the map alone, over the original read again.
        const std::unique_ptr<const DecodedSource> over = DecodedSource::Over(text, *d->Map());
        int32_t line = 1;
        for (size_t at = 0; at <= plain.bytes.size(); ++at) {
          if (at >= 2 && plain.bytes.compare(at - 2, 2, "\r\n") == 0) ++line;
          for (const DecodedSource* placing : {d, over.get()}) {
            ASSERT_EQ(placing->OriginalOffset(static_cast<int64_t>(at)), plain.offsetOf[at]) << at;
            ASSERT_EQ(placing->OriginalEnd(static_cast<int64_t>(at)), plain.endOf[at]) << at;
            ASSERT_EQ(placing->LineOf(static_cast<int64_t>(at)), line) << at;
          }
        }
      }
    }
  }
}

// The same over 32-byte blocks (where the processor has them) and over
// 16-byte ones.
void ExpectPlainDecoding(const std::vector<std::string>& texts) {
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "32-byte blocks" : "16-byte blocks");
    const bool was = UseWideVectors(wide);
    ExpectPlainDecodingOneWay(texts);
    UseWideVectors(was);
  }
}

TEST(DecodedSource, FastDecodingIsThePlainOneOnGeneratedTexts) {
  std::mt19937 rng(19);
  std::vector<std::string> texts;
  for (size_t pieces : {0, 1, 2, 5, 9, 20, 60, 200}) {
    for (int k = 0; k < 60; ++k) texts.push_back(GeneratedText(rng, pieces));
  }
  for (int k = 0; k < 3; ++k) texts.push_back(GeneratedText(rng, 30000));  // past one piece of reading
  ExpectPlainDecoding(texts);
}

// The fast path reads 16 or 32 bytes at a time and leaves a text's last
// bytes to the plain way: each run below starts at every offset from a
// block's start to past two blocks of 32, so that its characters and line
// ends fall on either side of a block's edge and of that tail.
TEST(DecodedSource, FastDecodingIsThePlainOneAtEveryAlignment) {
  static const char* const kRuns[] = {
      "\xC3\xA9",                                                                  // a letter alone
      "\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xB9\xC3\xA7\xC3\xAA\xC3\xA2\xC3\xAE\xC3\xB4",  // more than a block of letters
      ("\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xB9\xC3\xA7\xC3\xAA\xC3\xA2\xC3\xAE\xC3\xB4"
       "\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xB9\xC3\xA7\xC3\xAA\xC3\xA2\xC3\xAE\xC3\xB4"),  // more than a block of 32
      ("d\xE2\x80\x99un l\xE2\x80\x99\xC3\xA9t\xC3\xA9 "
       "\xE2\x80\x99\xE2\x80\x99\xE2\x80\x99\xE2\x80\x99\xE2\x80\x99\xE2\x80\x99"),  // one-byte punctuation
      "\xC3\x80 \xC3\xA9",                                                           // replaced first, then a letter
      "\xC3\xA9\xE2\x80\x99\xC3\xA9",                                          // a letter before the first replaced one
      "\xC3\xA9\n\xC3\xA8\r\n\xC3\xA0\r\xC3\xB9",                              // letters between line ends of each kind
      "\xC5\x93\xC3\xA9\xE2\x80\xA6\xC3\xA9",                                  // characters that become more bytes
      "\xC3\xA9\xC2\x85\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9\xE5\xA4\xA7\xC3\xA9",  // C1, four and three bytes
      "\xC3\xA9\xC3\xC3\xA9\x82\xC3\xA9\xE2\x80\xC3\xA9\xE2\x80",              // bytes that are not UTF-8
      "\xC3\xA9\xCC\x81\xC2\xA0\xC2\xB0\xE2\x81\xB0\xC3\xA9",                  // combining, no equivalent
      "\n\n\r\n\n\xC3\xA9\n\r\r\n\n\t\x0B\x0C\x01\t",  // line ends and control characters side by side
      ("l\xC3\xA9t\xC3\xA9 \xC3\xA0 pr\xC3\xA8s\n"
       "o\xC3\xB9 \xC3\xA7"
       "a\xE2\x80\x99 d\xC3\xA9j\xC3\xA0\n"),  // several in a block, some a block apart
  };
  std::mt19937 rng(23);
  std::vector<std::string> texts;
  for (const char* run : kRuns) {
    for (size_t offset = 0; offset <= 72; ++offset) {
      for (const char* head : {"", "\xEF\xBB\xBF"}) {
        const std::string text = head + std::string(offset, 'a') + run + GeneratedText(rng, 6);
        texts.push_back(text);
        texts.push_back(text + run + std::string(offset % 7, 'b') + run);
      }
    }
  }
  ExpectPlainDecoding(texts);
}

// The fast path's tables hold a step for every character of two bytes and
// of General Punctuation (E2 80 and E2 81): each, and each lead followed by
// a byte that does not go on with it, after a letter and before a line end.
TEST(DecodedSource, FastDecodingIsThePlainOneForEveryCharacterOfItsTables) {
  std::string text(40, 'a');
  for (char32_t cp = 0x80; cp <= 0x7FF; ++cp) {
    text += "\xC3\xA9";
    AppendUtf8(cp, &text);
    text += cp % 8 == 0 ? "\n" : " ";
  }
  for (char32_t cp = 0x2000; cp <= 0x207F; ++cp) {
    text += "\xC3\xA9";
    AppendUtf8(cp, &text);
    text += cp % 8 == 0 ? "\n" : " ";
  }
  for (const char* cut : {"\xE2\x80", "\xE2\x81", "\xC3"}) {
    for (const char* after : {"a", "\n", "\xC3\xA9", "\xE2\x80\x99"}) text += std::string("\xC3\xA9") + cut + after;
  }
  text += std::string(40, 'a');
  ExpectPlainDecoding({text, text.substr(17)});
}

}  // namespace
}  // namespace histo
