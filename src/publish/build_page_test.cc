// The builder's page, from end to end: the real histo writes it beside the
// story file, and histo-lire html of that story file gives the same page
// but for the map.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "testing/e2e_util.h"
#include "testing/reader_test_util.h"

namespace histo {
namespace {

// A page with its map, or the sentence where it would be, taken out.
std::string WithoutMap(std::string page) {
  for (const auto& [open, close] : {std::pair{"<script type=\"application/json\" id=\"carte-svg\">", "</script>"},
                                    std::pair{"<div id=\"carte\" class=\"carte\">", "</div>"}}) {
    const size_t from = page.find(open);
    if (from == std::string::npos) continue;
    const size_t start = from + std::string_view(open).size();
    page.erase(start, page.find(close, start) - start);
  }
  return page;
}

void WriteSources(const Scratch& s, const std::vector<std::pair<std::string, std::string>>& sources) {
  for (const auto& [name, bytes] : sources) Spit(s.dir() / name, bytes);
}

// A story with paragraphs and French punctuation, in code page 437.
std::vector<std::pair<std::string, std::string>> ProseStory() {
  return {{"HIS1.TXT", testing::SourceText({"@1 / Le « donjon »", "Il fait nuit ; le vent souffle.", "Vraiment ?", "",
                                            "Un bruit : « Qui va là ? »", "#Entrer !@2", "@2", "Fin."})}};
}

TEST(BuildPage, SameStoryDataAsHistoLireHtml) {
  const struct {
    std::string options;
  } kCases[] = {{""}, {"--titre 'Le donjon'"}, {"--lignes"}, {"--typographie=non"}, {"--typographie non --lignes"}};
  for (const auto& sources : {testing::SampleStory(), ProseStory()}) {
    Scratch s;
    WriteSources(s, sources);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.options);
      // The sample story is made with errors (calls to missing cards).
      const Result built = s.Run("--lot --page conte.html " + c.options, "");
      EXPECT_LE(built.status, 1) << built.errors;
      EXPECT_TRUE(WorkFilesIn(s.dir()).empty());
      const std::string page = Slurp(s.dir() / "conte.html");
      const Result lire = s.Lire("html " + c.options + " HISTO.HIS");
      ASSERT_EQ(lire.status, 0) << lire.errors;
      EXPECT_EQ(WithoutMap(page), WithoutMap(lire.screen));
      // No map, and the page says where it is.
      EXPECT_NE(page.find(R"(<script type="application/json" id="carte-svg">null</script>)"), std::string::npos);
      EXPECT_NE(page.find("Pas de carte dans cette page : « histo-lire html HISTO.HIS » donne la page avec sa carte."),
                std::string::npos);
    }
  }
}

TEST(BuildPage, ParagraphsTitleAndSpacesOfTheBuildersPage) {
  Scratch s;
  WriteSources(s, ProseStory());
  const struct {
    std::string options, title, text;
  } kCases[] = {
      {"", "Le «\u00A0donjon\u00A0»",
       "[\"Il fait nuit\u202F; le vent souffle. Vraiment\u202F?\",\"Un bruit\u00A0: «\u00A0Qui va là\u202F?\u00A0»\"]"},
      {"--titre 'À l’aube'", "À l’aube",
       "[\"Il fait nuit\u202F; le vent souffle. Vraiment\u202F?\",\"Un bruit\u00A0: «\u00A0Qui va là\u202F?\u00A0»\"]"},
      {"--lignes --typographie=non", "Le « donjon »",
       "[\"Il fait nuit ; le vent souffle.\\nVraiment ?\",\"Un bruit : « Qui va là ? »\"]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    const Result built = s.Run("--lot --page conte.html " + c.options, "");
    ASSERT_EQ(built.status, 0) << built.errors;
    const std::string page = Slurp(s.dir() / "conte.html");
    EXPECT_NE(page.find("<title>" + c.title + "</title>"), std::string::npos);
    EXPECT_NE(page.find("id=\"t1\">" + c.text + "</script>"), std::string::npos);
  }
  // The sources and the story file keep their plain spaces.
  EXPECT_EQ(Slurp(s.dir() / "HIS1.TXT"), ProseStory()[0].second);
  EXPECT_EQ(Slurp(s.dir() / "HISTO.HIS").find("\xC2\xA0"), std::string::npos);
  EXPECT_NE(Slurp(s.dir() / "HISTO.HIS").find("nuit ; le vent"), std::string::npos);
}

// The texts of a page's cards, in index order.
std::vector<std::string> CardTexts(const std::string& page) {
  std::vector<std::string> texts;
  for (int n = 1;; ++n) {
    const std::string open = "<script type=\"application/json\" id=\"t" + std::to_string(n) + "\">";
    const size_t at = page.find(open);
    if (at == std::string::npos) return texts;
    const size_t from = at + open.size();
    texts.push_back(page.substr(from, page.find("</script>", from) - from));
  }
}

// A card from a UTF-8 source reaches the page as its author wrote it, each
// index entry with its own copy of a card written twice, whichever sort
// ordered them; a card from a code page 437 source beside them as the story
// file has it. histo-lire html of the story file shows the same texts as
// code page 437 has them.
TEST(BuildPage, CardsOfUtf8SourcesAsWritten) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", "@1 / À l’aube\nÀ l’aube… le cœur\nbat.\n#Vers « la forêt »@2\n#Là@3\n");
  Spit(s.dir() / "HIS2.TXT", "@2\nPremière œuvre…\n");
  Spit(s.dir() / "HIS3.TXT", "@2\nSeconde œuvre…\n");
  Spit(s.dir() / "HIS4.TXT", testing::SourceText({"@3", "Ici, en code page 437 : \x82t\x82."}));
  for (const char* sort : {"", " /T"}) {
    SCOPED_TRACE(sort);
    const Result built = s.Run(std::string("--lot --page conte.html --typographie=non") + sort, "");
    ASSERT_EQ(built.status, 1) << built.errors;  // the card written twice
    const std::string page = Slurp(s.dir() / "conte.html");
    EXPECT_NE(page.find("<title>À l’aube</title>"), std::string::npos);
    EXPECT_NE(page.find(R"("ch":[["Vers « la forêt »",2,"2"],["Là",)"), std::string::npos);
    std::vector<std::string> texts = CardTexts(page);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "[\"À l’aube… le cœur bat.\"]");
    EXPECT_EQ(texts[3], "[\"Ici, en code page 437 : été.\"]");
    const Result lire = s.Lire("html HISTO.HIS --typographie=non");
    ASSERT_EQ(lire.status, 0) << lire.errors;
    // As iconv's //TRANSLIT writes the characters code page 437 lacks.
    for (std::string& text : texts)
      for (const auto& [from, to] : {std::pair{"À", "A"}, {"’", "'"}, {"…", "..."}, {"œ", "oe"}})
        for (size_t at; (at = text.find(from)) != std::string::npos;)
          text.replace(at, std::string_view(from).size(), to);
    EXPECT_EQ(texts, CardTexts(lire.screen));
  }
}

TEST(BuildPage, WrittenOnlyWhenTheBuildMadeTheStoryFile) {
  Scratch s;
  Spit(s.dir() / "conte.html", "ancienne page");
  // No source: no story file, no page; the old one stays.
  Result none = s.Run("--lot --page conte.html", "");
  EXPECT_EQ(none.status, 10);
  EXPECT_EQ(Slurp(s.dir() / "conte.html"), "ancienne page");
  // A story with errors is still made, and so is its page.
  Spit(s.dir() / "HIS1.TXT", testing::SourceText({"@1", "Texte.", "#Ailleurs@9"}));
  Result errors = s.Run("--lot --page conte.html", "");
  EXPECT_EQ(errors.status, 1);
  EXPECT_NE(Slurp(s.dir() / "conte.html").find(R"("ch":[["Ailleurs",0,"9"]])"), std::string::npos);
  EXPECT_TRUE(WorkFilesIn(s.dir()).empty());
  // A missing first card blocks the story file: the page stays as it was.
  Spit(s.dir() / "conte.html", "ancienne page");
  Result blocked = s.Run("--lot -p 7 --page conte.html", "");
  EXPECT_EQ(blocked.status, 10);
  EXPECT_EQ(Slurp(s.dir() / "conte.html"), "ancienne page");
}

TEST(BuildPage, RefusedCommandLinesAndNames) {
  const struct {
    std::string args;
    int status;
    std::string err;
  } kCases[] = {
      {"--lot --titre X", 64,
       "histo : --titre, --lignes et --typographie vont avec --page ou --livre ; voir « histo --help ».\n"},
      {"--lot --lignes", 64,
       "histo : --titre, --lignes et --typographie vont avec --page ou --livre ; voir « histo --help ».\n"},
      {"--page conte.html --typographie=peut-etre", 64,
       "histo : --typographie « peut-etre » : oui ou non ; voir « histo --help ».\n"},
      {"--page", 64, "histo : l'option « --page » attend une valeur ; voir « histo --help ».\n"},
      {"--page HISTO.HIS", 9, "La page HISTO.HIS est aussi le fichier HISTO.HIS : rien n'a été écrit.\n"},
      {"--page ETAT.TXT", 9, "La page ETAT.TXT est aussi le fichier ETAT.TXT : rien n'a été écrit.\n"},
      {"-e ETAT.PDF --livre ETAT.PDF", 9, "Le livre ETAT.PDF est aussi le fichier ETAT.PDF : rien n'a été écrit.\n"},
      {"--page conte.pdf --livre conte.pdf", 9,
       "Le livre conte.pdf est aussi le fichier conte.pdf : rien n'a été écrit.\n"},
      {"--livre conte.html", 64,
       "histo : --livre « conte.html » : un nom qui finit par .epub ou .pdf ; voir « histo --help ».\n"},
      {"--melanger", 64,
       "histo : --auteur, --langue, --numeros, --melanger et --format vont avec --livre ; voir « histo --help ».\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    Scratch s;
    WriteSources(s, ProseStory());
    Result r = s.Run(c.args, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errors, c.err);
    EXPECT_FALSE(fs::exists(s.dir() / "HISTO.HIS"));
    EXPECT_FALSE(fs::exists(s.dir() / "conte.html"));
  }
  // A file under the page's name that the filter selects is the page, not
  // a source.
  Scratch s;
  WriteSources(s, ProseStory());
  Spit(s.dir() / "HIS9.TXT", "@1\r\nUn double.\r\n");
  Result r = s.Run("--lot --page HIS9.TXT", "");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(Slurp(s.dir() / "HIS9.TXT").find("<!DOCTYPE html>"), std::string::npos);
}

// The books come from the book writers' module beside histo: the real one
// finds it (on Windows, whose module has no libzip, the EPUB is refused by
// the module itself); a copy of histo in a folder without it makes the
// story file and the page, no book, and names what it lacks (a missing
// file, status 2).
TEST(BuildPage, BooksNeedTheModuleBesideHisto) {
  Scratch s;
  WriteSources(s, ProseStory());
  Result found = s.Run("--lot --livre conte.epub", "");
#ifdef _WIN32
  EXPECT_EQ(found.status, 101) << found.errors;
  EXPECT_NE(found.errors.find("sans libzip"), std::string::npos) << found.errors;
#else
  EXPECT_EQ(found.status, 0) << found.errors;
  EXPECT_TRUE(fs::exists(s.dir() / "conte.epub"));
#endif
  Scratch lone;
  const fs::path histo(HISTO_BINARY);
  fs::copy_file(histo, lone.dir() / histo.filename());
  for (const char* book : {"livre.epub", "livre.pdf"}) {
    fs::remove(s.dir() / "HISTO.HIS");
    Result r =
        s.RunProgramHere(lone.dir() / histo.filename(), std::string("--lot --page conte.html --livre ") + book, "");
    EXPECT_EQ(r.status, 2) << book << r.errors;
    EXPECT_NE(r.errors.find("histo : pas de livre sans le module des livres histo-livre."), std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find((lone.dir() / "histo-livre.").string()), std::string::npos) << r.errors;
    EXPECT_TRUE(fs::exists(s.dir() / "HISTO.HIS"));
    EXPECT_TRUE(fs::exists(s.dir() / "conte.html"));
    EXPECT_FALSE(fs::exists(s.dir() / book));
  }
}

}  // namespace
}  // namespace histo
