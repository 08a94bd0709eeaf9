// Playtesting end to end: the real histo builds, the real histo-lire records
// a reader's path, replays it against its approved transcript, and tells
// the story change that breaks it.
#include "reader/playtest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/e2e_util.h"
#include "testing/reader_test_util.h"

namespace histo {
namespace {

// histo-lire is taken from the directory that holds the histo binary, so these tests need both
// programs built side by side.
const fs::path kLire = fs::path(HISTO_BINARY).parent_path() / "histo-lire";

// Gives the lines of a four-card story, with every line equal to `replace` changed to `by`, or
// dropped when `by` is empty. Card 1 calls 2 and 3, card 2 calls 4, card 3 calls only itself, and
// card 4 calls nothing and so is the one ending. The distances, loops and coverage figures
// expected below all follow from this graph.
std::vector<std::string> Source(const std::string& replace, const std::string& by) {
  std::vector<std::string> lines = {
      "@1 / L'entrée",
      "Vous êtes devant une porte.",
      "#Ouvrir la porte@2",
      "#Fuir@3",
      "@2 / La salle",
      "Une salle vide.",
      "#Sortir@4",
      "@3 / Le couloir",
      "Un couloir sans fin.",
      "#Avancer@3",
      "@4 / La sortie",
      "Vous êtes libre.",
  };
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // Whole lines are compared. A `replace` that matches none leaves the story as it is, which is
    // how Source("", "") gives the base story; a misspelt one would do the same without a word.
    if (line != replace) {
      out.push_back(line);
    } else if (!by.empty()) {
      out.push_back(by);
    }
  }
  return out;
}

// What replaying choices 1 and 1 on the base story prints, compared byte for byte. It has twelve
// lines, and the hunk headers in kChanges count from them, so an edit to the story's wording or
// line count must be carried through to both.
const char kApproved[] =
    "--- Fiche 1 ---\n"
    "Vous êtes devant une porte.\n"
    "  1. Ouvrir la porte\n"
    "  2. Fuir\n"
    "> 1. Ouvrir la porte -> 2\n"
    "--- Fiche 2 ---\n"
    "Une salle vide.\n"
    "  1. Sortir\n"
    "> 1. Sortir -> 4\n"
    "--- Fiche 4 ---\n"
    "Vous êtes libre.\n"
    "Fin : cette fiche n'a pas d'appel.\n";

// One edit to the base story, in the terms of Source, and the whole report expected when the old
// path is replayed on it.
struct Change {
  const char* name;
  std::string line, by;
  std::string told;  // standard output of the comparison
};

const Change kChanges[] = {
    {"a choice removed", "#Ouvrir la porte@2", "",
     "parcours.txt : diffère de parcours.txt.attendu\n"
     "--- parcours.txt.attendu\n"
     "+++ parcours.txt\n"
     "@@ -1,12 +1,4 @@\n"
     " --- Fiche 1 ---\n"
     " Vous êtes devant une porte.\n"
     "-  1. Ouvrir la porte\n"
     "-  2. Fuir\n"
     "-> 1. Ouvrir la porte -> 2\n"
     "---- Fiche 2 ---\n"
     "-Une salle vide.\n"
     "-  1. Sortir\n"
     "-> 1. Sortir -> 4\n"
     "---- Fiche 4 ---\n"
     "-Vous êtes libre.\n"
     "-Fin : cette fiche n'a pas d'appel.\n"
     "+  1. Fuir\n"
     "+> 1. Fuir -> 3 : le parcours enregistré menait à 2.\n"},
    {"a card that says something else", "Une salle vide.", "Une salle pleine.",
     "parcours.txt : diffère de parcours.txt.attendu\n"
     "--- parcours.txt.attendu\n"
     "+++ parcours.txt\n"
     "@@ -4,7 +4,7 @@\n"
     "   2. Fuir\n"
     " > 1. Ouvrir la porte -> 2\n"
     " --- Fiche 2 ---\n"
     "-Une salle vide.\n"
     "+Une salle pleine.\n"
     "   1. Sortir\n"
     " > 1. Sortir -> 4\n"
     " --- Fiche 4 ---\n"},
    {"the last choice gone", "#Sortir@4", "",
     "parcours.txt : diffère de parcours.txt.attendu\n"
     "--- parcours.txt.attendu\n"
     "+++ parcours.txt\n"
     "@@ -5,8 +5,5 @@\n"
     " > 1. Ouvrir la porte -> 2\n"
     " --- Fiche 2 ---\n"
     " Une salle vide.\n"
     "-  1. Sortir\n"
     "-> 1. Sortir -> 4\n"
     "---- Fiche 4 ---\n"
     "-Vous êtes libre.\n"
     "-Fin : cette fiche n'a pas d'appel.\n"
     "+Fin : cette fiche n'a pas d'appel.\n"
     "+> choix 1 : n'existe pas sur la fiche 2 (0 choix).\n"},
};

// Each change goes through the full cycle: build, record, replay, approve the transcript, replay
// against it, then rebuild with the change and replay once more.
TEST(PlaytestProgram, ARecordedPathPassesThenTellsTheChangeThatBreaksIt) {
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.name);
    // A new directory per change keeps the recording and the transcript of one round out of the
    // next.
    Scratch s;
    Spit(s.dir() / "HIS1.TXT", testing::SourceText(Source("", "")));
    ASSERT_EQ(s.Run("--lot", "").status, 0);
    // The two input lines go from card 1 to 2, then from 2 to 4. Card 4 has no call, so play ends
    // there with no further input.
    Result r = s.RunProgramHere(kLire, "jouer --enregistrer parcours.txt HISTO.HIS", "1\n1\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Slurp(s.dir() / "parcours.txt"),
              "# Parcours de HISTO.HIS : un choix par ligne, son numéro, la fiche atteinte, puis son intitulé.\n"
              "1 2 Ouvrir la porte\n"
              "1 4 Sortir\n");
    r = s.RunProgramHere(kLire, "rejouer parcours.txt HISTO.HIS", "");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.screen, kApproved);
    // The transcript just printed becomes the approved one, so the next replay has to reproduce
    // the program's own output exactly.
    Spit(s.dir() / "parcours.txt.attendu", r.screen);
    r = s.RunProgramHere(kLire, "rejouer parcours.txt --attendu parcours.txt.attendu HISTO.HIS", "");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.screen, "parcours.txt : conforme à parcours.txt.attendu\n");

    // Only the story is replaced. The path and its approved transcript stay from the unchanged
    // story, which is what makes the replay diverge.
    Spit(s.dir() / "HIS1.TXT", testing::SourceText(Source(change.line, change.by)));
    // Status 1 is accepted here as well as 0, since an edited story may be worse formed: without
    // its first choice, for instance, no call leads to card 2.
    ASSERT_LE(s.Run("--lot", "").status, 1);
    r = s.RunProgramHere(kLire, "rejouer parcours.txt --attendu parcours.txt.attendu HISTO.HIS", "");
    // A difference is a result and not an error: status 1, the report on standard output, nothing
    // on standard error.
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(r.screen, change.told);
    EXPECT_EQ(r.errors, "");
  }
}

// Two paths, each with its approved transcript, and what they exercise.
TEST(PlaytestProgram, SeveralPathsTheirTranscriptsAndTheirCoverage) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", testing::SourceText(Source("", "")));
  ASSERT_EQ(s.Run("--lot", "").status, 0);
  Spit(s.dir() / "a.txt", "# par la salle\n1 2\n1 4\n");
  // Carriage returns, a blank line and a choice without its label must all be read. The path goes
  // from 1 to 3, then from 3 to itself.
  Spit(s.dir() / "b.txt", "2 3\r\n\r\n1 3 Avancer\r\n");
  Spit(s.dir() / "a.ok", kApproved);
  // This transcript cannot match, while the path itself still replays. That separates "same",
  // false for b.txt, from "broken", which must stay false.
  Spit(s.dir() / "b.ok", "faux\n");
  Result r =
      s.RunProgramHere(kLire, "rejouer a.txt b.txt --attendu a.ok --attendu b.ok --couverture --json HISTO.HIS", "");
  EXPECT_EQ(r.status, 1) << r.errors;
  const nlohmann::json j = nlohmann::json::parse(r.screen);
  EXPECT_EQ(j["paths"][0]["same"], true);
  EXPECT_EQ(j["paths"][1]["same"], false);
  EXPECT_EQ(j["paths"][1]["broken"], false);
  // Coverage adds up over the paths: a.txt takes 1 -> 2 and 2 -> 4, b.txt takes 1 -> 3 and 3 -> 3,
  // which makes four cards and all four calls.
  EXPECT_EQ(j["coverage"]["cards"], 4);
  EXPECT_EQ(j["coverage"]["calls"], 4);
  EXPECT_EQ(j["coverage"]["allCalls"], 4);
  EXPECT_EQ(j["coverage"]["callsNotTaken"], nlohmann::json::array());

  // With a.txt alone, cards 1, 2 and 4 are reached by two calls, leaving card 3 and the two calls
  // that lead to it.
  r = s.RunProgramHere(kLire, "rejouer a.txt --couverture HISTO.HIS", "");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.screen.find("Couverture : 3 fiches sur 4, 2 appels sur 4\n"
                          "Fiches jamais atteintes : 1\n"
                          "  3\n"
                          "Appels jamais pris : 2\n"
                          "  1 choix 2 -> 3\n"
                          "  3 choix 1 -> 3\n"),
            std::string::npos)
      << r.screen;
  // One approved transcript per path, or none.
  r = s.RunProgramHere(kLire, "rejouer a.txt b.txt --attendu a.ok HISTO.HIS", "");
  // Two paths with one transcript is a misuse of the command, told apart by status 2 from the 1 of
  // a failed replay.
  EXPECT_EQ(r.status, 2);
  Spit(s.dir() / "c.txt", "1 2\ndeux 4\n");
  r = s.RunProgramHere(kLire, "rejouer c.txt HISTO.HIS", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors,
            "histo-lire : c.txt : ligne 2 non comprise (un numéro de choix, puis l'adresse de la fiche atteinte).\n");
}

// The graph's answers from histo-lire on the story file and from the
// builder on its own scan: the same cards, distances and ways to the ends.
TEST(PlaytestProgram, TesterFromTheFileAndFromTheBuild) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", testing::SourceText(Source("", "")));
  Result built = s.Run("--lot --tester", "");
  ASSERT_EQ(built.status, 0) << built.errors;
  // Searched for within the output, as the build may print more than this. Card 3 leads only to
  // itself, so it is both a card with no way to an end and a loop without exit.
  EXPECT_NE(built.screen.find("Essai de HISTO.HIS\n"
                              "Choix depuis la première fiche 1 :\n"
                              "  1 : 0 choix\n"
                              "  2 : 1 choix\n"
                              "  3 : 1 choix\n"
                              "  4 : 2 choix\n"
                              "Fins : 1\n"
                              "  4 en 2 choix :\n"
                              "    -> 2\n"
                              "    -> 4\n"
                              "Plus long des plus courts chemins : 2 choix, jusqu'à 4\n"
                              "Fiches sans chemin vers une fin : 1\n"
                              "  3\n"
                              "Boucles : 1\n"
                              "  3 (sans issue)\n"),
            std::string::npos)
      << built.screen;
  Result read = s.RunProgramHere(kLire, "tester HISTO.HIS", "");
  EXPECT_EQ(read.status, 0);
  // From the story file each step also carries the choice's number and label, where the build
  // gives the address alone.
  EXPECT_NE(read.screen.find("  4 en 2 choix :\n"
                             "    choix 1 « Ouvrir la porte » -> 2\n"
                             "    choix 1 « Sortir » -> 4\n"),
            std::string::npos)
      << read.screen;

  const nlohmann::json fromBuild = nlohmann::json::parse(s.Run("--json --tester", "").screen)["tester"];
  const nlohmann::json fromFile =
      nlohmann::json::parse(s.RunProgramHere(kLire, "tester --json HISTO.HIS", "").screen)["graph"];
  // Only the parts with a common form are compared. The endings are left out, and the label is
  // checked on the file's side.
  EXPECT_EQ(fromBuild["cards"], fromFile["cards"]);
  EXPECT_EQ(fromBuild["loops"], fromFile["loops"]);
  EXPECT_EQ(fromBuild["longest"], fromFile["longest"]);
  EXPECT_EQ(fromFile["endings"][0]["path"][1]["label"], "Sortir");

  // Walks: the same seed, the same figures.
  const std::string walks = "tester --parcours 500 --graine 9 --pas 20 --json HISTO.HIS";
  const nlohmann::json w = nlohmann::json::parse(s.RunProgramHere(kLire, walks, "").screen)["walks"];
  EXPECT_EQ(w, nlohmann::json::parse(s.RunProgramHere(kLire, walks, "").screen)["walks"]);
  EXPECT_EQ(w["walks"], 500);
  EXPECT_EQ(w["endedAtEnding"].get<int>() + w["endedAtBound"].get<int>(), 500);
  EXPECT_EQ(w["maxLength"], 20);
  // Asking for zero walks is refused, though 0 in PlaytestOptions stands for no walk asked for.
  EXPECT_EQ(s.RunProgramHere(kLire, "tester --parcours 0 HISTO.HIS", "").status, 2);
  EXPECT_EQ(s.RunProgramHere(kLire, "liste --json HISTO.HIS", "").status, 2);
}

// The diff alone: one hunk from the first line that differs to the last,
// three lines around.
TEST(Playtest, UnifiedDiffOfTheDivergence) {
  const std::vector<std::string> a = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  std::vector<std::string> b = a;
  EXPECT_EQ(UnifiedDiff(a, b, "x", "y"), "");
  b[4] = "cinq";
  EXPECT_EQ(UnifiedDiff(a, b, "x", "y"), "--- x\n+++ y\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+cinq\n 6\n 7\n 8\n");
  b = {"1"};
  // An empty side is written "0,0", and a side of one line gives its start without a count.
  EXPECT_EQ(UnifiedDiff({}, b, "x", "y"), "--- x\n+++ y\n@@ -0,0 +1 @@\n+1\n");
}

}  // namespace
}  // namespace histo
