// Real faults and sources of every shape, through the real binary.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <chrono>

#include "testing/e2e_util.h"

namespace histo {
namespace {

#ifdef _WIN32
// No root and no other user to run as: the read-only attribute refuses
// writing to anyone.
bool Root() { return false; }
std::string AsUser(const Scratch&) { return ""; }
#else
bool Root() { return geteuid() == 0; }

// Root passes every permission check; to test them, root runs histo as
// nobody in a scratch directory that nobody may use.
std::string AsUser(const Scratch& s) {
  // An empty result means either that the test is not root or that setpriv is missing; callers
  // tell the two apart by asking Root() again.
  if (!Root()) return "";
  if (std::system("command -v setpriv > /dev/null") != 0) return "";
  // Without this, user 65534 could not create the work files, the state file or the story file
  // here.
  fs::permissions(s.dir(), fs::perms::all);
  return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}
#endif

// Each card calls the next, so the last one calls card to + 1, which the caller must add: Cards(1,
// 400) needs a card 401.
std::string Cards(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "@" + std::to_string(i) + "\r\n\r\n#suite@" + std::to_string(i + 1) + "\r\n";
  return s;
}

// The old story file survives whatever stops the new one from being written.
void ExpectOldStoryKept(const Scratch& s, const Result& r, int status) {
  // The caller must first have written "old story" to HISTO.HIS. The rfind from position 0 is a
  // prefix test, so the error must be the first thing on standard error.
  EXPECT_EQ(r.status, status) << r.errors;
  EXPECT_EQ(r.errors.rfind("Runtime error " + std::to_string(status) + ": ", 0), 0u) << r.errors;
  EXPECT_EQ(Slurp(s.dir() / "HISTO.HIS"), "old story");
}

TEST(RealFaults, FileSizeLimitIsAFullDisk) {
  Scratch s;
  // About 7800 bytes of source. The limit of 8192 bytes applies only to the run's own writes, not
  // to the files the test makes here.
  Spit(s.dir() / "HIS1.TXT", Cards(1, 400) + "@401\r\nfin\r\n");
  Spit(s.dir() / "HISTO.HIS", "old story");
  // 16 blocks of 512 bytes: the state file fits, the story data does not.
  Result r = s.Run("/T", kF10, "ulimit -f 16;");
  // Passing the limit also raises SIGXFSZ, which kills a process by default; a status of 101 with
  // a message shows that the run got the write error instead.
  ExpectOldStoryKept(s, r, 101);
  EXPECT_NE(r.errors.find("File too large"), std::string::npos) << r.errors;
}

#ifndef _WIN32  // mounts
TEST(RealFaults, FullTmpfs) {
  if (!Root()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  Scratch s;
  fs::path mnt = s.dir() / "disk";
  fs::create_directory(mnt);
  if (mount("histo-test", mnt.c_str(), "tmpfs", 0, "size=128k") != 0) GTEST_SKIP() << "cannot mount tmpfs here";
  std::string cards = Cards(1, 3000) + "@3001\r\nfin\r\n";
  // The source alone takes nearly half of the 128 KB, so what is left must hold the state file and
  // the work files beside it.
  ASSERT_GT(cards.size(), 60000u);
  Spit(mnt / "HIS1.TXT", cards);
  Spit(mnt / "HISTO.HIS", "old story");
  // The keys are the bytes NUL and D, the DOS code of F10. Standard error goes outside the small
  // disk, or the message itself could find no room.
  std::string cmd = "cd '" + mnt.string() + "' && printf '\\0D' | '" HISTO_BINARY "' /T > /dev/null 2> '" +
                    (s.dir() / "err").string() + "'";
  // The shell gives the status of the last command of a pipeline, here histo's and not printf's.
  int raw = std::system(cmd.c_str());
  std::string errors = Slurp(s.dir() / "err");
  EXPECT_EQ(WEXITSTATUS(raw), 101) << errors;
  EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
  EXPECT_EQ(Slurp(mnt / "HISTO.HIS"), "old story");
  EXPECT_EQ(Slurp(mnt / "HIS1.TXT"), cards);
  // Comes after the reads above, since the files on a tmpfs vanish with it.
  umount(mnt.c_str());
}
#endif

TEST(RealFaults, UnreadableSource) {
  Scratch s;
  std::string user = AsUser(s);
  if (Root() && user.empty()) GTEST_SKIP() << "root reads any file, and setpriv is missing";
  Spit(s.dir() / "HIS1.TXT", "@1\r\n");
  fs::permissions(s.dir() / "HIS1.TXT", fs::perms::none);
  Spit(s.dir() / "HISTO.HIS", "old story");
  Result r = s.Run("/T", kF10, user);
  ExpectOldStoryKept(s, r, 5);
  EXPECT_EQ(r.errors, "Runtime error 5: open HIS1.TXT: Permission denied\n");
}

TEST(RealFaults, ReadOnlyOldStoryFile) {
  Scratch s;
  std::string user = AsUser(s);
  if (Root() && user.empty()) GTEST_SKIP() << "root writes any file, and setpriv is missing";
  Spit(s.dir() / "HIS1.TXT", "@1\r\n");
  // Readable by all, because under root the run is made as another user and must get past its
  // sources to reach the story file.
  fs::permissions(s.dir() / "HIS1.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Spit(s.dir() / "HISTO.HIS", "old story");
  // On POSIX, replacing a file depends on its directory's mode, which allows it here. The error
  // expected below therefore comes from respecting the old file's own mode, not from a rename that
  // failed.
  fs::permissions(s.dir() / "HISTO.HIS", fs::perms::owner_read | fs::perms::others_read);
  Result r = s.Run("/T", kF10, user);
  ExpectOldStoryKept(s, r, 5);
  EXPECT_EQ(r.errors, "Runtime error 5: erase HISTO.HIS: Permission denied\n");
  EXPECT_FALSE(fs::exists(s.dir() / "ETAT.TXT"));  // the old state file: none
  EXPECT_EQ(WorkFilesIn(s.dir()), std::vector<std::string>{});
}

#ifndef _WIN32  // mounts
TEST(RealFaults, CurrentDirectoryNotWritable) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", "@1\r\n");
  Spit(s.dir() / "HISTO.HIS", "old story");
  bool mounted = false;
  // Linux ignores MS_RDONLY when a bind mount is first made, so a second call remounts it
  // read-only. Binding the directory onto itself keeps its path unchanged.
  if (Root()) {
    // Root writes anywhere a mode allows nothing: use a read-only mount.
    mounted = mount(s.dir().c_str(), s.dir().c_str(), nullptr, MS_BIND, nullptr) == 0 &&
              mount(nullptr, s.dir().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (!mounted) GTEST_SKIP() << "cannot make a read-only mount here";
  } else {
    // Still listed and entered, so the sources are found and the first failure is the creation of
    // a work file.
    fs::permissions(s.dir(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  Result r = s.Run("/T", kF10);
  if (mounted) umount(s.dir().c_str());
  ExpectOldStoryKept(s, r, 5);
  // Only the start is compared, because the rest of a work file's name varies.
  EXPECT_EQ(r.errors.find("Runtime error 5: create histo-"), 0u) << r.errors;
}

#endif

TEST(SourceShapes, EndInSecondsAndLoseNothing) {
  // Includes NUL, CR, LF and the story's own marks "@" and "#".
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Headers and text lines alternate, which makes half a million cards, far beyond the 5000
  // allowed.
  std::string millionCards;
  for (int i = 0; i < 1000000; ++i) millionCards += "@1\r\n";  // each a header, the next its text line
  // The name is UTF-8, and screenStart is compared only with the beginning of the screen.
  struct Case {
    const char* what;
    std::string name;
    std::string data;
    std::string screenStart;
  } cases[] = {
      {"empty", "HIS1.TXT", "", " Premi"},
      {"100 MB without a line end", "HIS1.TXT", std::string(100 << 20, 'x'), "HIS1.TXT - Erreur bloquante : Fiche X"},
      {"NUL bytes", "HIS1.TXT", std::string(50000, '\0'), "HIS1.TXT - Erreur bloquante : Fiche"},
      {"a million one-line cards", "HIS1.TXT", millionCards, "HIS1.TXT - Erreur bloquante : plus de 5000 fiches"},
      {"lines of 3 MB", "HIS1.TXT", "@1\r\n" + std::string(3 << 20, 'l') + "\r\n", "HIS1.TXT - Erreur bloquante : Fiche  1 trop grande"},
      {"LF only", "HIS1.TXT", "@1\nun\ndeux\n", " Premi"},
      {"CR only", "HIS1.TXT", "@1\run\r#x@2\r@2\r", " 0 erreur"},
      {"every byte", "HIS1.TXT", "@1\r\n" + all + all + "\r\n", " 0 erreur"},
      {"name with blanks", "HIS un deux.TXT", "@1\r\nx\r\n", " 0 erreur"},
      {"accented name", "HISTOIRE-été.TXT", "@1\r\n\r\n#x@2\r\n", " 1 erreur"},
      {"very long name", "HIS" + std::string(240, 'n') + ".TXT", "@1\r\nx\r\n", " 0 erreur"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    Spit(s.dir() / Utf8Path(c.name), c.data);
    auto start = std::chrono::steady_clock::now();
    Result r = s.Run("/T", kF10);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A blocking error in the story is a result shown on the screen, not a failure of the run: the
    // status is 0 in those cases too.
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_LT(seconds, 30.0) << "a run must never hang";
    EXPECT_EQ(r.screen.rfind(c.screenStart, 0), 0u) << r.screen;
    EXPECT_EQ(Slurp(s.dir() / Utf8Path(c.name)), c.data);
    EXPECT_EQ(WorkFilesIn(s.dir()), std::vector<std::string>{});
    // Unsigned, so that the UTF-8 bytes of accented letters, 128 and above, pass; as a signed char
    // they would be negative and fail. No control character but the line end may reach the screen.
    for (unsigned char ch : r.screen) EXPECT_TRUE(ch >= 32 || ch == '\n');
  }
}

TEST(SourceShapes, AccentedNameShowsAsItsLettersAndIsListedInCodePage437) {
  Scratch s;
  Spit(s.dir() / Utf8Path("HISTOIRE-été.TXT"), "@1\r\n\r\n#x@2\r\n");
  Result r = s.Run("/T", kF10);
  ASSERT_EQ(r.status, 0);
  std::string state = Slurp(s.dir() / "ETAT.TXT");
  // In code page 437 "é" is the byte 0x82; the screen checked below shows the same name in UTF-8.
  EXPECT_NE(state.find("HISTOIRE-\x82t\x82.TXT =>  1 =>  2\r\n"), std::string::npos);
  // One oversized card forces a blocking error, whose message begins with the file's name. The
  // second run finds the state and story files of the first in place.
  Spit(s.dir() / Utf8Path("HISTOIRE-été.TXT"), "@1\r\n" + std::string(20001, 'x'));
  r = s.Run("/T", kF10);
  EXPECT_EQ(r.screen.rfind("HISTOIRE-été.TXT - Erreur bloquante : Fiche  1 trop grande\n", 0), 0u) << r.screen;
}

}  // namespace
}  // namespace histo
