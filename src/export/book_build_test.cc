/*
 * Checks the book made from one small story built in memory: its sections, the wording of its
 * choices, its identifier and the first bytes of its EPUB. Each test reads the story, builds its
 * graph, then hands both to MakeBook with the story file's own prose.
 */
#include "export/book_build.h"

#include <gtest/gtest.h>

#include <string_view>

#include "export/book_epub.h"
#include "testing/reader_test_util.h"

namespace histo {
namespace {

// Card 1 calls 3, 2 and 9 in that order: a label with a colon of its own, no label at all, and a
// card that does not exist. Card 2 calls nothing, so it is the ending. The second paragraph spans
// two source lines, which lets keepLines show its effect.
StoryFile ChoicesStory() {
  return ReadStoryBytes(testing::BuildStory({{"HIS1.TXT", testing::SourceText({
                                                              "@1 / le début",
                                                              "Il dit : viens !",
                                                              "",
                                                              "Second",
                                                              "paragraphe.",
                                                              "#Aller : loin@3",
                                                              "#@2",
                                                              "#Nulle part@9",
                                                              "@2",
                                                              "Fin ici.",
                                                              "@3",
                                                              "Encore.",
                                                              "#Retour@1",
                                                          })}})
                            .story);
}

TEST(BookBuild, SectionsHoldTheTextsAndChoicesLeadToSectionsOrSayTheCardIsMissing) {
  const StoryFile story = ChoicesStory();
  ASSERT_TRUE(story.ok());
  const StoryGraph graph = BuildStoryGraph(story);
  BookOptions options;
  options.title = "T";
  // Card 1 becomes section 3, card 2 section 1 and card 3 section 2, so no section number equals
  // its card's address and a mix-up of the two would show.
  options.numbers = {3, 1, 2};  // by index position: 1 2 3
  const Book book = MakeBook(story, graph, StoryFileProse(story, graph), options);
  ASSERT_EQ(book.sections.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(book.sections[k].number, static_cast<int>(k) + 1);
  const BookSection& one = book.sections[2];  // the card 1
  EXPECT_EQ(one.address, "1");
  EXPECT_EQ(one.comment, "le début");
  // The space before the colon becomes a no-break one, the space before the exclamation mark a
  // narrow no-break one, and the line break inside the second paragraph a plain space.
  EXPECT_EQ(one.paragraphs, (std::vector<std::string>{"Il dit\u00A0: viens\u202F!", "Second paragraphe."}));
  ASSERT_EQ(one.choices.size(), 3u);
  // The first call names card 3, which the numbering puts in section 2.
  EXPECT_EQ(one.choices[0].section, 2);
  EXPECT_EQ(ChoiceText(book, one.choices[0]), "Aller\u00A0: loin\u00A0: rendez-vous au ");
  EXPECT_EQ(one.choices[1].section, 1);
  EXPECT_EQ(ChoiceText(book, one.choices[1]), "Rendez-vous au ");
  EXPECT_EQ(one.choices[2].section, 0);
  EXPECT_EQ(one.choices[2].address, "9");
  EXPECT_EQ(ChoiceText(book, one.choices[2]), "Nulle part\u00A0: la fiche 9 n\u2019existe pas");
  EXPECT_TRUE(book.sections[0].Ending());  // the card 2
  EXPECT_FALSE(one.Ending());

  // The numbering stays as it was, so card 1 is still sections[2]; only the spacing and the line
  // breaks differ.
  options.typography = false;
  options.keepLines = true;
  const Book plain = MakeBook(story, graph, StoryFileProse(story, graph), options);
  const BookSection& plainOne = plain.sections[2];
  EXPECT_EQ(plainOne.paragraphs, (std::vector<std::string>{"Il dit : viens !", "Second\nparagraphe."}));
  EXPECT_EQ(ChoiceText(plain, plainOne.choices[0]), "Aller : loin : rendez-vous au ");
  EXPECT_EQ(ChoiceText(plain, plainOne.choices[2]), "Nulle part : la fiche 9 n'existe pas");
}

TEST(BookBuild, TheIdentifierIsAUuidFixedByTheStory) {
  const StoryFile story = ChoicesStory();
  const StoryGraph graph = BuildStoryGraph(story);
  BookOptions options;
  options.title = "T";
  const Book book = MakeBook(story, graph, StoryFileProse(story, graph), options);
  // urn:uuid: then 8-4-4-4-12 hex digits, version 8, the RFC's variant.
  const std::string id = book.identifier;
  // Nine characters of prefix, then 32 hex digits and 4 dashes.
  ASSERT_EQ(id.size(), 9u + 36u) << id;
  EXPECT_EQ(id.substr(0, 9), "urn:uuid:");
  for (size_t i = 9; i < id.size(); ++i) {
    // Dashes fall at 8, 13, 18 and 23 within the UUID, moved on by the 9 characters of the prefix.
    // The same shift puts the version digit at 23 and the variant digit at 28.
    const bool dash = i == 17 || i == 22 || i == 27 || i == 32;
    EXPECT_TRUE(dash ? id[i] == '-' : std::string_view("0123456789abcdef").find(id[i]) != std::string_view::npos) << id;
  }
  EXPECT_EQ(id[23], '8') << id;
  EXPECT_NE(std::string_view("89ab").find(id[28]), std::string_view::npos) << id;
  EXPECT_EQ(book.identifier, MakeBook(story, graph, StoryFileProse(story, graph), options).identifier);
  options.title = "U";
  // The title is part of the hashed seed, so changing it alone must change the identifier.
  EXPECT_NE(book.identifier, MakeBook(story, graph, StoryFileProse(story, graph), options).identifier);
}

TEST(BookEpub, TheMimetypeComesFirstStoredAndBare) {
  const StoryFile story = ChoicesStory();
  const StoryGraph graph = BuildStoryGraph(story);
  const Book book = MakeBook(story, graph, StoryFileProse(story, graph), BookOptions{});
  std::string bytes, error;
#ifdef _WIN32
  // On Windows the call is expected to fail with a message that names libzip.
  EXPECT_FALSE(BookEpub(book, &bytes, &error));
  EXPECT_NE(error.find("libzip"), std::string::npos);
#else
  ASSERT_TRUE(BookEpub(book, &bytes, &error)) << error;
  // A local header: the signature, method 0 (stored) at 8, the name's
  // length at 26 and no extra field at 28, then the name and the data.
  ASSERT_GT(bytes.size(), 58u);
  EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(bytes[8], 0);
  EXPECT_EQ(bytes[9], 0);
  // The low byte of a little-endian length: "mimetype" has 8 letters.
  EXPECT_EQ(bytes[26], 8);
  EXPECT_EQ(bytes[28], 0);
  EXPECT_EQ(bytes[29], 0);
  // The fixed header takes 30 bytes. The 28 read here are the 8 of the name and the 20 of the
  // media type, adjacent only because the extra field is empty.
  EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
#endif
}

}  // namespace
}  // namespace histo
