#include "lsp/source_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lsp/file_scan.h"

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

// The plain way: each change's offsets read on a text indexed whole, then
// the text made again from the editor's text around the change.
void ApplyPlainly(SourceText* t, const std::vector<TextChange>& changes, PositionEncoding enc) {
  for (const TextChange& c : changes) {
    const uint32_t from = t->Offset(c.from, enc);
    const uint32_t to = std::max(from, t->Offset(c.to, enc));
    const uint32_t size = static_cast<uint32_t>(t->bytes().size());
    *t = SourceText::FromUtf8(t->Utf8(0, from) + std::string(c.utf8) + t->Utf8(to, size));
  }
}

// Bytes, foreign characters and every line start alike.
void ExpectSame(const SourceText& got, const SourceText& want, const std::string& what) {
  ASSERT_EQ(got.bytes(), want.bytes()) << what;
  ASSERT_EQ(got.foreign().size(), want.foreign().size()) << what;
  for (size_t i = 0; i < got.foreign().size(); ++i) {
    EXPECT_EQ(got.foreign()[i].offset, want.foreign()[i].offset) << what;
    EXPECT_EQ(got.foreign()[i].cp, want.foreign()[i].cp) << what;
  }
  ASSERT_EQ(got.LineCount(), want.LineCount()) << what;
  for (int32_t l = 0; l < got.LineCount(); ++l) ASSERT_EQ(got.LineStart(l), want.LineStart(l)) << what << " line " << l;
}

// Changes that join or part the CR and LF of a line end, at a piece's edge.
TEST(SourceText, ChangesAcrossLineEnds) {
  const struct {
    const char* what;
    const char* text;
    std::vector<TextChange> changes;
  } cases[] = {
      {"LF typed after a CR", "a\rb", {{{0, 1}, {0, 1}, "\n"}}},
      {"LF typed after a CR at the end", "a\r", {{{1, 0}, {1, 0}, "\n"}}},
      {"CR LF parted", "a\r\nb", {{{0, 1}, {0, 1}, "x"}}},
      {"CR LF parted by two changes", "a\r\nb", {{{0, 2}, {0, 2}, "x"}, {{0, 1}, {0, 1}, "\r"}}},
      {"what parts them deleted", "a\rx\nb", {{{1, 0}, {1, 1}, ""}}},
      {"a CR typed before an LF", "a\nb", {{{0, 1}, {0, 1}, "\r"}, {{1, 0}, {1, 0}, "\r\n\r"}}},
      {"a line end replaced", "a\r\nb\r\nc", {{{0, 1}, {1, 0}, "\n\r"}, {{2, 0}, {2, 1}, "\r"}}},
      {"past the end, an end before its start", "ab\r\ncd", {{{9, 9}, {9, 9}, "\r"}, {{0, 2}, {0, 1}, "\n"}}},
      {"foreign characters moved and dropped", "a☃b\r\n😀c", {{{0, 1}, {0, 2}, "✓é"}, {{1, 0}, {1, 2}, "z"}}},
      {"everything deleted", "a\r\nb", {{{0, 0}, {5, 0}, ""}}},
  };
  for (const auto& c : cases) {
    for (PositionEncoding enc : {PositionEncoding::kUtf8, PositionEncoding::kUtf16}) {
      SourceText got = SourceText::FromUtf8(c.text), want = got;
      got.Apply(c.changes, enc);
      ApplyPlainly(&want, c.changes, enc);
      ExpectSame(got, want, c.what);
    }
  }
}

// Many generated edit scripts, of changes anywhere in any order, each
// script applied at once against the plain way.
TEST(SourceText, GeneratedEditScriptsMatchThePlainWay) {
  const std::vector<std::string> pieces = {"a", "b", "\r", "\n", "\r\n", "é", "☃", "😀", "?", "@1", "─"};
  uint64_t seed = 12345;
  auto next = [&seed](uint64_t n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>((seed >> 33) % n);
  };
  size_t alphabet = pieces.size();
  auto words = [&](size_t most) {
    std::string s;
    for (uint32_t n = next(most + 1); n > 0; --n) s += pieces[next(alphabet)];
    return s;
  };
  for (int script = 0; script < 600; ++script) {
    alphabet = script % 4 == 1 ? 5 : pieces.size();  // ASCII alone, or all of them
    const PositionEncoding enc = script % 2 == 0 ? PositionEncoding::kUtf8 : PositionEncoding::kUtf16;
    SourceText got = script % 5 == 0 ? SourceText::FromCp437("ab\r\n\x82\x01?\rx\n") : SourceText::FromUtf8(words(40));
    SourceText want = got;
    for (int batch = 0; batch < 4; ++batch) {
      std::vector<std::string> texts;
      std::vector<TextChange> changes;
      const uint32_t count = 1 + next(script % 3 == 0 ? 60 : 8);
      for (uint32_t i = 0; i < count; ++i) texts.push_back(words(i % 4 == 0 ? 6 : 2));
      for (uint32_t i = 0; i < count; ++i) {
        const int32_t lines = got.LineCount() + 2;
        const LspPosition from{static_cast<int32_t>(next(static_cast<uint64_t>(lines))), static_cast<int32_t>(next(8))};
        LspPosition to = from;
        if (next(3) > 0) to = {from.line + static_cast<int32_t>(next(2)), static_cast<int32_t>(next(8))};
        changes.push_back({from, to, texts[i]});
      }
      got.Apply(changes, enc);
      ApplyPlainly(&want, changes, enc);
      ExpectSame(got, want, "script " + std::to_string(script) + ", batch " + std::to_string(batch));
      if (HasFatalFailure()) return;
    }
  }
}

// A text let go keeps its lines: the UTF-16 units of a column need no
// bytes, UTF-8's read them back once; bytes read back of another size are
// cut or padded to it.
TEST(SourceText, LetGoAndReadBack) {
  const std::string utf8 = "@1 / \xC3\xA9t\xC3\xA9\r\nx\xF0\x9F\x98\x80\xC3\xA9@2\ry\nz";
  const SourceText held = SourceText::FromUtf8(utf8);
  int reads = 0;
  SourceText t = held;
  t.Release([&] {
    ++reads;
    return held.bytes();
  });
  EXPECT_FALSE(t.resident());
  EXPECT_EQ(t.size(), held.size());
  EXPECT_EQ(t.Fingerprint(), SourceText::FingerprintOf(held.bytes()));
  for (int32_t line1 = 1; line1 <= held.LineCount(); ++line1)
    for (int32_t column1 = 1; column1 < 12; ++column1)
      EXPECT_EQ(t.Character(line1, column1, PositionEncoding::kUtf16),
                held.Character(line1, column1, PositionEncoding::kUtf16))
          << line1 << ":" << column1;
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(t.Character(2, 4, PositionEncoding::kUtf8), held.Character(2, 4, PositionEncoding::kUtf8));
  EXPECT_EQ(t.Line(1), held.Line(1));
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(t.resident());

  for (const std::string& back : {std::string("@1"), std::string(40, 'x')}) {
    SourceText u = held;
    u.Release([&] { return back; });
    EXPECT_EQ(u.bytes().size(), held.size());
    EXPECT_EQ(u.bytes().substr(0, 2), back.substr(0, 2));
    EXPECT_EQ(u.LineCount(), held.LineCount());
  }
}

std::string SiteLines(const FileScan& scan);

// A scan's findings and sites, one line each, to compare two scans.
std::string ScanLines(const FileScan& scan) {
  std::string out;
  auto place = [&out](const SourceRange& at) {
    out += std::to_string(at.line) + ":" + std::to_string(at.column) + "-" + std::to_string(at.endColumn);
  };
  for (const Diagnostic& d : scan.found.items()) {
    out += std::string(CodeName(d.code)) + " ";
    place(d.at);
    out += " " + d.message + "\n";
  }
  return out + SiteLines(scan);
}

// A scan's sites alone, one line each.
std::string SiteLines(const FileScan& scan) {
  std::string out;
  auto place = [&out](const SourceRange& at) {
    out += std::to_string(at.line) + ":" + std::to_string(at.column) + "-" + std::to_string(at.endColumn);
  };
  for (const CardSite& c : scan.sites.cards) {
    out += "card ";
    place(c.at);
    out += " " + std::to_string(KeyRank(c.key.bytes)) + "\n";
  }
  for (const CallSite& c : scan.sites.calls) {
    out += "call ";
    place(c.at);
    out += " " + std::to_string(KeyRank(c.key.bytes)) + "\n";
  }
  return out;
}

void KeystrokesMatchARescanOfTheWholeText(bool utf8);

// Keystrokes and small changes, one at a time as an editor sends them, in
// sources of several cards (some past the scan's window, so that a window
// meets the gap): after each, the held text, its lines and its scan (read
// where the text is held, in two parts, and of the changed cards alone
// when it can be) are those of the text made again from the start. The
// changes cross headers and line ends, part CR LF, and type characters of
// code page 437 and foreign ones. Read as UTF-8, the sources hold accents,
// characters written otherwise and ones without an equivalent, their
// lines end at CR LF or LF, and a byte-order mark is typed now and then.
TEST(SourceText, KeystrokesMatchARescanOfTheWholeText) {
  for (const bool utf8 : {false, true}) {
    KeystrokesMatchARescanOfTheWholeText(utf8);
    if (HasFatalFailure()) return;
  }
}

void KeystrokesMatchARescanOfTheWholeText(bool utf8) {
  // A CR or an LF alone, first, in one sequence in three: of code page 437
  // each then scans the whole text (its line ends are told).
  std::vector<std::string> pieces = {"\r", "\n", "a", " ", "\r\n", "\r\n@", "\r\n#@", "é", "😀", "@", "#", "2", "─"};
  if (utf8) pieces.insert(pieces.end(), {"œ", "’", "…", "☃", "\n@", "\n#@", "ü", "\xEF\xBB\xBF"});
  // Text lines of a UTF-8 source: what each character becomes differs.
  const std::vector<std::string> words = {"été", "cœur", "l’eau", "fin…", "☃", "ÉCU", "naïve"};
  uint64_t seed = utf8 ? 8484 : 4242;
  auto next = [&seed](uint64_t n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>((seed >> 33) % n);
  };
  FileScanner scanner;
  int rescans = 0;
  for (int sequence = 0; sequence < 300; ++sequence) {
    const PositionEncoding enc = sequence % 2 == 0 ? PositionEncoding::kUtf8 : PositionEncoding::kUtf16;
    // Cards of text lines and calls; one sequence in six past the window.
    std::string source;
    const uint32_t cards = 1 + next(5);
    const size_t line = sequence % 6 == 3 ? 1500 : 30;
    const std::string end = utf8 && sequence % 2 == 1 ? "\n" : "\r\n";
    // Words first, then "x" (a place in a line is found by decoding it
    // again from its start).
    auto text = [&](size_t length) {
      if (!utf8) return std::string(length, 'x');
      std::string out;
      for (size_t n = 0; n < 30; n += 6) out += words[next(words.size())] + " ";
      return out + std::string(length - 30, 'x');
    };
    for (uint32_t c = 1; c <= cards; ++c) {
      source += "@" + std::to_string(c) + (utf8 && c % 2 == 0 ? " / fiche à l’œil" : " / fiche") + end;
      // The first card of those near its bound, so that a change makes it
      // too large, or no more.
      for (uint32_t l = line > 30 && c == 1 ? 13 : next(6); l > 0; --l)
        source += next(3) == 0 ? "#@" + std::to_string(1 + next(cards + 1)) + end : text(line) + end;
    }
    if (sequence % 7 == 5) source += "\xC3\xA9";
    SourceText got = !utf8 && sequence % 4 == 2 ? SourceText::FromCp437(source) : SourceText::FromUtf8(source);
    SourceText want = got;
    FileScan held = scanner.Scan("HIS1.TXT", got, utf8);
    got.MarkScanned();
    for (int step = 0; step < 12; ++step) {
      const std::string what = "sequence " + std::to_string(sequence) + ", step " + std::to_string(step);
      std::string typed;
      const size_t alone = sequence % 3 == 0 ? 0 : 2;
      for (uint32_t n = next(4); n > 0; --n) typed += pieces[alone + next(pieces.size() - alone)];
      const LspPosition from{static_cast<int32_t>(next(static_cast<uint64_t>(got.LineCount()) + 1)),
                             static_cast<int32_t>(next(step % 3 == 0 ? 2000 : 40))};
      LspPosition to = from;
      if (next(3) == 0) to = {from.line + static_cast<int32_t>(next(3)), static_cast<int32_t>(next(40))};
      const std::vector<TextChange> change = {{from, to, typed}};
      got.Apply(change, enc);
      ApplyPlainly(&want, change, enc);
      // The scans first: the others read the text in one run. The changed
      // cards scanned again and spliced, or the whole text when that cannot
      // tell, as a scan of the text made again.
      const FileScan whole = scanner.Scan("HIS1.TXT", want, utf8);
      const std::string sitesBefore = SiteLines(held);
      bool sitesChanged = true;
      if (scanner.Rescan("HIS1.TXT", got, &held, &sitesChanged)) {
        ++rescans;
        // Told exactly: the story is checked again only when they changed.
        ASSERT_EQ(sitesChanged, SiteLines(held) != sitesBefore) << what;
      } else {
        held = scanner.Scan("HIS1.TXT", got, utf8);
      }
      got.MarkScanned();
      ASSERT_EQ(ScanLines(held), ScanLines(whole)) << what;
      ASSERT_EQ(held.cardStarts, whole.cardStarts) << what;
      ASSERT_EQ(held.firstHigh, whole.firstHigh) << what;
      ASSERT_EQ(held.utf8, utf8) << what;
      for (int32_t l = 0; l < got.LineCount(); l += 1 + static_cast<int32_t>(next(4)))
        ASSERT_EQ(got.Line(l), want.Line(l)) << what << " line " << l;
      // As ExpectSame, the gap left where it is.
      const auto [head, tail] = got.Parts();
      ASSERT_EQ(std::string(head) + std::string(tail), want.bytes()) << what;
      ASSERT_EQ(got.foreign().size(), want.foreign().size()) << what;
      for (size_t i = 0; i < got.foreign().size(); ++i) ASSERT_EQ(got.foreign()[i].offset, want.foreign()[i].offset);
      ASSERT_EQ(got.LineCount(), want.LineCount()) << what;
      for (int32_t l = 0; l < got.LineCount(); ++l)
        ASSERT_EQ(got.LineStart(l), want.LineStart(l)) << what << " line " << l;
      for (uint32_t offset : {0u, static_cast<uint32_t>(got.size()) / 2, static_cast<uint32_t>(got.size())})
        ASSERT_EQ(got.LineOf(offset), want.LineOf(offset)) << what;
    }
  }
  // Most changes are rescanned in part: the splice is what is tested.
  EXPECT_GT(rescans, 300 * 12 / 2);
}

}  // namespace
}  // namespace histo
