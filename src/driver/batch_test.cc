// The batch build (options in place of the form), through the real binary:
// the same files as the form with the same parameters, its statuses, and
// the values it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "common/cp437.h"
#include "testing/e2e_util.h"
#include "testing/key_script.h"

namespace histo {
namespace {

struct Twin {
  std::string args;  // the batch command line
  std::string formArgs;
  std::string keys;  // the same parameters typed on the form
};

void ExpectSameFiles(const fs::path& input, const Twin& t, const std::string& what) {
  SCOPED_TRACE(what + ": " + t.args);
  Scratch form, batch;
  if (fs::exists(input)) form.CopyFrom(input), batch.CopyFrom(input);
  Result f = form.Run(t.formArgs, t.keys);
  Result b = batch.Run(t.args, "");
  ASSERT_EQ(f.status, 0) << f.errors;
  EXPECT_TRUE(b.status == 0 || b.status == 1 || b.status == 10) << b.errors;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(form.dir())) names.push_back(e.path().filename().string());
  std::vector<std::string> batchNames;
  for (const auto& e : fs::directory_iterator(batch.dir())) batchNames.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::sort(batchNames.begin(), batchNames.end());
  EXPECT_EQ(batchNames, names);
  for (const std::string& name : names) EXPECT_EQ(Slurp(batch.dir() / name), Slurp(form.dir() / name)) << name;
}

TEST(Batch, SameFilesAsTheFormOnTheGoldenStories) {
  ExpectSameFiles(kSource / "testdata/worked/input", {"-p a1 /T", "/T", Keys().Enter(2).Type("a").F10()}, "worked");
  ExpectSameFiles(kSource / "examples/aventure", {"--lot", "", kF10}, "aventure");
  ExpectSameFiles(kSource / "examples/erreurs", {"-b /t", "/t", kF10}, "erreurs");
  ExpectSameFiles(kSource / "testdata/nosource/input", {"--lot", "", kF10}, "nosource");
  ExpectSameFiles(kSource / "examples/aventure",
                  {"--cible CONTE --filtre 'HIS2*' --premiere 8 --etat RAPPORT.TXT", "",
                   Keys().Erase(5).Type("CONTE").Enter().Erase(8).Type("HIS2*").Enter(2).Erase().Type("8").Enter()
                       .Erase(8).Type("RAPPORT.TXT").F10()},
                  "every field");
}

// Generated stories with duplicate cards, calls to missing cards and
// malformed addresses, with both sorts: the sort decides which copy of a
// duplicate the index keeps, and the batch build sorts as the form does.
TEST(Batch, SameFilesAsTheFormOnGeneratedStories) {
  std::mt19937 random(11);
  for (int round = 0; round < 8; ++round) {
    Scratch input;
    std::string text;
    const int cards = 5 + static_cast<int>(random() % 40);
    for (int i = 0; i < cards; ++i) {
      int number = 1 + static_cast<int>(random() % (cards / 2 + 1));
      text += "@" + std::string(random() % 4 == 0 ? "B" : "") + std::to_string(number) + " / copie " +
              std::to_string(i) + "\r\ntexte " + std::to_string(i) + "\r\n#suite@" +
              std::to_string(1 + random() % cards) + "\r\n" + (random() % 7 == 0 ? "#mauvais@1x\r\n" : "");
    }
    Spit(input.dir() / "HIS1.TXT", text);
    const bool silent = round % 2 == 0;
    ExpectSameFiles(input.dir(), {std::string("--lot") + (silent ? " /T" : ""), silent ? "/T" : "", kF10},
                    "story " + std::to_string(round));
  }
}

TEST(Batch, StatusesAndOutput) {
  struct Case {
    const char* what;
    std::string args;
    std::string setup;  // shell commands in the scratch directory
    int status;
    std::string out;
    std::string errorStart;
  } cases[] = {
      {"no error", "--lot", "printf '@1\\r\\nx\\r\\n' > HIS1.TXT", 0, " 0 erreur, création  du fichier HISTO.HIS\n", ""},
      {"errors, traced sort unseen", "--lot", "printf '@1\\r\\n\\r\\n#a@2\\r\\n' > HIS1.TXT", 1,
       " 1 erreur(s) détectée(s).\n Veuillez consulter le fichier : ETAT.TXT\n"
       " Création  du fichier HISTO.HIS comportant ces erreurs\n",
       ""},
      {"findings name the source by its path, as an editor opens it", "-f 'src/*.TXT'",
       "mkdir src && printf '@1\\r\\n\\r\\n#a@2\\r\\n' > src/HIS1.TXT", 1,
       " 1 erreur(s) détectée(s).\n Veuillez consulter le fichier : ETAT.TXT\n"
       " Création  du fichier HISTO.HIS comportant ces erreurs\n",
       "src/HIS1.TXT:1:2: avertissement: Aucune fin n'est accessible depuis la fiche  1.\n"
       "src/HIS1.TXT:3:4: erreur: Fiche appelée  2 n'existe pas.\n"},
      {"missing first card", "-p 7 /T", "printf '@1\\r\\nx\\r\\n' > HIS1.TXT", 10,
       " Première fiche  7 n'existe pas. - Erreur bloquante.\n Fichier HISTO.HIS non généré.\n", ""},
      {"no source", "-f 'X*.TXT'", "", 10,
       " Le filtre de fichiers X*.TXT n'a pas permis de sélectionner\n un seul fichier source.\n"
       " Donc pas de création du fichier HISTO.HIS.\n",
       ""},
      {"runtime error keeps its code", "--lot", "ln -s nowhere HIS1.TXT", 2, "",
       "Runtime error 2: open HIS1.TXT: No such file or directory"},
      {"runtime error in JSON, the files named", "--json -c CONTE", "ln -s nowhere HIS1.TXT", 2,
       R"({"diagnostics":[],"summary":{"status":2,"errors":0,"warnings":0,"notes":0,"made":false,)"
       R"("storyFile":"CONTE.HIS","stateFile":"ETAT.TXT","runtimeError":"Runtime error 2: open HIS1.TXT: No such file or directory"}})"
       "\n",
       "Runtime error 2: open HIS1.TXT: No such file or directory"},
      {"refused clash", "-e HIS1.TXT", "printf '@1\\r\\nx\\r\\n' > HIS1.TXT", 9, "", "Le fichier HIS1.TXT existe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    if (!c.setup.empty()) {
      ASSERT_EQ(std::system(("cd '" + s.dir().string() + "' && " + c.setup).c_str()), 0);
    }
    Result r = s.Run(c.args, "\x1b");
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.screen, c.out);
    EXPECT_EQ(r.errors.rfind(c.errorStart, 0), 0u) << r.errors;
    EXPECT_EQ(WorkFilesIn(s.dir()), std::vector<std::string>{});
  }
}

TEST(Batch, ValuesTheFormRefusesAreUsageErrors) {
  struct Case {
    std::string args;
    std::string error;
  } cases[] = {
      {"--cible A.B", "--cible « A.B » : un nom de 1 à 8 caractères parmi A-Z a-z 0-9 - _ (« .HIS » est ajouté)"},
      {"-c NEUFLETTR", "-c « NEUFLETTR » : un nom de 1 à 8 caractères parmi A-Z a-z 0-9 - _ (« .HIS » est ajouté)"},
      {"--cible=", "--cible «  » : un nom de 1 à 8 caractères parmi A-Z a-z 0-9 - _ (« .HIS » est ajouté)"},
      {"-p x", "-p « x » : une lettre facultative puis 1 à 10 chiffres (A12, 12, a12)"},
      {"--premiere A12345678901", "--premiere « A12345678901 » : une lettre facultative puis 1 à 10 chiffres (A12, 12, a12)"},
      {"-e 'A B'", "-e « A B » : un nom de 1 à 12 caractères parmi A-Z a-z 0-9 - _ ."},
      {"--filtre 'HIS’*'", "--filtre « HIS’* » : un motif de 1 à 255 caractères du code page 437, sans caractère de contrôle"},
      {"-c", "l'option « -c » attend une valeur"},
      {"--lot --bogus", "option inconnue « --bogus »"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Scratch s;
    Result r = s.Run(c.args, "");
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.errors, "histo : " + c.error + " ; voir « histo --help ».\n");
    EXPECT_EQ(r.screen, "");
    EXPECT_TRUE(fs::is_empty(s.dir()));
  }
}

// The filter's folder ends at the system's separator: "/", and on Windows
// "\" as well, where on Linux it is a character of a name.
TEST(Batch, FilterFolderEndsAtTheSystemsSeparator) {
  const struct {
    std::string filter;
    int status;
  } cases[] = {
      {"src/HIS*.TXT", 0},
#ifdef _WIN32
      {"src\\HIS*.TXT", 0},
#else
      {"src\\HIS*.TXT", 10},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    Scratch s;
    fs::create_directory(s.dir() / "src");
    Spit(s.dir() / "src" / "HIS1.TXT", "@1\r\n\r\n");
    Result r = s.Run("-f '" + c.filter + "'", "");
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(fs::exists(s.dir() / "HISTO.HIS"), c.status == 0);
  }
}

// With --json a usage error is a document too, of the build's shape: its
// status, one finding about the whole build; its line on standard error as
// without --json.
TEST(Batch, UsageErrorsInJsonAreOneDocument) {
  struct Case {
    std::string args;
    std::string message;  // as shown: JSON writes a backslash "\\"
  } cases[] = {
      {"--json --bogus", "option inconnue « --bogus » ; voir « histo --help »."},
      {"--bogus --json", "option inconnue « --bogus » ; voir « histo --help »."},
      {"--json -c", "l'option « -c » attend une valeur ; voir « histo --help »."},
      {"-w --json -p x",
       "-p « x » : une lettre facultative puis 1 à 10 chiffres (A12, 12, a12) ; voir « histo --help »."},
#ifndef _WIN32  // a command line that is not UTF-8
      {"--json \"$(printf '\\055\\055\\377')\"", "option inconnue « --\\xFF » ; voir « histo --help »."},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Scratch s;
    Result r = s.Run(c.args, "");
    std::string message;
    for (char ch : c.message) message += ch == '\\' ? "\\\\" : std::string(1, ch);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.screen,
              R"({"diagnostics":[{"file":null,"line":null,"column":null,"endColumn":null,"severity":"error",)"
              R"("code":"ligne-de-commande","message":")" +
                  message +
                  R"("}],"summary":{"status":64,"errors":1,"warnings":0,"notes":0,"made":false,"storyFile":null,)"
                  R"("stateFile":null,"runtimeError":null}})"
                  "\n");
    EXPECT_EQ(r.errors, "histo : " + c.message + "\n");
    EXPECT_TRUE(fs::is_empty(s.dir()));
  }
}

// A name in UTF-8 is shown as it is, from the source's finding to the story
// file's lines in histo-lire and its page's title; on Windows, where names
// are UTF-16, as well.
TEST(Batch, Utf8NamesAreShownAsTheyAre) {
  Scratch s;
  fs::create_directory(s.dir() / "sources");
  Spit(s.dir() / Utf8Path("sources/HIS€😀é.TXT"), "@1\r\n\r\n#a@2\r\n");
  Result text = s.Run("--lot -f 'sources/HIS*.TXT'", "");
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.errors,
            "sources/HIS€😀é.TXT:1:2: avertissement: Aucune fin n'est accessible depuis la fiche  1.\n"
            "sources/HIS€😀é.TXT:3:4: erreur: Fiche appelée  2 n'existe pas.\n");
  Result json = s.Run("--json -f 'sources/HIS*.TXT'", "");
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.screen.find(R"({"file":"sources/HIS€😀é.TXT","line":3,"column":4,)"), std::string::npos) << json.screen;

  fs::rename(s.dir() / "HISTO.HIS", s.dir() / Utf8Path("conte€😀.HIS"));
  const struct {
    std::string args;
    int status;
    std::string out, err;  // out: its start
  } cases[] = {
      {"verifier 'conte€😀.HIS'", 0, "conte€😀.HIS : fichier d'histoire conforme, 1 fiche,", ""},
      {"fiche 'conte€😀.HIS' 9", 1, "", "histo-lire : pas de fiche 9 dans conte€😀.HIS.\n"},
      {"liste 'absent€.HIS'", 1, "", "histo-lire : impossible de lire absent€.HIS : fichier introuvable.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = s.Lire(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.screen.substr(0, c.out.size()), c.out);
    EXPECT_EQ(r.errors, c.err);
  }
  Result page = s.Lire("html 'conte€😀.HIS'");
  EXPECT_EQ(page.status, 0) << page.errors;
  EXPECT_NE(page.screen.find("<title>conte€😀.HIS</title>"), std::string::npos);
  EXPECT_NE(page.screen.find(R"("titre":"conte€😀.HIS")"), std::string::npos);
}

#ifndef _WIN32  // Windows names are UTF-16: none holds bytes that are not UTF-8
// Bytes that are not UTF-8 are shown one by one, "\xHH", in the text form
// and in JSON alike, so that no two sources share a name: before, "HIS\x82"
// and "HIS\x83" were both "HIS\uFFFD" in JSON, and the text form wrote the
// bytes raw. A backslash of a name that would read as an escape is doubled.
TEST(Batch, NamesThatAreNotUtf8ShowEachByte) {
  const struct {
    std::string name;
    std::string shown;
  } sources[] = {
      {std::string("HIS\xFF\xFE") + "4.TXT", "HIS\\xFF\\xFE4.TXT"},
      {"HIS\x82.TXT", "HIS\\x82.TXT"},
      {"HIS\x83.TXT", "HIS\\x83.TXT"},
      {"HIS\\x82.TXT", "HIS\\\\x82.TXT"},  // UTF-8, and a backslash
      {"HIS\t.TXT", "HIS\\x09.TXT"},
  };
  Scratch s;
  int card = 0;
  for (const auto& source : sources) {
    ++card;
    Spit(s.dir() / source.name, "@" + std::to_string(card) + "\r\n\r\n#a@" + std::to_string(card) + "0\r\n");
  }
  Result text = s.Run("--lot -p 1 /T", "");
  Result json = s.Run("--json -p 1 /T", "");
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(json.status, 1);
  card = 0;
  for (const auto& source : sources) {
    SCOPED_TRACE(source.shown);
    ++card;
    const std::string missing = "Fiche appelée  " + std::to_string(card) + "0 n'existe pas.";
    EXPECT_NE(text.errors.find(source.shown + ":3:4: erreur: " + missing + "\n"), std::string::npos) << text.errors;
    std::string inJson;
    for (char ch : source.shown) inJson += ch == '\\' ? "\\\\" : std::string(1, ch);
    EXPECT_NE(json.screen.find(R"({"file":")" + inJson +
                               R"(","line":3,"column":4,"endColumn":6,"severity":"error",)"
                               R"("code":"fiche-appelee-absente","message":")" +
                               missing + R"("})"),
              std::string::npos)
        << json.screen;
  }

  const std::string story = Slurp(s.dir() / "HISTO.HIS");
  Spit(s.dir() / "conte\x82.HIS", story);
  Spit(s.dir() / "conte\\x82.HIS", story);
  for (const auto& [name, shown] :
       {std::pair{"conte\x82.HIS", "conte\\x82.HIS"}, std::pair{"conte\\x82.HIS", "conte\\\\x82.HIS"}}) {
    SCOPED_TRACE(shown);
    Result r = s.Lire(std::string("verifier '") + name + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.screen.substr(0, r.screen.find(" : ")), shown);
    r = s.Lire(std::string("fiche '") + name + "' 99");
    EXPECT_EQ(r.errors, "histo-lire : pas de fiche 99 dans " + std::string(shown) + ".\n");
    r = s.Lire(std::string("html '") + name + "'");
    EXPECT_NE(r.screen.find("<title>" + std::string(shown) + "</title>"), std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace histo

namespace histo {
namespace {

#ifndef _WIN32  // fork and kill
int Builds(const fs::path& out) {
  std::string text = Slurp(out);
  int n = 0;
  for (size_t at = text.find("--- Construction du "); at != std::string::npos; at = text.find("--- Construction du ", at + 1)) ++n;
  return n;
}

// Waits up to 10 s for a build after the *count-th to have ended with
// `closing` (its lines after the separator); *count becomes the number of
// builds so far.
bool WaitForBuildAfter(const fs::path& out, int* count, const std::string& closing) {
  for (int i = 0; i < 200; ++i) {
    const std::string text = Slurp(out);
    const int n = Builds(out);
    const size_t last = text.rfind("---\n");
    if (n > *count && last != std::string::npos && text.substr(last + 4) == closing) {
      *count = n;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The findings of two stories in both forms, byte for byte: on standard
// error with the closing lines on standard output, then as one JSON document
// alone on standard output. HISTO_UPDATE_GOLDEN=1 rewrites them.
TEST(Batch, GoldenDiagnosticsAsTextAndJson) {
  const struct {
    const char* name;
    fs::path input;
    std::string options;
  } cases[] = {{"erreurs", kSource / "examples/erreurs", ""},
               // The traps of sources read as code page 437, a UTF-8 one among them.
               {"pieges", kSource / "testdata/diagnostics/pieges", "-E cp437 "}};
  const fs::path expected = kSource / "testdata/diagnostics";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch text, json;
    text.CopyFrom(c.input);
    json.CopyFrom(c.input);
    // Colour is for terminals only, whatever NO_COLOR says.
    Result t = text.Run(c.options + "--lot", "", "unset NO_COLOR;");
    Result j = json.Run(c.options + "--json", "", "");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.errors, "");
    const std::string base = expected / c.name;
    if (std::getenv("HISTO_UPDATE_GOLDEN")) {
      Spit(base + ".stderr", t.errors);
      Spit(base + ".stdout", t.screen);
      Spit(base + ".json", j.screen);
    }
    EXPECT_EQ(t.errors, Slurp(base + ".stderr"));
    EXPECT_EQ(t.screen, Slurp(base + ".stdout"));
    EXPECT_EQ(j.screen, Slurp(base + ".json"));
    // The same story and state files either way.
    for (const char* file : {"HISTO.HIS", "ETAT.TXT"})
      EXPECT_EQ(Slurp(text.dir() / file), Slurp(json.dir() / file)) << file;
  }
}

// The watch reads a UTF-8 story as the batch build does, and each edit of
// it: the files of each build are those of its twin converted by iconv, and
// the page is written again, with the author's characters.
TEST(Watch, RebuildsAUtf8StoryAsItsConvertedTwin) {
  Scratch s, twin;
  s.CopyFrom(kSource / "testdata/utf8/histoire");
  twin.CopyFrom(kSource / "testdata/utf8/jumeau");
  const fs::path out = s.dir().parent_path() / (s.dir().filename().string() + ".out");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), in = open("/dev/null", O_RDWR);
    if (chdir(s.dir().c_str()) != 0 || o < 0 || in < 0 || dup2(o, 1) < 0 || dup2(in, 0) < 0 || dup2(in, 2) < 0)
      _exit(127);
    execl(HISTO_BINARY, HISTO_BINARY, "-w", "--page", "page.html", "/T", static_cast<char*>(nullptr));
    _exit(127);
  }
  auto sameAsTwin = [&] {
    EXPECT_EQ(twin.Run("--lot /T", "").status, 1);
    for (const char* file : {"HISTO.HIS", "ETAT.TXT"})
      EXPECT_EQ(Slurp(s.dir() / file), Slurp(twin.dir() / file)) << file;
  };
  int builds = 0;
  EXPECT_TRUE(WaitForBuildAfter(out, &builds,
                                " 2 erreur(s) détectée(s).\n Veuillez consulter le fichier : ETAT.TXT\n"
                                " Création  du fichier HISTO.HIS comportant ces erreurs\n"));
  sameAsTwin();
  EXPECT_EQ(Slurp(s.dir() / "page.html").find("Là-haut…"), std::string::npos);
  // Card B3 written in UTF-8 with LF, and in the twin as iconv writes it.
  Spit(s.dir() / "HIS4.new", "@B3 / Château\n\nLà-haut… « c’est fini ».\n");
  fs::rename(s.dir() / "HIS4.new", s.dir() / "HIS4.TXT");
  Spit(twin.dir() / "HIS4.TXT", Cp("@B3 / Château\r\n\r\nLà-haut... « c'est fini ».\r\n"));
  EXPECT_TRUE(WaitForBuildAfter(out, &builds,
                                " 1 erreur(s) détectée(s).\n Veuillez consulter le fichier : ETAT.TXT\n"
                                " Création  du fichier HISTO.HIS comportant ces erreurs\n"));
  sameAsTwin();
  EXPECT_NE(Slurp(s.dir() / "page.html").find("Là-haut…"), std::string::npos);
  kill(pid, SIGTERM);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  fs::remove(out);
}

TEST(Watch, RebuildsOnEachChangeToASourceAndEndsOnASignal) {
  // The filter selects the state file too, and names the current folder
  // in both ways.
  const struct {
    int signal;
    const char* filter;
  } cases[] = {{SIGTERM, "*.TXT"}, {SIGINT, "./*.TXT"}};
  for (const auto& [signal, filter] : cases) {
    SCOPED_TRACE(filter);
    Scratch s;
    Spit(s.dir() / "HIS1.TXT", "@1\r\n\r\n#a@2\r\n");
    const fs::path out = s.dir().parent_path() / (s.dir().filename().string() + ".out");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), in = open("/dev/null", O_RDONLY);
      if (chdir(s.dir().c_str()) != 0 || o < 0 || in < 0 || dup2(o, 1) < 0 || dup2(in, 0) < 0) _exit(127);
      execl(HISTO_BINARY, HISTO_BINARY, "--surveiller", "-f", filter, "/T", static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string withErrors = " 1 erreur(s) détectée(s).\n Veuillez consulter le fichier : ETAT.TXT\n"
                                   " Création  du fichier HISTO.HIS comportant ces erreurs\n";
    const std::string clean = " 0 erreur, création  du fichier HISTO.HIS\n";
    // Each change is followed by a build that ends with these lines; the
    // count only grows. Under a heavy load an extra build has been seen once
    // in a while; what each change must bring is checked, not the count.
    int builds = 0;
    EXPECT_TRUE(WaitForBuildAfter(out, &builds, withErrors));
    // Created whole, as an editor saves: a build that started between the
    // creation and the write of a slow writer would see an empty file.
    Spit(s.dir() / "HIS2.part", "@2\r\nfin\r\n");
    fs::rename(s.dir() / "HIS2.part", s.dir() / "HIS2.TXT");
    EXPECT_TRUE(WaitForBuildAfter(out, &builds, clean));
    fs::rename(s.dir() / "HIS2.TXT", s.dir() / "HIS3.TXT");  // renamed
    EXPECT_TRUE(WaitForBuildAfter(out, &builds, clean));
    fs::remove(s.dir() / "HIS3.TXT");  // removed
    EXPECT_TRUE(WaitForBuildAfter(out, &builds, withErrors));
    // The build's own files, and names the filter does not select, start none.
    Spit(s.dir() / "ETAT.TXT", Slurp(s.dir() / "ETAT.TXT"));
    Spit(s.dir() / "HISTO.HIS", Slurp(s.dir() / "HISTO.HIS"));
    Spit(s.dir() / "NOTES.MD", "rien");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Builds(out), builds);
    kill(pid, signal);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(WorkFilesIn(s.dir()), std::vector<std::string>{});
    fs::remove(out);
  }
}
#endif

}  // namespace
}  // namespace histo
