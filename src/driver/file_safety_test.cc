// The author's files under every way a build can go wrong or be attacked:
// clashing names and links, builds side by side, kills, planted links and
// FIFOs, failed searches. Through the real binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "testing/e2e_util.h"

namespace histo {
namespace {

// Keys that set the form's fields (empty: left at its default), then F10.
struct Fields {
  std::string target, filter, state;
};
std::string KeysFor(const Fields& f) {
  Keys keys;
  if (!f.target.empty()) keys.Erase(5).Type(f.target);
  keys.Enter();
  if (!f.filter.empty()) keys.Erase(8).Type(f.filter);
  keys.Enter(3);
  if (!f.state.empty()) keys.Erase(8).Type(f.state);
  return keys.F10();
}

// Every entry of a directory tree: a file's bytes, a link's target, "fifo".
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(e.path(), dir).string();
    if (e.is_symlink())
      out[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_fifo())
      out[name] = "fifo";
    else if (e.is_regular_file())
      out[name] = Slurp(e.path());
    else
      out[name] = "dir";
  }
  return out;
}

const std::string kHeading = "\r\n" + std::string(43, '*') + "\r\n Fichier => Adr Fiche => Adr Fiche appel\x82" "e\r\n";

void AddStory(const Scratch& s) {
  Spit(s.dir() / "HIS1.TXT", "@1 / D\x82" "but\r\n\r\n#Nord@2\r\n");
  Spit(s.dir() / "HIS2.TXT", "@2\r\nFin.\r\n");
  Spit(s.dir() / "HISTO.HIS", "old story");
}

TEST(FileSafety, ClashesAreRefusedWithNothingWritten) {
  struct Case {
    const char* what;
    std::string shell;  // run in the scratch directory before the build
    Fields fields;
    std::string says;  // the line on standard error, less " : rien n'a été écrit."
  } cases[] = {
      {"state file named as a source", "", {"", "", "HIS1.TXT"},
       "Le fichier HIS1.TXT existe et n'est pas un fichier d'état ; il est gardé tel quel"},
      {"state file named as the story file", "", {"", "", "HISTO.HIS"},
       "Le fichier d'état HISTO.HIS et le fichier d'histoire HISTO.HIS sont un seul et même fichier"},
      {"state file named as a story file not yet made", "rm HISTO.HIS", {"CONTE", "", "CONTE.HIS"},
       "Le fichier d'état CONTE.HIS et le fichier d'histoire CONTE.HIS sont un seul et même fichier"},
      {"state file a hard link to the story file", "ln HISTO.HIS ETAT.TXT", {},
       "Le fichier d'état ETAT.TXT et le fichier d'histoire HISTO.HIS sont un seul et même fichier"},
      {"state file a hard link to a source", "ln HIS1.TXT ETAT.TXT", {},
       "Le fichier source HIS1.TXT est aussi le fichier d'état ETAT.TXT"},
      {"state file a symbolic link to a source", "ln -s HIS2.TXT ETAT.TXT", {},
       "Le fichier source HIS2.TXT est aussi le fichier d'état ETAT.TXT"},
      {"story file a hard link to a source", "rm HISTO.HIS; ln HIS1.TXT HISTO.HIS", {},
       "Le fichier source HIS1.TXT est aussi le fichier d'histoire HISTO.HIS"},
      {"story file a symbolic link to a source", "rm HISTO.HIS; ln -s HIS1.TXT HISTO.HIS", {},
       "Le fichier source HIS1.TXT est aussi le fichier d'histoire HISTO.HIS"},
      {"a source in the filter's directory linked to the state file",
       "mkdir src && mv HIS1.TXT HIS2.TXT src/ && ln src/HIS2.TXT ETAT.TXT", {"", "src/*.TXT", ""},
       "Le fichier source src/HIS2.TXT est aussi le fichier d'état ETAT.TXT"},
      {"an author's text under the state file's name", "echo 'mes notes' > ETAT.TXT", {},
       "Le fichier ETAT.TXT existe et n'est pas un fichier d'état ; il est gardé tel quel"},
      {"a FIFO under the state file's name", "mkfifo ETAT.TXT", {},
       "Le fichier ETAT.TXT existe et n'est pas un fichier d'état ; il est gardé tel quel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    AddStory(s);
    ASSERT_EQ(std::system(("cd '" + s.dir().string() + "' && " + (c.shell.empty() ? "true" : c.shell)).c_str()), 0);
    auto before = Snapshot(s.dir());
    Result r = s.Run("/T", KeysFor(c.fields), "timeout 20");
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.errors, c.says + " : rien n'a été écrit.\n");
    EXPECT_EQ(Snapshot(s.dir()), before);
  }
}

TEST(FileSafety, StateFileReplacedOnlyWhenEmptyOrAStateFile) {
  std::string bigState(200000, 'x');  // the heading beyond the first blocks
  bigState.insert(65530, kHeading);
  struct Case {
    const char* what;
    std::string old;
  } cases[] = {{"empty", ""}, {"a state file", " Fiche 3 non appel\x82" "e.\r\n" + kHeading}, {"a long one", bigState}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    AddStory(s);
    Spit(s.dir() / "ETAT.TXT", c.old);
    Result r = s.Run("/T", kF10);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Slurp(s.dir() / "ETAT.TXT").rfind(kHeading, 0), 0u);
  }
}

// Links and FIFOs planted at every name a build writes or once wrote: nothing
// outside the folder changes and nothing blocks.
TEST(FileSafety, PlantedLinksAndFifosChangeNothingOutside) {
  const char* names[] = {"ETAT.TXT", "HISTO.HIS", "$$$$0012.TMP", "$1$0$2$3.TMP", "histo-000000.tmp"};
  for (const char* name : names) {
    for (bool fifo : {false, true}) {
      SCOPED_TRACE(std::string(name) + (fifo ? " FIFO" : " link"));
      Scratch s;
      fs::create_directory(s.dir() / "dossier");
      fs::path folder = s.dir() / "dossier";
      Spit(s.dir() / "v1", "outside" + kHeading);
      Spit(folder / "HIS1.TXT", "@1\r\nx\r\n");
      if (fifo)
        ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
      else
        fs::create_symlink("../v1", folder / name);
      Result r = s.Run("/T", KeysFor({}), "cd dossier && timeout 20");
      EXPECT_NE(r.status, 124) << "the build blocked";
      EXPECT_EQ(Slurp(s.dir() / "v1"), "outside" + kHeading);
      EXPECT_EQ(Slurp(folder / "HIS1.TXT"), "@1\r\nx\r\n");
      // Only what was planted under a work file's name is still there.
      std::vector<std::string> planted;
      if (std::string(name).rfind("histo-", 0) == 0) planted.push_back(name);
      EXPECT_EQ(WorkFilesIn(folder), planted);
    }
  }
}

// Two stories in one folder, built at once with their own names: each run
// that ends well leaves exactly the files of its own sources.
TEST(FileSafety, BuildsSideBySideKeepTheirOwnFiles) {
  Scratch s;
  std::string a, b;
  for (int i = 1; i <= 800; ++i) a += "@" + std::to_string(i) + "\r\nA" + std::string(300, 'a') + "\r\n#s@" + std::to_string(i + 1) + "\r\n";
  for (int i = 1; i <= 800; ++i) b += "@" + std::to_string(i) + "\r\nB" + std::string(200, 'b') + "\r\n";
  Spit(s.dir() / "A1.TXT", a);
  Spit(s.dir() / "B1.TXT", b);
  const std::string keysA = KeysFor({"AAA", "A*.TXT", "EA.TXT"}), keysB = KeysFor({"BBB", "B*.TXT", "EB.TXT"});
  ASSERT_EQ(s.Run("/T", keysA).status, 0);
  ASSERT_EQ(s.Run("", keysB).status, 0);
  const auto expected = Snapshot(s.dir());
  fs::path io = s.dir().parent_path() / (s.dir().filename().string() + ".both");
  fs::create_directories(io);
  Spit(io / "a", keysA);
  Spit(io / "b", keysB);
  int ok = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // The traced sort for B, so that the two runs overlap differently.
    std::string cmd = "cd '" + s.dir().string() + "' && { '" HISTO_BINARY "' /T < '" + (io / "a").string() +
                      "' > /dev/null & pa=$!; '" HISTO_BINARY "' < '" + (io / "b").string() +
                      "' > /dev/null & pb=$!; wait $pa; a=$?; wait $pb; b=$?; exit $((a * 16 + b)); }";
    int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_EQ(Snapshot(s.dir()), expected);
    ok += WEXITSTATUS(raw) == 0;
  }
  fs::remove_all(io);
  EXPECT_EQ(ok, 20);
}

std::string LargestStory(char variant) {
  std::string out;
  out.reserve(5000 * 20000);
  for (int i = 1; i <= 5000; ++i) {
    std::string head = "@" + std::to_string(i) + "\r\n";
    std::string call = "\r\n#suite@" + std::to_string(i % 5000 + 1) + "\r\n";
    out += head + std::string(19990 - head.size() - call.size(), variant) + call;
  }
  return out;
}

// Killed at any moment, a build leaves the old story and state files or the
// complete new ones, never anything else; the next build cleans up after it.
TEST(FileSafety, KilledAtRandomMomentsLosesNothing) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", LargestStory('o'));
  ASSERT_EQ(s.Run("/T", kF10).status, 0);
  const std::string oldStory = Slurp(s.dir() / "HISTO.HIS"), oldState = Slurp(s.dir() / "ETAT.TXT");
  Spit(s.dir() / "HIS1.TXT", LargestStory('n'));
  ASSERT_EQ(s.Run("/T", kF10).status, 0);
  const std::string newStory = Slurp(s.dir() / "HISTO.HIS"), newState = Slurp(s.dir() / "ETAT.TXT");
  ASSERT_NE(oldStory, newStory);
  Spit(s.dir() / "HISTO.HIS", oldStory);
  Spit(s.dir() / "ETAT.TXT", oldState);
  Spit(s.dir() / "keys", kF10);

  std::mt19937 random(20261222);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    int signal = round % 5 == 4 ? (round % 10 == 4 ? SIGINT : SIGTERM) : SIGKILL;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int in = open((s.dir() / "keys").c_str(), O_RDONLY), out = open("/dev/null", O_WRONLY);
      if (chdir(s.dir().c_str()) != 0 || in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
      execl(HISTO_BINARY, HISTO_BINARY, "/T", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400000));
    kill(pid, signal);
    int status;
    waitpid(pid, &status, 0);
    std::string story = Slurp(s.dir() / "HISTO.HIS"), state = Slurp(s.dir() / "ETAT.TXT");
    EXPECT_TRUE(story == oldStory || story == newStory) << story.size();
    EXPECT_TRUE(state == oldState || state == newState) << state.size();
    (story == oldStory ? sawOld : sawNew)++;
    if (signal != SIGKILL || WIFEXITED(status)) {
      EXPECT_EQ(WorkFilesIn(s.dir()), std::vector<std::string>{});
    }
    // What a SIGKILL left is removed by the next build, once old enough
    // that no live run may still be taking it.
    for (const std::string& left : WorkFilesIn(s.dir())) {
      struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
      utimes((s.dir() / left).c_str(), old);
    }
    if (round % 5 == 3) {
      ASSERT_EQ(s.Run("/T", kF10).status, 0);
      EXPECT_EQ(WorkFilesIn(s.dir()), std::vector<std::string>{});
      EXPECT_EQ(Slurp(s.dir() / "HISTO.HIS"), newStory);
      Spit(s.dir() / "HISTO.HIS", oldStory);
      Spit(s.dir() / "ETAT.TXT", oldState);
    }
  }
  std::printf("[ killed builds: %d left the old story, %d the new ]\n", sawOld, sawNew);
}

// A search that fails is not an empty one: with too few descriptors, or a
// directory that may not be read, the run ends with a runtime error.
TEST(FileSafety, TooFewDescriptorsIsARuntimeError) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  int failed = 0;
  for (int files = 4; files <= 12; ++files) {
    SCOPED_TRACE(std::to_string(files) + " descriptors");
    Scratch s;
    AddStory(s);
    auto before = Snapshot(s.dir());
    Result r = s.Run("/T", kF10, "prlimit --nofile=" + std::to_string(files) + " --");
    EXPECT_EQ(r.screen.find("Le filtre"), std::string::npos);
    if (r.status == 0) continue;  // enough of them
    // Too few for the loader itself: the descriptors the test inherits vary.
    if (r.status == 127 && r.errors.find("loading shared libraries") != std::string::npos) continue;
    ++failed;
    EXPECT_EQ(r.status, 4) << r.errors;
    EXPECT_NE(r.errors.find(": Too many open files\n"), std::string::npos) << r.errors;
    EXPECT_EQ(Snapshot(s.dir()), before);
  }
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, 9);
}

TEST(FileSafety, UnreadableFilterDirectoryIsARuntimeError) {
  Scratch s;
  std::string user;
  if (geteuid() == 0) {
    if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "root reads any directory";
    fs::permissions(s.dir(), fs::perms::all);
    user = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  AddStory(s);
  fs::create_directory(s.dir() / "src");
  Spit(s.dir() / "src" / "HIS1.TXT", "@1\r\n");
  fs::permissions(s.dir() / "src", fs::perms::none);
  auto before = Snapshot(s.dir());
  Result r = s.Run("/T", KeysFor({"", "src/*.TXT", ""}), user);
  fs::permissions(s.dir() / "src", fs::perms::owner_all);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.errors, "Runtime error 5: list src/: Permission denied\n");
  EXPECT_EQ(Snapshot(s.dir()), before);
}

}  // namespace
}  // namespace histo
