// The watch mode when its folder leaves its path, and its signals, through
// the real binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "testing/e2e_util.h"

namespace histo {
namespace {

#ifndef _WIN32  // fork and kill
const std::string kClean = " 0 erreur, création  du fichier HISTO.HIS\n";
const std::string kWithErrors =
    " 1 erreur(s) détectée(s).\n Veuillez consulter le fichier : ETAT.TXT\n"
    " Création  du fichier HISTO.HIS comportant ces erreurs\n";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// `histo -w` run in `dir`, its standard output and error in files beside it.
class WatchRun {
 public:
  explicit WatchRun(const fs::path& dir) : out_(dir.string() + ".out"), err_(dir.string() + ".err") {
    pid_ = fork();
    if (pid_ == 0) {
      int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), in = open("/dev/null", O_RDONLY);
      if (chdir(dir.c_str()) != 0 || o < 0 || e < 0 || in < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(in, 0) < 0)
        _exit(127);
      unsetenv("PWD");
      execl(HISTO_BINARY, HISTO_BINARY, "-w", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~WatchRun() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  }
  std::string Out() const { return Slurp(out_); }
  std::string Err() const { return Slurp(err_); }
  // Waits up to 10 s for standard output to hold `text` `times` times.
  bool WaitFor(const std::string& text, int times = 1) const {
    for (int i = 0; i < 400; ++i) {
      if (Count(Out(), text) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  // Waits for a build, the `n`-th, to have ended with lines that end with
  // `closing`.
  bool WaitForBuild(int n, const std::string& closing) const {
    for (int i = 0; i < 400; ++i) {
      const std::string text = Out();
      const size_t last = text.rfind("---\n");
      if (Count(text, "--- Construction du ") >= n && last != std::string::npos &&
          text.substr(last + 4).ends_with(closing))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  int End(int signal) {
    kill(pid_, signal);
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
};

TEST(Watch, FolderLeavingItsPathIsWaitedForAndEachSignalEndsTheWatch) {
  using Change = std::function<void(const fs::path& dir)>;
  const Change removed = [](const fs::path& d) { fs::remove_all(d); };
  const Change renamedAway = [](const fs::path& d) { fs::rename(d, d.string() + ".ailleurs"); };
  // Made again with a source of its own: the build that comes is the new folder's.
  const Change madeAgain = [](const fs::path& d) {
    fs::create_directory(d.string() + ".neuf");
    Spit(d.string() + ".neuf/HIS1.TXT", "@1\r\n\r\n#a@2\r\n");
    fs::rename(d.string() + ".neuf", d);
  };
  const Change renamedBack = [](const fs::path& d) { fs::rename(d.string() + ".ailleurs", d); };
  const struct {
    const char* what;
    Change leave, back;          // back empty: the folder stays away
    const std::string* closing;  // of the build in the folder back
    int signal;
  } cases[] = {
      {"removed, then made again", removed, madeAgain, &kWithErrors, SIGTERM},
      {"renamed away, then back", renamedAway, renamedBack, &kClean, SIGINT},
      {"renamed away for good", renamedAway, {}, nullptr, SIGTERM},
      {"removed, SIGHUP while waiting", removed, {}, nullptr, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    const fs::path dir = s.dir() / "histoire";
    fs::create_directory(dir);
    Spit(dir / "HIS1.TXT", "@1\r\n\r\n");
    WatchRun watch(dir);
    ASSERT_TRUE(watch.WaitForBuild(1, kClean));
    c.leave(dir);
    const std::string gone = "--- Dossier " + dir.string() + " disparu le ";
    ASSERT_TRUE(watch.WaitFor(gone)) << watch.Out();
    EXPECT_NE(watch.Out().find(", en attente de son retour ---\n"), std::string::npos) << watch.Out();
    // Nothing is built while it is away (the path is looked at twice a second).
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(Count(watch.Out(), "--- Construction du "), 1);
    if (c.back) {
      c.back(dir);
      ASSERT_TRUE(watch.WaitForBuild(2, *c.closing)) << watch.Out();
      const std::string text = watch.Out();
      const size_t back = text.find("--- Dossier " + dir.string() + " revenu le ");
      ASSERT_NE(back, std::string::npos) << text;
      EXPECT_LT(back, text.find("--- Construction du ", text.find(gone))) << text;
      EXPECT_TRUE(fs::exists(dir / "HISTO.HIS"));
      // Watched again: a change builds again.
      Spit(dir / "HIS1.TXT", Slurp(dir / "HIS1.TXT"));
      EXPECT_TRUE(watch.WaitForBuild(3, *c.closing)) << watch.Out();
    }
    EXPECT_EQ(watch.End(c.signal), 0);
    EXPECT_EQ(Count(watch.Out(), "--- Dossier "), c.back ? 2 : 1) << watch.Out();
    // No build tried in a folder that is not there.
    EXPECT_EQ(watch.Err().find("Runtime error"), std::string::npos) << watch.Err();
    for (const fs::path& d : {dir, fs::path(dir.string() + ".ailleurs")})
      if (fs::exists(d)) {
        EXPECT_EQ(WorkFilesIn(d), std::vector<std::string>{}) << d;
      }
  }
}

// SIGHUP, as a terminal closing sends it, during a build: the build runs to
// its end, then the watch ends as on SIGTERM.
TEST(Watch, SighupDuringABuildEndsTheWatchOnceTheBuildEnds) {
  Scratch s;
  std::string story;
  for (int card = 1; card <= 2000; ++card)
    story += "@" + std::to_string(card) + "\r\n" + std::string(10000, 'x') + "\r\n";
  Spit(s.dir() / "HIS1.TXT", story);
  WatchRun watch(s.dir());
  const std::string closing = " Création  du fichier HISTO.HIS comportant ces erreurs\n";  // uncalled cards
  ASSERT_TRUE(watch.WaitForBuild(1, closing)) << watch.Out();
  Spit(s.dir() / "HIS1.TXT", story + "@2001\r\n\r\n");
  bool during = false;
  for (int i = 0; i < 20000 && !during; ++i) {
    during = !WorkFilesIn(s.dir()).empty();
    if (!during) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_TRUE(during);
  EXPECT_EQ(watch.End(SIGHUP), 0);
  const std::string text = watch.Out();
  EXPECT_EQ(Count(text, "--- Construction du "), 2);
  EXPECT_TRUE(text.ends_with(closing)) << text;  // the build ran to its end
  EXPECT_EQ(WorkFilesIn(s.dir()), std::vector<std::string>{});
  EXPECT_EQ(watch.Err().find("Runtime error"), std::string::npos) << watch.Err();
}
#endif

}  // namespace
}  // namespace histo
