/*
 * Checks KeyDecoder by feeding it byte strings and comparing the codes it gives with the PC
 * keyboard's numbers. The table's cases go through one helper, which empties the decoder's queue
 * after each byte and lets one wait run out at the end if the decoder asks for it. Separate tests
 * cover what the table cannot show: the length of the wait at each stage, a key split between
 * reads, and decoding after a timeout. The last test feeds pseudo-random bytes and checks only the
 * form of the output, not which keys come out.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace histo {
namespace {

using namespace std::string_literals;

// A refusal is -1, so in a row it cannot be mistaken for a code, which is 0 to 255.
constexpr int R = KeyDecoder::kRefused;

// Adds to what `out` already holds, so a test that wants only the newest codes must clear it
// first.
void Drain(KeyDecoder& d, std::vector<int>* out) {
  int code;
  while (d.Next(&code)) out->push_back(code);
}

// Feeds the bytes one by one, taking the codes after each, then lets the
// wait pass as a terminal that sends nothing more would.
std::vector<int> Decode(std::string_view bytes) {
  // A new decoder for each case, so that no half-read sequence or pending CR reaches the next one.
  KeyDecoder d;
  std::vector<int> out;
  for (char b : bytes) {
    d.Feed(static_cast<unsigned char>(b));
    // The queue holds four codes and drops what comes when it is full. "text around a key" gives
    // six, so emptying it only at the end would lose the last two.
    Drain(d, &out);
  }
  // One timeout is enough, as Timeout() goes back to the ground state from every other state.
  // Without it a lone ESC would give nothing instead of 27.
  if (d.WaitMs() >= 0) {
    d.Timeout();
    Drain(d, &out);
  }
  EXPECT_EQ(d.WaitMs(), -1);
  return out;
}

// The codes are written as numbers: they are the PC keyboard's, which the
// names of platform/keys.h must give.
struct Case {
  // Serves as the failure message and, with its punctuation replaced, as the test's name.
  const char* what;
  // A plain literal converted to a string stops at its first NUL; a case with byte 0 needs the s
  // suffix, as "\0"s has.
  std::string bytes;
  // An extended key takes two entries, 0 and its scan code; an empty list means the bytes are
  // swallowed.
  std::vector<int> codes;
};

// On one line, as the case's test name is listed: the bytes as a C string,
// then the codes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << '"';
  // Unsigned, so that byte 0xC3 prints as \xc3. A signed char would widen to a negative int, with
  // more hex digits than the buffer takes.
  for (unsigned char b : c.bytes) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      *os << b;
    } else {
      // Room for the backslash, the x, two digits and the closing null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      *os << hex;
    }
  }
  *os << "\" ->";
  for (int code : c.codes) *os << ' ' << code;
  if (c.codes.empty()) *os << " nothing";
}

class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, GivesPcKeyCodes) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.bytes), c.codes) << c.what;
}

// A hex escape runs on through every hex digit after it, so a row with 0-9 or a-f straight after
// \x1b must split its literal. Modifiers show as ignored parameters: in "\x1b[1;5A" the semicolon
// ends the first parameter, the 5 is skipped and the A gives 0, 72. "overlong slash" gives two
// refusals because neither 0xC0 nor 0xAF can begin a character, so each byte is refused by itself.
const Case kCases[] = {
    // xterm, normal and application cursor mode.
    {"xterm Up", "\x1b[A", {0, 72}},
    {"xterm Down", "\x1b[B", {0, 80}},
    {"xterm Right", "\x1b[C", {0, 77}},
    {"xterm Left", "\x1b[D", {0, 75}},
    {"xterm Home", "\x1b[H", {0, 71}},
    {"xterm End", "\x1b[F", {0, 79}},
    {"app Up", "\x1bOA", {0, 72}},
    {"app Down", "\x1bOB", {0, 80}},
    {"app Right", "\x1bOC", {0, 77}},
    {"app Left", "\x1bOD", {0, 75}},
    {"app Home", "\x1bOH", {0, 71}},
    {"app End", "\x1bOF", {0, 79}},
    {"SS3 F1", "\x1bOP", {0, 59}},
    {"SS3 F2", "\x1bOQ", {0, 60}},
    {"SS3 F3", "\x1bOR", {0, 61}},
    {"SS3 F4", "\x1bOS", {0, 62}},
    // VT220 and xterm function and editing keys.
    {"F1 11~", "\x1b[11~", {0, 59}},
    {"F2 12~", "\x1b[12~", {0, 60}},
    {"F3 13~", "\x1b[13~", {0, 61}},
    {"F4 14~", "\x1b[14~", {0, 62}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F7", "\x1b[18~", {0, 65}},
    {"F8", "\x1b[19~", {0, 66}},
    {"F9", "\x1b[20~", {0, 67}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {0, 133}},
    {"F12", "\x1b[24~", {0, 134}},
    {"Home 1~", "\x1b[1~", {0, 71}},
    {"Ins", "\x1b[2~", {0, 82}},
    {"Del", "\x1b[3~", {0, 83}},
    {"End 4~", "\x1b[4~", {0, 79}},
    {"PgUp", "\x1b[5~", {0, 73}},
    {"PgDn", "\x1b[6~", {0, 81}},
    // Linux console.
    {"linux F1", "\x1b[[A", {0, 59}},
    {"linux F2", "\x1b[[B", {0, 60}},
    {"linux F3", "\x1b[[C", {0, 61}},
    {"linux F4", "\x1b[[D", {0, 62}},
    {"linux F5", "\x1b[[E", {0, 63}},
    // rxvt.
    {"rxvt Home", "\x1b[7~", {0, 71}},
    {"rxvt End", "\x1b[8~", {0, 79}},
    {"rxvt Ctrl-Up", "\x1bOa", {0, 72}},
    {"rxvt Ctrl-Down", "\x1bOb", {0, 80}},
    {"rxvt Ctrl-Right", "\x1bOc", {0, 77}},
    {"rxvt Ctrl-Left", "\x1bOd", {0, 75}},
    {"rxvt Shift-Up", "\x1b[a", {0, 72}},
    {"rxvt Shift-Ins", "\x1b[2$", {0, 82}},
    {"rxvt Ctrl-F1", "\x1b[11^", {0, 59}},
    {"rxvt Ctrl-Shift-Del", "\x1b[3@", {0, 83}},
    // Modifiers are ignored, Alt given as an extra ESC too.
    {"Ctrl-Up", "\x1b[1;5A", {0, 72}},
    {"Shift-F5", "\x1b[15;2~", {0, 63}},
    {"Ctrl-F10", "\x1b[21;5~", {0, 68}},
    {"xterm Shift-F1", "\x1b[1;2P", {0, 59}},
    {"old xterm Shift-F1", "\x1bO2P", {0, 59}},
    {"Alt-Up as ESC ESC", "\x1b\x1b[A", {0, 72}},
    {"Shift-Tab", "\x1b[Z", {0, 15}},
    // Application keypad.
    {"keypad Enter", "\x1bOM", {13}},
    {"keypad 0", "\x1bOp", {'0'}},
    {"keypad 9", "\x1bOy", {'9'}},
    {"keypad +", "\x1bOk", {'+'}},
    // Plain keys.
    {"letters", "aZ~ ", {'a', 'Z', '~', ' '}},
    {"DEL is Backspace", "\x7f", {8}},
    {"BS is Backspace", "\x08", {8}},
    {"CR is Enter", "\r", {13}},
    {"LF is Enter", "\n", {13}},
    {"CR LF is one Enter", "\r\n", {13}},
    {"two Enters", "\r\r\n\n", {13, 13, 13}},
    {"Tab", "\t", {9}},
    {"Ctrl-A", "\x01", {1}},
    {"NUL is the extended Ctrl-@", "\0"s, {0, 3}},
    {"text around a key", "ab\x1b[Acd", {'a', 'b', 0, 72, 'c', 'd'}},
    // UTF-8 to code page 437.
    {"e acute", "\xc3\xa9", {130}},
    {"e grave", "\xc3\xa8", {138}},
    {"c cedilla", "\xc3\xa7", {135}},
    {"E acute", "\xc3\x89", {144}},
    {"box drawing", "\xe2\x95\x90", {205}},
    {"no-break space", "\xc2\xa0", {255}},
    {"euro is lacking", "\xe2\x82\xac", {R}},
    {"emoji is lacking, once", "\xf0\x9f\x98\x80", {R}},
    {"glyph of byte 1 is refused", "\xe2\x98\xba", {R}},
    {"glyph of Esc is refused", "\xe2\x86\x90", {R}},
    {"stray continuation byte", "\x80", {R}},
    {"invalid lead byte", "\xff", {R}},
    {"overlong slash", "\xc0\xaf", {R, R}},
    {"cut short by a letter", "\xc3z", {R, 'z'}},
    {"cut short by a key", "\xc3\x1b[B", {R, 0, 80}},
    {"cut short at the end", "\xc3", {R}},
    // Swallowed whole.
    {"bracketed paste start", "\x1b[200~x", {'x'}},
    {"unknown number", "\x1b[99~x", {'x'}},
    {"modifyOtherKeys", "\x1b[27;5;13~x", {'x'}},
    {"device attributes", "\x1b[?1;2cx", {'x'}},
    {"SGR mouse", "\x1b[<0;3;4Mx", {'x'}},
    {"keypad 5", "\x1b[Ex", {'x'}},
    {"SS3 keypad 5", "\x1bOEx", {'x'}},
    {"intermediate byte", "\x1b[1 qx", {'x'}},
    {"linux unknown", "\x1b[[Zx", {'x'}},
    {"empty parameter tilde", "\x1b[~x", {'x'}},
    {"Alt-x", "\x1bx", {}},
    {"Alt-x then y", "\x1bxy", {'y'}},
    {"Alt-e acute", "\x1b\xc3\xa9", {}},
    {"Alt-Backspace", "\x1b\x7f", {}},
    {"cut short CSI", "\x1b[1", {}},
    {"cut short SS3", "\x1bO", {}},
    {"broken off by a new sequence", "\x1b[1\x1b[B", {0, 80}},
    {"broken off by Enter", "\x1b[1\r", {13}},
    // Esc.
    {"lone Esc", "\x1b", {27}},
    {"two Escs", "\x1b\x1b", {27, 27}},
    {"three Escs", "\x1b\x1b\x1b", {27, 27, 27}},
    {"ESC ESC then a letter", "\x1b\x1bx", {27}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest wants names of letters, digits and underscores, each
                           // different: "F1 11~" becomes F1_11_. Two rows that differ only in
                           // punctuation would clash.
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// After ESC the decoder holds back, since a [ or O may still follow; only the timeout settles that
// it was the Esc key.
TEST(KeyDecoder, LoneEscWaitsShortlyThenIsEsc) {
  KeyDecoder d;
  std::vector<int> out;
  EXPECT_EQ(d.WaitMs(), -1);
  d.Feed(27);
  Drain(d, &out);
  EXPECT_TRUE(out.empty());
  // Written as a number, so that a change to kEscWaitMs has to be made here too.
  EXPECT_EQ(d.WaitMs(), 50);
  d.Timeout();
  Drain(d, &out);
  EXPECT_EQ(out, std::vector<int>{27});
  EXPECT_EQ(d.WaitMs(), -1);
}

// Feeds F10, ESC [ 2 1 ~, with a break inside its number, then a two-byte character with a break
// in the middle.
TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsLongerAndStaysOneKey) {
  KeyDecoder d;
  std::vector<int> out;
  for (unsigned char b : std::string("\x1b[2")) d.Feed(b);
  Drain(d, &out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.WaitMs(), KeyDecoder::kPartialWaitMs);
  // With equal waits, a sequence on a slow link would get no more patience than a lone ESC.
  EXPECT_GT(KeyDecoder::kPartialWaitMs, KeyDecoder::kEscWaitMs);
  // The parameter goes from 2 to 2 * 10 + 1 = 21, and the ~ then gives F6's 64 + 21 - 17 = 68.
  d.Feed('1');
  Drain(d, &out);
  EXPECT_TRUE(out.empty());
  d.Feed('~');
  Drain(d, &out);
  EXPECT_EQ(out, (std::vector<int>{0, 68}));

  // A UTF-8 character split between reads.
  out.clear();
  d.Feed(0xc3);
  Drain(d, &out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.WaitMs(), KeyDecoder::kPartialWaitMs);
  // 0xC3 0xA9 is U+00E9, e acute, which is byte 130 in code page 437.
  d.Feed(0xa9);
  Drain(d, &out);
  EXPECT_EQ(out, std::vector<int>{130});
}

TEST(KeyDecoder, TimedOutSequenceIsDroppedAndDecodingGoesOn) {
  KeyDecoder d;
  std::vector<int> out;
  d.Feed(27);
  d.Feed('[');
  d.Timeout();
  Drain(d, &out);
  EXPECT_TRUE(out.empty());
  // Had the decoder stayed inside the sequence, q would count as its final letter, name no key and
  // vanish.
  d.Feed('q');
  Drain(d, &out);
  EXPECT_EQ(out, std::vector<int>{'q'});
}

// Whatever the bytes and however the waits fall, an extended key's two codes
// come together and every code is a byte or a refusal.
TEST(KeyDecoder, RandomInputKeepsTheProtocol) {
  // A fixed seed gives the same bytes on every run, so a failing step can be reached again.
  std::mt19937 rng(4);
  // NUL is in twice: it is drawn twice as often as any other byte.
  const std::string alphabet = "\x1b[O;~$^@1234567ABCDPaZ\r\n\x7f\x08\t \0\xc3\xa9\xe2\x82\xac\xf0\x80\xff\0"s;
  // One decoder for all steps, so that each byte meets whatever state the earlier ones left.
  KeyDecoder d;
  for (int i = 0; i < 200000; ++i) {
    // About one step in sixteen is a timeout, but only while the decoder is waiting; in the ground
    // state a byte is fed instead.
    if (rng() % 16 == 0 && d.WaitMs() >= 0)
      d.Timeout();
    else
      d.Feed(static_cast<unsigned char>(alphabet[rng() % alphabet.size()]));
    // Starts empty at each step, so both codes of an extended key must come from the same byte or
    // timeout.
    std::vector<int> out;
    Drain(d, &out);
    // A cut-short character, then an extended key, is the most one byte gives.
    ASSERT_LE(out.size(), 3u);
    for (size_t k = 0; k < out.size(); ++k) {
      ASSERT_TRUE(out[k] == KeyDecoder::kRefused || (out[k] >= 0 && out[k] <= 255));
      // A 0 can only be the prefix of an extended key, since a typed NUL itself comes out as 0, 3.
      if (out[k] == 0) {
        ASSERT_LT(k + 1, out.size()) << "scan code missing at step " << i;
        // Steps over the scan code, so that the loop does not take it for a code of its own.
        ASSERT_NE(out[++k], 0);
      }
    }
    const int wait = d.WaitMs();
    ASSERT_TRUE(wait == -1 || wait == KeyDecoder::kEscWaitMs || wait == KeyDecoder::kPartialWaitMs);
  }
}

}  // namespace
}  // namespace histo
