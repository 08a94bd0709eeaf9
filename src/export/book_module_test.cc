/*
 * Checks the encoding that carries a book to the module, by round trips and by damaged input.
 * EveryField supplies a book whose values strain the format, and ExpectSame compares two books
 * field by field. The refusals also check that a failed decoding leaves the caller's book alone.
 */
#include "export/book_module.h"

#include <gtest/gtest.h>

#include <string>

namespace histo {
namespace {

Book EveryField() {
  Book book;
  book.title = "Le donjon — œuvre";
  book.author = "Anne Autrice";
  book.language = "fr-CA";
  book.typography = false;
  book.identifier = "urn:uuid:1234";
  book.modified = 1700000000;
  book.sections.push_back(
      {1, "1", "le début", {"Il dit\u00a0: viens\u00a0!", "Second\nparagraphe."}, {{"Aller", 2, "3"}, {"", 0, "9"}}});
  book.sections.push_back({2, "3", "", {}, {}});
  // The explicit length 3 keeps the null byte, where a plain literal would stop at "A". The
  // paragraph of 70000 bytes is longer than a 16-bit length could tell.
  book.sections.push_back({3, std::string("A\0B", 3), "", {std::string(70000, 'x')}, {{"Retour", 1, "1"}}});
  return book;
}

void ExpectSame(const Book& a, const Book& b) {
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.author, b.author);
  EXPECT_EQ(a.language, b.language);
  EXPECT_EQ(a.typography, b.typography);
  EXPECT_EQ(a.identifier, b.identifier);
  EXPECT_EQ(a.modified, b.modified);
  // An ASSERT, so that the function returns before the loop reads past the end of a shorter `b`.
  ASSERT_EQ(a.sections.size(), b.sections.size());
  for (size_t k = 0; k < a.sections.size(); ++k) {
    const BookSection& x = a.sections[k];
    const BookSection& y = b.sections[k];
    EXPECT_EQ(x.number, y.number);
    EXPECT_EQ(x.address, y.address);
    EXPECT_EQ(x.comment, y.comment);
    EXPECT_EQ(x.paragraphs, y.paragraphs);
    ASSERT_EQ(x.choices.size(), y.choices.size());
    for (size_t c = 0; c < x.choices.size(); ++c) {
      EXPECT_EQ(x.choices[c].label, y.choices[c].label);
      EXPECT_EQ(x.choices[c].section, y.choices[c].section);
      EXPECT_EQ(x.choices[c].address, y.choices[c].address);
    }
  }
}

TEST(BookModule, TheBookCrossesTheSeamWholeEveryFieldKept) {
  Book decoded;
  ASSERT_TRUE(DecodeBook(EncodeBook(EveryField()), &decoded));
  ExpectSame(EveryField(), decoded);
  // `decoded` still holds the first book, so this also shows that decoding replaces the old
  // contents.
  ASSERT_TRUE(DecodeBook(EncodeBook(Book{}), &decoded));
  ExpectSame(Book{}, decoded);
}

// Bytes that are not a whole book leave the book as it was: every cut of a
// real one, one byte more, and counts larger than the bytes could hold.
TEST(BookModule, BytesThatAreNotABookAreRefused) {
  const std::string whole = EncodeBook(EveryField());
  Book untouched;
  untouched.title = "gardé";
  // Tries each cut up to 600, then one in 997, as the long paragraph makes up most of the bytes.
  for (size_t cut = 0; cut < whole.size(); cut += cut < 600 ? 1 : 997) {
    Book book = untouched;
    EXPECT_FALSE(DecodeBook(std::string_view(whole).substr(0, cut), &book)) << cut;
    EXPECT_EQ(book.title, "gardé");
  }
  Book book = untouched;
  EXPECT_FALSE(DecodeBook(whole + "x", &book));
  std::string huge = EncodeBook(Book{});
  // An empty book's encoding ends with this 8-byte count; all ones makes it the largest possible,
  // with no sections behind it.
  huge.replace(huge.size() - 8, 8, std::string(8, '\xff'));  // the count of sections
  EXPECT_FALSE(DecodeBook(huge, &book));
  EXPECT_EQ(book.title, "gardé");
}

}  // namespace
}  // namespace histo
