/*
 * Runs the whole form on an in-memory console, from the first drawing to the completed parameters.
 * Scripted keys serve where the result matters; a watcher called at each key read serves where the
 * screen must be seen while the editor waits. Expected values include the ending steps, so a card
 * number appears with its letter slot and the target with its ending.
 */
#include "form/parameter_screen.h"

#include <gtest/gtest.h>

#include "common/cp437.h"
#include "testing/key_script.h"
#include "testing/script_keys.h"
#include "testing/watched_keys.h"

namespace histo {
namespace {

// The result of one complete run of the form, read after the screen has returned.
struct Screenful {
  bool launch;
  RunParameters params;
  std::string text;
  int bells;
};

// The keys must end with Esc or F10, since the form has no other way out.
Screenful Drive(std::string keys) {
  ScriptKeys script(std::move(keys));
  Console console(&script);
  Screenful s{false, {}, "", 0};
  RunParameterScreen(console, s.params, &s.launch);
  s.text = console.screen().Text();
  s.bells = console.screen().BellCount();
  return s;
}

TEST(ParameterScreen, DrawsTheFormAndStartsOnField1) {
  // Looks at the screen when the first key is read, then answers F10.
  std::string text;
  int column = 0, row = 0, reads = 0;
  // An extended key takes two reads: the first read answers with the prefix, after the screen is
  // copied, and the second gives F10 as the scan code.
  WatchedKeys peek([&](const Console& watched) -> unsigned char {
    if (reads++ != 0) return kKeyF10;
    text = watched.screen().Text();
    column = watched.CursorColumn();
    row = watched.CursorRow();
    return kKeyExtended;
  });
  Console console(&peek);
  peek.Watch(console);
  RunParameters params;
  bool launch;
  RunParameterScreen(console, params, &launch);
  EXPECT_EQ(text, Cp("\n"
                          "      Création de fichiers d'histoires\n"
                          "      Version " HISTO_VERSION "\n"
                          "\n\n\n"
                          " Nom du fichier cible : HISTO...\n"
                          "\n"
                          " Filtre des noms de fichiers sources : HIS*.TXT\n"
                          "\n"
                          " Lettre de la première fiche (si il y a lieu) :\n"
                          " Nombre adresse de la première fiche : 1\n"
                          "\n"
                          " Nom du fichier d'état : ETAT.TXT\n"
                          "\n\n"
                          " <Esc>     => Quitter\n"
                          "\n"
                          " <F10>     => Lance la procédure\n"));
  // The label fills 24 columns, so the field starts at 25 and "HISTO" leaves the cursor at 30.
  EXPECT_EQ(column, 30);
  // One blank line, two title lines and three more blank lines come first.
  EXPECT_EQ(row, 7);
  EXPECT_TRUE(launch);
}

// Where the cursor stands, and what the field's row shows, when the editor
// waits in each field.
TEST(ParameterScreen, FieldPositionsAndFills) {
  struct Seen {
    int column, row;
    std::string line;
  };
  std::vector<Seen> seen;
  WatchedKeys peek([&](const Console& watched) -> unsigned char {
    int r = watched.CursorRow();
    seen.push_back({watched.CursorColumn(), r, std::string(watched.screen().Row(r))});
    // Four Enters walk from field 1 to field 5, where the fifth read answers Esc. Each field is
    // thus recorded once, in order.
    return seen.size() == 5 ? kKeyEsc : kKeyEnter;
  });
  Console console(&peek);
  peek.Watch(console);
  RunParameters params;
  bool launch;
  RunParameterScreen(console, params, &launch);
  ASSERT_EQ(seen.size(), 5u);
  // Each cursor column is the field's start plus the length of its value: 40 + 8 gives 48 for
  // field 2, while the empty field 3 stays at 49.
  const int columns[] = {30, 48, 49, 41, 34}, rows[] = {7, 9, 11, 12, 14};
  const char* fields[] = {"HISTO...", "HIS*.TXT####", ".", "1.........", "ETAT.TXT####"};
  const int starts[] = {25, 40, 49, 40, 26};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(seen[i].column, columns[i]) << i;
    EXPECT_EQ(seen[i].row, rows[i]) << i;
    // Starts are screen columns counted from 1, hence the minus one for the string index.
    EXPECT_EQ(seen[i].line.substr(starts[i] - 1, strlen(fields[i])), fields[i]) << i;
  }
  EXPECT_FALSE(launch);
}

// The first card is checked with its letter slot, so an untouched form gives " 1". In the case
// with five Enters, four reach field 5 and the fifth beeps, as do Down and Right, which makes
// three bells.
TEST(ParameterScreen, NavigationAndBeeps) {
  struct Case {
    const char* what;
    std::string keys;
    bool launch;
    std::string firstCard;
    int bells;
  } cases[] = {
      {"F10 at once", Keys().F10(), true, " 1", 0},
      {"Esc at once", Keys().Esc(), false, " 1", 0},
      {"Up on field 1 beeps", Keys().Up().Left().F10(), true, " 1", 2},
      {"Enter, Down, Right go on", Keys().Enter().Down().Right().Type("b").F10(), true, " 1", 1},
      {"past field 5 beeps", Keys().Enter(5).Down().Right().F10(), true, " 1", 3},
      {"Left and Up go back", Keys().Enter(2).Left().Up().Down().Down().Type("c").F10(), true, "C1", 0},
      {"F1 beeps and stays", Keys().F1().F10(), true, " 1", 1},
      {"letter a and 12", Keys().Enter(2).Type("a").Enter().Erase().Type("12").F10(), true, "A12", 0},
      {"blank letter", Keys().Enter(2).Type(" ").Enter().Erase().Type("12").F10(), true, " 12", 0},
      {"erased number", Keys().Enter(2).Type("a").Enter().Erase().F10(), true, "A", 0},
      {"second letter beeps", Keys().Enter(2).Type("ab").F10(), true, "A1", 1},
      {"only digits in field 4", Keys().Enter(3).Erase().Type("x7").F10(), true, " 7", 1},
      {"F10 mid-typing keeps it", Keys().Enter(3).Type("5").F10(), true, " 15", 0},
      {"Esc runs the ending steps", Keys().Enter(2).Type("z").Esc(), false, "Z1", 0},
  };
  for (const Case& c : cases) {
    Screenful s = Drive(c.keys);
    EXPECT_EQ(s.launch, c.launch) << c.what;
    EXPECT_EQ(s.params.FirstCard.view(), c.firstCard) << c.what;
    EXPECT_EQ(s.bells, c.bells) << c.what;
    // No case edits field 1, so the default name with its ending must come out each time, after
    // Esc as after F10.
    EXPECT_EQ(s.params.TargetName.view(), "HISTO.HIS") << c.what;
  }
}

TEST(ParameterScreen, EveryFieldEdited) {
  // Each Erase count equals the length of the default it clears: 5 for HISTO, 8 for the filter, 1
  // for the number and 8 for the state file. Field 3 starts empty, so it needs none.
  Screenful s = Drive(Keys()
                          .Erase(5).Type("CONTE.X").Enter()
                          .Erase(8).Type("*.TXT").Enter()
                          .Type("q").Enter()
                          .Erase().Type("42").Enter()
                          .Erase(8).Type("RAPPORT.TXT")
                          .F10());
  EXPECT_TRUE(s.launch);
  EXPECT_EQ(s.params.TargetName.view(), "CONTEX.HIS");  // the full stop beeped
  EXPECT_EQ(s.params.SourceFilter.view(), "*.TXT");
  EXPECT_EQ(s.params.FirstCard.view(), "Q42");
  EXPECT_EQ(s.params.StateFileName.view(), "RAPPORT.TXT");
  EXPECT_EQ(s.bells, 1);
}

TEST(ParameterScreen, EmptyTargetAndFilterAccepted) {
  // Clears both fields; the target is then left with nothing but the appended ending.
  Screenful s = Drive(Keys().Erase(5).Enter().Erase(8).Type("\xe9").F10());
  EXPECT_EQ(s.params.TargetName.view(), ".HIS");
  EXPECT_EQ(s.params.SourceFilter.view(), "\xe9");  // field 2 takes every code from 32 up
}

}  // namespace
}  // namespace histo
