/*
 * Draws a form of five numbered fields, then runs the one-line editor on one field at a time and
 * moves according to the key that ended the edit. The field number ties everything together: it
 * selects the rules, the parameter and the screen position. Values are written back after each
 * edit and completed once, when the loop ends.
 */
#include "form/parameter_screen.h"

#include "common/char_set.h"
#include "common/cp437.h"
#include "form/field_editor.h"

namespace histo {

namespace {

struct FieldRules {
  int16_t maxLength;
  CharSet accepted;
  CharSet refused;
  char fill;
};

CharSet Letters() { return CharSet().AddRange('A', 'Z').AddRange('a', 'z'); }

FieldRules RulesOf(int field) {
  switch (field) {
    case 1: return {8, Letters().Add('-').AddRange('0', '9').Add('_'), CharSet{'.'}, '.'};
    case 2: return {12, CharSet().AddRange(32, 255), CharSet(), '#'};
    case 3: return {1, Letters().Add(' '), CharSet(), '.'};
    case 4: return {10, CharSet().AddRange('0', '9'), CharSet(), '.'};
    // Field 5, and any number outside 1 to 5, as in Parameter, so both switches must agree on the
    // numbering.
    default: return {12, Letters().Add('-').Add('.').AddRange('0', '9').Add('_'), CharSet(), '#'};
  }
}

ShortString<255>& Parameter(RunParameters& p, int field) {
  switch (field) {
    case 1: return p.TargetName;
    case 2: return p.SourceFilter;
    case 3: return p.FirstCardLetter;
    case 4: return p.FirstCard;
    default: return p.StateFileName;
  }
}

struct Position {
  int column;
  int row;
};

}  // namespace

void RunParameterScreen(Console& console, RunParameters& params, bool* launch) {
  *launch = false;
  // Indexed by field number from 1, so slot 0 stays unused.
  Position at[6] = {};
  // Each label is followed by its field: its position is read from the
  // cursor right after the label is written.
  auto label = [&](std::string_view text, int field) {
    console.Write(text);
    at[field] = {console.CursorColumn(), console.CursorRow()};
    // Field 3's value is not drawn with its label; the editor draws it when the field is entered.
    if (field != 3) console.Write(Parameter(params, field).view());
    console.LineEnd();
  };
  console.LineEnd();
  console.WriteLine("      Création de fichiers d'histoires"_cp);
  console.WriteLine("      Version " HISTO_VERSION);
  console.LineEnd();
  console.LineEnd();
  console.LineEnd();
  label(" Nom du fichier cible : "_cp, 1);
  console.LineEnd();
  label(" Filtre des noms de fichiers sources : "_cp, 2);
  console.LineEnd();
  label(" Lettre de la première fiche (si il y a lieu) : "_cp, 3);
  label(" Nombre adresse de la première fiche : "_cp, 4);
  console.LineEnd();
  label(" Nom du fichier d'état : "_cp, 5);
  console.LineEnd();
  console.LineEnd();
  console.WriteLine(" <Esc>     => Quitter");
  console.LineEnd();
  console.WriteLine(" <F10>     => Lance la procédure"_cp);

  int field = 1;
  for (bool done = false; !done;) {
    console.PlaceCursor(at[field].column, at[field].row);
    FieldRules rules = RulesOf(field);
    ShortString<80> text(Parameter(params, field).view());
    unsigned char key;
    EditField(console, text, rules.maxLength, &key, rules.accepted, rules.refused, rules.fill, '?');
    // Stored before the key is looked at, so Esc, F10 and the arrows all keep what was typed.
    Parameter(params, field) = ShortString<255>(text.view());
    if (key == kKeyEsc) {
      done = true;
    } else if (key == kKeyUp || key == kKeyLeft) {
      if (field > 1) --field; else console.Bell();
    } else if (key == 0 || key == kKeyDown || key == kKeyRight) {
      // Enter moves on like Down; on field 5 it beeps and the same field is edited again.
      if (field < 5) ++field; else console.Bell();
    } else if (key == kKeyF10) {
      done = true;
      *launch = true;
    } else {
      console.Bell();
    }
  }
  // Runs after Esc too. It appends to the target name, so a second run on the same parameters
  // would add the ending again.
  FinishParameters(params);
}

// Looks at the accepted set alone: field 1 is the one field with a refused set, and its '.' is not
// accepted there either. An empty value passes.
bool FieldTakes(int field, std::string_view value, size_t maxLength) {
  FieldRules rules = RulesOf(field);
  // A maxLength of 0 means the field's own limit, for example 8 for field 1.
  if (value.size() > (maxLength != 0 ? maxLength : static_cast<size_t>(rules.maxLength))) return false;
  for (char c : value)
    if (!rules.accepted.Contains(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace histo
