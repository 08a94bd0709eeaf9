/*
 * Checks that reading a stored card back agrees with the scanner that cut it. Tables of small
 * texts pin down where call lines begin, how addresses and labels are read and which bytes a
 * reader sees. The last test then builds random sources with the real builder and compares the
 * calls read from the story file with those of the builder's own cross-reference listing.
 */
#include "reader/card_text.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/reader_test_util.h"
#include "reader/story_file.h"

namespace histo {
namespace {

// The called addresses as the scanner gives them, before ShownAddress: " 2" keeps the blank that
// stands for no letter, and "b3" comes out as "B3".
std::vector<std::string> CalledTexts(const CardText& card) {
  std::vector<std::string> out;
  for (const CallLine& call : card.calls) out.push_back(call.called.str());
  return out;
}

struct CardCase {
  const char* name;
  std::string text;
  std::vector<std::string> called;
  size_t cut;  // npos: the whole text
};

TEST(CardText, FindsCallLinesByTheScannerRules) {
  // The "@" stands after 261 characters, beyond the 255 that CallLine::line keeps, so the call
  // reads as one without an address and gives "-1".
  const std::string longLine = "#" + std::string(260, 'x') + "@5";
  const CardCase cases[] = {
      {"text only", "@1\r\nTexte\r\n", {}, std::string::npos},
      {"line after the header is text", "@1\r\n#Aller@2\r\nTexte\r\n", {}, std::string::npos},
      {"call after an empty line", "@1\r\n\r\n#Aller@2\r\n", {" 2"}, std::string::npos},
      {"two calls in a row", "@1\r\nTexte\r\n#Aller@2\r\n#Sortir@b3\r\n", {" 2", "B3"}, std::string::npos},
      {"header line after the header is text", "@1\r\n@2\r\nTexte", {}, std::string::npos},
      {"lone # as the last byte", "@1\r\nx\r\n#", {}, std::string::npos},
      {"# and one more byte", "@1\r\nx\r\n#a", {"-1"}, std::string::npos},
      {"last call without line end", "@1\r\nx\r\n#Fin@b7", {"B7"}, std::string::npos},
      {"lone @ as the last byte", "@1\r\nx\r\n@", {}, std::string::npos},
      {"header inside the text", "@1\r\nx\r\n#a@2\r\n@2\r\n#b@3\r\n", {" 2"}, 13},
      {"malformed called address", "@1\r\nx\r\n#Choix@A1x\r\n", {"A1x"}, std::string::npos},
      {"leading 0 is a letter", "@1\r\nx\r\n#Suite@012\r\n", {"012"}, std::string::npos},
      {"@ past the 255th character", "@1\r\nx\r\n" + longLine + "\r\n", {"-1"}, std::string::npos},
      {"the byte after a carriage return is the line feed", "@1\r\nx\r\r#a@2\r\n", {" 2"}, std::string::npos},
      {"a line feed alone ends no line", "@1\r\nx\n#a@2\r\n", {}, std::string::npos},
      {"header alone", "@1", {}, std::string::npos},
      {"header with its carriage return last", "@1\r", {}, std::string::npos},
  };
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    CardText card = ReadCardText(c.text);
    EXPECT_EQ(CalledTexts(card), c.called);
    // Only the case with a header inside its text ends early: 4 bytes of header line, 3 of "x" and
    // 6 of "#a@2" put the second header at 13, and the call after it is not reported.
    EXPECT_EQ(card.cut, c.cut == std::string::npos ? c.text.size() : c.cut);
    EXPECT_TRUE(card.header.conforms);
    for (const CallLine& call : card.calls) {
      EXPECT_EQ(c.text[call.begin], '#');
      EXPECT_LE(call.end, c.text.size());
    }
  }
}

TEST(CardText, HeaderCallKeysAndLabels) {
  CardText card =
      ReadCardText("@ a 1 2 / Le ch\x83teau \r\nx\r\n#Aller au nord@B12\r\n#Fin\r\n#Choix@A1x\r\n#Suite@012");
  EXPECT_EQ(card.header.letter, 'A');
  EXPECT_EQ(card.header.number, 12);
  EXPECT_EQ(HeaderComment(card.headerLine.view()), "Le ch\x83teau");
  // 21 characters up to and including the blank after the comment, then the carriage return and
  // the line feed.
  EXPECT_EQ(card.headerEnd, 23u);
  ASSERT_EQ(card.calls.size(), 4u);
  EXPECT_EQ(card.calls[0].Label(), "Aller au nord");
  EXPECT_EQ(CompareKeys(card.calls[0].key, CardKey::Make('B', 12)), 0);
  EXPECT_EQ(card.calls[1].Label(), "Fin");
  // A call line without "@" still conforms: it leads to the letter "-" and the number 1, the "-1"
  // of the table above.
  EXPECT_EQ(CompareKeys(card.calls[1].key, CardKey::Make('-', 1)), 0);
  EXPECT_FALSE(card.calls[2].conforms);
  EXPECT_TRUE(card.calls[3].conforms);
  // A leading 0 is taken as the letter, so "012" is the letter "0" with the number 12, not the
  // number 12 alone.
  EXPECT_EQ(CompareKeys(card.calls[3].key, CardKey::Make('0', 12)), 0);

  EXPECT_EQ(HeaderComment("@A1"), "");
  EXPECT_EQ(HeaderComment("@A1 /a/b"), "a/b");
}

TEST(CardText, ReaderTextLeavesOutHeaderAndCallLines) {
  // The text ends with byte 26, which must not appear in the result.
  std::string text = "@1 / t\r\nLigne 1\r\n#a@2\r\nLigne 2\r\n#b@3\r\nLigne 3\r\n\x1A";
  EXPECT_EQ(ReaderText(text, ReadCardText(text)), "Ligne 1\r\nLigne 2\r\nLigne 3\r\n");
  // The line after the header is shown even when it looks like a call.
  text = "@1\r\n#pas un appel@2\r\n";
  EXPECT_EQ(ReaderText(text, ReadCardText(text)), "#pas un appel@2\r\n");
  EXPECT_EQ(ReaderText("@1", ReadCardText("@1")), "");
}

TEST(CardText, TerminalTextLetsNoControlByteThrough) {
  // Only the pair of carriage return and line feed makes a new line. Alone, the carriage return
  // shows as a note and the line feed as a circle in a block, like the other control bytes.
  EXPECT_EQ(TerminalText("a\r\nb\x01\x1b\r\x7f\n\x82"), "a\nb\u263A\u2190\u266A\u2302\u25D9\u00E9");
  // The length is given because the text begins with a zero byte, at which a plain literal would
  // end.
  EXPECT_EQ(TerminalText(std::string("\0\t", 2)), " \u25CB");
}

TEST(CardText, ShownAddressIsWrittenAsInASource) {
  CardEntry e{};
  e.SetKey(' ', 12);
  EXPECT_EQ(ShownAddress(e), "12");
  e.SetKey('B', -3);
  EXPECT_EQ(ShownAddress(e), "B-3");
  EXPECT_EQ(ShownAddress(CardKey::Make('-', 1)), "-1");
}

// Random sources made of pieces that matter to the scanner, built by the
// builder: every stored text must read back as the builder cut it, with the
// call lines of the cross-reference listing, in the same order.
TEST(CardText, AgreesWithTheBuilderOnRandomSources) {
  const std::vector<std::string> pieces = {
      "\r\n", "\r\n", "\r\n",  "\r",        "\n",        "@",      "@1",        "@A2",     "@ b 3 / c", "@0",
      "@x",   "#",    "#go@1", "#x@a2",     "#@",        "#y",     "#z@012",    "#w@ 3 ",  "texte",     " ",
      "/",    "\t",   "\x82",  "\r\n#go@1", "\r\n#x@a2", "\r\n@2", "\r\n#\r\n", "\r\r#v@4"};
  // A fixed seed gives the same sources on each run, so the round number in a failure message is
  // enough to find the case again.
  std::mt19937 random(12345);
  int calls = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::pair<std::string, std::string>> sources;
    int files = 1 + static_cast<int>(random() % 3);
    for (int f = 0; f < files; ++f) {
      // The first file opens with card 1, so that there is a first card and the builder does make
      // a story file.
      std::string text = f == 0 ? "@1\r\n" : "";
      int count = static_cast<int>(random() % 40);
      for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
      sources.emplace_back("HIS" + std::to_string(f + 1) + ".TXT", text);
    }
    testing::BuiltStory built = testing::BuildStory(sources);
    ASSERT_FALSE(built.story.empty()) << "round " << round;
    StoryFile story = ReadStoryBytes(built.story);
    ASSERT_TRUE(story.ok()) << "round " << round << ": " << story.faults.front();

    // Listing lines of malformed cards name a card address that does not
    // conform; every other line belongs to a stored card.
    std::vector<std::string> expected;
    for (const testing::ListingLine& line : testing::ListingCalls(built.state)) {
      if (ParseAddressNumber(SplitAddressText(line.card).numberText).conforms) expected.push_back(line.called);
    }
    // Stored texts in the order they were written.
    std::vector<int> order;
    for (int i = 1; i <= story.cardCount; ++i) order.push_back(i);
    // Index order need not be the order of writing, so the entries are sorted by text offset
    // before their calls are set against the listing.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return story.Entry(a).textOffset() < story.Entry(b).textOffset(); });
    std::vector<std::string> found;
    for (int i : order) {
      for (const std::string& called : CalledTexts(ReadCardText(story.Text(i)))) found.push_back(called);
    }
    // Compares number, order and text of the calls at once: one call missed, or one too many,
    // shifts the rest.
    ASSERT_EQ(found, expected) << "round " << round;
    calls += static_cast<int>(found.size());
  }
  // Without this floor the test would also pass if neither side found a call.
  EXPECT_GT(calls, 500);  // the pieces do make call lines
}

}  // namespace
}  // namespace histo
