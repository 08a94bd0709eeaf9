// The line counter's sixteen-byte path gives what a plain byte-by-byte count
// gives, over generated sources read in windows of every shape; so do the
// checks and the map of the CRs.
#include "source/line_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "source/byte_source.h"

namespace histo {
namespace {

struct Reference {
  std::vector<TextPlace> places;  // of each offset, and of the end
  TextPlace oddLineEnd;
  bool oddIsLf = false;
  SourceEncoding encoding = SourceEncoding::kUndecided;
  TextPlace encodingPlace;
};

bool IsUtf8Sequence(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return false;
  for (int k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
  const unsigned char d = static_cast<unsigned char>(s[i + 1]);
  if (c == 0xE0 && d < 0xA0) return false;  // overlong
  if (c == 0xED && d > 0x9F) return false;  // surrogate
  if (c == 0xF0 && d < 0x90) return false;
  if (c == 0xF4 && d > 0x8F) return false;
  return true;
}

Reference Plain(const std::string& s) {
  Reference r;
  int32_t line = 1, column = 1;
  for (size_t i = 0; i < s.size(); ++i) {
    r.places.push_back({line, column});
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool crAlone = c == '\r' && (i + 1 == s.size() || s[i + 1] != '\n');
    const bool lfAlone = c == '\n' && (i == 0 || s[i - 1] != '\r');
    if ((crAlone || lfAlone) && r.oddLineEnd.line == 0) {
      r.oddLineEnd = {line, column};
      r.oddIsLf = lfAlone;
    }
    if (c >= 0x80 && r.encoding == SourceEncoding::kUndecided) {
      r.encodingPlace = {line, column};
      r.encoding = i == 0 && s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? SourceEncoding::kByteOrderMark
                   : IsUtf8Sequence(s, i)                         ? SourceEncoding::kUtf8
                                                                  : SourceEncoding::kCp437;
    }
    if (c == '\n' || crAlone) {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  r.places.push_back({line, column});
  return r;
}

std::string Generate(std::mt19937& rng, size_t length) {
  static const char* const kPieces[] = {
      "a",     "bcdefghijklmnop", "\r\n", "\r\n", "\r", "\n", "\x82", "\xC3\xA9", "\xE2\x80\x99", "\xEF\xBB\xBF", "@A1",
      "#x @2", "                "};
  // Mostly plain text and CR LF, so that the fast path runs; the rarer
  // pieces somewhere.
  std::string s;
  std::uniform_int_distribution<int> pick(0, 99);
  while (s.size() < length) {
    const int p = pick(rng);
    s += p < 40 ? kPieces[1] : p < 60 ? kPieces[12] : p < 80 ? kPieces[2] : kPieces[p % 13];
  }
  return s;
}

// What the counter noted of a whole source: the first line end that is not
// CR LF (and whether it is an LF), and the encoding with its place.
void ExpectFindings(const LineCounter& counter, TextPlace odd, bool oddIsLf, SourceEncoding encoding,
                    TextPlace encodingPlace, const std::string& what) {
  EXPECT_EQ(counter.oddLineEnd().line, odd.line) << what;
  EXPECT_EQ(counter.oddLineEnd().column, odd.column) << what;
  if (odd.line != 0) {
    EXPECT_EQ(counter.oddLineEndIsLf(), oddIsLf) << what;
  }
  EXPECT_EQ(counter.encoding(), encoding) << what;
  EXPECT_EQ(counter.encodingPlace().line, encodingPlace.line) << what;
  EXPECT_EQ(counter.encodingPlace().column, encodingPlace.column) << what;
}

class LineCounterPaths : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { was_ = UseWideVectors(GetParam()); }
  void TearDown() override { UseWideVectors(was_); }
  bool was_ = false;
};
INSTANTIATE_TEST_SUITE_P(WideAndNarrow, LineCounterPaths, testing::Bool());

// The check's findings, placed by the plain count's places of each byte.
void ExpectCheckFindings(const LineEndCheck& check, const Reference& want, const std::string& what) {
  auto placeOf = [&](int64_t offset) { return offset < 0 ? TextPlace{} : want.places[static_cast<size_t>(offset)]; };
  const TextPlace odd = placeOf(check.oddLineEnd());
  EXPECT_EQ(odd.line, want.oddLineEnd.line) << what;
  EXPECT_EQ(odd.column, want.oddLineEnd.column) << what;
  if (odd.line != 0) {
    EXPECT_EQ(check.oddLineEndIsLf(), want.oddIsLf) << what;
  }
  EXPECT_EQ(check.encoding(), want.encoding) << what;
  const TextPlace encoding = placeOf(check.encodingOffset());
  EXPECT_EQ(encoding.line, want.encodingPlace.line) << what;
  EXPECT_EQ(encoding.column, want.encodingPlace.column) << what;
}

TEST_P(LineCounterPaths, SameAsThePlainCountInEveryWindowing) {
  std::mt19937 rng(20261222);
  int checked = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::string s = Generate(rng, 1 + rng() % 600);
    const Reference want = Plain(s);
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    LineCounter counter;
    int64_t base = 0;
    int64_t to = 0;
    const int64_t n = static_cast<int64_t>(s.size());
    while (to < n) {
      // A new window now and then, always starting where the count stands,
      // and reaching past the next stop unless that is the file's end.
      if (rng() % 3 == 0) base = to;
      const int64_t next = std::min<int64_t>(n, to + 1 + static_cast<int64_t>(rng() % 70));
      const int64_t size = next == n ? n - base : std::min<int64_t>(n - base, next - base + 1 + rng() % 40);
      counter.CountTo(bytes + base, static_cast<size_t>(size), base, next);
      to = next;
      if (to < n) {
        const TextPlace got = counter.PlaceOf(to);
        ASSERT_EQ(got.line, want.places[to].line) << "offset " << to << " of round " << round;
        ASSERT_EQ(got.column, want.places[to].column) << "offset " << to << " of round " << round;
        ++checked;
      }
    }
    ExpectFindings(counter, want.oddLineEnd, want.oddIsLf, want.encoding, want.encodingPlace,
                   "round " + std::to_string(round));
  }
  EXPECT_GT(checked, 10000);
}

TEST_P(LineCounterPaths, FindingsOfSmallFiles) {
  struct Case {
    const char* text;
    TextPlace odd;
    bool oddIsLf;
    SourceEncoding encoding;
    TextPlace encodingPlace;
  };
  const std::string longLine(100, 'b');
  const std::string loneLfFirstInABlock = "a\n" + longLine;
  const Case cases[] = {
      {loneLfFirstInABlock.c_str(), {1, 2}, true, SourceEncoding::kUndecided, {}},
      {"@1\r\nab\r\n", {}, false, SourceEncoding::kUndecided, {}},
      {"@1\nab\n", {1, 3}, true, SourceEncoding::kUndecided, {}},
      {"@1\r\nab\rc", {2, 3}, false, SourceEncoding::kUndecided, {}},
      {"@1\r\nab\r", {2, 3}, false, SourceEncoding::kUndecided, {}},
      {"@1\r\nD\x82"
       "but",
       {},
       false,
       SourceEncoding::kCp437,
       {2, 2}},
      {"@1\r\nD\xC3\xA9"
       "but",
       {},
       false,
       SourceEncoding::kUtf8,
       {2, 2}},
      {"\xEF\xBB\xBF@1\r\n", {}, false, SourceEncoding::kByteOrderMark, {1, 1}},
  };
  for (const Case& c : cases) {
    const std::string s = c.text;
    LineCounter counter;
    counter.CountTo(reinterpret_cast<const unsigned char*>(s.data()), s.size(), 0, static_cast<int64_t>(s.size()));
    ExpectFindings(counter, c.odd, c.oddIsLf, c.encoding, c.encodingPlace, s);
  }
}

// The check that counts nothing notes at the same offsets what the plain
// count notes, in every windowing; PlacesOf gives the plain count's places,
// across its blocks of 64 KiB too.
TEST_P(LineCounterPaths, CheckAndPlacesAgreeWithThePlainCount) {
  std::mt19937 rng(20261224);
  for (int round = 0; round < 1500; ++round) {
    std::string s = Generate(rng, round < 12 ? 65536 * 2 + rng() % 3000 : 1 + rng() % 900);
    if (round < 12) {
      // Clean lines, then one odd byte (or none) near a block's edge.
      for (char& c : s) c = c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x80 ? 'x' : c;
      for (size_t k = 0; k + 2 < s.size(); k += 40) s.replace(k, 2, "\r\n");
      const char odd[] = {'\r', '\n', '\x82'};
      if (round % 4 != 3) s[65536 - 2 + round % 4 + (round / 4) * 65536 % s.size()] = odd[round % 3];
    }
    const Reference want = Plain(s);
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    const int64_t n = static_cast<int64_t>(s.size());
    LineEndCheck check;
    int64_t base = 0;
    int64_t to = 0;
    while (to < n) {
      if (rng() % 3 == 0) base = to;
      const int64_t next = std::min<int64_t>(n, to + 1 + static_cast<int64_t>(rng() % 700));
      const int64_t size = next == n ? n - base : std::min<int64_t>(n - base, next - base + 1 + rng() % 40);
      check.CheckTo(bytes + base, static_cast<size_t>(size), base, next);
      to = next;
    }
    const std::string what = "round " + std::to_string(round);
    std::vector<int64_t> offsets;
    if (check.oddLineEnd() >= 0) offsets.push_back(check.oddLineEnd());
    if (check.encoding() != SourceEncoding::kUndecided) offsets.push_back(check.encodingOffset());
    std::sort(offsets.begin(), offsets.end());
    for (int k = 0; k < 20; ++k) offsets.push_back(static_cast<int64_t>(rng() % (s.size() + 1)));
    std::sort(offsets.begin(), offsets.end());
    ByteView view(s);
    const std::vector<TextPlace> places = PlacesOf(view, offsets);
    ASSERT_EQ(places.size(), offsets.size());
    for (size_t k = 0; k < offsets.size(); ++k) {
      const TextPlace w = want.places[static_cast<size_t>(offsets[k])];
      ASSERT_EQ(places[k].line, w.line) << what << ", offset " << offsets[k];
      ASSERT_EQ(places[k].column, w.column) << what << ", offset " << offsets[k];
    }
    ExpectCheckFindings(check, want, what);
  }
}

// The check that maps the CRs as it goes finds what the plain count finds,
// and its map gives the CRs memchr gives, for windows of every shape and
// an odd byte (CR alone, LF alone, a byte beyond ASCII) on every side of
// the 16-, 32-, 64- and 128-byte blocks.
TEST_P(LineCounterPaths, MappedCheckAgreesWithThePlainCount) {
  std::mt19937 rng(20261226);
  for (int round = 0; round < 3000; ++round) {
    std::string s = Generate(rng, 1 + rng() % (round % 4 == 0 ? 5000 : 700));
    if (round % 2 == 0) {
      // Clean lines of every length, then up to three odd bytes near a
      // block's edge.
      for (char& c : s) c = c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x80 ? 'x' : c;
      for (size_t k = rng() % 80; k + 2 < s.size(); k += 2 + rng() % 100) s.replace(k, 2, "\r\n");
      const int odd = static_cast<int>(rng() % 4);
      for (int k = 0; k < odd; ++k) {
        const size_t block = size_t{16} << (rng() % 4);
        const size_t at = (rng() % (s.size() / block + 1)) * block + rng() % 5;
        if (at >= 2 && at - 2 < s.size()) s[at - 2] = "\r\n\x82\xC3"[rng() % 4];
      }
    }
    const Reference want = Plain(s);
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    const int64_t n = static_cast<int64_t>(s.size());
    const std::string what = "round " + std::to_string(round);
    LineEndCheck check;
    int64_t base = 0;
    for (;;) {
      // A window from `base` as the scan's reader serves it: the bytes held
      // from there, mapped short of their last four (a byte beyond ASCII is
      // told by the UTF-8 sequence it may start) unless they reach the
      // file's end.
      const int64_t held = std::min<int64_t>(n - base, 8 + static_cast<int64_t>(rng() % (rng() % 2 ? 300 : 3000)));
      const bool toEnd = base + held == n;
      const int64_t to = toEnd ? n : base + held - 4 - static_cast<int64_t>(rng() % 4);
      if (check.at() < to) check.MapTo(bytes + base, static_cast<size_t>(held), base, to);
      // The window is mapped as far as the check has read, and no further.
      const size_t mapped = static_cast<size_t>(check.at() - base);
      EXPECT_FALSE(check.SetWindow(base, mapped + 1)) << what;
      ASSERT_TRUE(check.SetWindow(base, mapped)) << what;
      for (int k = 0; k < 8; ++k) {
        const size_t from = rng() % (mapped + 1);
        const size_t end = from + rng() % (mapped - from + 1);
        const size_t cr =
            static_cast<size_t>(std::find(s.begin() + base + from, s.begin() + base + end, '\r') - (s.begin() + base));
        ASSERT_EQ(check.FindCarriageReturn(from, end), cr)
            << what << ", window " << base << ", " << from << " to " << end;
      }
      if (toEnd) break;
      base += 1 + static_cast<int64_t>(rng() % static_cast<size_t>(to - base));
    }
    ASSERT_EQ(check.at(), n) << what;
    ExpectCheckFindings(check, want, what);
  }
}

// The line starts found 64 bytes a step are those of the plain count, a
// CR, an LF or a byte beyond ASCII at every place of a block.
TEST(LineStarts, AgreeWithThePlainCount) {
  std::mt19937 rng(20261225);
  for (int round = 0; round < 800; ++round) {
    std::string s = Generate(rng, 1 + rng() % 700);
    if (round % 2 == 0) {
      for (char& c : s) c = static_cast<unsigned char>(c) >= 0x80 ? 'x' : c;
      s[rng() % s.size()] = "\r\n\x82"[round % 3];
    }
    const Reference want = Plain(s);
    std::vector<uint32_t> expected;
    bool high = false;
    for (size_t k = 1; k <= s.size(); ++k)
      if (want.places[k].line != want.places[k - 1].line) expected.push_back(static_cast<uint32_t>(k) + 7);
    for (char c : s) high = high || static_cast<unsigned char>(c) >= 0x80;
    std::vector<uint32_t> starts;
    EXPECT_EQ(AppendLineStarts(reinterpret_cast<const unsigned char*>(s.data()), s.size(), 7, &starts), high)
        << "round " << round;
    EXPECT_EQ(starts, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace histo
