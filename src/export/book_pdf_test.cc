/*
 * Writes small books to a scratch folder and looks at the resulting bytes and at what is left in
 * the folder. Scratch, Spit and Slurp provide the folder and the file access; SmallBook provides a
 * book with a live choice, a choice to a card that does not exist, and an ending. The failure
 * cases check both the reason given and that no work file stays behind.
 */
#include "export/book_pdf.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/e2e_util.h"

namespace histo {
namespace {

// Section 0 in the choice "Fuir" stands for a card not in the story. The second section has no
// choices.
Book SmallBook() {
  Book book;
  book.title = "Le Donjon";
  book.author = "Anne Auteur";
  book.sections = {
      {1, "A1", "", {"Vous êtes devant la porte du donjon."}, {{"Entrer", 2, "A2"}, {"Fuir", 0, "Z9"}}},
      {2, "A2", "", {"Un coffre plein d'or\u202F!", "Vous avez gagné."}, {}},
  };
  return book;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count as well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The structure is read back in depth by tests/book_pdf_test.py; here, the
// file as a whole, its links and outline entries by name, and its place.
TEST(BookPdf, TypesetsTheBookInPlaceOfTheOldFile) {
  Scratch scratch;
  const std::filesystem::path path = scratch.dir() / "livre.pdf";
  Spit(path, "an older file");
  std::string error;
  ASSERT_TRUE(WriteBookPdf(SmallBook(), PageFormat::kA5, path.string(), &error)) << error;
  const std::string pdf = Slurp(path);
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  // The end marker must lie in the last 8 bytes, which leaves room for a line end after it.
  EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);
  EXPECT_EQ(Count(pdf, "/Subtype /Link"), 1u);  // not the choice to a missing card
  EXPECT_EQ(Count(pdf, "/Dest (s0)"), 0u);
  EXPECT_EQ(Count(pdf, "/Title (1)") + Count(pdf, "/Title (2)"), 2u);
  // One entry means that the work file took the old file's name and none was left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.dir()), {}), 1);
}

TEST(BookPdf, EveryShapeOfBookGivesAPdf) {
  Scratch scratch;
  Book empty;
  Book untitled = SmallBook();
  untitled.title.clear();
  untitled.sections[0].paragraphs.clear();
  // A lone \xC3 and \xFF are not valid UTF-8, and 3000 letters without a space are wider than any
  // line, so this goes through both the byte replacement and the breaks inside a word.
  untitled.sections[1].paragraphs = {std::string("octets \xC3 invalides \xFF"), std::string(3000, 'a')};
  untitled.language = "en";
  int k = 0;
  for (const Book* book : {&empty, &untitled}) {
    for (PageFormat format : {PageFormat::kA5, PageFormat::kA4}) {
      const std::filesystem::path path = scratch.dir() / ("livre" + std::to_string(++k) + ".pdf");
      std::string error;
      ASSERT_TRUE(WriteBookPdf(*book, format, path.string(), &error)) << k << ": " << error;
      EXPECT_EQ(Slurp(path).rfind("%PDF-", 0), 0u) << k;
    }
  }
}

TEST(BookPdf, APathThatCannotTakeTheFileIsAReasonAndLeavesNothing) {
  Scratch scratch;
  std::filesystem::create_directory(scratch.dir() / "dossier");
  struct Case {
    const char* path;
    const char* reason;
  } cases[] = {
      {"absent/livre.pdf", "impossible de créer"},
      {"dossier", "impossible de renommer"},  // the work file is written, then cannot take the name
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteBookPdf(SmallBook(), PageFormat::kA5, (scratch.dir() / c.path).string(), &error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The one entry is "dossier" itself, still empty: in the second case the work file was created
    // beside it and had to be removed again.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.dir()), {}), 1) << c.path;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.dir() / "dossier")) << c.path;
  }
}

}  // namespace
}  // namespace histo
