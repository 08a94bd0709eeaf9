/*
 * Checks the exit status, standard output and standard error of histo-lire by calling its entry
 * point in process. A story is built from source texts, its bytes are put in a MemoryFileSystem as
 * HISTO.HIS, and RunReader or a direct call to HistoLireMain runs a command line on it. Expected
 * texts are mostly written out in full, so a changed word or blank in a message breaks a test.
 * Elsewhere the expectation comes from the builder, whose report is compared with what the reader
 * found. The last test writes the sources to a temporary directory and runs the builder program
 * itself.
 */
#include "reader/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "reader/card_text.h"
#include "testing/reader_test_util.h"
#include "reader/story_file.h"

namespace histo {
namespace {

// The outcome of one run, with the two output streams kept apart so that a test can require
// silence on either. RunReader fills it by position, so the order of the fields matters.
struct Result {
  int status;
  std::string out, err;
};

// Runs one command line with `input` as the standard input. The files stay in the caller's `fs`,
// so several runs can share one story, and a run that gives no input meets the end of input at
// once.
Result RunReader(MemoryFileSystem& fs, std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  // The braces fill ReaderIo by position and the final true is echoInput, which is why the choices
  // typed in `jouer` appear in the expected output. ReaderIo holds references to the streams, so
  // they must outlive the call.
  int status = HistoLireMain(args, fs, {in, out, err, true});
  return {status, out.str(), err.str()};
}

// Builds the sample story afresh before each test of the fixture and offers it under the name
// HISTO.HIS.
class SampleStory : public ::testing::Test {
 protected:
  void SetUp() override {
    built_ = testing::BuildStory(testing::SampleStory());
    // A fatal failure in SetUp keeps the test body from running, so a story that did not build is
    // reported here and not as a series of wrong outputs.
    ASSERT_FALSE(built_.story.empty());
    fs_.AddFile("HISTO.HIS", built_.story);
  }
  Result Lire(std::vector<std::string> args, const std::string& input = "") { return RunReader(fs_, args, input); }

  // Kept whole, since Stats also compares the reader's findings with the builder's report in
  // `state`.
  testing::BuiltStory built_;
  MemoryFileSystem fs_;
};

// The documentation's session runs on the same story as these tests.
TEST_F(SampleStory, IsTheOneInTheDocumentation) {
  for (const auto& [name, bytes] : testing::SampleStory()) {
    // Binary mode keeps the line ends as they are on disk, as the comparison is byte for byte. A
    // file that cannot be opened reads as an empty string and so differs from any sample with text
    // in it.
    std::ifstream in(std::string(HISTO_SOURCE_DIR "/docs/donjon/") + name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
  }
}

// The 660 bytes of texts are the sum of the lengths that `liste` shows for the 8 cards. The
// command is accepted with or without its accent.
TEST_F(SampleStory, Verifier) {
  Result r = Lire({"verifier", "HISTO.HIS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "HISTO.HIS : fichier d'histoire conforme, 8 fiches, première fiche 1 (entrée 1), 660 octets de textes.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lire({"vérifier", "HISTO.HIS"}).status, 0);
}

// A card's start is the start plus the length of the one before: card 2 begins at 136 and takes 96
// bytes, so card 3 begins at 232. The last, 597 + 63, ends at the 660 bytes that `verifier`
// announces.
TEST_F(SampleStory, Liste) {
  Result r = Lire({"liste", "HISTO.HIS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "   Pos.  Adresse         Début  Longueur  Commentaire\n"
            "*     1  1                    0       136  L'entrée du donjon\n"
            "      2  2                  136        96  La salle des gardes\n"
            "      3  3                  232        80  La torche\n"
            "      4  4                  312        57  Le trésor\n"
            "      5  C1                 369        96  La cave\n"
            "      6  C7                 465        63  Le puits\n"
            "      7  C8                 528        69  Le fond du puits\n"
            "      8  C9                 597        63  Les oubliettes\n"
            "8 fiches ; * : la première fiche.\n");
}

// The address is typed in lower case and the card is still found.
TEST_F(SampleStory, Fiche) {
  Result r = Lire({"fiche", "HISTO.HIS", "c1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "@C1 / La cave\nUne cave humide. Un passage mène plus loin.\n#Suivre le passage@C2\n#Remonter@3\n");
  // C2 is the target of a call in card C1 but has no card of its own. That is a well-formed
  // address without a card, hence status 1 and not 2, with nothing on standard output.
  r = Lire({"fiche", "HISTO.HIS", "C2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "histo-lire : pas de fiche C2 dans HISTO.HIS.\n");
}

// Nodes are named after the index entry, so C1, at entry 5, is f5. The first card has a double
// border, a missing target gets one red node of its own, and cards out of reach are gray. An edge
// to a card that exists takes the colour of the card it leaves: f8 -> f1 is gray although card 1
// is reachable. The 10 edges are the 10 calls that `stats` counts.
TEST_F(SampleStory, Graphe) {
  Result r = Lire({"graphe", "HISTO.HIS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "digraph histoire {\n"
            "  node [shape=box];\n"
            "  f1 [label=\"1\\nL'entrée du donjon\", peripheries=2];\n"
            "  f2 [label=\"2\\nLa salle des gardes\"];\n"
            "  f3 [label=\"3\\nLa torche\"];\n"
            "  f4 [label=\"4\\nLe trésor\"];\n"
            "  f5 [label=\"C1\\nLa cave\"];\n"
            "  f6 [label=\"C7\\nLe puits\", color=gray60, fontcolor=gray60];\n"
            "  f7 [label=\"C8\\nLe fond du puits\", color=gray60, fontcolor=gray60];\n"
            "  f8 [label=\"C9\\nLes oubliettes\", color=gray60, fontcolor=gray60];\n"
            "  absente1 [label=\"C2\\nn'existe pas\", color=red, fontcolor=red];\n"
            "  f1 -> f2 [label=\"Entrer dans le donjon\"];\n"
            "  f1 -> f3 [label=\"Prendre la torche\"];\n"
            "  f2 -> f4 [label=\"Passer sans bruit\"];\n"
            "  f2 -> f1 [label=\"Ressortir\"];\n"
            "  f3 -> f5 [label=\"Descendre l'escalier\"];\n"
            "  f5 -> absente1 [label=\"Suivre le passage\", color=red, fontcolor=red];\n"
            "  f5 -> f3 [label=\"Remonter\"];\n"
            "  f6 -> f7 [label=\"Sauter dans le puits\", color=gray60, fontcolor=gray60];\n"
            "  f7 -> f6 [label=\"Remonter\", color=gray60, fontcolor=gray60];\n"
            "  f8 -> f1 [label=\"Crier\", color=gray60, fontcolor=gray60];\n"
            "}\n");
}

// The ending, card 4, is 2 calls away through card 2. C9 is out of reach but is not listed among
// the cards without issue, because it calls card 1 and card 4 can be reached from there.
TEST_F(SampleStory, Stats) {
  Result r = Lire({"stats", "HISTO.HIS"});
  EXPECT_EQ(r.status, 0);
  // C7 and C8 call each other: the builder finds them called, yet no chain
  // of calls from the first card reaches them. Neither they nor 3 and C1,
  // whose only other call leads to a missing card, lead to the ending.
  EXPECT_EQ(r.out,
            "Fiches : 8\n"
            "Appels : 10, dont 1 vers une fiche absente\n"
            "Mots : 78 (lignes de texte et intitulés des appels)\n"
            "Octets : 660 de textes, 755 pour le fichier\n"
            "Fiches inaccessibles depuis la première fiche 1 : 3\n"
            "  C7 (entrée 6)\n"
            "  C8 (entrée 7)\n"
            "  C9 (entrée 8)\n"
            "Fins (fiches sans appel) : 1\n"
            "  4 (entrée 4) : 2 appels depuis la première fiche\n"
            "Fiches sans issue (aucune fin accessible) : 4\n"
            "  3 (entrée 3)\n"
            "  C1 (entrée 5)\n"
            "  C7 (entrée 6) : inaccessible\n"
            "  C8 (entrée 7) : inaccessible\n");
  // C9 calls card 1 but no card calls C9, so the builder does report it. The report is in code
  // page 437, so the text searched for is converted first.
  EXPECT_NE(built_.state.find(Cp(" Fiche C9 non appelée.")), std::string::npos);
  EXPECT_EQ(built_.state.find(Cp(" Fiche C7 non appelée.")), std::string::npos);
}

TEST_F(SampleStory, Jouer) {
  // Traced: 2 opens card 3, and 1 opens C1. The next 1 leads to the missing C2, so play stays on
  // C1 and asks again without showing the card. After the refused x, the first r gives card 3,
  // which shows that the failed call left no step in the history, and the second gives card 1. An
  // empty line repeats the question without a message, 9 is refused, and q ends play before the
  // last 1 is used.
  Result r = Lire({"jouer", "HISTO.HIS"}, "2\n1\n1\nx\nr\nr\n\n9\nq\n1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "--- Fiche 1 ---\n"
            "Vous êtes devant la porte du donjon. Une torche brûle à côté.\n"
            "  1. Entrer dans le donjon\n"
            "  2. Prendre la torche\n"
            "Votre choix (1 à 2, r : retour, q : quitter) : 2\n"
            "\n"
            "--- Fiche 3 ---\n"
            "La torche éclaire un escalier caché.\n"
            "  1. Descendre l'escalier\n"
            "Votre choix (1, r : retour, q : quitter) : 1\n"
            "\n"
            "--- Fiche C1 ---\n"
            "Une cave humide. Un passage mène plus loin.\n"
            "  1. Suivre le passage\n"
            "  2. Remonter\n"
            "Votre choix (1 à 2, r : retour, q : quitter) : 1\n"
            "La fiche C2 n'existe pas.\n"
            "Votre choix (1 à 2, r : retour, q : quitter) : x\n"
            "Choix « x » non compris : un numéro de la liste, r ou q.\n"
            "Votre choix (1 à 2, r : retour, q : quitter) : r\n"
            "\n"
            "--- Fiche 3 ---\n"
            "La torche éclaire un escalier caché.\n"
            "  1. Descendre l'escalier\n"
            "Votre choix (1, r : retour, q : quitter) : r\n"
            "\n"
            "--- Fiche 1 ---\n"
            "Vous êtes devant la porte du donjon. Une torche brûle à côté.\n"
            "  1. Entrer dans le donjon\n"
            "  2. Prendre la torche\n"
            "Votre choix (1 à 2, r : retour, q : quitter) : \n"
            "Votre choix (1 à 2, r : retour, q : quitter) : 9\n"
            "Choix « 9 » non compris : un numéro de la liste, r ou q.\n"
            "Votre choix (1 à 2, r : retour, q : quitter) : q\n");
}

// An r on the first card has nowhere to go and is answered with a message. The blank and the
// carriage return around the first 1 are dropped, in the echo too, and the last 1 counts although
// no line end follows it. The end of input at the next question closes the line and gives status
// 0.
TEST_F(SampleStory, JouerToAnEndingAndTheEndOfInput) {
  Result r = Lire({"jouer", "HISTO.HIS"}, "r\n 1\r\n1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "--- Fiche 1 ---\n"
            "Vous êtes devant la porte du donjon. Une torche brûle à côté.\n"
            "  1. Entrer dans le donjon\n"
            "  2. Prendre la torche\n"
            "Votre choix (1 à 2, r : retour, q : quitter) : r\n"
            "Pas de fiche précédente.\n"
            "Votre choix (1 à 2, r : retour, q : quitter) : 1\n"
            "\n"
            "--- Fiche 2 ---\n"
            "Deux gardes dorment sur un banc.\n"
            "  1. Passer sans bruit\n"
            "  2. Ressortir\n"
            "Votre choix (1 à 2, r : retour, q : quitter) : 1\n"
            "\n"
            "--- Fiche 4 ---\n"
            "Un coffre plein d'or ! Vous avez gagné.\n"
            "Fin : cette fiche n'a pas d'appel.\n"
            "Votre choix (r : retour, q : quitter) : \n");
}

// Each argument against the builder given the same text as a call address
// ("@" added unless it starts with one): what the builder refuses, `fiche`
// refuses; what it reads, `fiche` reads as the same key. The story holds
// the card `header` names, which the call reaches or not.
TEST(ReaderCommands, AddressArgumentsAreReadAsTheBuilderReadsACall) {
  // `letter` and `number` are the key expected for `text`, with a blank for no letter. When
  // `conforms` is false they are zeros that the test does not use.
  struct Case {
    std::string text;  // UTF-8
    bool conforms;
    char letter;
    int32_t number;
    std::string header;
  };
  // In "A$1F" the "$" after the letter marks a hexadecimal number, 1 * 16 + 15 = 31, while in "$5"
  // it is the letter itself. "@@5" loses one "@" and keeps the other as its letter. "012" conforms
  // but misses the card "@12", whose key has no letter. "99999999999" is beyond what int32_t can
  // hold.
  const Case cases[] = {
      {"A12", true, 'A', 12, "@A12"},
      {"a12", true, 'A', 12, "@A12"},
      {"12", true, ' ', 12, "@12"},
      {" 1 2", true, ' ', 12, "@12"},
      {"@A12", true, 'A', 12, "@A12"},
      {"@12", true, ' ', 12, "@12"},
      {"@@5", true, '@', 5, "@@5"},
      {"A$1F", true, 'A', 31, "@A31"},
      {"$$1F", true, '$', 31, "@$31"},
      {"$5", true, '$', 5, "@$5"},
      {"-3", true, '-', 3, "@-3"},
      {"A-5", true, 'A', -5, "@a-5"},
      {"--5", true, '-', -5, "@--5"},
      {"é5", true, '\x82', 5, "@é5"},
      {"012", true, '0', 12, "@12"},  // the letter "0": no header makes it
      {"$1F", false, 0, 0, "@31"},
      {"0", false, 0, 0, "@0"},
      {"$", false, 0, 0, "@2"},
      {"A", false, 0, 0, "@2"},
      {"", false, 0, 0, "@2"},
      {"A1x", false, 0, 0, "@2"},
      {"A12 / x", false, 0, 0, "@A12"},
      {"A@12", false, 0, 0, "@A12"},
      {"99999999999", false, 0, 0, "@2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty text becomes "@" alone, a call with nothing after its mark, which the builder must
    // refuse as `fiche` does.
    const std::string call = c.text.starts_with('@') ? c.text : "@" + c.text;
    // Two cards are enough: card 1 carries the call under test, and the card named by `header` may
    // or may not be its target.
    testing::BuiltStory built =
        testing::BuildStory({{"HIS1.TXT", testing::SourceText({"@1", "Début.", "#aller" + call, c.header, "Cible."})}});
    ASSERT_FALSE(built.story.empty());
    std::vector<testing::ListingLine> calls = testing::ListingCalls(built.state);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].calledConforms, c.conforms);
    // The key of the target is read from its header by the header rules, which differ from the
    // call rules: "@12" has no letter, whereas the call "012" has the letter "0".
    const CardHeader target = ParseCardHeader(Cp(c.header));
    // The test on `conforms` comes first, so the zeros of a refused case are not compared as a
    // key.
    const bool reaches =
        c.conforms && CompareKeys(CardKey::Make(target.letter, target.number), CardKey::Make(c.letter, c.number)) == 0;
    if (c.conforms) {
      // The builder's report must say that the called card does not exist exactly when the two
      // keys differ. A malformed call gives no key to look for, so it is left out.
      EXPECT_EQ(built.state.find(Cp("n'existe pas")) == std::string::npos, reaches) << built.state;
    }

    CardKey key{};
    // Fatal on a mismatch, so that `key` is not compared after a refusal that was not expected.
    ASSERT_EQ(ReadAddressArgument(Cp(c.text), &key), c.conforms);
    if (c.conforms) {
      EXPECT_EQ(CompareKeys(key, CardKey::Make(c.letter, c.number)), 0);
    }
    MemoryFileSystem fs;
    fs.AddFile("HISTO.HIS", built.story);
    Result r = RunReader(fs, {"fiche", "HISTO.HIS", c.text});
    // Status 2 is for a malformed address, 0 for a card found, 1 for a good address without a
    // card. So "$1F" gives 2 even though the story holds card 31, and "012" gives 1.
    EXPECT_EQ(r.status, !c.conforms ? 2 : reaches ? 0 : 1) << r.err;
    // The header comes back as the source wrote it: "A-5" finds the card headed "@a-5" and shows
    // it in lower case.
    EXPECT_EQ(r.out, reaches ? c.header + "\nCible.\n" : "");
  }
}

// Status 2 covers a command line that is wrong in itself, and status 1 a file that is missing or
// faulty. VIDE.HIS exists but is empty, which counts as a faulty story and not as an unreadable
// file.
TEST(ReaderCommands, UsageErrorsAndUnreadableFiles) {
  MemoryFileSystem fs;
  fs.AddFile("HISTO.HIS", testing::BuildStory(testing::SampleStory()).story);
  fs.AddFile("VIDE.HIS", "");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstErrorLine;
  };
  const Case cases[] = {
      {{}, 2, "Usage : histo-lire COMMANDE FICHIER.HIS [ADRESSE]"},
      {{"lister", "HISTO.HIS"}, 2, "histo-lire : commande inconnue « lister »."},
      {{"liste"}, 2, "histo-lire : la commande liste attend un fichier."},
      {{"liste", "HISTO.HIS", "1"}, 2, "histo-lire : la commande liste attend un fichier."},
      {{"fiche", "HISTO.HIS"}, 2, "histo-lire : la commande fiche attend un fichier et une adresse."},
      {{"fiche", "HISTO.HIS", "A1x"}, 2, "histo-lire : adresse « A1x » non conforme (exemples : A12, 12, @A12, A$1F)."},
      {{"fiche", "AUTRE.HIS", "1"}, 1, "histo-lire : impossible de lire AUTRE.HIS : fichier introuvable."},
      {{"stats", "AUTRE.HIS"}, 1, "histo-lire : impossible de lire AUTRE.HIS : fichier introuvable."},
      {{"verifier", "VIDE.HIS"}, 1, "histo-lire : VIDE.HIS n'est pas un fichier d'histoire conforme."},
      {{"liste", "VIDE.HIS"},
       1,
       "histo-lire : VIDE.HIS n'est pas un fichier d'histoire conforme (1 défaut), le premier :"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    Result r = RunReader(fs, c.args);
    EXPECT_EQ(r.status, c.status);
    // Cuts the message at its first line end, since some cases print more lines after it. With no
    // line end, find gives npos and the whole text is compared.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstErrorLine);
  }
  // Help that was asked for goes to standard output with status 0, whereas the empty command line
  // above gets the usage on standard error with status 2.
  Result help = RunReader(fs, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, 16), "Usage : histo-li");
}

// An argument that begins with "-" is an option, unless it follows "--" or
// it is the address of `fiche` and reads as one; the first option decides.
TEST(ReaderCommands, UnknownOptionsAreUsageErrors) {
  MemoryFileSystem fs;
  // The second card has the letter "-" and the number 3, so its address looks like an option on
  // the command line.
  const std::string story =
      testing::BuildStory({{"HIS1.TXT", testing::SourceText({"@1", "Un.", "#moins@-3", "@-3", "Moins trois."})}}).story;
  fs.AddFile("HISTO.HIS", story);
  // The same story under a name that begins with "-", which the reader takes as a file only when
  // "--" comes before it.
  fs.AddFile("-F.HIS", story);
  const std::string usage = "Usage : histo-lire COMMANDE FICHIER.HIS [ADRESSE]\n";
  const std::string minusThree = "@-3\nMoins trois.\n";
  auto unknown = [](const std::string& option) {
    return "histo-lire : option inconnue « " + option + " » ; voir « histo-lire --help ».";
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outStart;  // the start of standard output
    std::string firstErrorLine;
  };
  // The place of an argument matters as much as its form. "-3" is an address in the third place of
  // `fiche`, but an option after `liste`, which takes no address. "-$3" is the letter "-" with the
  // hexadecimal number 3, and "-h" has no number after its letter, so it stays an option. "--help"
  // before "--bogus" gives the help, and the reverse order gives the error.
  const Case cases[] = {
      {{"--bogus"}, 2, "", unknown("--bogus")},
      {{"-x", "liste", "HISTO.HIS"}, 2, "", unknown("-x")},
      {{"-"}, 2, "", unknown("-")},
      {{"liste", "--bogus"}, 2, "", unknown("--bogus")},
      {{"liste", "HISTO.HIS", "--bogus"}, 2, "", unknown("--bogus")},
      {{"liste", "HISTO.HIS", "-3"}, 2, "", unknown("-3")},
      {{"fiche", "HISTO.HIS", "--bogus"}, 2, "", unknown("--bogus")},
      {{"fiche", "--bogus", "1"}, 2, "", unknown("--bogus")},
      {{"fiche", "-F.HIS", "1"}, 2, "", unknown("-F.HIS")},
      {{"fiche", "HISTO.HIS", "-3", "--bogus"}, 2, "", unknown("--bogus")},
      {{"--bogus", "--help"}, 2, "", unknown("--bogus")},
      {{"--", "--bogus"}, 2, "", "histo-lire : commande inconnue « --bogus »."},
      {{"--"}, 2, "", usage.substr(0, usage.size() - 1)},
      {{"fiche", "HISTO.HIS", "-3"}, 0, minusThree, ""},
      {{"fiche", "HISTO.HIS", "--", "-3"}, 0, minusThree, ""},
      {{"--", "fiche", "-F.HIS", "-3"}, 0, minusThree, ""},
      {{"fiche", "HISTO.HIS", "-$3"}, 0, minusThree, ""},
      {{"fiche", "HISTO.HIS", "-4"}, 1, "", "histo-lire : pas de fiche -4 dans HISTO.HIS."},
      {{"--help", "--bogus"}, 0, usage, ""},
      {{"liste", "HISTO.HIS", "--help"}, 0, usage, ""},
      {{"fiche", "HISTO.HIS", "-h"}, 0, usage, ""},
      {{"aide"}, 0, usage, ""},
      {{"--version"}, 0, "histo-lire " HISTO_VERSION "\n", ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Result r = RunReader(fs, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart);
    // An empty `outStart` matches any output in the comparison above, so the silence it stands for
    // needs a check of its own.
    if (c.outStart.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstErrorLine);
    if (c.status == 2 && c.firstErrorLine.find("option inconnue") != std::string::npos) {
      // The whole of standard error is compared here, as the first line alone would not show a
      // usage text printed after it.
      EXPECT_EQ(r.err, c.firstErrorLine + "\n");  // that one line, no usage
    }
  }
}

// A line of input is kept up to 4096 bytes; a longer one is a choice
// refused whatever it starts with, and the next line is read as usual.
TEST_F(SampleStory, JouerReadsAnOverLongLineAsARefusedChoice) {
  const std::string refused = "Choix trop long (plus de 4096 octets) non compris : un numéro de la liste, r ou q.\n";
  const std::string prompt = "Votre choix (1 à 2, r : retour, q : quitter) : ";
  // 5 << 20 is 5,242,880 bytes, far over the limit. It is made of the digit 1, so a reader that
  // kept just the beginning of the line would still see something like a number.
  const std::string big(5 << 20, '1');
  // A run without input shows the first card and asks once. Cut just after that question, its
  // output is the common start of the runs below, and what follows is the answer to the first
  // line.
  std::string start = Lire({"jouer", "HISTO.HIS"}, "").out;
  ASSERT_NE(start.find(prompt), std::string::npos);
  start.resize(start.find(prompt) + prompt.size());
  struct Case {
    std::string name, input;
    bool refusedFirst, reachesCard2;
  };
  // The limit is tested on both sides. 4095 blanks and a 1 make 4096 bytes and count as the choice
  // 1, while one more blank makes 4097 and the line is refused. In the case that starts with q,
  // reaching card 2 proves that the long line did not quit and that its remainder was not taken
  // for further lines.
  const Case cases[] = {
      {"5 MB, no line end", big, true, false},
      {"5 MB, then 1", big + "\n1\nq\n", true, true},
      {"q then 5 MB of blanks", "q" + std::string(5 << 20, ' ') + "\n1\n", true, true},
      {"4096 bytes", std::string(4095, ' ') + "1\n", false, true},
      {"4096 bytes, no line end", std::string(4095, ' ') + "1", false, true},
      {"4097 bytes", std::string(4096, ' ') + "1\n1\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Lire({"jouer", "HISTO.HIS"}, c.input);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.substr(0, start.size()), start);
    std::string afterFirst = r.out.substr(start.size());
    // The refusal must come within 200 bytes of the first question, so that a refusal of some
    // later line does not pass for that of the first.
    EXPECT_EQ(afterFirst.find(refused) != std::string::npos && afterFirst.find(refused) < 200, c.refusedFirst)
        << afterFirst.substr(0, 300);
    EXPECT_EQ(r.out.find("--- Fiche 2 ---") != std::string::npos, c.reachesCard2);
    EXPECT_LT(r.out.size(), 10000u);  // a long line is echoed cut
  }
  Result r = Lire({"jouer", "HISTO.HIS"}, big + "\n1\nq\n");
  // 44 bytes are the shortened echo: 40 digits, three dots and a line end. The refusal must follow
  // at once.
  EXPECT_EQ(r.out.substr(start.size(), 44 + refused.size()),
            std::string(40, '1') + "...\n" + refused);
}

// A stream that takes `room` bytes, then fails.
class FailingBuffer : public std::streambuf {
 public:
  // No put area is ever set, so characters written to the stream arrive one at a time in overflow
  // and `room` is an exact count of bytes.
  explicit FailingBuffer(size_t room) : room_(room) {}

 protected:
  // Returning eof makes the stream set its bad bit, which is how a full disk or a closed pipe
  // looks to the code that writes. not_eof keeps an accepted character from being taken for that
  // failure.
  int_type overflow(int_type c) override {
    // Tested before the decrement, since room_ is unsigned and would wrap around at zero and
    // accept output again.
    if (room_ == 0) return traits_type::eof();
    --room_;
    return traits_type::not_eof(c);
  }

 private:
  // Bytes still accepted. Once it is 0 it stays 0, so the failure is permanent.
  size_t room_;
};

// Output lost is never success: status 3 whatever the command, and `jouer`
// stops reading once its output has failed.
TEST(ReaderCommands, OutputThatFailsGivesStatus3) {
  MemoryFileSystem fs;
  fs.AddFile("HISTO.HIS", testing::BuildStory(testing::SampleStory()).story);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"verifier", "HISTO.HIS"},
                                                                             {"liste", "HISTO.HIS"},
                                                                             {"fiche", "HISTO.HIS", "1"},
                                                                             {"jouer", "HISTO.HIS"},
                                                                             {"graphe", "HISTO.HIS"},
                                                                             {"stats", "HISTO.HIS"},
                                                                             {"--help"},
                                                                             {"--version"}}) {
    SCOPED_TRACE(args[0]);
    std::string input;
    // An r on the first card is answered without ending play, so these 100,000 lines would keep
    // `jouer` busy if it went on after its output had failed.
    for (int i = 0; i < 100000; ++i) input += "r\n";
    std::istringstream in(input);
    // 10 bytes are fewer than any of these commands prints, so the failure comes in the middle of
    // the output.
    FailingBuffer buffer(10);
    std::ostream out(&buffer);
    std::ostringstream err;
    EXPECT_EQ(HistoLireMain(args, fs, {in, out, err, true}), 3);
    // The loss is told by the exit status alone, with no message on standard error.
    EXPECT_EQ(err.str(), "");
    if (args[0] == "jouer") {
      EXPECT_LT(in.tellg(), 10);
    }
  }
  // Nothing to write, nothing lost.
  std::istringstream in;
  // This buffer refuses even the first byte, but the message about the missing card goes to
  // standard error. Standard output is never written to, so it has not failed and the status stays
  // 1.
  FailingBuffer buffer(0);
  std::ostream out(&buffer);
  std::ostringstream err;
  EXPECT_EQ(HistoLireMain({"fiche", "HISTO.HIS", "C2"}, fs, {in, out, err, true}), 1);
}

TEST(ReaderCommands, AFaultyFileIsRefusedByEveryCommand) {
  std::string bytes = testing::BuildStory(testing::SampleStory()).story;
  // The closing word takes the last two bytes, low byte first, so this changes its value from 1 to
  // 2 and leaves the length of the file as it was.
  bytes[bytes.size() - 2] = 2;  // the closing word
  MemoryFileSystem fs;
  fs.AddFile("HISTO.HIS", bytes);
  Result r = RunReader(fs, {"verifier", "HISTO.HIS"});
  EXPECT_EQ(r.status, 1);
  // For `verifier` the list of faults is the result asked for, so it goes to standard output. The
  // commands below print nothing there and give the first fault on standard error.
  EXPECT_EQ(r.out, "HISTO.HIS : 1 défaut.\n  Mot de fin 2 au lieu de 1.\n");
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"liste", "HISTO.HIS"},
                                                                             {"fiche", "HISTO.HIS", "1"},
                                                                             {"jouer", "HISTO.HIS"},
                                                                             {"graphe", "HISTO.HIS"},
                                                                             {"stats", "HISTO.HIS"}}) {
    SCOPED_TRACE(args[0]);
    // The input matters to `jouer`: a choice is waiting, yet no card may be shown from a faulty
    // file.
    r = RunReader(fs, args, "1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "histo-lire : HISTO.HIS n'est pas un fichier d'histoire conforme (1 défaut), le premier :\n"
              "histo-lire :   Mot de fin 2 au lieu de 1.\n"
              "histo-lire : voir « histo-lire verifier HISTO.HIS ».\n");
  }
}

// Every line that names the file shows it as the system gives it (UTF-8),
// never through code page 437, and a byte that is not UTF-8 as ShownName
// writes it; the texts around it stay what they are.
TEST(ReaderCommands, NamesAreShownAsTheSystemGivesThem) {
  std::string faulty = testing::BuildStory(testing::SampleStory()).story;
  faulty[faulty.size() - 2] = 2;  // the closing word
  MemoryFileSystem fs;
  // Neither the euro sign nor the emoji exists in code page 437, so a name that passed through it
  // could not come out unchanged.
  fs.AddFile("conte€😀.HIS", testing::BuildStory(testing::SampleStory()).story);
  // The lone byte 0x82 is not valid UTF-8, though it is "é" in code page 437. Shown as the four
  // characters \x82, it proves that the name was not read in that code page.
  fs.AddFile("conte\x82.HIS", faulty);
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"verifier", "conte€😀.HIS"},
       "conte€😀.HIS : fichier d'histoire conforme, 8 fiches, première fiche 1 (entrée 1), 660 octets de textes.\n",
       ""},
      {{"fiche", "conte€😀.HIS", "9"}, "", "histo-lire : pas de fiche 9 dans conte€😀.HIS.\n"},
      {{"stats", "absent\xFF€.HIS"}, "", "histo-lire : impossible de lire absent\\xFF€.HIS : fichier introuvable.\n"},
      {{"verifier", "conte\x82.HIS"},
       "conte\\x82.HIS : 1 défaut.\n  Mot de fin 2 au lieu de 1.\n",
       "histo-lire : conte\\x82.HIS n'est pas un fichier d'histoire conforme.\n"},
      {{"liste", "conte\x82.HIS"},
       "",
       "histo-lire : conte\\x82.HIS n'est pas un fichier d'histoire conforme (1 défaut), le premier :\n"
       "histo-lire :   Mot de fin 2 au lieu de 1.\n"
       "histo-lire : voir « histo-lire verifier conte\\x82.HIS ».\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Result r = RunReader(fs, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// "@5" and "@05" make the same key when read as headers, so the story holds two cards 5, and
// `fiche` must show both, numbered 1 and 2.
TEST(ReaderCommands, DuplicateAddressesAreAllShown) {
  testing::BuiltStory built = testing::BuildStory(
      {{"HIS1.TXT",
        testing::SourceText({"@1", "Un.", "#Aller@5", "@5", "Premier 5.", "@05", "Second 5.", "@7", "Sept."})}});
  MemoryFileSystem fs;
  fs.AddFile("HISTO.HIS", built.story);
  // Both 5s sit at index entries 2 and 3, in whichever order the sort left
  // them; as in a call, "$5" would be the letter "$" and "05" the letter "0".
  const std::string first = "--- Fiche 5, exemplaire 1 sur 2 (entrée 2) ---\n";
  const std::string second = "--- Fiche 5, exemplaire 2 sur 2 (entrée 3) ---\n";
  for (const char* address : {"5", "@5", " 5"}) {
    Result r = RunReader(fs, {"fiche", "HISTO.HIS", address});
    EXPECT_EQ(r.status, 0);
    // The headings are fixed but the two cards may come in either order, since equal keys leave
    // the sort free to choose.
    EXPECT_TRUE(r.out == first + "@5\nPremier 5.\n" + second + "@05\nSecond 5.\n" ||
                r.out == first + "@05\nSecond 5.\n" + second + "@5\nPremier 5.\n")
        << r.out;
  }
  EXPECT_EQ(RunReader(fs, {"fiche", "HISTO.HIS", "$5"}).status, 1);
  EXPECT_EQ(RunReader(fs, {"fiche", "HISTO.HIS", "05"}).status, 1);
  // A card that is alone at its address is shown without the heading that numbers the copies.
  EXPECT_EQ(RunReader(fs, {"fiche", "HISTO.HIS", "7"}).out, "@7\nSept.\n");
}

// Control bytes in the texts, the letters and the labels reach the
// terminal as the characters a PC shows for them, never as themselves.
TEST(ReaderCommands, NoControlByteReachesTheTerminal) {
  // The strings are split after \x01 because a hexadecimal escape takes as many digits as follow
  // it, and "\x012" would be a single character. The last card is added by hand so that the source
  // ends on the byte 0x1A with no line end after it.
  std::string source = testing::SourceText({"@1 / titre\x1b[31m", "Texte\x07\x08 \x1b]0;x\x07",
                                            "#Aller\x1b@\x01"
                                            "2",
                                            "#\"guillemets\" \\@1"}) +
                       "@\x01"
                       "2 / \x0c\r\nFin\x1A";
  testing::BuiltStory built = testing::BuildStory({{"HIS1.TXT", source}});
  MemoryFileSystem fs;
  fs.AddFile("HISTO.HIS", built.story);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"verifier", "HISTO.HIS"},
                                                                             {"liste", "HISTO.HIS"},
                                                                             {"fiche", "HISTO.HIS", "1"},
                                                                             {"fiche", "HISTO.HIS",
                                                                              "\u263A"
                                                                              "2"},
                                                                             {"jouer", "HISTO.HIS"},
                                                                             {"graphe", "HISTO.HIS"},
                                                                             {"stats", "HISTO.HIS"}}) {
    SCOPED_TRACE(args[0]);
    // The 1 follows the call to the second card. The escape sequence is then a refused choice,
    // which brings control bytes from the keyboard into both the echo and the message.
    Result r = RunReader(fs, args, "1\n\x1b[2J\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The cast is needed where char is signed: the bytes of accented letters, 0x80 and above,
    // would be negative and fail the comparison.
    for (char c : r.out + r.err) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
  }
  Result r = RunReader(fs, {"graphe", "HISTO.HIS"});
  // Quotes and backslashes in a call's text are escaped, since either one left bare would break
  // the label in the graph.
  EXPECT_NE(r.out.find("[label=\"\\\"guillemets\\\" \\\\\"]"), std::string::npos) << r.out;
  // Card 1 is f2 here because the letter \x01 of the other card sorts before the blank of a card
  // without a letter. It keeps the double border, so the first card is not simply entry 1.
  EXPECT_NE(r.out.find("f2 [label=\"1\\ntitre←[31m\", peripheries=2];"), std::string::npos) << r.out;
  // The end-of-text mark stored with the last card shows in its text, not
  // in play.
  EXPECT_EQ(RunReader(fs, {"fiche", "HISTO.HIS", "☺2"}).out, "@☺2 / ♀\nFin→\n");
  r = RunReader(fs, {"jouer", "HISTO.HIS"}, "1\n");
  EXPECT_NE(r.out.find("--- Fiche ☺2 ---\nFin\nFin : cette"), std::string::npos) << r.out;
}

// The builder's own output read back: every card listed and found, one
// edge per call line of the listing.
void CheckRoundTrip(const std::string& storyBytes, const std::string& state) {
  MemoryFileSystem fs;
  fs.AddFile("HISTO.HIS", storyBytes);
  ASSERT_EQ(RunReader(fs, {"verifier", "HISTO.HIS"}).status, 0);
  // Reads the same bytes without going through the command line, which gives the entries and texts
  // that the commands must show.
  StoryFile story = ReadStoryBytes(storyBytes);
  Result liste = RunReader(fs, {"liste", "HISTO.HIS"});
  ASSERT_EQ(liste.status, 0);
  // One line per card, plus the column titles and the closing count: 10 lines for the 8 cards of
  // the sample.
  EXPECT_EQ(std::count(liste.out.begin(), liste.out.end(), '\n'), story.cardCount + 2);
  for (int i = 1; i <= story.cardCount; ++i) {
    const CardEntry& e = story.Entry(i);
    std::string address = Cp437ToUtf8(ShownAddress(e));
    EXPECT_NE(liste.out.find(std::to_string(i) + "  " + address), std::string::npos) << address;
    // As a call names it; no call names the card 0 without a letter.
    if (e.letter() == '@') address = "@" + address;
    Result fiche = RunReader(fs, {"fiche", "HISTO.HIS", address});
    // The card is listed like the others, but its address "0" is malformed as an argument, so
    // `fiche` answers with a usage error and there is no text to compare.
    if (e.letter() == ' ' && e.number() == 0) {
      EXPECT_EQ(fiche.status, 2);
      continue;
    }
    EXPECT_EQ(fiche.status, 0) << address;
    EXPECT_NE(fiche.out.find(TerminalText(story.Text(i))), std::string::npos) << address;
  }
  Result graphe = RunReader(fs, {"graphe", "HISTO.HIS"});
  size_t edges = 0;
  // Moving on by one character after a match is enough to avoid finding the same arrow again.
  for (size_t at = 0; (at = graphe.out.find(" -> ", at)) != std::string::npos; ++at) ++edges;
  EXPECT_EQ(edges, testing::ListingCalls(state).size());
  // Without this, an empty graph and a listing in which no call was found would agree at 0.
  EXPECT_GT(edges, 0u);
}

TEST(ReaderCommands, RoundTripThroughTheBuilder) {
  testing::BuiltStory sample = testing::BuildStory(testing::SampleStory());
  CheckRoundTrip(sample.story, sample.state);
  // Addresses in every form a header allows, a malformed call, a call
  // without "@", numbers whose key order is not numeric order.
  testing::BuiltStory odd = testing::BuildStory(
      {{"HIS1.TXT",
        testing::SourceText({"@1",           "Début.", "#a@256",   "#b@$1F", "#c@A-5", "#d@\u00e95", "#e@-1",
                             "#f@A1x",       "#g",     "#h@0",     "@256",   "x",      "@ 3 1",      "y",
                             "@a-5 / moins", "z",      "@\u00e95", "w",      "@-1",    "v",          "@0",
                             "u",            "@@5",    "t"})}});
  // This story reaches the special cases of the helper: "@@5" needs its "@" doubled and "@0" must
  // be refused. "@ 3 1" is card 31 once its blanks are removed.
  CheckRoundTrip(odd.story, odd.state);
}

// The real builder, run as an author runs it, then read back.
TEST(ReaderCommands, RoundTripThroughTheBuilderProgram) {
  // The process number in the name keeps test runs going on at the same time out of each other's
  // directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("histo-lire-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Each stream is a temporary destroyed at the end of its statement, so the files are closed and
  // complete before the builder starts.
  for (const auto& [name, bytes] : testing::SampleStory()) std::ofstream(dir / name, std::ios::binary) << bytes;
  // The builder works in the current directory, hence the cd, and the && keeps it from running
  // elsewhere if that fails. printf gives it two bytes of input, a zero byte and the letter D. The
  // quotes allow blanks in the paths.
  std::string command = "cd '" + dir.string() + "' && printf '\\0D' | '" HISTO_BINARY "' /T > /dev/null";
  // A shell gives a pipeline the status of its last command, so this is the exit status of the
  // builder and not that of printf.
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto slurp = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Both files are read into memory before the directory is removed.
  std::string story = slurp("HISTO.HIS"), state = slurp("ETAT.TXT");
  std::filesystem::remove_all(dir);
  // The program must write the same bytes as the in-process build that the other tests rely on, so
  // that what they show holds for the real builder too.
  EXPECT_EQ(story, testing::BuildStory(testing::SampleStory()).story);
  CheckRoundTrip(story, state);
}

}  // namespace
}  // namespace histo
