#include "export/twee.h"

#include <gtest/gtest.h>

#include "common/cp437.h"

namespace histo {
namespace {

// A passage's links become call lines, each form to its passage's address;
// the line under a header stays text, so a first line of links gets an
// empty line above it.
TEST(Twee, LinksOfEachFormBecomeCallLines) {
  struct Case {
    const char* link;
    const char* call;
  } cases[] = {
      {"[[5 / Le puits]]", "#5 / Le puits@5"},         {"[[Descendre->5 / Le puits]]", "#Descendre@5"},
      {"[[5 / Le puits<-Descendre]]", "#Descendre@5"}, {"[[Descendre|5 / Le puits]]", "#Descendre@5"},
      {"[[Plus loin->A12]]", "#Plus loin@A12"},
  };
  for (const Case& c : cases) {
    TweeImport got = ReadTwee(std::string(":: 1\n") + c.link + "\n\n:: 5 / Le puits\nFin.\n");
    EXPECT_EQ(got.source, "@1\r\n\r\n" + std::string(c.call) + "\r\n@5 / Le puits\r\nFin.\r\n") << c.link;
    EXPECT_TRUE(got.cp437);
  }
}

// Passages named freely are numbered after the highest address, the start
// passage first and given 1 when it is free; what is told comes once.
TEST(Twee, FreeNamesAreNumberedAfterTheHighestAndTheStartComesFirst) {
  TweeImport got = ReadTwee(
      ":: StoryData\n{\"start\": \"Entrée\"}\n\n"
      ":: 9 / Fin\nC'est fini.\n\n"
      ":: Couloir [sombre]\n#1 ?\n[[Finir->9 / Fin]]\n\n"
      ":: Entrée\n(if: $x)[Bonjour] [[Couloir]]\n");
  EXPECT_EQ(got.start, "1");
  EXPECT_EQ(got.numbered, (std::vector<std::string>{"« Entrée » : 1", "« Couloir » : 10"}));
  EXPECT_EQ(got.source, Cp("@1 / Entrée\r\n(if: $x)[Bonjour] \r\n#Couloir@10\r\n"
                           "@9 / Fin\r\nC'est fini.\r\n"
                           "@10 / Couloir\r\n #1 ?\r\n#Finir@9\r\n"));
  EXPECT_EQ(got.warnings.size(), 3u);
}

// A passage longer than a card may be is told before the builder refuses it.
TEST(Twee, APassageTooLongForACardIsTold) {
  EXPECT_TRUE(ReadTwee(":: 1\n" + std::string(19000, 'x') + "\n").warnings.empty());
  TweeImport got = ReadTwee(":: 1\n" + std::string(20000, 'x') + "\n");
  ASSERT_EQ(got.warnings.size(), 1u);
  EXPECT_EQ(got.warnings[0],
            "passage « 1 » : 20006 octets, plus que les 19998 d'une fiche ; coupez-le avant de construire");
}

}  // namespace
}  // namespace histo
