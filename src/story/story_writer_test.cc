#include "story/story_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "common/cp437.h"
#include "testing/test_run.h"

namespace histo {
namespace {

TEST(StoryFile, OneCardIsItsTextPlusEighteenBytes) {
  std::string text = CrLf({"@1", "Seule fiche."});
  TestRun t;
  t.fs.AddFile("HIS1.TXT", text);
  ASSERT_EQ(t.Go(), 0);
  std::string story = t.File("HISTO.HIS");
  size_t L = text.size();
  ASSERT_EQ(story.size(), L + 18);
  EXPECT_EQ(story[L], '\x1a');
  const unsigned char entry[11] = {' ', 1, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(L), 0};
  EXPECT_EQ(story.substr(L + 1, 11), std::string(reinterpret_cast<const char*>(entry), 11));
  EXPECT_EQ(story.substr(L + 12), std::string("\x01\x00\x01\x00\x01\x00", 6));
}

TEST(StoryFile, IndexInKeyOrderNotNumericOrder) {
  TestRun t;
  t.fs.AddFile("HIS1.TXT", CrLf({"@1", "", "#a@256", "@256", "x"}));
  ASSERT_EQ(t.Go(), 0);
  std::string story = t.File("HISTO.HIS");
  size_t index = story.size() - 6 - 22;
  EXPECT_EQ(story.substr(index, 5), std::string(" \x00\x01\x00\x00", 5));  // 256 first
  EXPECT_EQ(story.substr(index + 11, 5), std::string(" \x01\x00\x00\x00", 5));
  EXPECT_EQ(story.substr(story.size() - 4, 2), std::string("\x02\x00", 2));  // first card at position 2
}

TEST(StoryFile, TwoCopiesOfTheFirstCardStandSideBySide) {
  TestRun t;
  t.fs.AddFile("HIS1.TXT", CrLf({"@1", "a", "@1", "b", "@1", "c"}));
  ASSERT_EQ(t.Go(), 0);
  std::string story = t.File("HISTO.HIS");
  // The binary search over three equal keys lands on the middle one.
  EXPECT_EQ(story.substr(story.size() - 4, 2), std::string("\x02\x00", 2));
}

// An old story file that may not be written ends the run before anything
// is replaced: the old story and state files stay, no work file is left.
TEST(StoryFile, ReadOnlyOldStoryFileIsARuntimeErrorAndIsKept) {
  const std::string oldState = CrLf({"", std::string(43, '*'), Cp(" Fichier => Adr Fiche => Adr Fiche appelée")});
  TestRun t;
  t.fs.AddFile("HIS1.TXT", CrLf({"@1", "x"}));
  t.fs.AddFile("HISTO.HIS", "old");
  t.fs.AddFile("ETAT.TXT", oldState);
  t.fs.SetReadOnly("HISTO.HIS");
  EXPECT_EQ(t.Go(), 5);
  EXPECT_EQ(t.failure, "Runtime error 5: erase HISTO.HIS: Permission denied");
  EXPECT_EQ(t.File("HISTO.HIS"), "old");
  EXPECT_EQ(t.File("ETAT.TXT"), oldState);
  EXPECT_EQ(t.WorkFilesLeft(), std::vector<std::string>{});
}

// The story file is replaced by a rename, never erased first, so a failed
// rename leaves the old story file in place.
TEST(StoryFile, FailedRenameKeepsTheOldStoryFile) {
  TestRun probe;
  probe.fs.AddFile("HIS1.TXT", CrLf({"@1", "x"}));
  probe.fs.AddFile("HISTO.HIS", "old");
  probe.CountOperations();
  ASSERT_EQ(probe.Go(), 0);
  const auto& log = probe.faults->Log();
  // The story's rename comes first, then the state file's.
  long rename = std::find_if(log.begin(), log.end(), [](const auto& l) { return l.op == FsOp::kRename; }) - log.begin() + 1;

  TestRun t;
  t.fs.AddFile("HIS1.TXT", CrLf({"@1", "x"}));
  t.fs.AddFile("HISTO.HIS", "old");
  t.FailAt(rename, EXDEV);
  EXPECT_EQ(t.Go(), 103);
  EXPECT_EQ(t.faults->FiredOp(), FsOp::kRename);
  EXPECT_EQ(t.File("HISTO.HIS"), "old");
  EXPECT_FALSE(t.fs.Exists("ETAT.TXT"));
  EXPECT_EQ(t.failure, "Runtime error 103: rename histo-000003.tmp to HISTO.HIS: Invalid cross-device link");
  EXPECT_EQ(t.WorkFilesLeft(), std::vector<std::string>{});
}

TEST(StoryFile, CardTooLargeWithFirstCardPresentLeavesNoStory) {
  TestRun t;
  t.fs.AddFile("HIS1.TXT", CrLf({"@1", "x", "@2"}) + std::string(20001, 'z'));
  ASSERT_EQ(t.Go(), 0);
  EXPECT_FALSE(t.fs.Exists("HISTO.HIS"));
  EXPECT_EQ(t.WorkFilesLeft(), std::vector<std::string>{});
}

}  // namespace
}  // namespace histo
