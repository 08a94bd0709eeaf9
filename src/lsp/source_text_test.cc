#include "lsp/source_text.h"

#include <gtest/gtest.h>

namespace histo {
namespace {

// "é" is one byte of code page 437, two of UTF-8, one UTF-16 unit; "😀" is
// foreign, "?" in the bytes, four UTF-8 bytes and two UTF-16 units.
TEST(SourceText, PositionsInBothEncodings) {
  const SourceText t = SourceText::FromUtf8("@1 / é\r\nx😀é@2\ry\nz");
  EXPECT_EQ(t.bytes(), "@1 / \x82\r\nx?\x82@2\ry\nz");
  ASSERT_EQ(t.LineCount(), 4);
  EXPECT_EQ(t.Line(1), "x?\x82@2");
  ASSERT_EQ(t.foreign().size(), 1u);
  EXPECT_EQ(t.foreign()[0].offset, 9u);
  struct Case {
    int32_t line1, column1, utf8, utf16;
  };
  const Case cases[] = {{1, 1, 0, 0}, {1, 6, 5, 5}, {1, 7, 7, 6}, {2, 2, 1, 1}, {2, 3, 5, 3},
                        {2, 5, 8, 5}, {2, 7, 10, 7}, {2, 9, 12, 9}, {4, 2, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.Character(c.line1, c.column1, PositionEncoding::kUtf8), c.utf8) << c.line1 << ":" << c.column1;
    EXPECT_EQ(t.Character(c.line1, c.column1, PositionEncoding::kUtf16), c.utf16) << c.line1 << ":" << c.column1;
    if (c.column1 <= static_cast<int32_t>(t.Line(c.line1 - 1).size()) + 1) {
      EXPECT_EQ(t.Column({c.line1 - 1, c.utf8}, PositionEncoding::kUtf8), c.column1);
      EXPECT_EQ(t.Column({c.line1 - 1, c.utf16}, PositionEncoding::kUtf16), c.column1);
    }
  }
  EXPECT_EQ(t.Utf8(0, static_cast<uint32_t>(t.bytes().size())), "@1 / é\r\nx😀é@2\ry\nz");
}

TEST(SourceText, EditsKeepForeignCharactersInPlace) {
  SourceText t = SourceText::FromUtf8("a☃b\r\nc");
  t.Replace(0, 1, "éé");  // before the snowman
  EXPECT_EQ(t.bytes(), "\x82\x82?b\r\nc");
  ASSERT_EQ(t.foreign().size(), 1u);
  EXPECT_EQ(t.foreign()[0].offset, 2u);
  t.Replace(t.Offset({1, 0}, PositionEncoding::kUtf16), t.Offset({1, 1}, PositionEncoding::kUtf16), "✓\r\nd");
  EXPECT_EQ(t.bytes(), "\x82\x82?b\r\n?\r\nd");
  EXPECT_EQ(t.foreign().size(), 2u);
  EXPECT_EQ(t.LineCount(), 3);
  t.Replace(2, 3, "");  // the snowman goes
  EXPECT_EQ(t.foreign().size(), 1u);
  EXPECT_EQ(t.Utf8(0, static_cast<uint32_t>(t.bytes().size())), "ééb\r\n✓\r\nd");
}

TEST(SourceText, DiskBytesShowAsTheirCharacters) {
  const SourceText t = SourceText::FromCp437("\x82t\x01\r\n");
  EXPECT_EQ(t.Utf8(0, 5), "ét\x01\r\n");  // controls stay controls, as editors read them
  EXPECT_EQ(t.Character(1, 4, PositionEncoding::kUtf8), 4);
}

// The PC glyphs of the bytes below 0x80 are not those bytes in an editor,
// which reads 0x01 as U+0001: typed, they are foreign, and count as typed.
TEST(SourceText, GlyphsOfControlBytesAreForeign) {
  const SourceText t = SourceText::FromUtf8("#☺§⌂@2");
  EXPECT_EQ(t.bytes(), "#???@2");
  EXPECT_EQ(t.foreign().size(), 3u);
  EXPECT_EQ(t.Character(1, 6, PositionEncoding::kUtf8), 1 + 3 + 2 + 3 + 1);
  EXPECT_EQ(t.Utf8(0, 6), "#☺§⌂@2");
}

}  // namespace
}  // namespace histo
