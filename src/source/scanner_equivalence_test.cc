// The scanner's fast paths give what the plain reading gives: the line reader
// (one memchr and one copy) against the byte-by-byte loop, and whole builds
// whose windows come out of buffers of any capacity against builds that read
// every card afresh.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "form/run_parameters.h"
#include "platform/console.h"
#include "source/scanner.h"
#include "source/source_window.h"
#include "testing/test_run.h"

namespace histo {
namespace {

// The line reader one byte at a time, as the source format describes it;
// *at counts the bytes read.
ShortString<255> PlainNextLine(const unsigned char* w, size_t n, size_t* at) {
  ShortString<255> line;
  while (*at < n) {
    unsigned char c = w[(*at)++];
    if (c == '\r') {
      ++*at;
      break;
    }
    if (line.size() < 255) line.Append(static_cast<char>(c));
  }
  return line;
}

// From every start position, n + 1 included. The window is a block of
// exactly n bytes, so a read past it shows under AddressSanitizer.
void ExpectSameLines(const std::string& bytes) {
  std::vector<unsigned char> window(bytes.begin(), bytes.end());
  const size_t n = window.size();
  for (size_t start = 0; start <= n + 1; ++start) {
    LineCursor fast{window.data(), n, start};
    size_t plain = start;
    ShortString<255> a = fast.NextLine();
    ShortString<255> b = PlainNextLine(window.data(), n, &plain);
    ASSERT_EQ(a.view(), b.view()) << "window of " << n << " bytes, start " << start;
    ASSERT_EQ(fast.at, plain) << "window of " << n << " bytes, start " << start;
  }
}

TEST(LineCursor, MatchesPlainReadingOnEveryShortWindow) {
  const char alphabet[] = {'\r', '\n', 'x'};
  for (int length = 0; length <= 8; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= 3;
    for (int c = 0; c < combinations; ++c) {
      std::string bytes;
      for (int i = 0, k = c; i < length; ++i, k /= 3) bytes += alphabet[k % 3];
      ExpectSameLines(bytes);
    }
  }
}

TEST(LineCursor, MatchesPlainReadingOnLongAndRandomLines) {
  for (int length : {254, 255, 256, 257, 600}) {
    ExpectSameLines(std::string(length, 'y'));
    ExpectSameLines(std::string(length, 'y') + "\r");
    ExpectSameLines(std::string(length, 'y') + "\r\n#z");
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::string bytes(rng() % 1200, '\0');
    // Carriage returns now dense, now rare; every other byte value too.
    unsigned density = 2 + rng() % 300;
    for (char& c : bytes) c = rng() % density == 0 ? '\r' : static_cast<char>(rng() % 256);
    ExpectSameLines(bytes);
  }
}

struct BuildFiles {
  std::string state;
  std::string story;
  int32_t errors;
};

BuildFiles Build(const std::vector<std::pair<std::string, std::string>>& sources, size_t capacity) {
  TestRun t;
  for (const auto& [name, data] : sources) t.fs.AddFile(name, data);
  EXPECT_EQ(t.Build(capacity), 0) << t.failure;
  return BuildFiles{t.File("ETAT.TXT"), t.File("HISTO.HIS"), t.run->state.ErrorCount};
}

// Cards of many sizes, with edges: now and then one just around the
// window's limits (19990 to 20003 bytes). Calls good and bad, and noise: lone
// line feeds and carriage returns, "@" and "#" inside lines, any byte.
std::string GenerateSource(std::mt19937& rng, bool edges) {
  std::string out;
  int cards = 1 + static_cast<int>(rng() % 12);
  for (int c = 0; c < cards; ++c) {
    std::string card = "@" + std::to_string(c == 0 ? 1 : 1 + rng() % 20) + (rng() % 4 == 0 ? " / titre\r\n" : "\r\n");
    if (c > 0 && rng() % 10 == 0) card = rng() % 2 ? "@A1x\r\n" : "\r\n";
    size_t target;
    if (edges && rng() % 3 == 0)
      target = 19990 + rng() % 14;
    else if (rng() % 5 == 0)
      target = 1000 + rng() % 8000;
    else
      target = rng() % 400;
    while (card.size() < target) {
      switch (rng() % 8) {
        case 0: card += "#Aller@" + std::to_string(rng() % 25) + "\r\n"; break;
        case 1: card += rng() % 2 ? "#Fin\r\n" : "#Choix@A1x\r\n"; break;
        case 2: card += "texte\navec # et @ dedans\r"; break;
        case 3: card += static_cast<char>(rng() % 256); break;
        default: card += "Une ligne de texte ordinaire.\r\n"; break;
      }
    }
    if (rng() % 3 == 0) card.resize(target);
    out += card;
  }
  if (rng() % 8 == 0)  // a file with line feeds only
    for (size_t i = 0; i + 1 < out.size(); ++i)
      if (out[i] == '\r') out[i] = 'r';
  return out;
}

TEST(ScanSourceFile, SameFilesWhateverTheWindowBuffer) {
  std::mt19937 rng(2024);
  int storiesMade = 0;
  for (int story = 0; story < 40; ++story) {
    std::vector<std::pair<std::string, std::string>> sources;
    size_t total = 0;
    int files = 1 + static_cast<int>(rng() % 3);
    for (int f = 1; f <= files; ++f) {
      sources.emplace_back("HIS" + std::to_string(f) + ".TXT", GenerateSource(rng, story % 2 == 1));
      total += sources.back().second.size();
    }
    // A buffer of one window and one byte serves each card from a read of
    // its own, as the plain scanner does.
    BuildFiles plain = Build(sources, kWindowSize + 1);
    if (!plain.story.empty()) ++storiesMade;
    for (size_t capacity : {size_t{1} << 20, size_t{kWindowSize + 2}, size_t{kWindowSize + 1 + rng() % 50000},
                            total > kWindowSize ? total : size_t{kWindowSize + 3}}) {
      BuildFiles other = Build(sources, capacity);
      EXPECT_EQ(other.state, plain.state) << "story " << story << ", capacity " << capacity;
      EXPECT_EQ(other.story, plain.story) << "story " << story << ", capacity " << capacity;
      EXPECT_EQ(other.errors, plain.errors) << "story " << story << ", capacity " << capacity;
    }
  }
  EXPECT_GT(storiesMade, 5);  // the sources are not all rejected
}

}  // namespace
}  // namespace histo
