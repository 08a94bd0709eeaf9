// The real histo-lire binary: what becomes of its output when it cannot be
// written, and of its memory whatever it is given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/e2e_util.h"
#include "testing/reader_test_util.h"

namespace histo {
namespace {

const fs::path kLire = fs::path(HISTO_BINARY).parent_path() / "histo-lire";
const std::string kFull = "histo-lire : écriture sur la sortie standard impossible : No space left on device\n";

// A story of `cards` cards, each calling the next: its graph is far larger
// than a pipe holds.
std::string ChainStory(int cards) {
  std::vector<std::string> lines;
  for (int i = 1; i <= cards; ++i) {
    lines.push_back("@" + std::to_string(i) + " / étape " + std::to_string(i));
    lines.push_back("Un couloir de plus.");
    if (i < cards) lines.push_back("#Avancer@" + std::to_string(i + 1));
  }
  return testing::BuildStory({{"HIS1.TXT", testing::SourceText(lines)}}).story;
}

class HistoLireProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string story = testing::BuildStory(testing::SampleStory()).story;
    ASSERT_FALSE(story.empty());
    Spit(s_.dir() / "HISTO.HIS", story);
    Spit(s_.dir() / "in", "1\nq\n");
  }
  // Runs `script` with bash in the scratch directory, $L being histo-lire;
  // gives its status, and what it left in the files "out" and "err".
  Result Bash(const std::string& script) {
    Spit(s_.dir() / "script.sh", "L='" + kLire.string() + "'\n" + script + "\n");
    std::string cmd = "cd '" + s_.dir().string() + "' && bash script.sh";
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(s_.dir() / "out"), Slurp(s_.dir() / "err")};
  }
  Scratch s_;
};

// Every command, first on a file then on /dev/full, where nothing can be
// written.
const char* const kCommands[] = {
    "verifier HISTO.HIS", "liste HISTO.HIS", "fiche HISTO.HIS c1", "fiche HISTO.HIS @C1", "jouer HISTO.HIS",
    "graphe HISTO.HIS",   "stats HISTO.HIS", "--help",             "aide",                "--version",
};

TEST_F(HistoLireProgram, AFullDeviceIsAFailureForEveryCommand) {
  for (const char* args : kCommands) {
    SCOPED_TRACE(args);
    Result r = Bash(std::string("\"$L\" ") + args + " < in > out 2> err");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.screen, "");
    r = Bash(std::string("\"$L\" ") + args + " < in > /dev/full 2> err");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.errors, kFull);
  }
  // A standard output that is not open, once something is written to it.
  Result r = Bash("\"$L\" liste HISTO.HIS >&- 2> err");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.errors, "histo-lire : écriture sur la sortie standard impossible : Bad file descriptor\n");
  r = Bash("\"$L\" fiche HISTO.HIS C2 >&- 2> err");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "histo-lire : pas de fiche C2 dans HISTO.HIS.\n");
}

// A pipe whose reader has gone: no signal, no message, status 3.
TEST_F(HistoLireProgram, AClosedPipeEndsQuietly) {
  for (const char* args : kCommands) {
    SCOPED_TRACE(args);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // the reader is gone before the first write
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(s_.dir().c_str()) != 0) _exit(120);
      int in = open("in", O_RDONLY), err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0), dup2(fds[1], 1), dup2(err, 2);
      std::string line = std::string(kLire.string()) + " " + args;
      execl("/bin/sh", "sh", "-c", ("exec " + line).c_str(), static_cast<char*>(nullptr));
      _exit(121);
    }
    close(fds[1]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << "signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 3);
    EXPECT_EQ(Slurp(s_.dir() / "err"), "");
  }
  // As a shell pipes it, with more output than a pipe holds; `jouer` stops
  // reading an endless input once its output has failed.
  Spit(s_.dir() / "CHAINE.HIS", ChainStory(3000));
  for (const char* script : {"\"$L\" liste CHAINE.HIS 2> err | head -c0; exit ${PIPESTATUS[0]}",
                             "\"$L\" graphe CHAINE.HIS 2> err | head -c0; exit ${PIPESTATUS[0]}",
                             "yes r | timeout 60 \"$L\" jouer HISTO.HIS 2> err | head -c0; exit ${PIPESTATUS[1]}"}) {
    SCOPED_TRACE(script);
    Result r = Bash(script);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.errors, "");
  }
}

TEST_F(HistoLireProgram, AFullTmpfsCutsTheGraphAndFails) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  Spit(s_.dir() / "CHAINE.HIS", ChainStory(3000));
  Result whole = Bash("\"$L\" graphe CHAINE.HIS > out 2> err");
  ASSERT_EQ(whole.status, 0) << whole.errors;
  ASSERT_GT(whole.screen.size(), 200000u);
  fs::path mnt = s_.dir() / "disk";
  fs::create_directory(mnt);
  if (mount("histo-lire-test", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount tmpfs here";
  Result r = Bash("\"$L\" graphe CHAINE.HIS > disk/graphe.dot 2> err");
  std::string cut = Slurp(mnt / "graphe.dot");
  umount(mnt.c_str());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.errors, kFull);
  EXPECT_LT(cut.size(), whole.screen.size());
  EXPECT_EQ(whole.screen.substr(0, cut.size()), cut);
}

TEST_F(HistoLireProgram, OutOfMemoryIsStatus3) {
  if (kAddressSanitizer) GTEST_SKIP() << "ulimit -v under AddressSanitizer";
  // A file as large as a story file may be, read whole in too little memory.
  Result r = Bash("truncate -s 100000000 GROS.HIS && (ulimit -v 60000; exec \"$L\" verifier GROS.HIS > out 2> err)");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.screen, "");
  EXPECT_EQ(r.errors, "histo-lire : mémoire insuffisante.\n");
}

// 200 MB on one line, in 200 MB of address space: the line is refused and
// the game goes on.
TEST_F(HistoLireProgram, JouerMemoryStaysFlat) {
  if (kAddressSanitizer) GTEST_SKIP() << "ulimit -v under AddressSanitizer";
  Result r = Bash(
      "{ head -c 200000000 /dev/zero | tr '\\0' 7; printf '\\n1\\nq\\n'; } |"
      " (ulimit -v 200000; exec \"$L\" jouer HISTO.HIS > out 2> err); exit ${PIPESTATUS[1]}");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(r.screen.find("7777...\nChoix trop long (plus de 4096 octets) non compris"), std::string::npos)
      << r.screen.substr(0, 1000);
  EXPECT_NE(r.screen.find("--- Fiche 2 ---"), std::string::npos);
  EXPECT_LT(r.screen.size(), 2000u);
}

// Usage errors write one line on standard error, nothing on standard
// output; an address that begins with "-" is no option.
TEST_F(HistoLireProgram, UnknownOptionsAndAddresses) {
  struct Case {
    std::string args;
    int status;
    std::string errors;
  };
  const Case cases[] = {
      {"--bogus", 2, "histo-lire : option inconnue « --bogus » ; voir « histo-lire --help ».\n"},
      {"liste HISTO.HIS -v", 2, "histo-lire : option inconnue « -v » ; voir « histo-lire --help ».\n"},
      {"fiche HISTO.HIS '$1F'", 2, "histo-lire : adresse « $1F » non conforme (exemples : A12, 12, @A12, A$1F).\n"},
      {"fiche HISTO.HIS -3", 1, "histo-lire : pas de fiche -3 dans HISTO.HIS.\n"},
      {"fiche HISTO.HIS -- -3", 1, "histo-lire : pas de fiche -3 dans HISTO.HIS.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Bash("\"$L\" " + c.args + " > out 2> err");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.screen, "");
    EXPECT_EQ(r.errors, c.errors);
  }
}

}  // namespace
}  // namespace histo
