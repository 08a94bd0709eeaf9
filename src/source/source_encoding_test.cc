/*
 * Tests the detection, the reading, the choice by name, the widths and the equivalents against
 * fixed cases, then the equivalents against the machine's own iconv. Each sample of bytes takes
 * three ways to a verdict, whole, byte by byte and through ReadUtf8Source, and the three must
 * agree. The tests share no state; the one with iconv writes two temporary files and is skipped
 * where the program is absent.
 */
#include "source/source_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/cp437.h"
#include "source/byte_source.h"

namespace histo {
namespace {

TEST(SourceEncoding, Utf8ByTheBytesOfTheWholeSource) {
  const struct {
    const char* what;
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"empty", "", false},
      {"ASCII only", "@1\r\nThe end.\r\n", false},
      {"code page 437 accents",
       "@1\r\nD\x82"
       "but, \x85 la for\x88t\r\n",
       false},
      // Code page 437's box drawing before an accent looks like UTF-8: "┬é"
      // is U+0082, a C1 control, but "├é" reads "Â"; another accent alone
      // gives the file away.
      {"box drawing then an accent: a C1 control", "@1\r\n\xC2\x82\r\n", false},
      {"box drawing then an accent: a UTF-8 letter", "@1\r\n\xC3\x82\r\n", true},
      {"box drawing then an accent, and an accent alone", "@1\r\n\xC3\x82 \x82t\x82\r\n", false},
      {"accents in UTF-8",
       "@1\nD\xC3\xA9"
       "but, \xC3\xA0 la for\xC3\xAAt\n",
       true},
      {"three and four bytes", "\xE2\x80\xA6 \xF0\x9F\x98\x80", true},
      {"a byte-order mark alone", "\xEF\xBB\xBF", true},
      {"a byte-order mark before ASCII", "\xEF\xBB\xBF@1\r\n", true},
      {"a byte-order mark before code page 437", "\xEF\xBB\xBF\x82t\x82", true},
      {"a byte-order mark not at the start", "@1\xEF\xBB\xBF", true},  // valid UTF-8, beyond ASCII
      {"a continuation byte alone", "\xA9t\xC3\xA9", false},
      {"a sequence cut short at the end", "\xC3\xA9\xE2\x80", false},
      {"a sequence cut by ASCII",
       "\xE2\x80"
       "a",
       false},
      {"an overlong slash", "\xC0\xAF", false},
      {"an overlong of three bytes", "\xE0\x80\xAF", false},
      {"an overlong of four bytes", "\xF0\x80\x80\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"the last code point", "\xF4\x8F\xBF\xBF", true},
      {"a C1 control (U+0085)", "\xC3\xA9\xC2\x85", false},
      {"U+009F", "\xC2\x9F", false},
      {"U+00A0, the first past C1", "\xC2\xA0", true},
      {"0xFE and 0xFF", "\xC3\xA9\xFE\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUtf8Source(c.bytes), c.utf8) << c.what;
    // Piece by piece, the same.
    Utf8Detector detector;
    // Fed one byte at a time, Feed can't use its shortcuts for whole characters, so this tests the
    // state it keeps between calls, the byte-order mark's included.
    for (char b : c.bytes) detector.Feed(reinterpret_cast<const unsigned char*>(&b), 1);
    EXPECT_EQ(detector.IsUtf8(), c.utf8) << c.what << ", byte by byte";
    std::string read;
    ByteView view(c.bytes);
    EXPECT_EQ(ReadUtf8Source(view, EncodingChoice::kAuto, &read), c.utf8) << c.what;
    EXPECT_EQ(read, c.utf8 ? c.bytes : "") << c.what;
    // Forced one way or the other.
    EXPECT_TRUE(ReadUtf8Source(view, EncodingChoice::kUtf8, &read)) << c.what;
    // Handed over unchanged, byte-order mark and invalid bytes included: kUtf8 checks nothing but
    // the size.
    EXPECT_EQ(read, c.bytes);
    EXPECT_FALSE(ReadUtf8Source(view, EncodingChoice::kCp437, &read)) << c.what;
  }
}

TEST(SourceEncoding, ReadPastOnePieceAndStoppedAtTheFirstFault) {
  // The pieces are of 65536 bytes, so the character beyond ASCII, at offset 200000, comes in the
  // fourth: three of them end at 196608.
  const std::string ascii(200000, 'a');
  const std::string utf8 = ascii + "\xC3\xA9" + ascii;
  const std::string cp437 = ascii + "\x82" + ascii;
  ByteView whole(utf8);
  std::string read;
  EXPECT_TRUE(ReadUtf8Source(whole, EncodingChoice::kAuto, &read));
  EXPECT_EQ(read, utf8);
  ByteView faulty(cp437);
  EXPECT_FALSE(ReadUtf8Source(faulty, EncodingChoice::kAuto, &read));
  // The three pieces already stored before the fault must be dropped too.
  EXPECT_EQ(read, "");
}

TEST(SourceEncoding, ChoicesByName) {
  EncodingChoice c = EncodingChoice::kAuto;
  EXPECT_TRUE(ParseEncodingChoice("cp437", &c));
  EXPECT_EQ(c, EncodingChoice::kCp437);
  EXPECT_TRUE(ParseEncodingChoice("utf-8", &c));
  EXPECT_EQ(c, EncodingChoice::kUtf8);
  // Asked for last, when c holds kUtf8: c began as kAuto, and a call that set nothing would have
  // passed then.
  EXPECT_TRUE(ParseEncodingChoice("auto", &c));
  EXPECT_EQ(c, EncodingChoice::kAuto);
  for (const char* name : {"", "UTF-8", "utf8", "latin1"}) EXPECT_FALSE(ParseEncodingChoice(name, &c)) << name;
}

TEST(SourceEncoding, DisplayWidths) {
  // U+1100 starts a wide range and U+1160 the zero-width one that follows it; U+303F lies in the
  // gap between the wide ranges that end at 303E and start at 3041.
  const struct {
    char32_t cp;
    int width;
  } cases[] = {{U'a', 1},    {U'\t', 1},  {U'é', 1},   {0x0301, 0},  {0x20D7, 0}, {0x200B, 0},
               {0xFEFF, 0},  {U'…', 1},   {U'œ', 1},   {U'一', 2},   {0xAC00, 2}, {0xFF21, 2},
               {0x1F600, 2}, {0x3000, 2}, {0x303F, 1}, {0x20000, 2}, {0x1100, 2}, {0x1160, 0}};
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.cp), c.width) << std::hex << static_cast<uint32_t>(c.cp);
}

TEST(SourceEncoding, EquivalentsAsTheCodePageAndIconvHaveThem) {
  const struct {
    char32_t cp;
    std::string bytes;  // code page 437, written in UTF-8 here
  } cases[] = {{U'é', "é"},   {U'À', "A"},   {U'œ', "oe"}, {U'Œ', "OE"},       {U'’', "'"},
               {U'…', "..."}, {U'€', "EUR"}, {U'«', "«"},  {0x00A0, "\u00A0"}, {0x0301, ""}};
  for (const auto& c : cases) {
    std::string_view bytes;
    // Stops the test on a miss, as `bytes` would then not be set. U+0301 must be found and give an
    // empty result, unlike the characters further down, which must not be found.
    ASSERT_TRUE(Cp437Equivalent(c.cp, &bytes)) << std::hex << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(bytes, Cp(c.bytes)) << std::hex << static_cast<uint32_t>(c.cp);
  }
  std::string_view none;
  // U+00B6 and U+0085 are settled by the direct table of Latin-1, the other two by the search.
  for (char32_t cp : {char32_t{0x4E00}, char32_t{0x00B6}, char32_t{0x0085}, char32_t{0x1F600}})
    EXPECT_FALSE(Cp437Equivalent(cp, &none)) << std::hex << static_cast<uint32_t>(cp);
}

// The table is iconv's: every character of Latin-1 Supplement, Latin
// Extended-A and General Punctuation, given to the real iconv under a UTF-8
// locale, one a line.
TEST(SourceEncoding, EquivalentsAreThoseOfIconv) {
#ifdef _WIN32
  GTEST_SKIP() << "no iconv under Windows";
#else
  if (std::system("command -v iconv > /dev/null 2>&1") != 0) GTEST_SKIP() << "iconv is absent";
  std::vector<char32_t> cps;
  for (char32_t cp = 0x80; cp <= 0x17F; ++cp) cps.push_back(cp);
  for (char32_t cp = 0x2000; cp <= 0x206F; ++cp) cps.push_back(cp);
  std::string input;
  for (char32_t cp : cps) {
    AppendUtf8(cp, &input);
    // The line breaks keep the answers aligned: a character that becomes nothing leaves an empty
    // line, so line i still answers cps[i].
    input += '\n';
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // The process number keeps runs at the same time from sharing files.
  const std::filesystem::path in = dir / ("histo-iconv-" + std::to_string(::getpid()) + ".in");
  const std::filesystem::path out = dir / ("histo-iconv-" + std::to_string(::getpid()) + ".out");
  // The temporary stream closes at the end of the statement, so the file is complete before iconv
  // opens it.
  std::ofstream(in, std::ios::binary) << input;
  const std::string cmd =
      "LC_ALL=C.UTF-8 iconv -f UTF-8 -t CP437//TRANSLIT < '" + in.string() + "' > '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::stringstream got;
  got << std::ifstream(out, std::ios::binary).rdbuf();
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  std::istringstream lines(got.str());
  std::string line;
  size_t i = 0;
  for (; std::getline(lines, line) && i < cps.size(); ++i) {
    std::string_view bytes;
    const bool found = Cp437Equivalent(cps[i], &bytes);
    EXPECT_EQ(found ? std::string(bytes) : "?", line) << std::hex << static_cast<uint32_t>(cps[i]);
  }
  // There are 256 + 112, so 368 characters; fewer lines from iconv would end the loop early and
  // pass unseen without this.
  EXPECT_EQ(i, cps.size());
#endif
}

}  // namespace
}  // namespace histo
