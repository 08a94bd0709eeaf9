// The batch build's proofreading, through the real binary: each rule's
// finding at its place and its code in JSON, the state file, the story file
// and the status as without it, a rule turned off, the project's words, and
// the source with its fixes applied built again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/cp437.h"
#include "testing/e2e_util.h"

namespace histo {
namespace {

// UTF-8 lines as a code page 437 source with CR LF.
std::string Source(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view l : lines) out += Utf8ToCp437(std::string(l)) + "\r\n";
  return out;
}

// "line:column-endColumn code" of each finding of a --json document.
std::vector<std::string> Found(const std::string& document, int* status = nullptr) {
  const nlohmann::json doc = nlohmann::json::parse(document);
  if (status) *status = doc["summary"]["status"].get<int>();
  std::vector<std::string> out;
  for (const auto& d : doc["diagnostics"]) {
    if (d["file"].is_null()) {
      out.push_back("histo " + d["code"].get<std::string>());
      continue;
    }
    out.push_back(std::to_string(d["line"].get<int>()) + ":" + std::to_string(d["column"].get<int>()) + "-" +
                  std::to_string(d["endColumn"].get<int>()) + " " + d["code"].get<std::string>());
  }
  return out;
}

const std::string kStory = Source({
    "@1 / Le départ de Zorglub",
    "Zorglub dit : \"Fuyez!\" , puis  part.",
    "#Le suivre ?@2",
    "@2",
    "Il est 10:30 ; « Fin ».",
});

#ifdef HISTO_HUNSPELL
bool Spelling() { return fs::exists("/usr/share/hunspell/fr_FR.dic"); }
#else
bool Spelling() { return false; }  // built without Hunspell
#endif

TEST(Proofreading, EachFindingAtItsPlaceNeverInTheStateFile) {
  Scratch plain, proofed;
  Spit(plain.dir() / "HIS1.TXT", kStory);
  Spit(proofed.dir() / "HIS1.TXT", kStory);
  const Result without = plain.Run("--lot", "");
  const Result with = proofed.Run("--relecture=typographie --json", "");
  int status = -1;
  const std::vector<std::string> want = {
      "2:12-13 espace-avant-ponctuation", "2:15-16 guillemets-droits",       "2:21-22 espace-avant-ponctuation",
      "2:22-23 guillemets-droits",        "2:23-24 espace-avant-virgule",    "2:30-32 double-espace",
      "3:11-12 espace-avant-ponctuation", "5:13-14 espace-avant-ponctuation", "5:17-18 guillemets-espace",
      "5:21-22 guillemets-espace",
  };
  EXPECT_EQ(Found(with.screen, &status), want);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(without.status, 0);
  EXPECT_EQ(with.status, 0);
  for (const char* name : {"ETAT.TXT", "HISTO.HIS"})
    EXPECT_EQ(Slurp(proofed.dir() / name), Slurp(plain.dir() / name)) << name;

  // As lines on standard error, a rule turned off by its short name.
  const Result text = proofed.Run("--relecture=typographie,-guillemets", "");
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.errors.find("HIS1.TXT:2:12: avertissement: espace ordinaire avant « : »"), std::string::npos)
      << text.errors;
  EXPECT_EQ(text.errors.find("guillemet droit"), std::string::npos) << text.errors;
}

TEST(Proofreading, TheFixesAppliedBuildClean) {
  // Byte 255 is the no-break space of code page 437.
  const std::string nb = "\u00A0";
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", Source({
                                 "@1 / Le départ de Zorglub",
                                 "Zorglub dit" + nb + ": «" + nb + "Fuyez" + nb + "!" + nb + "», puis part.",
                                 "#Le suivre" + nb + "?@2",
                                 "@2",
                                 "Il est 10:30" + nb + "; «" + nb + "Fin" + nb + "».",
                             }));
  const Result r = s.Run("--relecture=typographie --json", "");
  EXPECT_EQ(Found(r.screen), std::vector<std::string>{});
  EXPECT_EQ(r.status, 0);
}

TEST(Proofreading, SpellingWithAndWithoutTheProjectsWords) {
  if (!Spelling()) GTEST_SKIP() << "no spelling: hunspell-fr missing (apt install hunspell-fr), or no Hunspell";
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", kStory);
  EXPECT_EQ(Found(s.Run("--relecture=orthographe --json", "").screen),
            (std::vector<std::string>{"1:19-26 orthographe", "2:1-8 orthographe"}));
  // The project's words, beside the sources; never a source, even under "*".
  Spit(s.dir() / "histo.dic", "Zorglub\n");
  EXPECT_EQ(Found(s.Run("--relecture=orthographe --json", "").screen), std::vector<std::string>{});
  const Result all = s.Run("-f '*' --relecture=orthographe --json", "");
  EXPECT_EQ(Found(all.screen), std::vector<std::string>{});
  EXPECT_EQ(all.status, 0);
  // In a folder of the filter, the list is the one of that folder.
  fs::create_directories(s.dir() / "src");
  Spit(s.dir() / "src" / "HIS1.TXT", kStory);
  EXPECT_EQ(Found(s.Run("-f 'src/HIS*.TXT' --relecture=orthographe --json", "").screen).size(), 2u);
}

TEST(Proofreading, AWrongListIsAUsageError) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", kStory);
  const Result r = s.Run("--relecture=guillemet", "");
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.errors.find("--relecture « guillemet »"), std::string::npos) << r.errors;
  EXPECT_FALSE(fs::exists(s.dir() / "HISTO.HIS"));
}

}  // namespace
}  // namespace histo

namespace histo {
namespace {

// A card written three times, over two sources, whose copies the traced
// sort and /T leave in different places: the note at the copy each build's
// story file keeps names the other sort's; the state file is the same.
TEST(DuplicateCards, TheNoteTellsTheCopyEachSortKeeps) {
  struct Case {
    const char* args;
    std::vector<std::string> notes;  // at each later copy, in order
  } cases[] = {
      {"--lot",
       {"HIS1.TXT:7:2: note: premier exemplaire de la fiche  2",
        "HIS2.TXT:1:2: note: exemplaire de la fiche  2 que garde le fichier d'histoire ; /T garde celui de "
        "HIS2.TXT:5"}},
      {"--lot /T",
       {"HIS1.TXT:7:2: note: premier exemplaire de la fiche  2",
        "HIS2.TXT:5:2: note: exemplaire de la fiche  2 que garde /T ; sans /T, le fichier d'histoire garde celui de "
        "HIS2.TXT:1"}},
  };
  std::string state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Scratch s;
    Spit(s.dir() / "HIS1.TXT", "@1\r\n\r\n#@2\r\n#@3\r\n@3\r\nTrois.\r\n@2\r\nPremier.\r\n");
    Spit(s.dir() / "HIS2.TXT", "@2\r\nSecond.\r\n@4\r\nQuatre.\r\n@2\r\nTroisi\x8Ame.\r\n");
    const Result r = s.Run(c.args, "");
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> notes;
    std::istringstream lines(r.errors);
    for (std::string line; std::getline(lines, line);)
      if (line.find(": note: ") != std::string::npos) notes.push_back(line);
    EXPECT_EQ(notes, (std::vector<std::string>{c.notes[0], c.notes[1], c.notes[0], c.notes[1]}));
    // The state file tells no more than it did, under either sort.
    if (state.empty()) state = Slurp(s.dir() / "ETAT.TXT");
    EXPECT_EQ(Slurp(s.dir() / "ETAT.TXT"), state);
  }
}

// A UTF-8 source is proofread in the author's characters: the rules that
// only UTF-8 can satisfy apply, and the columns count its characters.
TEST(Proofreading, Utf8SourcesInTheirOwnCharacters) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", "@1 / L\u2019\u00E9glise\nC\u0153ur l'ami... Fin.\n");
  const std::vector<std::string> want = {"1:7-8 caracteres-remplaces", "2:7-8 apostrophe-droite",
                                         "2:11-14 points-de-suspension"};
  EXPECT_EQ(Found(s.Run("--relecture=typographie --json", "").screen), want);
  // Read as code page 437, the file is no longer one where "\u2019" could
  // be written: those two rules do not apply.
  for (const std::string& f : Found(s.Run("-E cp437 --relecture=typographie --json", "").screen))
    EXPECT_EQ(f.find("apostrophe"), std::string::npos) << f;
}

}  // namespace
}  // namespace histo
