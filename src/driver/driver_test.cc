/*
 * Runs whole builds from scripted keys over a test file system and compares the screen, the state
 * file, the story file and the files left behind with exact expected contents. Most tests add
 * sources, call Go and then look at the results; a few call the command line check, the sort trace
 * or the filter match directly. Go({}) passes no argument, so the bubble sort shows its trace,
 * while plain Go() leaves the screen to the closing lines. An older HISTO.HIS with the text "old"
 * serves to show whether a build replaced the story file.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include "common/cp437.h"
#include "driver/source_search.h"
#include "platform/console.h"
#include "testing/key_script.h"
#include "testing/script_keys.h"
#include "testing/test_run.h"

namespace histo {
namespace {

// The heading between the messages and the listing in the state file. It is there even when no
// source was read, so the expected state files are built around it.
const std::string kHeading = CrLf({"", std::string(43, '*'), Cp(" Fichier => Adr Fiche => Adr Fiche appelée")});

// Two "/T" arguments count as no request, just like none at all: the number of arguments matters
// as well as the text.
TEST(CommandLine, OnlyASingleSlashTSilencesTheSort) {
  struct Case {
    std::vector<std::string> args;
    bool silent;
  } cases[] = {
      {{"/T"}, true}, {{"/t"}, true}, {{}, false}, {{"/T", "/T"}, false}, {{"/TX"}, false}, {{"-T"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SilentSortRequested(c.args), c.silent) << c.args.size();
}

TEST(SortTrace, PassCounterOnCursorRow) {
  ScriptKeys keys("");
  Console console(&keys);
  // Starts away from column 1 to show that the counter moves to the row's start by itself and
  // keeps the row.
  console.PlaceCursor(30, 5);
  ShowSortPass(console, 1);
  EXPECT_EQ(console.screen().Row(5).substr(0, 8), "       1");
  // Eight columns written from column 1 leave the cursor on column 9.
  EXPECT_EQ(console.CursorColumn(), 9);
  EXPECT_EQ(console.CursorRow(), 5);
  ShowSortPass(console, 5000);
  // The second number replaces the first on the same row, and its four digits follow four blanks.
  EXPECT_EQ(console.screen().Row(5).substr(0, 8), "    5000");
}

TEST(Run, EscAtOnceTouchesNothing) {
  TestRun t(Keys().Esc());
  t.fs.AddFile("HIS1.TXT", CrLf({"@1"}));
  // Counting starts after the source is added, so a count of 0 speaks for the run alone.
  t.CountOperations();
  EXPECT_EQ(t.Go(), 0);
  EXPECT_EQ(t.faults->Count(), 0);
  EXPECT_EQ(t.Screen(), "");
  EXPECT_EQ(t.fs.Files(), std::vector<std::string>{"HIS1.TXT"});
}

TEST(Run, NoSourceWithTracedSort) {
  TestRun t;
  t.fs.AddFile("HISTO.HIS", "old");
  ASSERT_EQ(t.Go({}), 0);
  // Both tables are empty, yet each sort shows one pass before the closing lines appear.
  EXPECT_EQ(t.Screen(), Cp("Tri 1\n       1\nTri 2\n       1\n"
                           " Le filtre de fichiers HIS*.TXT n'a pas permis de sélectionner\n"
                           " un seul fichier source.\n"
                           " Donc pas de création du fichier HISTO.HIS.\n"));
  EXPECT_EQ(t.File("ETAT.TXT"), CrLf({Cp(" Le filtre de fichiers HIS*.TXT n'a pas permis de sélectionner"),
                                      " un seul fichier source.", Cp(" Donc pas de création du fichier HISTO.HIS.")}) +
                                    kHeading);
  // Having no source counts as one error, although its message takes three lines.
  EXPECT_EQ(t.run->state.ErrorCount, 1);
  EXPECT_EQ(t.fs.Files(), (std::vector<std::string>{"ETAT.TXT", "HISTO.HIS"}));
  // The refused build leaves the older story file as it was.
  EXPECT_EQ(t.File("HISTO.HIS"), "old");
}

TEST(Run, NoSourceNamesTheFilterTyped) {
  // Down to field 2, erase the 8 characters of the filter, type A*.TXT.
  TestRun t(Keys().Down().Erase(8).Type("A*.TXT").F10());
  ASSERT_EQ(t.Go(), 0);
  // The line is exactly 60 bytes long, because \x82 is "é" in code page 437, a single byte.
  EXPECT_EQ(t.Screen().substr(0, 60), " Le filtre de fichiers A*.TXT n'a pas permis de s\x82lectionner");
}

TEST(Run, MissingFirstCard) {
  TestRun t;
  // Card 2 appears twice, which the story check would report, but the state file below has no word
  // of it. "#a@9" stands right under a header and so is text, not a call. The last header, "@A",
  // ends with the file and without a line end, and is still read and reported.
  t.fs.AddFile("HIS1.TXT", CrLf({"@2", "x", "@2", "#a@9"}) + "@A");
  t.fs.AddFile("HISTO.HIS", "old");
  ASSERT_EQ(t.Go(), 0);
  EXPECT_EQ(t.Screen(), Cp(" Première fiche  1 n'existe pas. - Erreur bloquante.\n Fichier HISTO.HIS non généré.\n"));
  // Scanning messages first, then the missing first card; no check runs.
  EXPECT_EQ(t.File("ETAT.TXT"), CrLf({" Adresse de fiche A non conforme.",
                                      Cp(" première fiche  1 n'existe pas - Erreur bloquante.")}) +
                                    kHeading + CrLf({"HIS1.TXT => A $ adresse fiche non conforme"}));
  EXPECT_EQ(t.File("HISTO.HIS"), "old");
  EXPECT_EQ(t.fs.Files(), (std::vector<std::string>{"ETAT.TXT", "HIS1.TXT", "HISTO.HIS"}));
}

TEST(Run, CardTooLargeWithTracedSortShowsOnlyTheSort) {
  TestRun t;
  // Card 2 is the last of its file, where the limit is 20000 bytes; its 20001 letters alone exceed
  // it. Card 1 exists, so no message about the first card is mixed in.
  t.fs.AddFile("HIS1.TXT", CrLf({"@1", "x", "@2"}) + std::string(20001, 'z'));
  ASSERT_EQ(t.Go({}), 0);
  // The blocking error goes to the state file only, and the screen ends with the sort trace.
  EXPECT_EQ(t.Screen(), "Tri 1\n       1\nTri 2\n       1\n");
  EXPECT_EQ(t.File("ETAT.TXT"), CrLf({"HIS1.TXT - Erreur bloquante : Fiche  2 trop grande"}) + kHeading);
  EXPECT_EQ(t.fs.Files(), (std::vector<std::string>{"ETAT.TXT", "HIS1.TXT"}));
}

TEST(Run, CleanBuild) {
  TestRun t;
  // The blank line under "@1" is needed: the line after a header is always text, so a call placed
  // there would not be read and card 2 would count as uncalled.
  t.fs.AddFile("HIS1.TXT", CrLf({"@1", "", "#suite@2", "@2", "fin"}));
  t.fs.AddFile("HISTO.HIS", "old");
  ASSERT_EQ(t.Go(), 0);
  EXPECT_EQ(t.Screen(), Cp(" 0 erreur, création  du fichier HISTO.HIS\n"));
  EXPECT_EQ(t.File("ETAT.TXT"), kHeading + CrLf({"HIS1.TXT =>  1 =>  2"}));
  // The five source lines take 4 + 2 + 10 + 4 + 5 = 25 bytes; the rest is the trailer, 7 bytes and
  // 11 for each of the two cards, 54 in all.
  EXPECT_EQ(t.File("HISTO.HIS").size(), 25u + 7 + 2 * 11);
}

// The rows fix some less obvious rules. "*.*" also matches a name without a dot, and even an empty
// one. "?" stands for one character, so it takes "é" whole although that is two bytes, and a byte
// that is not valid UTF-8 counts as one character. Case is ignored for plain letters but not for
// accented ones, so "*É*" does not match "thé.txt".
TEST(Filter, Matching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"HIS*.TXT", "HIS1.TXT", true},   {"HIS*.TXT", "his2.txt", true}, {"HIS*.TXT", "HIS.TXT", true},
      {"HIS*.TXT", "HIS1.TXT.bak", false}, {"HIS?.TXT", "HIS12.TXT", false}, {"HIS?.TXT", "HISé.TXT", true},
      {"*.*", "README", true},          {"*.*", "a.b", true},           {"*", ".cache", true},
      {"A*.TXT", "HIS1.TXT", false},    {"*.TXT", "x.txt", true},       {"", "x", false},
      {"*é*", "thé.txt", true},         {"*.HIS", "HISTO.HIS", true},   {"*.*", "", true},
      {"*É*", "thé.txt", false},        {"HIS?.TXT", "HIS\xFF.TXT", true}, {"his*.*", "HISé", true},
      {"*.*", "a\xFF", true},           {"?\xFF", "A\xFF", true},      {"é.*", "é.TXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFilter(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Directories are skipped; the build's own files and work files are never
// sources; a directory part is searched; names come in byte order.
TEST(Filter, SearchSkipsDirectoriesAndOwnFilesInByteOrder) {
  // Field 2 holds the default filter HIS*.TXT, 8 characters, which is erased before the new one is
  // typed. "*.*" matches every name here, so whatever is skipped is skipped for another reason
  // than the filter.
  TestRun t(Keys().Down().Erase(8).Type("*.*").F10());
  t.fs.AddFile("b.txt", CrLf({"@2", "b"}));
  t.fs.AddFile("a.txt", CrLf({"@1", "", "#x@2"}));
  t.fs.AddFile("HISTO.HIS", "old story");
  // The literal is split after \x82 because the "e" that follows is a hex digit and would join the
  // escape.
  t.fs.AddFile("ETAT.TXT", " Fiche 3 non appel\x82" "e.\r\n" + kHeading);
  t.fs.AddFile("$$$$0012.TMP", "an old work file");
  t.fs.AddFile("$1$0$2$3.TMP", "an old work file");
  t.fs.AddFile("histo-zz9zz9.tmp", "another run's work file");
  t.fs.AddDirectory("HISDIR.TXT");
  ASSERT_EQ(t.Go(), 0);
  EXPECT_EQ(t.Screen(), Cp(" 0 erreur, création  du fichier HISTO.HIS\n"));
  // The first source gives 4 + 2 + 6 = 12 bytes and the next two are "@2", so a.txt was read
  // before b.txt although it was added after it.
  EXPECT_EQ(t.File("HISTO.HIS").substr(0, 14), CrLf({"@1", "", "#x@2"}) + CrLf({"@2", "b"}).substr(0, 2));
  // The older work files are still there: the build neither reads them as sources nor removes
  // them.
  EXPECT_EQ(t.fs.Files(), (std::vector<std::string>{"$$$$0012.TMP", "$1$0$2$3.TMP", "ETAT.TXT", "HISTO.HIS", "a.txt",
                                                    "b.txt", "histo-zz9zz9.tmp"}));
}

TEST(Filter, DirectoryPartIsSearchedAndNamesStayBare) {
  TestRun t(Keys().Down().Erase(8).Type("src/*.TXT").F10());
  t.fs.AddDirectory("src");
  // Card 2 is called but missing, an error that does not block, so the story file is still made.
  t.fs.AddFile("src/HIS1.TXT", CrLf({"@1", "", "#x@2"}));
  ASSERT_EQ(t.Go(), 0);
  std::string state = t.File("ETAT.TXT");
  EXPECT_NE(state.find("\r\nHIS1.TXT =>  1 =>  2\r\n"), std::string::npos);
  EXPECT_NE(state.find(Cp(" Fiche appelée  2 n'existe pas.")), std::string::npos);
  EXPECT_TRUE(t.fs.Exists("HISTO.HIS"));
  // The directory of the filter applies to the sources only; the story file goes to the current
  // directory.
  EXPECT_FALSE(t.fs.Exists("src/HISTO.HIS"));
}

// The listing is copied whole, a byte 26 and long lines included.
TEST(StateFile, ListingCopiedByteForByte) {
  // With 207 characters of name and 80 of address, the listing line passes 255 bytes, which the
  // ASSERT below confirms before the comparison relies on it.
  std::string name = "HIS" + std::string(200, 'x') + ".TXT";
  std::string address = "A" + std::string(79, 'y');
  TestRun t;
  // The literal is split so that "3" does not become part of the hex escape.
  t.fs.AddFile(name, CrLf({"@" + address, "", "#go@2\x1a" "3", "@1", "", "#x@" + address}));
  ASSERT_EQ(t.Go(), 0);
  std::string state = t.File("ETAT.TXT");
  std::string bad = name + " => " + address + " $ adresse fiche non conforme\r\n";
  ASSERT_GT(bad.size(), 255u);
  // A header's address is listed whole, while the address in a call is listed by its first 20
  // characters only.
  EXPECT_NE(state.find(kHeading + bad + name + " => " + address + " =>  2\x1a" "3" +
                       Cp(" $ adresse fiche appelée non conforme\r\n") + name + " =>  1 => " + address.substr(0, 20) +
                       Cp(" $ adresse fiche appelée non conforme\r\n")),
            std::string::npos);
  EXPECT_EQ(state.substr(state.size() - 2), "\r\n");
}

// More than 5000 cards or calls is a blocking error, reported once.
TEST(Tables, OverflowIsABlockingErrorReportedOnce) {
  // Two cards more than the table holds, to show that the second one over the limit adds no second
  // message.
  std::string cards, calls;
  for (int i = 1; i <= 5002; ++i) cards += "@" + std::to_string(i) + "\r\nx\r\n";
  // Each header is malformed, so this file adds no cards of its own and counts 5003 errors, while
  // its calls go to 5003 different addresses and fill the call table.
  for (int i = 1; i <= 5003; ++i) calls += "@A1x\r\n\r\n#c@A" + std::to_string(i) + "\r\n";
  TestRun t;
  t.fs.AddFile("HIS1.TXT", cards);
  t.fs.AddFile("HIS2.TXT", calls);
  t.fs.AddFile("HISTO.HIS", "old");
  ASSERT_EQ(t.Go(), 0);
  EXPECT_EQ(t.Screen(), Cp("HIS1.TXT - Erreur bloquante : plus de 5000 fiches\n"
                           "HIS2.TXT - Erreur bloquante : plus de 5000 fiches appelées\n"));
  std::string state = t.File("ETAT.TXT");
  // At offset 0, so the message about the cards is the first thing in the state file.
  EXPECT_EQ(state.find(Cp("HIS1.TXT - Erreur bloquante : plus de 5000 fiches\r\n")), 0u);
  size_t blocking = state.find(Cp("HIS2.TXT - Erreur bloquante : plus de 5000 fiches appelées\r\n"));
  EXPECT_NE(blocking, std::string::npos);
  // The scan went on: the malformed headers after the tables filled are
  // still reported; they are the only counted messages.
  EXPECT_NE(state.find(" Adresse de fiche A1x non conforme.", blocking), std::string::npos);
  // One for each malformed header; the two blocking errors are not in the count.
  EXPECT_EQ(t.run->state.ErrorCount, 5003);
  EXPECT_EQ(t.File("HISTO.HIS"), "old");
  // The build ended without a story file, and its work files are gone all the same.
  EXPECT_EQ(t.WorkFilesLeft(), std::vector<std::string>{});
}

}  // namespace
}  // namespace histo
