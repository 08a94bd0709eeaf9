#include "source/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <tuple>

#include "common/cp437.h"
#include "testing/key_script.h"
#include "testing/test_run.h"

namespace histo {
namespace {

struct Card {
  std::string address;  // entry address text
  int32_t offset;
  std::string text;
  bool operator==(const Card&) const = default;
};

struct Built {
  int code = 0;
  std::string story;  // empty when none was made
  std::vector<Card> cards;  // in data-area order
  std::vector<std::string> messages;  // state file lines before the listing
  std::vector<std::string> listing;   // listing lines after the heading
  std::string screen;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find("\r\n", i);
    if (j == std::string::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j + 2;
  }
  return out;
}

Built Build(const std::vector<std::pair<std::string, std::string>>& files, std::string keys = kLaunch) {
  TestRun t(keys);
  for (const auto& [name, data] : files) t.fs.AddFile(name, data);
  Built b;
  b.code = t.Go({"/T"});
  b.story = t.File("HISTO.HIS");
  b.screen = t.Screen();
  std::vector<std::string> state = Lines(t.File("ETAT.TXT"));
  auto heading = std::find(state.begin(), state.end(), std::string(43, '*'));
  if (heading != state.end()) {
    b.messages.assign(state.begin(), heading - 1);
    b.listing.assign(heading + 2, state.end());
  }
  if (b.story.size() >= 7) {
    const auto* s = reinterpret_cast<const unsigned char*>(b.story.data());
    size_t n = s[b.story.size() - 6] | s[b.story.size() - 5] << 8;
    size_t index = b.story.size() - 6 - 11 * n;
    for (size_t i = 0; i < n; ++i) {
      CardEntry e;
      std::memcpy(e.bytes, s + index + 11 * i, 11);
      b.cards.push_back({EntryAddressText(e), e.textOffset(), b.story.substr(e.textOffset(), e.textLength())});
    }
    std::sort(b.cards.begin(), b.cards.end(), [](const Card& x, const Card& y) { return x.offset < y.offset; });
  }
  return b;
}

TEST(ScanSourceFile, TwoCardsOfSevenLines) {
  std::string his1 = CrLf({Cp("@A1 / Début"), Cp("Vous êtes dans une salle."), "#Aller au nord@A2", "#Descendre@3",
                           "@A2", "Un long couloir.", "#Revenir@a1"});
  ASSERT_EQ(his1.size(), 109u);
  TestRun t(Keys().Enter(2).Type("a").F10());
  t.fs.AddFile("HIS1.TXT", his1);
  ASSERT_EQ(t.Go({"/T"}), 0);
  std::string story = t.File("HISTO.HIS");
  ASSERT_EQ(story.size(), 138u);
  EXPECT_EQ(story.substr(0, 109), his1);
  const unsigned char trailer[29] = {0x1A, 'A', 1, 0, 0, 0, 0, 0, 0, 0, 73, 0, 'A', 2, 0, 0, 0, 73, 0, 0, 0, 36, 0,
                                     2, 0, 1, 0, 1, 0};
  EXPECT_EQ(story.substr(109), std::string(reinterpret_cast<const char*>(trailer), 29));
  EXPECT_EQ(t.File("ETAT.TXT"),
            CrLf({Cp(" Fiche appelée  3 n'existe pas."), "", std::string(43, '*'),
                  Cp(" Fichier => Adr Fiche => Adr Fiche appelée"), "HIS1.TXT => A1 => A2", "HIS1.TXT => A1 =>  3",
                  "HIS1.TXT => A2 => A1"}));
  EXPECT_EQ(t.Screen(), Cp(" 1 erreur(s) détectée(s).\n Veuillez consulter le fichier : ETAT.TXT\n"
                           " Création  du fichier HISTO.HIS comportant ces erreurs\n"));
  EXPECT_EQ(t.fs.Files(), (std::vector<std::string>{"ETAT.TXT", "HIS1.TXT", "HISTO.HIS"}));
}

TEST(ScanSourceFile, CallTableKeepsFirstCallOrderAndOneEntryPerAddress) {
  TestRun t;
  t.fs.AddFile("HIS1.TXT", CrLf({"@1", "", "#a@B2", "#b@3", "#c@b2", "#d@ 3", "#e@B2"}));
  ASSERT_EQ(t.Go({"/T", "x"}), 0);  // two arguments: the traced sort
  // A bubble sort keeps first-call order for equal keys; here all differ.
  EXPECT_EQ(t.run->state.ErrorCount, 2);
  std::string state = t.File("ETAT.TXT");
  EXPECT_NE(state.find("HIS1.TXT =>  1 => B2\r\nHIS1.TXT =>  1 =>  3\r\nHIS1.TXT =>  1 => B2\r\n"
                       "HIS1.TXT =>  1 =>  3\r\nHIS1.TXT =>  1 => B2\r\n"),
            std::string::npos);
  EXPECT_EQ(t.Screen().substr(0, 36), "Tri 1\n       1\nTri 2\n       2\n 2 err");
}

TEST(ScanSourceFile, CardBoundaries) {
  struct Case {
    const char* what;
    std::string source;
    std::vector<std::string> cards;  // address texts, data-area order
    std::vector<std::string> listing;
  } cases[] = {
      {"two cards", CrLf({"@1", "Texte", "@2", "Suite"}), {" 1", " 2"}, {}},
      {"line after header is text", CrLf({"@1", "#Aller@2", "Texte"}), {" 1"}, {}},
      {"empty line then call", CrLf({"@1", "", "#Aller@2"}), {" 1"}, {"HIS1.TXT =>  1 =>  2"}},
      {"header after header is text", CrLf({"@1", "@2", "Texte"}), {" 1"}, {}},
      {"calls then next header",
       CrLf({"@1", "Texte", "#Aller@2", "#Sortir@3", "@4"}),
       {" 1", " 4"},
       {"HIS1.TXT =>  1 =>  2", "HIS1.TXT =>  1 =>  3"}},
      {"no marker", CrLf({"A12", "x", "@1"}), {" 12", " 1"}, {}},
      {"lone @ at the very end", CrLf({"@1", "x"}) + "@", {" 1"}, {}},
      {"lone # at the very end", CrLf({"@1", "x"}) + "#", {" 1"}, {}},
      {"call without line end at the end", CrLf({"@1", "x"}) + "#Fin", {" 1"}, {"HIS1.TXT =>  1 => -1"}},
      {"header alone with CR LF", CrLf({"@1", "x", "@7"}), {" 1", " 7"}, {}},
      {"header alone without CR LF", CrLf({"@1", "x"}) + "@7", {" 1", " 7"}, {}},
      {"CR only", "@1\rx\r#a@2\r@3\r", {" 1"}, {}},  // the byte after a CR is the line feed
      {"call right after a call", CrLf({"@1", "", "#a@2", "#b@3", "@2", "@3"}),
       {" 1", " 2"},
       {"HIS1.TXT =>  1 =>  2", "HIS1.TXT =>  1 =>  3"}},
  };
  for (const Case& c : cases) {
    Built b = Build({{"HIS1.TXT", c.source}});
    std::vector<std::string> got;
    std::string joined;
    for (const Card& card : b.cards) {
      got.push_back(card.address);
      joined += card.text;
    }
    EXPECT_EQ(got, c.cards) << c.what;
    EXPECT_EQ(b.listing, c.listing) << c.what;
    // Texts cover the source without gap when every card conforms.
    EXPECT_EQ(joined, c.source) << c.what;
  }
}

TEST(ScanSourceFile, LineFeedAloneEndsNoLine) {
  Built b = Build({{"HIS1.TXT", "@1\nx\n#a@2\n@3\n"}});
  EXPECT_EQ(b.listing, (std::vector<std::string>{"HIS1.TXT =>  1\nx\n#a@2\n@3\n $ adresse fiche non conforme"}));
  EXPECT_TRUE(b.story.empty());
}

TEST(ScanSourceFile, FileStartingWithEmptyLineSwallowsFirstCard) {
  // First card 2: Enter three times to the number, erase it, type 2, F10.
  Built b = Build({{"HIS1.TXT", CrLf({"", "@1", "#x@1", "@2", "t"})}}, std::string("\r\r\r\b2\0D", 7));
  // The empty first line is a header that does not conform; "@1" right after
  // it is text; the call of that card still counts.
  EXPECT_EQ(b.messages, (std::vector<std::string>{" Adresse de fiche   non conforme.", Cp(" Fiche appelée  1 n'existe pas.")}));
  ASSERT_EQ(b.cards.size(), 1u);
  EXPECT_EQ(b.cards[0].address, " 2");
  EXPECT_EQ(b.listing, (std::vector<std::string>{"HIS1.TXT =>   $ adresse fiche non conforme", "HIS1.TXT =>   =>  1"}));
}

TEST(ScanSourceFile, MalformedCardIsSkippedButItsCallsCount) {
  Built b = Build({{"HIS1.TXT", CrLf({"@1", "", "#a@A1x", "@A1x", "", "#go@2", "@2", "fin"})}});
  EXPECT_EQ(b.messages, (std::vector<std::string>{" Appel de la fiche A1x non conforme.",
                                                  " Adresse de fiche A1x non conforme."}));
  EXPECT_EQ(b.listing, (std::vector<std::string>{
                           Cp("HIS1.TXT =>  1 => A1x $ adresse fiche appelée non conforme"),
                           "HIS1.TXT => A1x $ adresse fiche non conforme", "HIS1.TXT => A1x =>  2"}));
  ASSERT_EQ(b.cards.size(), 2u);
  EXPECT_EQ(b.cards[1].address, " 2");
  EXPECT_EQ(b.cards[1].offset, static_cast<int32_t>(b.cards[0].text.size()));  // no gap for the skipped card
  EXPECT_EQ(b.cards[1].text, CrLf({"@2", "fin"}));
}

TEST(ScanSourceFile, EmptySourceIsOneMalformedCard) {
  Built b = Build({{"HIS1.TXT", ""}, {"HIS2.TXT", CrLf({"@1", "x"})}});
  EXPECT_EQ(b.code, 0);
  EXPECT_EQ(b.messages, (std::vector<std::string>{" Adresse de fiche   non conforme."}));
  EXPECT_EQ(b.listing, (std::vector<std::string>{"HIS1.TXT =>   $ adresse fiche non conforme"}));
  EXPECT_EQ(b.cards.size(), 1u);
}

std::string CardOfSize(const std::string& header, size_t size) {
  std::string s = header + "\r\n";
  s += std::string(size - s.size() - 2, 'x');
  return s + "\r\n";
}

TEST(ScanSourceFile, WindowLimits) {
  struct Case {
    const char* what;
    std::string source;
    bool tooLarge;
  } cases[] = {
      {"19998 then another card", CardOfSize("@1", 19998) + CrLf({"@2"}), false},
      {"19999 then another card", CardOfSize("@1", 19999) + CrLf({"@2"}), true},
      {"last card of 20000", CardOfSize("@1", 20000), false},
      {"last card of 20001", CardOfSize("@1", 20001), true},
      {"last card of 20000 after another", CrLf({"@2", "y"}) + CardOfSize("@1", 20000), false},
  };
  for (const Case& c : cases) {
    Built b = Build({{"HIS1.TXT", c.source}});
    EXPECT_EQ(b.story.empty(), c.tooLarge) << c.what;
    if (c.tooLarge) {
      EXPECT_EQ(b.messages.front(), "HIS1.TXT - Erreur bloquante : Fiche  1 trop grande") << c.what;
      EXPECT_NE(b.screen.find("HIS1.TXT - Erreur bloquante : Fiche  1 trop grande"), std::string::npos) << c.what;
    } else {
      std::string joined;
      for (const Card& card : b.cards) joined += card.text;
      EXPECT_EQ(joined, c.source) << c.what;
    }
  }
}

TEST(ScanSourceFile, CardTooLargeInSecondOfThreeFiles) {
  std::string big = CrLf({"@5", "", "#a@6"}) + std::string(20000, 'y');
  TestRun t;
  t.fs.AddFile("HIS1.TXT", CrLf({"@1", "", "#a@2", "#b@5"}));
  t.fs.AddFile("HIS2.TXT", CrLf({"@2", "x"}) + big + CrLf({"@7", "", "#z@9"}));
  t.fs.AddFile("HIS3.TXT", CrLf({"@3", "x", "@4", "y"}));
  t.fs.AddFile("HISTO.HIS", "old story");
  ASSERT_EQ(t.Go(), 0);
  EXPECT_EQ(t.run->state.ErrorCount, 0);
  EXPECT_EQ(t.File("HISTO.HIS"), "old story");
  EXPECT_EQ(t.Screen(), "HIS2.TXT - Erreur bloquante : Fiche  5 trop grande\n");
  std::string state = t.File("ETAT.TXT");
  EXPECT_EQ(state.substr(0, 54), "HIS2.TXT - Erreur bloquante : Fiche  5 trop grande\r\n\r\n");
  // The call met before the window ran out stays; card 7 is never read.
  EXPECT_NE(state.find("HIS2.TXT =>  5 =>  6\r\n"), std::string::npos);
  EXPECT_EQ(state.find("HIS2.TXT =>  7"), std::string::npos);
  EXPECT_EQ(t.fs.Files(), (std::vector<std::string>{"ETAT.TXT", "HIS1.TXT", "HIS2.TXT", "HIS3.TXT", "HISTO.HIS"}));
}

TEST(ScanSourceFile, OffsetsCountAcrossFiles) {
  Built b = Build({{"HIS2.TXT", CrLf({"@3", "c"})}, {"HIS1.TXT", CrLf({"@1", "a", "@2", "b"})}});
  ASSERT_EQ(b.cards.size(), 3u);
  EXPECT_EQ(b.cards[0].address, " 1");
  EXPECT_EQ(b.cards[2].address, " 3");
  EXPECT_EQ(b.cards[2].offset, 14);
}

// The body scan and the line reader as they stood when positions were
// 1-based over the 0-based window, kept word for word: the reference that
// the scanner's own are compared with below.
namespace old_scan {

ShortString<255> ReadBufferLine(const unsigned char* window, int n, int* p) {
  // window is 0-based in memory; positions are 1-based, so byte *p + 1 is
  // window[*p]. The line runs to the first carriage return, which is
  // consumed with the byte after it, or to the window's end.
  ShortString<255> line;
  int q = *p;
  if (q >= n) return line;
  const unsigned char* from = window + q;
  const size_t left = static_cast<size_t>(n - q);
  const void* cr = std::memchr(from, '\r', left);
  const size_t length = cr == nullptr ? left : static_cast<size_t>(static_cast<const unsigned char*>(cr) - from);
  line.Assign(std::string_view(reinterpret_cast<const char*>(from), length));  // keeps the first 255
  *p = cr == nullptr ? n : q + static_cast<int>(length) + 2;
  return line;
}

template <typename OnCall>
CardEnd ScanCardBody(const unsigned char* w, int n, bool atEnd, int p, int* length, OnCall&& onCall) {
  for (;;) {
    ++p;
    // Only carriage returns matter: skip to the next one before the last byte.
    if (p < n) {
      const void* cr = std::memchr(w + p - 1, '\r', static_cast<size_t>(n - p));
      p = cr == nullptr ? n : static_cast<int>(static_cast<const unsigned char*>(cr) - w) + 1;
    }
    if (atEnd && p >= n) {
      *length = n;
      return CardEnd::kEndOfFile;
    }
    if (p > n) return CardEnd::kTooLarge;
    // A header or call line must have a byte after its marker in the window.
    if (w[p - 1] == '\r' && p + 2 < n) {
      unsigned char next = w[p + 1];
      if (next == '@') {
        *length = p + 1;
        return CardEnd::kNextCard;
      }
      if (next == '#') {
        ++p;
        const int begin = p;
        ShortString<255> line = ReadBufferLine(w, n, &p);
        onCall(line.view(), begin, p < n ? p : n);
        p -= 2;  // back onto the call line's own carriage return
      }
    }
  }
}

}  // namespace old_scan

// What one line read or one body scan gives, in numbers both versions share:
// positions count the bytes consumed from the window's start.
struct LineRead {
  std::string line;
  long long at;
  bool operator==(const LineRead&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const LineRead& r) {
    return os << "line of " << r.line.size() << " bytes, at " << r.at;
  }
};

struct BodyScan {
  CardEnd end;
  long long length;  // -1 when the scan leaves it alone
  std::vector<std::tuple<std::string, long long, long long>> calls;
  bool operator==(const BodyScan&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const BodyScan& s) {
    os << "end " << static_cast<int>(s.end) << ", length " << s.length << ", calls";
    for (const auto& [line, begin, end] : s.calls) os << " [" << begin << ", " << end << ") of " << line.size();
    return os;
  }
};

LineRead OldLine(const std::vector<unsigned char>& w, int n, int start) {
  int p = start;
  std::string line(old_scan::ReadBufferLine(w.data(), n, &p).view());
  return {line, p};
}

BodyScan OldScan(const std::vector<unsigned char>& w, int n, bool atEnd, int start) {
  BodyScan s{};
  int length = -1;
  s.end = old_scan::ScanCardBody(w.data(), n, atEnd, start, &length, [&s](std::string_view line, int begin, int end) {
    s.calls.emplace_back(std::string(line), begin, end);
  });
  s.length = length;
  return s;
}

LineRead NewLine(const std::vector<unsigned char>& w, int n, int start) {
  LineCursor cursor{w.data(), static_cast<size_t>(n), static_cast<size_t>(start)};
  std::string line(cursor.NextLine().view());
  return {line, static_cast<long long>(cursor.at)};
}

BodyScan NewScan(const std::vector<unsigned char>& w, int n, bool atEnd, int start) {
  BodyScan s{};
  size_t length = 12345;
  LineCursor afterHeader{w.data(), static_cast<size_t>(n), static_cast<size_t>(start)};
  s.end = ScanCardBody(afterHeader, atEnd, &length, [&s](std::string_view line, size_t begin, size_t end) {
    s.calls.emplace_back(std::string(line), begin, end);
  });
  s.length = length == 12345 ? -1 : static_cast<long long>(length);
  return s;
}

// Windows of bytes that the scanner treats apart, dense: carriage returns,
// line feeds, "@", "#", byte 26, now and then a run of plain text long enough
// for a line over 255 characters.
std::vector<unsigned char> RandomWindow(std::mt19937& rng, size_t n) {
  static const unsigned char kScannerBytes[] = {'\r', '\r', '\r', '\n', '\n', '@', '#', 26, 'x', ' '};
  std::vector<unsigned char> w;
  w.reserve(n);
  const unsigned plain = rng() % 4 == 0 ? 40 : 3;  // how often a byte is any byte at all
  while (w.size() < n) {
    if (rng() % 400 == 0) {
      w.insert(w.end(), std::min<size_t>(200 + rng() % 200, n - w.size()), 'y');
    } else if (rng() % plain == 0) {
      w.push_back(static_cast<unsigned char>(rng()));
    } else {
      w.push_back(kScannerBytes[rng() % sizeof kScannerBytes]);
    }
  }
  return w;
}

// A card as the format writes it, a header, text and calls, padded so that
// the next header lands at `next` bytes from the start (19996 to 20001: the
// window's limits), then what follows it; CR LF, CR only or LF only lines.
std::vector<unsigned char> CardNearTheLimit(std::mt19937& rng, size_t next) {
  std::string s = "@1\r\n";
  if (rng() % 2) s += "#a@2\r\n";  // right after the header: text
  s += "Texte\r\n\r\n#Aller@A2\r\n";
  if (rng() % 3 == 0) s += std::string(300, 'z') + "\r\n";
  s += "#" + std::string(1 + rng() % 300, 'c') + "@3\r\n";
  size_t pad = next - s.size() - 2;
  s += std::string(pad, rng() % 2 ? 'x' : '\n');
  s += "\r\n@2\r\n";
  if (rng() % 2) s += "#b@1\r\n";
  if (rng() % 4 == 0)
    for (char& c : s)
      if (c == '\n') c = '\r';
  std::vector<unsigned char> w(s.begin(), s.end());
  if (w.size() > 20000) w.resize(20000);
  if (rng() % 3 == 0) w.resize(w.size() - rng() % 8);
  return w;
}

// Every start position of the line reader, and of the body scan both at the
// end of the file and not; the window is a block of exactly n bytes.
void ExpectSameAsOld(const std::vector<unsigned char>& bytes, std::mt19937& rng, const std::string& what) {
  std::vector<unsigned char> w(bytes);
  if (w.empty()) w.reserve(1);  // a block all the same
  const int n = static_cast<int>(w.size());
  for (int start = 0; start <= n + 1; ++start) {
    ASSERT_EQ(NewLine(w, n, start), OldLine(w, n, start)) << what << ", line at " << start;
  }
  // The body scan after the header line, and from starts of any kind.
  std::vector<int> starts = {static_cast<int>(OldLine(w, n, 0).at), 0, 1, 2, n - 2, n - 1, n, n + 1};
  if (n <= 64) {
    for (int start = 3; start < n - 2; ++start) starts.push_back(start);
  } else {
    for (int i = 0; i < 12; ++i) starts.push_back(static_cast<int>(rng() % (n + 2)));
  }
  for (int start : starts) {
    if (start < 0 || start > n + 1) continue;
    for (bool atEnd : {false, true}) {
      ASSERT_EQ(NewScan(w, n, atEnd, start), OldScan(w, n, atEnd, start))
          << what << ", scan from " << start << (atEnd ? " at the end of the file" : "");
    }
  }
}

TEST(ScanCardBody, SameAsTheOneBasedScan) {
  std::mt19937 rng(1987);
  int nextCards = 0, calls = 0, tooLarge = 0, endOfFile = 0;
  auto count = [&](const std::vector<unsigned char>& w) {
    BodyScan s = OldScan(w, static_cast<int>(w.size()), false, OldLine(w, static_cast<int>(w.size()), 0).at);
    nextCards += s.end == CardEnd::kNextCard;
    tooLarge += s.end == CardEnd::kTooLarge;
    calls += static_cast<int>(s.calls.size());
    endOfFile += OldScan(w, static_cast<int>(w.size()), true, 0).end == CardEnd::kEndOfFile;
  };
  for (int i = 0; i < 5860; ++i) {
    size_t n = i < 4000 ? rng() % 24 : i < 5800 ? rng() % 700 : 19990 + rng() % 12;
    std::vector<unsigned char> w = RandomWindow(rng, n);
    if (rng() % 8 == 0)  // line feeds only
      for (unsigned char& c : w)
        if (c == '\r') c = '\n';
    if (rng() % 8 == 0)  // carriage returns only
      for (unsigned char& c : w)
        if (c == '\n') c = '\r';
    ExpectSameAsOld(w, rng, "random window " + std::to_string(i));
    count(w);
  }
  for (int i = 0; i < 60; ++i) {
    std::vector<unsigned char> w = CardNearTheLimit(rng, 19996 + i % 6);
    ExpectSameAsOld(w, rng, "card near the limit " + std::to_string(i));
    count(w);
  }
  // The cases are not all alike.
  EXPECT_GT(nextCards, 500);
  EXPECT_GT(calls, 500);
  EXPECT_GT(tooLarge, 500);
  EXPECT_GT(endOfFile, 500);
}

TEST(LineCursor, StopsOnCarriageReturnAndSkipsTheNextByte) {
  const unsigned char w[] = {'a', 'b', '\r', '\n', 'c'};
  LineCursor c{w, 5};
  EXPECT_EQ(c.NextLine().view(), "ab");
  EXPECT_EQ(c.at, 4u);
  EXPECT_EQ(c.NextLine().view(), "c");
  EXPECT_EQ(c.at, 5u);
  const unsigned char cr[] = {'x', '\r'};
  c = LineCursor{cr, 2};
  EXPECT_EQ(c.NextLine().view(), "x");
  EXPECT_EQ(c.at, 3u);
  std::string longLine(300, 'z');
  c = LineCursor{reinterpret_cast<const unsigned char*>(longLine.data()), 300};
  EXPECT_EQ(c.NextLine().size(), 255);
  EXPECT_EQ(c.at, 300u);
}

}  // namespace
}  // namespace histo
