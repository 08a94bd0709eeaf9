/*
 * Checks the two text helpers, Paragraphs and FrenchSpacing, on short French samples with the
 * exact output expected.
 */
#include "export/prose.h"

#include <gtest/gtest.h>

namespace histo {
namespace {

TEST(Prose, ParagraphsFlowOrKeepTheirLines) {
  // The blanks after "nuit." must go in both modes, and the two empty lines must make one break.
  const std::string text = "Il fait nuit.  \nLe vent souffle.\n\n\nUn bruit.\n";
  EXPECT_EQ(Paragraphs(text, false), (std::vector<std::string>{"Il fait nuit. Le vent souffle.", "Un bruit."}));
  EXPECT_EQ(Paragraphs(text, true), (std::vector<std::string>{"Il fait nuit.\nLe vent souffle.", "Un bruit."}));
  EXPECT_TRUE(Paragraphs("\n\n", false).empty());
}

// "Vraiment? 10:30 a b" must come back unchanged: a missing space is not added.
TEST(Prose, FrenchSpacingOnlyReplacesPlainSpacesAtPunctuation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Vraiment ? Oui !", "Vraiment\u202F? Oui\u202F!"},
      {"Attention ; ici", "Attention\u202F; ici"},
      {"Il dit : viens", "Il dit\u00A0: viens"},
      {"\u00AB Viens \u00BB", "\u00AB\u00A0Viens\u00A0\u00BB"},
      {"Vraiment? 10:30 a b", "Vraiment? 10:30 a b"},
      {"fin ?", "fin\u202F?"},
  };
  for (const Case& c : cases) EXPECT_EQ(FrenchSpacing(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace histo
