/*
 * Checks the shown form of names in two ways: a table of chosen names with their expected text,
 * then a search through short names built from awkward bytes. The search uses two helpers of its
 * own: NameOf undoes the escapes, so a lost or ambiguous byte shows as a difference, and
 * IsUtf8WithoutControls checks that the result can be displayed.
 */
#include "common/shown_name.h"

#include <gtest/gtest.h>

#include <set>

#include "common/cp437.h"

namespace histo {
namespace {

TEST(ShownName, KeepsUtf8AndEscapesTheRest) {
  const struct {
    const char* what;
    std::string name, shown;
  } kCases[] = {
      {"ASCII", "HIS1.TXT", "HIS1.TXT"},
      {"accents and emoji", "conte€😀é.HIS", "conte€😀é.HIS"},
      {"a folder", "sources/CH1.TXT", "sources/CH1.TXT"},
      {"a lone 0x82 (é in code page 437)", "HIS\x82.TXT", "HIS\\x82.TXT"},
      {"0xFF 0xFE", std::string("HIS\xFF\xFE") + "4.TXT", "HIS\\xFF\\xFE4.TXT"},
      {"a sequence cut short", "A\xE2\x82", "A\\xE2\\x82"},
      {"a sequence cut short before ASCII", std::string("\xE2\x82") + "A", "\\xE2\\x82A"},
      {"an overlong /", "A\xC0\xAF", "A\\xC0\\xAF"},
      {"an overlong NUL", "\xE0\x80\x80", "\\xE0\\x80\\x80"},
      {"a surrogate encoded in UTF-8", "\xED\xA0\x80.TXT", "\\xED\\xA0\\x80.TXT"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"control bytes", std::string("A\nB\tC\x7F") + '\0', "A\\x0AB\\x09C\\x7F\\x00"},
      {"a backslash", "A\\B.TXT", "A\\B.TXT"},
      {"a Windows path", "C:\\histoire\\HIS1.TXT", "C:\\histoire\\HIS1.TXT"},
      {"a backslash before x and two hex digits", "A\\x82", "A\\\\x82"},
      {"the same, lower case", "A\\xfe", "A\\\\xfe"},
      {"a backslash before x and one hex digit", "A\\x8", "A\\x8"},
      {"two backslashes", "A\\\\B", "A\\\\\\B"},
      {"a backslash before an escaped byte", "A\\\x82", "A\\\\\\x82"},
      {"a final backslash", "A\\", "A\\"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ShownName(c.name), c.shown) << c.what;
}

// The reading back the header gives: "\\", "\xHH", any other backslash.
std::string NameOf(std::string_view shown) {
  // Setting bit 0x20 turns a capital letter into its small one, so "F" and "f" both give 15. The
  // digits come before the letters in ASCII, which makes the test against "9" enough once isHex
  // has accepted the character.
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
  std::string out;
  for (size_t i = 0; i < shown.size(); ++i) {
    // The doubled backslash must be tried first and skipped whole. Otherwise the second one of a
    // shown \\x82 would be taken with "x82" as an escaped byte, though the name holds those four
    // characters literally.
    if (shown[i] == '\\' && i + 1 < shown.size() && shown[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x' && isHex(shown[i + 2]) &&
               isHex(shown[i + 3])) {
      out += static_cast<char>(hex(shown[i + 2]) * 16 + hex(shown[i + 3]));
      i += 3;
    } else {
      out += shown[i];
    }
  }
  return out;
}

bool IsUtf8WithoutControls(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    // DecodeUtf8 moves `at` itself, so the loop has no step of its own; a failure must return at
    // once, or the loop would stay on the same byte.
    if (DecodeUtf8(text, &at, &cp) == 0 || cp < 0x20 || cp == 0x7F) return false;
  }
  return true;
}

// Every name of up to four bytes drawn from those that make the escape
// hard: the shown name is UTF-8 without controls, reads back as the name,
// and no two names share one.
TEST(ShownName, EveryNameReadsBackAndNoTwoShowTheSame) {
  // The bytes combine into valid and invalid forms: C3 A9 is a character, C3 alone is cut short,
  // and ED A0 82 is a surrogate.
  const std::string kBytes = std::string("ax8F\\\n\x7F\x82\xC3\xA9\xE2\xED\xA0\xFF", 14);
  std::set<std::string> shown;
  size_t names = 0;
  std::string name;
  // The lambda receives itself as `self` because it cannot name itself, and its return type is
  // written out because the recursive call needs it before it could be deduced.
  auto visit = [&](auto& self, size_t length) -> void {
    ++names;
    const std::string s = ShownName(name);
    EXPECT_TRUE(IsUtf8WithoutControls(s)) << s;
    EXPECT_EQ(NameOf(s), name) << s;
    shown.insert(s);
    // Stopping at four bytes gives 1 + 14 + 196 + 2744 + 38416 = 41371 names, the empty one
    // included.
    if (length == 4) return;
    for (char b : kBytes) {
      // All levels share one `name`, so each byte pushed must be popped before the next is tried.
      name.push_back(b);
      self(self, length + 1);
      name.pop_back();
    }
  };
  visit(visit, 0);
  // The set drops duplicates, so a smaller size means that two names were shown alike.
  EXPECT_EQ(shown.size(), names);
}

}  // namespace
}  // namespace histo
