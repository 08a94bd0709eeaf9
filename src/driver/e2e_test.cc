// The real binary, end to end: keys on standard input, the final screen on
// standard output, files compared byte for byte with golden copies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>

#include "testing/e2e_util.h"

namespace histo {
namespace {


// Golden cases: a fixture directory, a command line and keys; the expected
// directory holds screen.txt and every file the run must leave, byte for
// byte. HISTO_UPDATE_GOLDEN=1 rewrites the expected files.
TEST(EndToEnd, GoldenRuns) {
  struct Case {
    const char* name;
    fs::path input;
    std::string args;
    std::string keys;
  } cases[] = {
      {"worked", kSource / "testdata/worked/input", "/T", Keys().Enter(2).Type("a").F10()},
      {"aventure", kSource / "examples/aventure", "", kF10},
      {"erreurs", kSource / "examples/erreurs", "/t", kF10},
      {"nosource", kSource / "testdata/nosource/input", "", kF10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    if (fs::exists(c.input)) s.CopyFrom(c.input);
    std::vector<std::string> sources;
    for (const auto& e : fs::directory_iterator(s.dir())) sources.push_back(e.path().filename().string());
    Result r = s.Run(c.args, c.keys);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    fs::path expected = kSource / "testdata" / c.name / "expected";
    if (std::getenv("HISTO_UPDATE_GOLDEN")) {
      fs::create_directories(expected);
      Spit(expected / "screen.txt", r.screen);
      for (const auto& e : fs::directory_iterator(s.dir()))
        if (std::find(sources.begin(), sources.end(), e.path().filename()) == sources.end())
          fs::copy_file(e.path(), expected / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(r.screen, Slurp(expected / "screen.txt"));
    // Exactly the sources and the expected files remain: no work file.
    std::vector<std::string> left, want = sources;
    for (const auto& e : fs::directory_iterator(s.dir())) left.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(expected))
      if (e.path().filename() != "screen.txt") {
        want.push_back(e.path().filename().string());
        EXPECT_EQ(Slurp(s.dir() / e.path().filename()), Slurp(e.path())) << e.path();
      }
    std::sort(left.begin(), left.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
  }
}

// A UTF-8 story of several files (LF, and CR LF in one), with letters the
// code page has and some it lacks, and addresses with blanks: the form, the
// batch build and its JSON leave the story file and the state file of its
// twin, the same story converted by iconv, byte for byte.
TEST(EndToEnd, Utf8StoryLeavesTheFilesOfItsConvertedTwin) {
  const fs::path story = kSource / "testdata/utf8/histoire";
  const fs::path twin = kSource / "testdata/utf8/jumeau";
#ifndef _WIN32
  // The twin is what iconv makes of the story, under a UTF-8 locale.
  if (std::system("command -v iconv > /dev/null 2>&1") != 0) {
    std::cout << "iconv is absent: the twin is taken as it is\n";
  } else {
    Scratch out;
    for (const auto& e : fs::directory_iterator(story)) {
      const fs::path made = out.dir() / e.path().filename();
      const std::string cmd = "LC_ALL=C.UTF-8 iconv -f UTF-8 -t CP437//TRANSLIT '" + e.path().string() +
                              "' | sed 's/\r$//; s/$/\r/' > '" + made.string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      EXPECT_EQ(Slurp(made), Slurp(twin / e.path().filename())) << e.path();
    }
  }
#endif
  const struct {
    const char* how;
    std::string args, keys;
  } runs[] = {{"form", "/T", kF10}, {"batch", "--lot /T", ""}, {"json", "--json", ""}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.how);
    Scratch utf8, cp437;
    utf8.CopyFrom(story);
    cp437.CopyFrom(twin);
    const Result a = utf8.Run(run.args, run.keys);
    const Result b = cp437.Run(run.args, run.keys);
    EXPECT_EQ(a.status, b.status);
    if (std::string(run.how) != "json") {
      EXPECT_EQ(a.screen, b.screen);
    }
    for (const char* file : {"HISTO.HIS", "ETAT.TXT"}) {
      EXPECT_FALSE(Slurp(utf8.dir() / file).empty()) << file;
      EXPECT_EQ(Slurp(utf8.dir() / file), Slurp(cp437.dir() / file)) << file;
    }
  }
}

TEST(EndToEnd, EveryFieldSetByScript) {
  Scratch s;
  Spit(s.dir() / "A1.TXT", "@D5 / D\x82" "but\r\n\r\n#suite@d6\r\n");
  Spit(s.dir() / "A2.TXT", "@D6\r\nFin.\r\n");
  Spit(s.dir() / "HIS1.TXT", "@1\r\n");
  std::string erase(8, '\b');
  Result r = s.Run("/T", std::string(5, '\b') + "CONTE\r" + erase + "A*.TXT\r" + "d\r" + "\b5\r" + erase + "RAPPORT.TXT" +
                             kF10);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, " 0 erreur, création  du fichier CONTE.HIS\n");
  EXPECT_TRUE(fs::exists(s.dir() / "CONTE.HIS"));
  EXPECT_TRUE(fs::exists(s.dir() / "RAPPORT.TXT"));
  EXPECT_FALSE(fs::exists(s.dir() / "ETAT.TXT"));
  EXPECT_FALSE(fs::exists(s.dir() / "HISTO.HIS"));
  EXPECT_EQ(Slurp(s.dir() / "CONTE.HIS").size(), 37u + 7 + 22);
}

TEST(EndToEnd, EscQuitsAndTouchesNothing) {
  Scratch s;
  s.CopyFrom(kSource / "examples/aventure");
  Result r = s.Run("", "\x1b");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, "");
  EXPECT_FALSE(fs::exists(s.dir() / "ETAT.TXT"));
  // End of input counts as Esc too.
  r = s.Run("/T", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(s.dir() / "ETAT.TXT"));
}

TEST(EndToEnd, RuntimeErrorNamesOperationFileAndReason) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", "@1\r\n");
  fs::create_symlink("nowhere", s.dir() / "HIS2.TXT");
  Spit(s.dir() / "HISTO.HIS", "old");
  Result r = s.Run("/T", kF10);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "Runtime error 2: open HIS2.TXT: No such file or directory\n");
  EXPECT_EQ(Slurp(s.dir() / "HISTO.HIS"), "old");
  EXPECT_EQ(Slurp(s.dir() / "HIS1.TXT"), "@1\r\n");
}

#ifndef _WIN32  // no FIFO in a Windows directory
TEST(EndToEnd, FifoMatchingTheFilterDoesNotHang) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", "@1\r\n");
  ASSERT_EQ(mkfifo((s.dir() / "HIS2.TXT").c_str(), 0600), 0);
  Result r = s.Run("/T", kF10);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.errors, "Runtime error 5: open HIS2.TXT: Not a regular file\n");
}
#endif

TEST(EndToEnd, ScreenShowsControlBytesAsGlyphs) {
  Scratch s;
  // A card address with control bytes: the too-large line shows it.
  Spit(s.dir() / "HIS1.TXT", std::string("@\x01\x1b\x07", 4) + std::string(20001, 'x'));
  Result r = s.Run("/T", kF10);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen.substr(0, 42), "HIS1.TXT - Erreur bloquante : Fiche ☺←");
  for (unsigned char c : r.screen) EXPECT_TRUE(c >= 32 || c == '\n') << int(c);
}

}  // namespace
}  // namespace histo
