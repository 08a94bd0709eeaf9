/*
 * Checks the hyphenator by its output, with the invisible soft hyphens made visible so that
 * expected strings can be read. The test of real French words is skipped where the pattern file is
 * not installed; the other needs a path that cannot be loaded.
 */
#include "export/book_hyphen.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace histo {
namespace {

// The soft hyphens shown as "-".
std::string Shown(const std::string& s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    // U+00AD takes two bytes in UTF-8, so the second is skipped below. At the last byte, compare
    // sees a single character and cannot match.
    if (s.compare(k, 2, "\u00AD") == 0) {
      out += '-';
      ++k;
    } else {
      out += s[k];
    }
  }
  return out;
}

TEST(BookHyphen, FrenchPointsInWordsOfEveryCase) {
  if (!std::filesystem::exists(kFrenchPatterns)) GTEST_SKIP() << kFrenchPatterns << " is missing (Debian's hyphen-fr)";
  const Hyphenator h(kFrenchPatterns);
  ASSERT_TRUE(h.Loaded());
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"L'aventure commence", "L'aven-ture com-mence"},
      {"ÉVÉNEMENT", "ÉVÉ-NE-MENT"},  // capitals hyphenate as their small letters
      {"anticonstitutionnellement", "an-ti-cons-ti-tu-tion-nel-le-ment"},
      {"forteresse abandonnée.", "for-te-resse aban-don-née."},
      {"porte, cœur et ça", "porte, cœur et ça"},  // too short to break
      {"ex\u00ADemple", "ex-emple"},               // an author's own point is the only one
      {"10 000\u202F!", "10 000\u202F!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(h.Hyphenate(c.in)), c.out) << c.in;
}

TEST(BookHyphen, WithoutPatternsTextIsKept) {
  const Hyphenator h("/nonexistent/hyph_fr.dic");
  EXPECT_FALSE(h.Loaded());
  EXPECT_EQ(h.Hyphenate("anticonstitutionnellement"), "anticonstitutionnellement");
}

}  // namespace
}  // namespace histo
