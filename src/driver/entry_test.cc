#include "driver/entry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace histo {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs the program in `dir`, its standard input the output of printf on
// `keys` (none: /dev/null) and its standard output a pipe.
Outcome RunHistoIn(const fs::path& dir, const std::string& args, const char* keys = nullptr) {
  const std::string program = "'" HISTO_BINARY "' " + args;
  const std::string command = "cd '" + dir.string() + "' && " +
                              (keys ? "printf '" + std::string(keys) + "' | " + program : program + " </dev/null");
  Outcome o;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
  int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/histo-entry-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  bool DirEmpty() const { return fs::is_empty(dir_); }

  fs::path dir_;
};

TEST_F(EntryTest, VersionAndHelpPrintAndTouchNothing) {
  Outcome v = RunHistoIn(dir_, "--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "histo 0.91\n");

  Outcome h = RunHistoIn(dir_, "--help");
  EXPECT_EQ(h.status, 0);
  for (const char* part : {"Usage : histo [/T]", "/T ", "printf '\\0D' | histo /T", "HISTO.HIS", "ETAT.TXT",
                           "$$$$0012.TMP", "$1$0$2$3.TMP", "<Esc>"})
    EXPECT_NE(h.out.find(part), std::string::npos) << part;
  EXPECT_TRUE(DirEmpty());
}

TEST_F(EntryTest, OtherCommandLinesRunTheBuilder) {
  // With the switch beside it, or in another case, --help is a word like any
  // other: the form runs, end of input quits, the blank screen is the output.
  for (const char* args : {"--help /T", "--HELP", "-h", "--version --help"}) {
    Outcome o = RunHistoIn(dir_, args);
    EXPECT_EQ(o.status, 0) << args;
    EXPECT_EQ(o.out, "") << args;
  }
  EXPECT_TRUE(DirEmpty());

  // Without a terminal the keys are bytes: F10 (0, 68) on the defaults in
  // an empty directory ends with the no-source lines as the last screen.
  Outcome o = RunHistoIn(dir_, "/t", "\\0D");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            " Le filtre de fichiers HIS*.TXT n'a pas permis de s\u00e9lectionner\n"
            " un seul fichier source.\n"
            " Donc pas de cr\u00e9ation du fichier HISTO.HIS.\n");
  EXPECT_TRUE(fs::exists(dir_ / "ETAT.TXT"));
}

}  // namespace
}  // namespace histo
