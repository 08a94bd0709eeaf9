/*
 * Turns the arguments of a command line into one CommandLine and writes the help text, both from
 * the single table kOptions. ReadCommandLine finds each argument's row with FindOption, stores its
 * value (through SetParameter for the fields of the form) and decides the request once all
 * arguments are read. A mistake does not stop the reading: the first one is kept as the usage line
 * and the rest is still read. UsageText lays out the same rows through Synopsis, HelpLabel and
 * HelpOf, so a new row appears in the help by itself but needs its own handling in
 * ReadCommandLine.
 */
#include "driver/command_line.h"

#include <string_view>

#include "common/cp437.h"
#include "common/shown_name.h"
#include "form/parameter_screen.h"
#include "platform/files.h"

namespace histo {

namespace {

// Each row gives the long name, the letter (0 for none), the argument's label, the action, whether
// it belongs to batch builds, the help and its example. A null label means no value, and a label
// starting with "[" an optional one that only "=" can give. The order of the rows is their order
// in the help. An example shows only where the help holds "{}". A row whose action ReadCommandLine
// does not handle itself ends in SetParameter, whose default case stores the value as the state
// file's name.
constexpr OptionInfo kOptions[] = {
    {"help", 'h', nullptr, OptionAction::kHelp, false, "affiche cette aide (même parmi d'autres arguments)", nullptr},
    {"version", 'V', nullptr, OptionAction::kVersion, false, "affiche la version", nullptr},
    {"lot", 'b', nullptr, OptionAction::kBatch, true, "avec les paramètres par défaut : {}", "histo --lot"},
    {"cible", 'c', "NOM", OptionAction::kTargetName, true, "fichier d'histoire NOM.HIS (8 de A-Z a-z 0-9 - _) :\n{}",
     "histo -c CONTE"},
    {"filtre", 'f', "MOTIF", OptionAction::kSourceFilter, true, "fichiers sources (* et ?, dossier compris) :\n{}",
     "histo -f 'sources/CH*.TXT'"},
    {"premiere", 'p', "ADRESSE", OptionAction::kFirstCard, true,
     "première fiche, lettre facultative puis chiffres :\n{}", "histo -p A12"},
    {"etat", 'e', "NOM", OptionAction::kStateFileName, true, "fichier d'état (12 de A-Z a-z 0-9 - _ .) :\n{}",
     "histo -e RAPPORT.TXT"},
    {"surveiller", 'w', nullptr, OptionAction::kWatch, true,
     "construit, puis reconstruit à chaque fichier source\n"
     "créé, modifié, renommé ou effacé ; Ctrl-C arrête :\n"
     "{}\n"
     "un dossier effacé ou renommé est attendu à son\n"
     "chemin, puis construit à son retour",
     "histo -w"},
    {"encodage", 'E', "CODAGE", OptionAction::kEncoding, true,
     "codage des sources : auto (chacune le sien : UTF-8\n"
     "quand ses octets en sont, sinon code page 437),\n"
     "cp437 ou utf-8 : {}",
     "histo -E cp437"},
    {"json", 0, nullptr, OptionAction::kJson, true,
     "les constats en un document JSON sur la sortie\n"
     "standard, au lieu des lignes : {}",
     "histo --json | jq ."},
    {"page", 0, "FICHIER.html", OptionAction::kPage, true,
     "écrit aussi la page web qui joue l'histoire, une\n"
     "fois le fichier d'histoire fait :\n"
     "{}",
     "histo --lot --page conte.html"},
    {"titre", 0, "TEXTE", OptionAction::kPageTitle, true,
     "le titre de la page et du livre (par défaut : le\n"
     "commentaire de la première fiche, sinon le nom\n"
     "du fichier d'histoire) :\n"
     "{}",
     "histo --page conte.html --titre 'Le donjon'"},
    {"lignes", 0, nullptr, OptionAction::kPageLines, true,
     "la page et le livre gardent chaque retour à la\n"
     "ligne des textes (sans elle, une ligne vide sépare\n"
     "les paragraphes)",
     nullptr},
    {"typographie", 0, "oui|non", OptionAction::kPageTypography, true,
     "non : la page et le livre sans les espaces\n"
     "insécables de la typographie française (avant\n"
     "; : ! ? », après «)",
     nullptr},
    {"livre", 0, "FICHIER.epub|.pdf", OptionAction::kBook, true,
     "écrit aussi le livre-jeu, une section numérotée\n"
     "par fiche, en EPUB ou en PDF selon l'extension (un\n"
     "de chaque au plus), une fois le fichier d'histoire\n"
     "fait ; son titre, ses lignes et sa typographie\n"
     "sont ceux de la page :\n"
     "{}",
     "histo --lot --livre conte.epub --livre conte.pdf"},
    {"auteur", 0, "NOM", OptionAction::kBookAuthor, true, "l'auteur du livre", nullptr},
    {"langue", 0, "CODE", OptionAction::kBookLanguage, true, "la langue du livre (fr par défaut ; fr-CA, en…)",
     nullptr},
    {"numeros", 0, "FICHIER", OptionAction::kBookNumbers, true,
     "garde les numéros des sections du livre dans\n"
     "FICHIER (lignes « adresse numéro »)",
     nullptr},
    {"melanger", 0, nullptr, OptionAction::kBookShuffle, true,
     "numéros tirés au hasard, le même tirage pour un\n"
     "même titre",
     nullptr},
    {"format", 0, "A5|A4", OptionAction::kBookFormat, true, "les pages du livre PDF (A5 par défaut)", nullptr},
    {"tester", 0, nullptr, OptionAction::kTester, true,
     "après les lignes de fin, ce que dit le graphe de\n"
     "l'histoire : choix depuis la première fiche, un plus\n"
     "court chemin vers chaque fin, fiches sans chemin\n"
     "vers une fin, boucles ; avec --json, le membre\n"
     "« tester » du document : {}",
     "histo --lot --tester"},
    {"relecture", 0, "[=LISTE]", OptionAction::kProofing, true,
     "les constats de relecture aussi (typographie,\n"
     "orthographe) ; LISTE, séparée par des virgules :\n"
     "typographie, orthographe, une règle, ou « -X »\n"
     "pour l'ôter : {}",
     "histo --relecture=-guillemets"},
};

// Where the help's text begins on an option's lines, past the indent of two.
constexpr size_t kGeneralColumn = 15;
// Labels of up to 22 characters share a line with their text: "-p, --premiere ADRESSE" has 22 and
// leaves one space, while "    --page FICHIER.html" has 23 and stands alone on its line.
constexpr size_t kBatchColumn = 23;

// Follows the synopsis in UsageText; the blank line at its end sets it apart from the entries of
// the general options.
constexpr const char kUsageIntro[] =
    "Création de fichiers d'histoires. histo lit les fichiers sources d'une\n"
    "histoire dans le répertoire courant et en fait un fichier d'histoire.\n"
    "L'écran de paramètres vient d'abord : <Entrée> et les flèches passent d'un\n"
    "champ à l'autre, <F10> lance la procédure, <Esc> quitte sans rien écrire.\n"
    "\n";

// /T has no row in kOptions, since it does not start with "-" and is read as a word; UsageText
// therefore adds its entry by hand.
constexpr const char kSilentSortHelp[] = "tri rapide et silencieux (sans /T, le tri affiche ses passes)";

// Heads the rows marked as batch. The claim that each of them starts a build rests on
// ReadCommandLine setting line.batch for them, or refusing those that only go with --page or
// --livre when neither is given.
constexpr const char kBatchIntro[] =
    "Construction en lot : chacune de ces options lance aussitôt la procédure,\n"
    "comme <F10>, sans écran de paramètres ni touche lue ; les autres\n"
    "paramètres gardent leur valeur par défaut, et seules les lignes de fin\n"
    "sont écrites sur la sortie standard.\n";

// Written by hand and tied to nothing in the code: a change to an exit status, a default file name
// or a key must be carried over here. In the printf example the doubled backslash shows as "\0D",
// which printf turns into byte 0 and "D", code 68, the F10 given just above it.
constexpr const char kUsageEnd[] =
    "Chaque constat va sur la sortie d'erreur, à sa place dans les sources :\n"
    "  HIS1.TXT:12:8: erreur: Fiche appelée A7 n'existe pas.\n"
    "puis les avertissements (« avertissement: ») et les notes (« note: ») ; en\n"
    "couleur quand la sortie d'erreur est un terminal et NO_COLOR n'est pas posé.\n"
    "Code de sortie en lot : 0 fichier d'histoire créé sans erreur, 1 créé avec\n"
    "des erreurs, 10 pas de fichier d'histoire (erreur bloquante, aucune source).\n"
    "\n"
    "Au terminal : quand l'entrée standard est un terminal, les touches y sont\n"
    "lues et l'écran y est dessiné, même si la sortie standard est redirigée ;\n"
    "le dernier écran est alors aussi écrit en UTF-8 sur la sortie standard :\n"
    "  histo /T > ecran.txt\n"
    "\n"
    "Touches scriptées (sans option) : quand l'entrée standard n'est pas un\n"
    "terminal, les touches sont lues octet par octet sur l'entrée standard (code\n"
    "page 437 ; une touche étendue est l'octet 0 suivi de son code : F10 = 0 68 ;\n"
    "la fin de l'entrée vaut <Esc>). Quand la sortie standard n'est pas un\n"
    "terminal, le dernier écran y est écrit en UTF-8. Par exemple, avec les\n"
    "paramètres par défaut :\n"
    "  printf '\\0D' | histo /T\n"
    "\n"
    "Fichiers écrits dans le répertoire courant, après <F10> seulement :\n"
    "  HISTO.HIS       le fichier d'histoire (nom du champ 1, suivi de .HIS)\n"
    "  ETAT.TXT        le fichier d'état (nom du champ 5) : les erreurs, puis la\n"
    "                  liste des appels ; un fichier de ce nom qui n'est ni vide\n"
    "                  ni un fichier d'état est gardé et rien n'est écrit\n"
    "  histo-XXXXXX.tmp\n"
    "                  fichiers de travail, effacés à la fin de la procédure,\n"
    "                  quelle qu'elle soit\n"
    "Les deux fichiers sont remplacés d'un coup, à la fin : une construction qui\n"
    "échoue ou qu'on interrompt laisse les anciens intacts.\n"
    "\n"
    "Code de sortie : 0, ou le code d'erreur d'une opération de fichier en échec\n"
    "(101 aussi quand le dernier écran ne peut être écrit sur la sortie\n"
    "standard) ; 9 quand les fichiers de la construction se recouvrent (rien\n"
    "n'est écrit) ; 11 quand la surveillance ne peut reprendre dans son dossier\n"
    "revenu ; 64 pour une option inconnue.\n";

// One entry of the help: its label, then its lines from `column` on; a label
// that reaches the column has its text on the next line.
void AppendHelpEntry(const std::string& label, std::string_view text, size_t column, std::string* out) {
  // The same string holds the label for the first line and blanks for the others, so the loop
  // below writes every line in one way.
  std::string indent = "  " + label;
  // The comparison includes equality because a label that exactly fills the column would touch its
  // text.
  if (indent.size() >= column + 2) {
    *out += indent + "\n";
    // Emptied so that the resize below gives a line start of blanks only, the label being already
    // written.
    indent.clear();
  }
  // Only ever lengthens the string here: a label too long for it was cleared above.
  indent.resize(column + 2, ' ');
  // The loop has no condition because the last line ends without a newline: each turn writes one
  // line, then the search for the next newline decides whether to go on. A text without a newline
  // gives one line.
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    *out += indent;
    *out += text.substr(at, end - at);
    *out += '\n';
    // Tested after writing, so the last line is not lost; when end is npos, the length given to
    // substr above runs past the text and is cut to what remains.
    if (end == std::string_view::npos) break;
    at = end + 1;
    indent.assign(column + 2, ' ');
  }
}

// An option's help, its example in place.
std::string HelpOf(const OptionInfo& option) {
  // Only the first "{}" is replaced, and a row without an example has it removed rather than
  // shown.
  std::string text = option.help;
  const size_t at = text.find("{}");
  if (at != std::string::npos) text.replace(at, 2, option.example ? option.example : "");
  return text;
}

// "histo -b | -w | [-c NOM] … [/T]": the two kinds of batch build are
// alternatives, what sets a parameter or the output goes with either.
std::string Synopsis() {
  // Each string gathers one part of the synopsis in a single pass over the table. The strings page
  // and book stay open, without their closing "]", so that the options that depend on --page or
  // --livre nest inside: " [--page FICHIER.html [--titre TEXTE] [--lignes]" and so on; the return
  // closes both. --page and --livre are put in front of what is already gathered, so their place
  // in the table does not matter.
  std::string kinds, others, page, book, general;
  for (const OptionInfo& o : kOptions) {
    // The letter when there is one, to keep the synopsis short: "-c", but "--json".
    const std::string shortest = o.letter ? std::string("-") + o.letter : std::string("--") + o.name;
    // An optional argument carries its own brackets and "=", so the last branch below joins it
    // without this space: "[--relecture[=LISTE]]".
    const std::string shown = shortest + (o.argument ? std::string(" ") + o.argument : "");
    // General options show both names, "-h | --help"; one without a letter would show its long
    // name twice.
    if (!o.batch)
      general += (general.empty() ? " " : " | ") + shortest + " | --" + o.name;
    else if (o.action == OptionAction::kBatch || o.action == OptionAction::kWatch)
      kinds += " " + shortest + " |";
    else if (o.action == OptionAction::kPage)
      page = " [" + shown + page;
    else if (o.action == OptionAction::kPageTitle || o.action == OptionAction::kPageLines ||
             o.action == OptionAction::kPageTypography)
      page += " [" + shown + "]";
    else if (o.action == OptionAction::kBook)
      book = " [" + shown + book;
    else if (o.action == OptionAction::kBookAuthor || o.action == OptionAction::kBookLanguage ||
             o.action == OptionAction::kBookNumbers || o.action == OptionAction::kBookShuffle ||
             o.action == OptionAction::kBookFormat)
      book += " [" + shown + "]";
    else
      others += " [" + (o.argument && o.argument[0] == '[' ? shortest + o.argument : shown) + "]";
  }
  // The page's own options go with --page, the book's with --livre, each
  // on a line of their own.
  return "Usage : histo [/T]\n        histo" + kinds + others + "\n             " + page + "]\n             " + book +
         "] [/T]\n        histo" + general + "\n";
}

// An option's label in the help: a long name alone stands where it would
// after a letter.
std::string HelpLabel(const OptionInfo& o) { return (o.letter ? "" : "    ") + OptionLabel(o); }

// An argument in a usage line: control bytes as "?", what is not UTF-8 as
// ShownName writes it, so that the line is UTF-8 (the JSON document holds it).
std::string ShownArgument(std::string_view arg) { return ShownName(PrintableName(arg)); }

// The line has neither the program's name nor a newline: the text form needs both around it, the
// JSON document neither.
std::string UsageMessage(const std::string& what) { return what + " ; voir « histo --help »."; }

// The UTF-8 of a command line as code page 437; false when a character has
// no place in it.
bool ToCp437(std::string_view utf8, std::string* out) {
  // Appends to *out as it goes, so after a failure *out holds the characters before the bad one.
  // Callers must look at the result before they use it.
  size_t at = 0;
  while (at < utf8.size()) {
    char32_t cp;
    // DecodeUtf8 moves `at` past the character it reads; 0 means the bytes are not UTF-8.
    if (DecodeUtf8(utf8, &at, &cp) == 0) return false;
    int byte = UnicodeToCp437(cp);
    if (byte < 32) return false;  // none, or a control character
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of accented letters in UTF-8
// pass through unchanged.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The kind of book a name asks for by its ending, in any case: ".epub",
// ".pdf", or empty.
std::string BookEnding(const std::string& name) {
  // "Conte.EPUB" gives ".epub". The name must be longer than the ending, so ".pdf" alone is no
  // book name and gives the empty string.
  const std::string lower = AsciiLower(name);
  for (const char* kind : {".epub", ".pdf"}) {
    const std::string_view k(kind);
    if (lower.size() > k.size() && std::string_view(lower).substr(lower.size() - k.size()) == k) return kind;
  }
  return "";
}

// A language tag as the book's metadata takes it: letters, digits and "-",
// starting with a letter.
bool LanguageTag(std::string_view tag) {
  // Ranges are compared directly so that the locale plays no part. "fr-CA" passes; "1fr", an empty
  // tag and one of 36 characters do not.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (tag.empty() || tag.size() > 35 || !letter(tag[0])) return false;
  for (char c : tag)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

// Sets the parameter of `action` to `value` as the form would take it; the
// rule broken otherwise.
std::string SetParameter(OptionAction action, const std::string& value, RunParameters* params) {
  // The parameters hold code page 437, as typed on the form, while the command line is UTF-8. Each
  // case must test `text` too: for "12’" the conversion stops at the apostrophe with "12" in
  // cp437, which would otherwise pass as a card number.
  std::string cp437;
  const bool text = ToCp437(value, &cp437);
  switch (action) {
    // FieldTakes with the number of the form's field applies the rule of that field, so a batch
    // build and the form accept the same names. The empty value is refused separately. The name is
    // stored as given, without ".HIS".
    case OptionAction::kTargetName:
      if (!text || cp437.empty() || !FieldTakes(1, cp437))
        return "un nom de 1 à 8 caractères parmi A-Z a-z 0-9 - _ (« .HIS » est ajouté)";
      params->TargetName = ShortString<255>(cp437);
      return "";
    // The length is given here as 255, the most that the ShortString<255> below can hold.
    case OptionAction::kSourceFilter:
      if (!text || cp437.empty() || !FieldTakes(2, cp437, 255))
        return "un motif de 1 à 255 caractères du code page 437, sans caractère de contrôle";
      params->SourceFilter = ShortString<255>(cp437);
      return "";
    // One value fills two fields of the form, the letter (3) and the digits (4). "A12" gives "A"
    // and "12". In "12" the first character is not taken as a letter, so the letter is set to
    // empty and the digits to "12"; "A" alone leaves no digits and is refused. A leading space is
    // not accepted as a letter.
    case OptionAction::kFirstCard: {
      const bool letter = !cp437.empty() && FieldTakes(3, cp437.substr(0, 1)) && cp437[0] != ' ';
      const std::string digits = letter ? cp437.substr(1) : cp437;
      if (!text || digits.empty() || !FieldTakes(4, digits))
        return "une lettre facultative puis 1 à 10 chiffres (A12, 12, a12)";
      // Both fields are set each time, so with "-p A12 -p 12" the letter of the first does not
      // survive.
      params->FirstCardLetter = ShortString<255>(letter ? cp437.substr(0, 1) : "");
      params->FirstCard = ShortString<255>(digits);
      return "";
    }
    default:  // kStateFileName
      if (!text || cp437.empty() || !FieldTakes(5, cp437)) return "un nom de 1 à 12 caractères parmi A-Z a-z 0-9 - _ .";
      params->StateFileName = ShortString<255>(cp437);
      return "";
  }
}

// The option `a` names, with its value when `a` holds it ("--cible=NOM",
// "-cNOM") and the name it was given by; nullptr for none. An option without
// a value is its exact name alone.
const OptionInfo* FindOption(const std::string& a, std::string* value, bool* hasValue, std::string* shown) {
  // No prefix of a long name is accepted: the argument must be the name itself or the name
  // followed by "=". A short name can't match an argument starting with "--", since no letter in
  // the table is "-".
  for (const OptionInfo& o : kOptions) {
    const std::string longName = std::string("--") + o.name;
    const std::string shortName = o.letter ? std::string("-") + o.letter : std::string();
    // Without a value neither "--lot=x" nor "-bx" matches, so both end as unknown options, and
    // letters can't be grouped as in "-bw". *shown stays empty, as no message about these options
    // uses it.
    if (!o.argument) {
      if (a == longName || (o.letter && a == shortName)) return &o;
      continue;
    }
    // Returns with *hasValue false for the bare name; the caller must then leave the next argument
    // alone.
    if (o.argument[0] == '[') {
      if (a != longName && a.rfind(longName + "=", 0) != 0) continue;
      *shown = longName;
      if (a.size() > longName.size()) *value = a.substr(longName.size() + 1), *hasValue = true;
      return &o;
    }
    if (a == longName || a.rfind(longName + "=", 0) == 0) {
      *shown = longName;
      // Anything longer than the name has "=" after it, so "--cible=" sets *hasValue with an empty
      // value. That is a value given and found wrong, not one missing, and the next argument is
      // not taken for it.
      if (a.size() > longName.size()) *value = a.substr(longName.size() + 1), *hasValue = true;
      return &o;
    }
    // The test of the letter comes first because shortName is empty without one, and an empty
    // prefix would match every argument.
    if (o.letter && a.rfind(shortName, 0) == 0) {
      *shown = shortName;
      // All that follows the letter is the value, a "=" included: "-c=X" gives "=X".
      if (a.size() > 2) *value = a.substr(2), *hasValue = true;
      return &o;
    }
  }
  return nullptr;
}

}  // namespace

// The span views a constant table that lives as long as the program, so callers may keep it.
std::span<const OptionInfo> CommandLineOptions() { return kOptions; }

// Gives "-c, --cible NOM", "--json" or "--relecture[=LISTE]", the last without a space because its
// value must be joined to the name.
std::string OptionLabel(const OptionInfo& option) {
  std::string label = option.letter ? std::string("-") + option.letter + ", --" : "--";
  label += option.name;
  if (option.argument) label += (option.argument[0] == '[' ? "" : " ") + std::string(option.argument);
  return label;
}

std::string UsageText() {
  // The two passes over the table below split it by `batch`, so rows of both kinds may be mixed
  // there and each still lands under its own heading, with its own column.
  std::string text = Synopsis() + "\n" + kUsageIntro;
  AppendHelpEntry("/T", kSilentSortHelp, kGeneralColumn, &text);
  for (const OptionInfo& o : kOptions)
    if (!o.batch) AppendHelpEntry(HelpLabel(o), HelpOf(o), kGeneralColumn, &text);
  text += "\n";
  text += kBatchIntro;
  for (const OptionInfo& o : kOptions)
    if (o.batch) AppendHelpEntry(HelpLabel(o), HelpOf(o), kBatchColumn, &text);
  return text + kUsageEnd;
}

// GNU forms: "-c NOM", "-cNOM", "--cible NOM", "--cible=NOM".
CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // The first two are settled after the loop, where their rank against a usage error is decided;
  // the other two remember that an option was given that needs a page or a book.
  bool help = false, version = false, pageOption = false, bookOption = false;
  // Keeps the first mistake only. Reading goes on after it so that a later --json is still seen:
  // with "--bogus --json" the error must come out as a document as well.
  auto refuse = [&line](std::string why) {
    if (line.usage.empty()) line.usage = UsageMessage(why);
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Words, such as "/T", are only collected here. A lone "-" or "--" is not a word: it goes on
    // to FindOption and is refused as unknown.
    if (a.empty() || a[0] != '-') {
      line.words.push_back(a);
      continue;
    }
    std::string value, shown;
    bool hasValue = false;
    const OptionInfo* option = FindOption(a, &value, &hasValue, &shown);
    if (!option) {
      refuse("option inconnue « " + ShownArgument(a) + " »");
      continue;
    }
    // These options take no value from the next argument, so each must `continue` before the code
    // below that would consume it.
    switch (option->action) {
      // This one and --melanger leave line.batch alone: they are refused unless --page or --livre
      // is there, and those set it.
      case OptionAction::kPageLines: line.page.keepLines = pageOption = true; continue;
      case OptionAction::kBookShuffle: line.book.shuffle = bookOption = true; continue;
      case OptionAction::kHelp: help = true; continue;
      case OptionAction::kVersion: version = true; continue;
      case OptionAction::kBatch: line.batch = true; continue;
      case OptionAction::kWatch: line.batch = line.watch = true; continue;
      case OptionAction::kJson: line.batch = line.json = true; continue;
      case OptionAction::kTester: line.batch = line.tester = true; continue;
      // Uses only a value joined by "=": in "--relecture orthographe" the second argument becomes
      // a word.
      case OptionAction::kProofing: {
        line.batch = true;
        const std::string why = ReadProofSettings(hasValue ? value : "", &line.proof);
        if (!why.empty()) refuse(shown + " « " + ShownArgument(value) + " » : " + why);
        continue;
      }
      default: break;
    }
    // Takes the next argument whatever it looks like, so "-c -b" gives the value "-b" and no batch
    // option. Advancing i keeps that argument from being read again as an option.
    if (!hasValue && i + 1 < args.size()) value = args[++i], hasValue = true;
    line.batch = true;
    if (!hasValue) {
      refuse("l'option « " + shown + " » attend une valeur");
      continue;
    }
    // Given twice, the last name counts, unlike the books below.
    if (option->action == OptionAction::kPage) {
      if (value.empty()) refuse(shown + " « » : un nom de fichier");
      line.page.file = value;
      continue;
    }
    if (option->action == OptionAction::kPageTitle) {
      line.page.title = value;
      pageOption = true;
      continue;
    }
    if (option->action == OptionAction::kPageTypography) {
      if (value != "oui" && value != "non") refuse(shown + " « " + ShownArgument(value) + " » : oui ou non");
      line.page.typography = value != "non";
      pageOption = true;
      continue;
    }
    if (option->action == OptionAction::kBook) {
      // With no known ending, `book` refers to the PDF name, but the first branch then refuses
      // without touching it. One EPUB and one PDF may both be asked for; a second of the same kind
      // is refused rather than replacing the first.
      const std::string kind = BookEnding(value);
      std::string& book = kind == ".epub" ? line.book.epub : line.book.pdf;
      if (kind.empty())
        refuse(shown + " « " + ShownArgument(value) + " » : un nom qui finit par .epub ou .pdf");
      else if (!book.empty())
        refuse(shown + " « " + ShownArgument(value) + " » : un seul livre " + kind);
      else
        book = value;
      continue;
    }
    if (option->action == OptionAction::kBookAuthor || option->action == OptionAction::kBookLanguage ||
        option->action == OptionAction::kBookNumbers || option->action == OptionAction::kBookFormat) {
      bookOption = true;
      if (option->action == OptionAction::kBookAuthor) {
        line.book.author = value;
      } else if (option->action == OptionAction::kBookNumbers) {
        if (value.empty()) refuse(shown + " « » : un nom de fichier");
        line.book.numbers = value;
      } else if (option->action == OptionAction::kBookLanguage) {
        if (!LanguageTag(value)) refuse(shown + " « " + ShownArgument(value) + " » : une langue comme fr, fr-CA ou en");
        line.book.language = value;
      } else {
        const std::string format = AsciiLower(value);
        if (format != "a5" && format != "a4") refuse(shown + " « " + ShownArgument(value) + " » : A5 ou A4");
        line.book.a4 = format == "a4";
      }
      continue;
    }
    if (option->action == OptionAction::kEncoding) {
      if (!ParseEncodingChoice(value, &line.encoding))
        refuse(shown + " « " + ShownArgument(value) + " » : auto, cp437 ou utf-8");
      continue;
    }
    // What remains are the four parameters of the form. A refused value leaves them as they were,
    // and of several accepted ones the last counts.
    std::string rule = SetParameter(option->action, value, &line.params);
    if (!rule.empty()) refuse(shown + " « " + ShownArgument(value) + " » : " + rule);
  }
  // Checked after the loop because the order is free: "--titre X --page p.html" is as good as the
  // reverse.
  if (pageOption && line.page.file.empty() && !line.book.asked())
    refuse("--titre, --lignes et --typographie vont avec --page ou --livre");
  if (bookOption && !line.book.asked())
    refuse("--auteur, --langue, --numeros, --melanger et --format vont avec --livre");
  // Help wins over any mistake, as its own line in the table promises, and a mistake wins over the
  // version: "--version --bogus" is a usage error. With none of the three, line.request keeps its
  // initial value.
  if (help)
    line.request = Request::kHelp;
  else if (!line.usage.empty())
    line.request = Request::kUsageError;
  else if (version)
    line.request = Request::kVersion;
  return line;
}

}  // namespace histo
