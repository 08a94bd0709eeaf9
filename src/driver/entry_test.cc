#include "driver/entry.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/e2e_util.h"

namespace histo {
namespace {

const std::string kHelpStart = "Usage : histo [/T]\n";
const std::string kVersion = "histo " HISTO_VERSION "\n";

#ifndef _WIN32  // pipes, fork and /dev/full
// Where the program's standard output goes in RunWithOutput.
enum class Output { kPipe, kFull, kClosedPipe };

struct Outcome {
  int status = -1;  // -1 when a signal ended it
  std::string out;
  std::string errors;
};

std::string Drain(int fd) {
  std::string s;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<size_t>(n));
  close(fd);
  return s;
}

// Runs the program in `dir` with `keys` on standard input and standard
// output as asked; a closed pipe has no reader from the start, so that
// every write to it fails with EPIPE.
Outcome RunWithOutput(const fs::path& dir, std::vector<std::string> args, const std::string& keys, Output output) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  if (write(in[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return {};
  close(in[1]);
  if (output == Output::kClosedPipe) close(out[0]);
  const pid_t child = fork();
  if (child == 0) {
    const int full = output == Output::kFull ? open("/dev/full", O_WRONLY) : -1;
    if (chdir(dir.c_str()) != 0) _exit(120);
    dup2(in[0], 0);
    dup2(full >= 0 ? full : out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> argv{const_cast<char*>(HISTO_BINARY)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(HISTO_BINARY, argv.data());
    _exit(121);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Outcome o;
  if (output != Output::kClosedPipe) o.out = Drain(out[0]);
  o.errors = Drain(err[0]);
  int raw = 0;
  waitpid(child, &raw, 0);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

#endif

// Every command line through the real binary. An empty input is Esc at once,
// so a command line that runs the form ends with status 0, a blank screen
// and nothing written.
const std::string kNothingBuilt =
    "histo : l'entrée standard s'est terminée avant <F10> : rien n'a été construit (pour construire sans écran de "
    "paramètres : histo --lot)\n";

TEST(Entry, CommandLines) {
  struct Case {
    const char* args;
    int status;
    std::string out;  // for help: how it begins
    std::string errors;
  } cases[] = {
      {"--help", 0, kHelpStart, ""},
      {"-h", 0, kHelpStart, ""},
      // Help wins over everything else on the line.
      {"--help /T", 0, kHelpStart, ""},
      {"/T -h", 0, kHelpStart, ""},
      {"--version --help", 0, kHelpStart, ""},
      {"--bogus --help", 0, kHelpStart, ""},
      {"--version", 0, kVersion, ""},
      {"-V", 0, kVersion, ""},
      {"/T --version", 0, kVersion, ""},
      {"--bogus", 64, "", "histo : option inconnue « --bogus » ; voir « histo --help ».\n"},
      {"--HELP", 64, "", "histo : option inconnue « --HELP » ; voir « histo --help ».\n"},
      {"-v", 64, "", "histo : option inconnue « -v » ; voir « histo --help ».\n"},
      {"-", 64, "", "histo : option inconnue « - » ; voir « histo --help ».\n"},
      {"--", 64, "", "histo : option inconnue « -- » ; voir « histo --help ».\n"},
      {"/T -x", 64, "", "histo : option inconnue « -x » ; voir « histo --help ».\n"},
      // The first unknown one is named, before the version.
      {"-x --version --bogus", 64, "", "histo : option inconnue « -x » ; voir « histo --help ».\n"},
#ifndef _WIN32  // a command substitution of the shell
      {"\"$(printf '\\055\\033[2J')\"", 64, "", "histo : option inconnue « -?[2J » ; voir « histo --help ».\n"},
#endif
      // Other words are the run's, as they always were; input that ends
      // before F10 is told, the status as it was.
      {"", 0, "", kNothingBuilt},
      {"/T", 0, "", kNothingBuilt},
      {"/t foo", 0, "", kNothingBuilt},
      {"foo bar", 0, "", kNothingBuilt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Scratch s;
    Result r = s.Run(c.args, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.screen.substr(0, c.out.size()), c.out);
    if (c.out != kHelpStart) {
      EXPECT_EQ(r.screen, c.out);
    }
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_TRUE(fs::is_empty(s.dir()));
  }
}

// Keys on standard input that end before F10: a script that meant --lot is
// told that nothing was built; <Esc> typed, F10 and a batch build are not.
TEST(Entry, InputThatEndsBeforeF10TellsOfTheBatchMode) {
  struct Case {
    const char* args;
    std::string keys;
    bool told;
    bool built;
  } cases[] = {
      {"", "", true, false},
      {"/T", "\r\rA", true, false},
      {"", "\x1b", false, false},
      {"", std::string("\0D", 2), false, true},
      {"--lot", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " keys " + std::to_string(c.keys.size()));
    Scratch s;
    Spit(s.dir() / "HIS1.TXT", "@1\r\nFin.\r\n");
    Result r = s.Run(c.args, c.keys);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, c.told ? kNothingBuilt : "");
    EXPECT_EQ(fs::exists(s.dir() / "HISTO.HIS"), c.built);
  }
}

TEST(Entry, HelpTellsWhatItMust) {
  Scratch s;
  Result h = s.Run("--help", "");
  for (const char* part : {"Usage : histo [/T]", "/T ", "-h, --help", "-V, --version", "printf '\\0D' | histo /T",
                           "histo /T > ecran.txt", "HISTO.HIS", "ETAT.TXT", "histo-XXXXXX.tmp", "<Esc>", " 9 ",
                           "64", "101"})
    EXPECT_NE(h.screen.find(part), std::string::npos) << part;
}

// --help reads as it always has, to the byte.
TEST(Entry, HelpIsTheSameToTheByte) {
  Scratch s;
  EXPECT_EQ(s.Run("--help", "").screen, Slurp(kSource / "testdata/usage/help.txt"));
}

TEST(Entry, KeysAreBytesWithoutATerminal) {
  // F10 (0, 68) on the defaults in an empty directory ends with the
  // no-source lines as the last screen.
  Scratch s;
  Result r = s.Run("/t", kF10);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen,
            " Le filtre de fichiers HIS*.TXT n'a pas permis de s\u00e9lectionner\n"
            " un seul fichier source.\n"
            " Donc pas de cr\u00e9ation du fichier HISTO.HIS.\n");
  EXPECT_TRUE(fs::exists(s.dir() / "ETAT.TXT"));
}

#ifndef _WIN32
// The last screen that cannot be written fails the run; the build itself,
// complete by then, stays.
TEST(Entry, StandardOutputThatCannotBeWritten) {
  const fs::path golden = kSource / "testdata/aventure/expected";
  struct Case {
    Output output;
    std::string errors;
  } cases[] = {
      {Output::kFull, "Runtime error 101: write standard output: No space left on device\n"},
      {Output::kClosedPipe, ""},  // the reader has gone: quietly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    Scratch s;
    s.CopyFrom(kSource / "examples/aventure");
    Outcome o = RunWithOutput(s.dir(), {}, kF10, c.output);
    EXPECT_EQ(o.status, 101);
    EXPECT_EQ(o.errors, c.errors);
    EXPECT_EQ(Slurp(s.dir() / "HISTO.HIS"), Slurp(golden / "HISTO.HIS"));
    EXPECT_EQ(Slurp(s.dir() / "ETAT.TXT"), Slurp(golden / "ETAT.TXT"));

    for (const char* arg : {"--help", "-V"}) {
      Outcome info = RunWithOutput(s.dir(), {arg}, "", c.output);
      EXPECT_EQ(info.status, 101) << arg;
      EXPECT_EQ(info.errors, c.errors) << arg;
    }
  }
  // A run that failed already keeps its own code and line.
  Scratch s;
  fs::create_symlink("nowhere", s.dir() / "HIS1.TXT");
  Outcome o = RunWithOutput(s.dir(), {"/T"}, kF10, Output::kFull);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.errors, "Runtime error 2: open HIS1.TXT: No such file or directory\n");
  // And a pipe that is read gets the screen, as ever.
  o = RunWithOutput(s.dir(), {"-V"}, "", Output::kPipe);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kVersion);
}
#endif

// Under a limit of data (the heap and private writable mappings) that rises
// in small steps, the allocation that fails falls at every place in turn,
// from the start of the program to the last screen: each run ends in order,
// with 8 or another runtime error, until the first limit the whole build fits
// in. A limit of address space would not do: the dynamic loader maps a
// library aligned to 2 MiB (libXdmcp, under cairo) with that much room to
// spare, which it gives back once loaded. A directory that cannot be read for
// want of memory only ends the search: no source, status 0.
TEST(Entry, OutOfMemoryIsARuntimeError) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit";
  Scratch s;
  s.CopyFrom(kSource / "examples/aventure");
  const std::string his1 = Slurp(s.dir() / "HIS1.TXT"), his2 = Slurp(s.dir() / "HIS2.TXT");
  // The program loads under the limit: the dynamic loader's own failure is
  // 127, and a kernel that cannot map the program's segments ends the exec
  // with SIGSEGV before any of its code runs. --version, which asks for no
  // memory of its own, tells the second apart from a crash of the program.
  auto loads = [&s](const Result& r, int limit) {
    if (r.status == 127 && r.errors.find("Runtime error") == std::string::npos) return false;
    if (r.status >= 0 && r.status < 128) return true;
    return s.Run("--version", "", "ulimit -d " + std::to_string(limit) + ";").status == 0;
  };
  int limit = 1024, outOfMemory = 0, noSource = 0, started = 0;
  bool fine = false, built = false;
  while (limit < 1 << 20 && !built) {
    Result r = s.Run("/T", kF10, "ulimit -d " + std::to_string(limit) + ";");
    if (!loads(r, limit)) {
      limit += fine ? 16 : 256;  // past the last coarse step, finely too
      continue;
    }
    if (!fine) {  // go over the last coarse step again, finely
      fine = true;
      limit -= 256;
      continue;
    }
    ++started;
    SCOPED_TRACE("ulimit -d " + std::to_string(limit));
    // A signal shows as -1, or as 128 + its number from the shell.
    ASSERT_TRUE(r.status >= 0 && r.status < 128) << "ended by a signal: " << r.status << " " << r.errors;
    if (r.status == 0) {
      EXPECT_EQ(r.errors, "");
      built = r.screen == " 0 erreur, cr\u00e9ation  du fichier HISTO.HIS\n";
      if (!built) {
        EXPECT_EQ(r.screen.rfind(" Le filtre de fichiers HIS*.TXT n'a pas permis", 0), 0u) << r.screen;
        ++noSource;
      }
    } else {
      const std::string line = "Runtime error " + std::to_string(r.status) + ": ";
      EXPECT_EQ(r.errors.rfind(line, 0), 0u) << r.errors;
      EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << r.errors;
      if (r.status == 8) ++outOfMemory;
    }
    EXPECT_EQ(Slurp(s.dir() / "HIS1.TXT"), his1);
    EXPECT_EQ(Slurp(s.dir() / "HIS2.TXT"), his2);
    limit += 16;
  }
  EXPECT_TRUE(built);
  EXPECT_GT(outOfMemory, 0);
  std::printf("out of memory in %d of %d runs, no source in %d, built from ulimit -d %d\n", outOfMemory, started,
              noSource, limit - 16);
}

}  // namespace
}  // namespace histo
