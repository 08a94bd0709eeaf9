/*
 * Loads the same bytes through the outline loader and the whole-file loader, flattens each result
 * into a Reading and compares the two field by field. Sound stories come first, then truncated and
 * damaged ones, so both loaders must also agree on the faults they list. A second test makes the
 * outline loader's file operations fail in turn and checks the reason given. The stories live in
 * an in-memory file system under one fixed name, which both readers open.
 */
#include "reader/story_outline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "common/cp437.h"
#include "testing/memory_file_system.h"
#include "testing/reader_test_util.h"

namespace histo {
namespace {

// What a reading of the whole file gives, to compare with the outline's.
struct Reading {
  bool read = false;
  std::string reason;
  std::vector<std::string> faults;
  int cardCount = 0, firstCardIndex = 0;
  int64_t dataSize = 0;
  std::string index;  // its entries' bytes
  std::vector<CardText> cards;
};

Reading Whole(FileSystem& fs) {
  Reading r;
  StoryFile story;
  r.read = LoadStoryFile(fs, "S.HIS", &story, &r.reason);
  if (!r.read) return r;
  r.faults = story.faults;
  r.cardCount = story.cardCount;
  r.firstCardIndex = story.firstCardIndex;
  r.dataSize = story.dataSize;
  // An unlocated story leaves the index and the cards empty here; Outline clears its own cards to
  // match.
  if (!story.located) return r;
  r.index.assign(reinterpret_cast<const char*>(story.index->entries), size_t{kEntrySize} * story.cardCount);
  for (int i = 1; i <= story.cardCount; ++i) {
    std::string_view text = story.Text(i);
    r.cards.push_back(text.empty() ? CardText() : ReadCardText(text));
  }
  return r;
}

Reading Outline(FileSystem& fs) {
  Reading r;
  StoryFile story;
  r.read = LoadStoryOutline(fs, "S.HIS", &story, &r.cards, &r.reason);
  // Checked before the early return, so a failed reading must leave no texts behind either.
  EXPECT_TRUE(story.bytes.empty());
  if (!r.read) return r;
  r.faults = story.faults;
  r.cardCount = story.cardCount;
  r.firstCardIndex = story.firstCardIndex;
  r.dataSize = story.dataSize;
  // LoadStoryOutline sizes the card list from the count word before it knows whether the index can
  // be used, so an unlocated story may leave blank entries that Whole never makes.
  if (!story.located) {
    r.cards.clear();
    return r;
  }
  r.index.assign(reinterpret_cast<const char*>(story.index->entries), size_t{kEntrySize} * story.cardCount);
  return r;
}

void ExpectSame(const Reading& whole, const Reading& outline) {
  ASSERT_EQ(whole.read, outline.read);
  EXPECT_EQ(whole.reason, outline.reason);
  EXPECT_EQ(whole.faults, outline.faults);
  EXPECT_EQ(whole.cardCount, outline.cardCount);
  EXPECT_EQ(whole.firstCardIndex, outline.firstCardIndex);
  EXPECT_EQ(whole.dataSize, outline.dataSize);
  EXPECT_EQ(whole.index, outline.index);
  // The size must match before the loop, which indexes both lists by the first one's length.
  ASSERT_EQ(whole.cards.size(), outline.cards.size());
  for (size_t i = 0; i < whole.cards.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const CardText &a = whole.cards[i], &b = outline.cards[i];
    EXPECT_EQ(a.headerLine.view(), b.headerLine.view());
    EXPECT_EQ(a.header.conforms, b.header.conforms);
    EXPECT_EQ(a.headerEnd, b.headerEnd);
    EXPECT_EQ(a.cut, b.cut);
    ASSERT_EQ(a.calls.size(), b.calls.size());
    for (size_t c = 0; c < a.calls.size(); ++c) {
      EXPECT_EQ(a.calls[c].line.view(), b.calls[c].line.view());
      EXPECT_EQ(a.calls[c].called.view(), b.calls[c].called.view());
      EXPECT_EQ(a.calls[c].begin, b.calls[c].begin);
      EXPECT_EQ(a.calls[c].end, b.calls[c].end);
      EXPECT_EQ(a.calls[c].conforms, b.calls[c].conforms);
      EXPECT_EQ(CompareKeys(a.calls[c].key, b.calls[c].key), 0);
    }
  }
}

void ExpectSameReading(const std::string& bytes) {
  MemoryFileSystem fs;
  fs.AddFile("S.HIS", bytes);
  ExpectSame(Whole(fs), Outline(fs));
  EXPECT_EQ(fs.OpenHandles(), 0);
}

// Cards of about 1500 bytes over three sources, each source's keys far
// apart from the next's, so that the index goes back and forth in the file
// and the texts span many windows.
std::string WideStory() {
  std::vector<std::pair<std::string, std::string>> sources;
  for (int file = 0; file < 3; ++file) {
    std::vector<std::string> lines;
    for (int k = 0; k < 80; ++k) {
      // The keys interleave over the sources: the first holds 1, 4, 7 up to 238, the second 2, 5,
      // 8 up to 239. Neighbours in key order thus lie in different sources.
      const int n = 1 + k * 3 + file;
      lines.push_back("@" + std::to_string(n) + " / Fiche " + std::to_string(n));
      for (int l = 0; l < 20; ++l) lines.push_back(std::string(70, static_cast<char>('a' + l)));
      lines.push_back("#Suite@" + std::to_string(n + 1));
      lines.push_back("#Ailleurs@" + std::to_string(n + 7));
    }
    sources.emplace_back("HIS" + std::to_string(file + 1) + ".TXT", testing::SourceText(lines));
  }
  return testing::BuildStory(sources).story;
}

TEST(StoryOutline, ReadsWhatTheWholeReadingReads) {
  const std::string wide = WideStory();
  // 240 cards with 20 lines of 70 characters make 336,000 characters, against 4 * 65,536 =
  // 262,144. A smaller story would hardly move the window.
  ASSERT_GT(wide.size(), 4 * kOutlineWindow);
  const std::string two =
      testing::BuildStory(
          {{"HIS1.TXT", testing::SourceText({"@1 / Début", "Texte.", "#Aller@2", "#Descendre@3", "@2", "#Revenir@1"})}})
          .story;
  // With an empty story the two loops below would run no round and pass without comparing
  // anything.
  ASSERT_FALSE(two.empty());
  for (const std::string& good : {two, testing::BuildStory(testing::SampleStory()).story, wide}) {
    ExpectSameReading(good);
  }
  // Each cut of a small story, each flipped byte of its end, random damage.
  for (size_t length = 0; length < two.size(); ++length) {
    // Lengths under 6 are too short for the count word, which LoadStoryOutline reads at size - 6.
    SCOPED_TRACE(length);
    ExpectSameReading(two.substr(0, length));
  }
  for (size_t at = 0; at < two.size(); ++at) {
    std::string bytes = two;
    // The mask is not zero, so every byte really changes: 0x00 becomes 0x41, and 0x41 becomes
    // 0x00.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x41);
    SCOPED_TRACE(at);
    ExpectSameReading(bytes);
  }
  // A fixed seed repeats the same damage on each run, so a failing round can be found again by its
  // number.
  std::mt19937 random(24);
  for (int round = 0; round < 200; ++round) {
    std::string bytes = round % 2 == 0 ? two : wide;
    // One to four bytes are overwritten among the last 3000, or anywhere in a story shorter than
    // that.
    for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k)
      bytes[bytes.size() - 1 - random() % std::min<size_t>(bytes.size(), 3000)] = static_cast<char>(random());
    SCOPED_TRACE(round);
    ExpectSameReading(bytes);
  }
  // One byte over the limit, LoadStoryOutline reads neither tail nor count but still calls
  // ReadStoryParts with the size; the outcome must be the whole reading's.
  ExpectSameReading(std::string(static_cast<size_t>(kMaxStoryFileSize) + 1, '\x1A'));
}

TEST(StoryOutline, SaysWhyAFileCannotBeRead) {
  MemoryFileSystem memory;
  memory.AddFile("S.HIS", WideStory());
  memory.AddDirectory("D.HIS");
  StoryFile story;
  std::vector<CardText> cards;
  std::string reason;
  EXPECT_FALSE(LoadStoryOutline(memory, "AUTRE.HIS", &story, &cards, &reason));
  EXPECT_EQ(reason, "fichier introuvable");
  EXPECT_FALSE(LoadStoryOutline(memory, "D.HIS", &story, &cards, &reason));
  EXPECT_EQ(reason, "ce n'est pas un fichier ordinaire");
  // A failure at each operation in turn: the reason of a reading, the file
  // closed.
  FaultFileSystem fs(memory);
  ASSERT_TRUE(LoadStoryOutline(fs, "S.HIS", &story, &cards, &reason));
  const long operations = fs.Count();
  // Open, stat, the tail's read and close make four, so more than four means that reads of the
  // window get their turn to fail too.
  EXPECT_GT(operations, 4);
  for (long n = 1; n <= operations; ++n) {
    SCOPED_TRACE(n);
    FaultFileSystem failing(memory);
    failing.FailAt(n, EIO);
    const bool read = LoadStoryOutline(failing, "S.HIS", &story, &cards, &reason);
    // LoadStoryOutline ignores what Close returns, so the reading still succeeds and the
    // expectations below do not apply.
    if (failing.FiredOp() == FsOp::kClose) continue;
    EXPECT_FALSE(read);
    // A failed Stat is told as a failed read; only a failed open has a reason of its own.
    EXPECT_EQ(reason, StoryLoadFailure(failing.FiredOp() == FsOp::kOpenRead ? FsOp::kOpenRead : FsOp::kReadAt, EIO));
    EXPECT_EQ(memory.OpenHandles(), 0);
  }
}

}  // namespace
}  // namespace histo
