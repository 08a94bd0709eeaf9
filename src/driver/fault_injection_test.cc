// Every file operation of a representative build, made to fail in turn.
#include <gtest/gtest.h>

#include <cerrno>

#include "testing/test_run.h"

namespace histo {
namespace {

// The literals are split after \x82 because a hex escape takes in every hex digit that follows:
// the b of "but" would become part of the byte.
const std::vector<std::pair<std::string, std::string>> kSources = {
    {"HIS1.TXT", CrLf({"@1 / D\x82" "but", "", "#Nord@2", "#Sud@A3", "@2", "Couloir.", "", "#Retour@1"})},
    {"HIS2.TXT", CrLf({"@A3", "Cave.", "#Fin", "@A1x", "mauvaise", "@4", "perdue"})},
};

const std::string kOldState = CrLf({" Fiche 9 non appel\x82" "e.", "", std::string(43, '*'),
                                    " Fichier => Adr Fiche => Adr Fiche appel\x82" "e", "OLD.TXT => 1 => 9"});

// Both outputs exist beforehand, so that after a failed run an untouched file can be told from a
// replaced or a lost one.
void AddStory(TestRun& t) {
  for (size_t i = 0; i < kSources.size(); ++i) t.fs.AddFile(kSources[i].first, kSources[i].second);
  t.fs.AddFile("HISTO.HIS", "the old story file");
  t.fs.AddFile("ETAT.TXT", kOldState);
}

// Expects '\n' at the end of every line, the last included: "a\nb\n" gives {"a", "b"}, an empty
// string gives no lines.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\n', i);
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The realistic errors for each kind of operation; 0 on a write is a short
// write.
std::vector<int> ErrorsFor(FsOp op) {
  switch (op) {
    case FsOp::kWrite: return {ENOSPC, EIO, 0};
    case FsOp::kOpenRead: case FsOp::kCreate: return {EACCES, EMFILE, EIO};
    case FsOp::kReadAt: return {EIO};
    case FsOp::kSync: return {EIO, ENOSPC};
    case FsOp::kClose: return {EIO, ENOSPC};
    case FsOp::kRename: return {EACCES, EXDEV, ENOSPC};
    case FsOp::kRemove: return {EACCES, EBUSY};
    case FsOp::kListDirectory: return {EMFILE, ENOMEM, EACCES, EIO};
    default: return {EIO, EACCES};
  }
}

// A clean run logs its operations and gives the new outputs and the screen to compare with. Then
// each logged operation gets one run per error in ErrorsFor, on a fresh TestRun with the same
// files, so that the run repeats the log up to the fault. A write, for example, accounts for three
// runs.
TEST(FaultInjection, EveryOperationFailingInTurnLosesNothing) {
  TestRun clean;
  AddStory(clean);
  clean.CountOperations();
  ASSERT_EQ(clean.Go(), 0);
  const std::string newStory = clean.File("HISTO.HIS");
  const std::string newState = clean.File("ETAT.TXT");
  const std::vector<std::string> cleanScreen = Lines(clean.Screen());
  const std::vector<FaultFileSystem::Logged> ops = clean.faults->Log();
  // A nearly empty log would let the loop below pass with hardly anything tested.
  ASSERT_GT(ops.size(), 15u);
  // Were old and new alike, the either-or checks below could not tell them apart.
  ASSERT_NE(newStory, "the old story file");
  ASSERT_NE(newState, kOldState);

  int injected = 0;
  // FailAt counts operations from 1, the log from 0: k = 1 fails ops[0].
  for (size_t k = 1; k <= ops.size(); ++k) {
    for (int err : ErrorsFor(ops[k - 1].op)) {
      SCOPED_TRACE("operation " + std::to_string(k) + " (" + FsOpName(ops[k - 1].op) + " " + ops[k - 1].path +
                   ") error " + std::to_string(err));
      TestRun t;
      AddStory(t);
      t.FailAt(static_cast<long>(k), err);
      int status = t.Go();
      // A fault that was never reached would make the checks that follow meaningless.
      ASSERT_TRUE(t.faults->Fired());
      ++injected;
      FsOp op = t.faults->FiredOp();
      // Only the existence test of the old story file fails silently.
      bool exempt = op == FsOp::kOpenRead && ops[k - 1].path == "HISTO.HIS";
      if (!exempt) {
        EXPECT_EQ(status, RunErrorCodeFor(op, err));
        EXPECT_NE(status, 0);
        // A failed kCheckWritable is reported under the name "erase", not under its FsOpName.
        std::string name = op == FsOp::kCheckWritable ? "erase" : FsOpName(op);
        const std::string start = "Runtime error " + std::to_string(status) + ": " + name + " ";
        EXPECT_EQ(t.failure.rfind(start, 0), 0u) << t.failure;
        EXPECT_GT(t.failure.size(), start.size() + 5) << "names a file and a reason";
      }
      for (size_t i = 0; i < kSources.size(); ++i) EXPECT_EQ(t.File(kSources[i].first), kSources[i].second);
      std::string story = t.File("HISTO.HIS");
      // Either version may stand, depending on whether the fault came before or after the
      // replacement, but it must be whole: a missing or partial file matches neither.
      EXPECT_TRUE(story == "the old story file" || story == newStory) << story.size();
      std::string state = t.File("ETAT.TXT");
      EXPECT_TRUE(state == kOldState || state == newState) << state.size();
      if (status != 0) {
        EXPECT_EQ(t.WorkFilesLeft(), std::vector<std::string>{});
      }
      // The screen shows the lines written before the failure, nothing else.
      std::vector<std::string> screen = Lines(t.Screen());
      // Must come before std::equal, which reads as many lines of cleanScreen as screen has.
      ASSERT_LE(screen.size(), cleanScreen.size());
      EXPECT_TRUE(std::equal(screen.begin(), screen.end(), cleanScreen.begin()));
    }
  }
  RecordProperty("faults_injected", injected);
  std::printf("[ faults injected: %d over %zu operations ]\n", injected, ops.size());
}

}  // namespace
}  // namespace histo
