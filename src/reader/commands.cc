/*
 * Parses a histo-lire command line, loads the story file it names and runs one command on it.
 * HistoLireMain calls Command, which goes through the arguments first, then checks options against
 * the command, counts operands, loads the story and refuses a faulty one, and only then builds the
 * graph that commands such as liste and stats work from. Further commands come in as ExtraCommand
 * values with their own usage lines, options and entry points. Messages are put together in code
 * page 437 and converted on output, while file names stay in UTF-8.
 */
#include "reader/commands.h"

#include <algorithm>
#include <cstdio>

#include "common/cp437.h"
#include "common/shown_name.h"
#include "reader/card_text.h"
#include "reader/play.h"
#include "reader/playtest.h"
#include "reader/story_file.h"
#include "reader/story_graph.h"
#include "reader/story_outline.h"
#include "source/address.h"

namespace histo {

// `cp437` must already be in code page 437, because it is converted here. Text from the command
// line, which is UTF-8, goes through Utf8ToCp437 before it is joined to a message.
void ReaderError(const ReaderIo& io, std::string_view cp437) {
  io.err << Cp437ToUtf8("histo-lire : " + std::string(cp437)) << '\n';
}

namespace {

// Every text is put together in code page 437 and turned into UTF-8 only
// here, on its way out.
void Line(std::ostream& out, std::string_view cp437) { out << Cp437ToUtf8(cp437) << '\n'; }

// A line that names the file: `name` is shown (UTF-8, ShownName), the texts
// around it are code page 437.
void NamedLine(std::ostream& out, std::string_view before, std::string_view name, std::string_view after) {
  out << Cp437ToUtf8(before) << name << Cp437ToUtf8(after) << '\n';
}
void NamedError(const ReaderIo& io, std::string_view before, std::string_view name, std::string_view after) {
  NamedLine(io.err, "histo-lire : " + std::string(before), name, after);
}

std::string N(int64_t v) { return std::to_string(v); }

// Only addresses the builder reads in a call line.
const char* const kAddressExamples = "exemples : A12, 12, @A12, A$1F";

const char* const kUsage[] = {
    "Usage : histo-lire COMMANDE FICHIER.HIS [ADRESSE]",
    "Commandes :",
    "  verifier FICHIER.HIS          vérifie chaque règle de la structure du fichier",
    "  liste FICHIER.HIS             l'index des fiches : position, adresse, début, longueur, commentaire",
    "  fiche FICHIER.HIS ADRESSE     le texte de la fiche, adresse écrite comme dans un appel (A12, 12, @A12, A$1F)",
    "  jouer FICHIER.HIS             joue l'histoire depuis la première fiche",
    "  graphe FICHIER.HIS            le graphe des appels au format DOT de Graphviz",
    "  stats FICHIER.HIS             fiches, appels, mots, octets ; fiches inaccessibles ; fins ; fiches sans issue",
    "  tester FICHIER.HIS            choix depuis la première fiche, un plus court chemin vers chaque fin, boucles",
    "      [--parcours N [--graine S] [--pas K]]   et N parcours au hasard (graine 1, 1000 choix au plus par défaut)",
    "  jouer --enregistrer PARCOURS.TXT FICHIER.HIS   joue, puis écrit les choix faits dans PARCOURS.TXT",
    "  rejouer PARCOURS.TXT... FICHIER.HIS   rejoue chaque parcours et en écrit la transcription",
    "      [--attendu ATTENDU.TXT]...  comparée à la transcription approuvée (une par parcours, dans l'ordre)",
    "      [--couverture]            les fiches et appels que les parcours atteignent",
    "Options :",
    "  -h, --help                    cette aide (aussi : histo-lire aide)",
    "  --version                     la version",
    "  --json                        tester, rejouer : un document JSON sur la sortie",
    "  --                            la fin des options : un argument qui suit n'en est pas une",
    "Statut : 0 fait, 1 fichier défectueux (rejouer : un parcours rompu ou une transcription qui diffère),",
    "  2 erreur d'usage, 3 sortie impossible à écrire ou mémoire épuisée.",
};

void Usage(std::ostream& out, const std::vector<ExtraCommand>& extras) {
  for (const char* line : kUsage) {
    Line(out, Cp(line));
    // The extra commands are listed right after the stats line, found by how it begins: if that
    // line of kUsage is reworded, this test must follow, or the extra commands vanish from the
    // help.
    if (std::string_view(line).starts_with("  stats "))
      for (const ExtraCommand& extra : extras) {
        Line(out, Cp(extra.usage));
        for (const ExtraCommand::Option& option : extra.options) Line(out, Cp(option.usage));
      }
  }
}

// French plural: 0 and 1 take the singular, so "0 fiche", "1 fiche", "2 fiches". It fits only
// words whose plural is made with an "s".
std::string Plural(int64_t n, std::string_view word) { return N(n) + " " + std::string(word) + (n > 1 ? "s" : ""); }

// Pads code page 437 text, one byte a column, to `width` columns.
std::string Left(std::string s, size_t width) {
  // Text already wider than the column is kept whole, which pushes the rest of its line to the
  // right.
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}
std::string Right(const std::string& s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// Takes a story with faults as well as a conforming one, so the first card's entry is read only
// once ok() has held. The list of faults goes to the output, and a one-line verdict to the error
// stream too.
int Verify(const StoryFile& story, const std::string& name, const ReaderIo& io) {
  if (story.ok()) {
    NamedLine(io.out, "", name,
              " : fichier d'histoire conforme, " + Plural(story.cardCount, "fiche") + ", " +
                  std::string("première fiche "_cp) + ShownAddress(story.Entry(story.firstCardIndex)) +
                  std::string(" (entrée "_cp) + N(story.firstCardIndex) + "), " + Plural(story.dataSize, "octet") +
                  " de textes.");
    return kReaderDone;
  }
  NamedLine(io.out, "", name,
            " : " + Plural(static_cast<int64_t>(story.faults.size()), std::string("défaut"_cp)) + ".");
  for (const std::string& fault : story.faults) Line(io.out, "  " + fault);
  NamedError(io, "", name, " n'est pas un fichier d'histoire conforme."_cp);
  return kReaderFaulty;
}

void List(const StoryFile& story, const StoryGraph& graph, const ReaderIo& io) {
  Line(io.out, "   Pos.  Adresse         " + std::string("Début"_cp) + "  Longueur  Commentaire");
  for (int i = 1; i <= story.cardCount; ++i) {
    const CardEntry& e = story.Entry(i);
    // The mark takes one column whether it is a star or a blank, so the columns that follow stay
    // in line.
    std::string line = i == story.firstCardIndex ? "*" : " ";
    line +=
        Right(N(i), 6) + "  " + Left(ShownAddress(e), 12) + Right(N(e.textOffset()), 10) + Right(N(e.textLength()), 10);
    std::string_view comment = HeaderComment(graph.card(i).text.headerLine.view());
    if (!comment.empty()) line += "  " + std::string(comment);
    Line(io.out, line);
  }
  Line(io.out, Plural(story.cardCount, "fiche") + std::string(" ; * : la première fiche."_cp));
}

// FindKey gives one entry with this address, not necessarily the first, so the range is widened
// both ways from it. If entries 4 to 6 share the address and the hit is 5, first becomes 4 and
// last 6, and the cards are headed "exemplaire 1 sur 3" to "exemplaire 3 sur 3". Index positions
// count from 1, hence the bounds of the two loops.
int ShowCards(const StoryFile& story, const CardKey& key, const std::string& name, const ReaderIo& io) {
  uint16_t hit = 0;
  if (!FindKey(*story.index, key, &hit)) {
    NamedError(io, "pas de fiche " + ShownAddress(key) + " dans ", name, ".");
    return kReaderFaulty;
  }
  // Cards with the same address stand next to each other in the index.
  int first = hit, last = hit;
  while (first > 1 && CompareKeys(story.Entry(first - 1), story.Entry(hit)) == 0) --first;
  while (last < story.cardCount && CompareKeys(story.Entry(last + 1), story.Entry(hit)) == 0) ++last;
  for (int i = first; i <= last; ++i) {
    if (last > first) {
      Line(io.out, "--- Fiche " + ShownAddress(story.Entry(i)) + ", exemplaire " + N(i - first + 1) + " sur " +
                       N(last - first + 1) + std::string(" (entrée "_cp) + N(i) + ") ---");
    }
    // The whole stored text is shown, header line and call lines included, unlike ReaderText.
    std::string text = TerminalText(story.Text(i));
    io.out << text;
    // A stored text may end without a line end; the next heading, or the shell's prompt, must
    // still start on its own line.
    if (!text.empty() && text.back() != '\n') io.out << '\n';
  }
  return kReaderDone;
}

// Words: runs of bytes other than blanks and control bytes.
int64_t CountWords(std::string_view text) {
  // A word is counted where a run starts: "l'aube bleue" gives 2, and a punctuation mark between
  // blanks counts as one too.
  int64_t words = 0;
  bool inWord = false;
  for (char ch : text) {
    // Where char is signed, accented letters (128 and up) would be negative and pass for
    // separators without this cast. Byte 255 is code page 437's hard blank.
    unsigned char c = static_cast<unsigned char>(ch);
    bool separator = c <= ' ' || c == 127 || c == 255;
    if (!separator && !inWord) ++words;
    inWord = !separator;
  }
  return words;
}

void Stats(const StoryFile& story, const StoryGraph& graph, const ReaderIo& io) {
  int64_t calls = 0, missing = 0, words = 0;
  std::vector<int> unreachable, endings, trapped;
  for (int i = 1; i <= story.cardCount; ++i) {
    const StoryCard& card = graph.card(i);
    // ReaderText leaves out the call lines, so the labels added below are not counted twice. The
    // header comment is not counted at all.
    words += CountWords(ReaderText(story.Text(i), card.text));
    for (size_t c = 0; c < card.targets.size(); ++c) {
      ++calls;
      // targets runs parallel to text.calls; a target of 0 means that no card has the called
      // address.
      if (card.targets[c] == 0) ++missing;
      words += CountWords(card.text.calls[c].Label());
    }
    // The three lists are independent, and a card can stand in more than one: an unreachable
    // ending is listed both as unreachable and as an ending.
    if (graph.Distance(i) < 0) unreachable.push_back(i);
    if (graph.IsEnding(i)) endings.push_back(i);
    if (graph.NoWayOut(i)) trapped.push_back(i);
  }
  auto where = [&](int i) { return "  " + ShownAddress(story.Entry(i)) + std::string(" (entrée "_cp) + N(i) + ")"; };
  Line(io.out, "Fiches : " + N(story.cardCount));
  Line(io.out, "Appels : " + N(calls) + ", dont " + N(missing) + " vers une fiche absente");
  Line(io.out, "Mots : " + N(words) + std::string(" (lignes de texte et intitulés des appels)"_cp));
  Line(io.out, "Octets : " + N(story.dataSize) + " de textes, " + N(static_cast<int64_t>(story.bytes.size())) +
                   " pour le fichier");
  Line(io.out, std::string("Fiches inaccessibles depuis la première fiche "_cp) + ShownAddress(story.Entry(story.firstCardIndex)) +
                   " : " + N(static_cast<int64_t>(unreachable.size())));
  for (int i : unreachable) Line(io.out, where(i));
  Line(io.out, "Fins (fiches sans appel) : " + N(static_cast<int64_t>(endings.size())));
  for (int i : endings) {
    // The distance is a number of calls: negative for a card that cannot be reached, 0 for the
    // first card, and 3 gives "3 appels depuis la première fiche".
    int d = graph.Distance(i);
    std::string how = d < 0    ? std::string("inaccessible")
                      : d == 0 ? std::string("la première fiche elle-même"_cp)
                               : Plural(d, "appel") + std::string(" depuis la première fiche"_cp);
    Line(io.out, where(i) + " : " + how);
  }
  Line(io.out, "Fiches sans issue (aucune fin accessible) : " + N(static_cast<int64_t>(trapped.size())));
  for (int i : trapped) Line(io.out, where(i) + (graph.Distance(i) < 0 ? " : inaccessible" : ""));
}

}  // namespace

// Wraps the argument in a call line, so that the parser used for stored calls decides what is
// valid: "A12" and "@A12" both become "#@A12". `key` is left untouched when the address does not
// conform.
bool ReadAddressArgument(std::string_view text, CardKey* key) {
  std::string callLine = text.starts_with('@') ? "#" : "#@";
  callLine += text;
  CalledAddress called = ParseCalledAddress(callLine);
  if (!called.conforms) return false;
  *key = CardKey::Make(called.letter, called.number);
  return true;
}

namespace {

// Works in stages, each of which may return: arguments, command name, options against command,
// operand count, loading, conformity, then the command itself. Usage errors in the command line
// are thus found before a story is loaded.
int Command(const std::vector<std::string>& args, FileSystem& fs, const ReaderIo& io,
            const std::vector<ExtraCommand>& extras) {
  // Options and operands, left to right: the first option decides.
  std::vector<std::string> operands;
  bool optionsEnded = false;
  CardKey key{};
  // The extra commands' options given, by the command each came from first
  // (another may take it too).
  std::vector<std::pair<const ExtraCommand*, std::string>> extraOptions;
  // A copy that collects the extra commands' options, and later their operands and file system,
  // without touching the caller's.
  ReaderIo commandIo = io;
  PlaytestOptions playtest;
  std::vector<std::string> given;  // the playtest options met, to check against the command
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "-3" is the address of the letter "-" and the number 3.
    const bool addressSlot = operands.size() == 2 && operands[0] == "fiche";
    // Only the third operand of fiche may begin with "-" before "--" has been met, and only if it
    // reads as an address; elsewhere such an argument is taken for an option.
    if (optionsEnded || !arg.starts_with('-') || (addressSlot && ReadAddressArgument(Utf8ToCp437(arg), &key))) {
      operands.push_back(arg);
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      Usage(io.out, extras);
      return kReaderDone;
    }
    if (arg == "--version") {
      io.out << "histo-lire " << HISTO_VERSION << '\n';
      return kReaderDone;
    }
    const ExtraCommand* owner = nullptr;
    const ExtraCommand::Option* option = nullptr;
    std::string value;
    for (const ExtraCommand& e : extras)
      for (const ExtraCommand::Option& o : e.options) {
        const std::string longName = "--" + o.name;
        // The first match is kept, as several commands may share an option. The "=" form is
        // matched only for options that take a value: a flag written with "=" goes on to the tests
        // below.
        if (option == nullptr && (arg == longName || (!o.argument.empty() && arg.starts_with(longName + "="))))
          owner = &e, option = &o;
      }
    if (option != nullptr) {
      const std::string longName = "--" + option->name;
      if (option->argument.empty()) {
        commandIo.options[option->name] = "";
      } else {
        // "--typographie=non" is longer than the 13 characters of its name, so the value starts at
        // 14. With nothing after "=", the value is empty and the next argument is not used up.
        // Otherwise the next argument is the value, even if it begins with "-".
        const bool inline_ = arg.size() > longName.size();
        if (!inline_ && at + 1 >= args.size()) {
          ReaderError(io, std::string("l'option « "_cp) + longName + std::string(" » attend une valeur."_cp));
          return kReaderUsage;
        }
        value = inline_ ? arg.substr(longName.size() + 1) : args[++at];
        // An option without a list of values takes any text.
        if (!option->values.empty() &&
            std::find(option->values.begin(), option->values.end(), value) == option->values.end()) {
          std::string values;
          for (const std::string& v : option->values) values += (values.empty() ? "" : ", ") + v;
          ReaderError(io, longName + std::string(" « "_cp) + Utf8ToCp437(value) +
                              std::string(" » : une valeur parmi "_cp) + values + ".");
          return kReaderUsage;
        }
        // Given twice, an option keeps its last value.
        commandIo.options[option->name] = value;
      }
      // Whether the command takes the option can't be checked yet: options may come before the
      // command's name.
      extraOptions.emplace_back(owner, longName);
      continue;
    }
    if (arg == "--json" || arg == "--couverture") {
      (arg == "--json" ? playtest.json : playtest.coverage) = true;
      given.push_back(arg);
      continue;
    }
    if (arg == "--parcours" || arg == "--graine" || arg == "--pas" || arg == "--enregistrer" || arg == "--attendu") {
      // These options take their value from the next argument only; "--pas=5" matches none of them
      // and is refused as unknown.
      if (at + 1 == args.size()) {
        ReaderError(io, "l'option " + arg + " attend une valeur.");
        return kReaderUsage;
      }
      const std::string& value = args[++at];
      given.push_back(arg);
      if (arg == "--enregistrer") {
        playtest.record = value;
      } else if (arg == "--attendu") {
        // Order matters: the transcripts are given in the order of the recorded paths.
        playtest.expected.push_back(value);
      } else {
        uint64_t n = 0;
        // At most 19 digits: even 9999999999999999999 is below 2 to the power 64, so the sum below
        // cannot overflow.
        bool ok = !value.empty() && value.size() <= 19;
        for (char c : value) ok = ok && c >= '0' && c <= '9';
        // The value is added up only if it is all digits; "-5" has already failed and leaves n at
        // 0.
        for (char c : ok ? value : std::string()) n = n * 10 + static_cast<uint64_t>(c - '0');
        // The seed may be 0 or any other number of up to 19 digits; walks and steps must lie
        // between 1 and 100000000, which also fits their signed type.
        if (arg != "--graine") ok = ok && n >= 1 && n <= 100000000;
        if (!ok) {
          ReaderError(io, "l'option " + arg + std::string(" attend un nombre"_cp) +
                              (arg == "--graine" ? std::string(" entier") : std::string(" de 1 à 100000000")) +
                              std::string(", pas « "_cp) + Utf8ToCp437(value) + std::string(" »."_cp));
          return kReaderUsage;
        }
        if (arg == "--parcours") playtest.walks = static_cast<int64_t>(n);
        if (arg == "--graine") playtest.seed = n;
        if (arg == "--pas") playtest.maxSteps = static_cast<int64_t>(n);
      }
      continue;
    }
    ReaderError(io, std::string("option inconnue « "_cp) + Utf8ToCp437(arg) + std::string(" » ; voir « histo-lire --help »."_cp));
    return kReaderUsage;
  }
  // Nothing to do is a usage error, with the help on the error stream; "aide" below prints the
  // same help on the output and succeeds.
  if (operands.empty()) {
    Usage(io.err, extras);
    return kReaderUsage;
  }
  std::string command = operands[0];
  if (command == "aide") {
    Usage(io.out, extras);
    return kReaderDone;
  }
  if (command == "vérifier") command = "verifier";
  bool known = command == "verifier" || command == "liste" || command == "fiche" || command == "jouer" ||
               command == "graphe" || command == "stats" || command == "tester" || command == "rejouer";
  const ExtraCommand* extra = nullptr;
  for (const ExtraCommand& e : extras)
    if (command == e.name) extra = &e;
  known = known || extra != nullptr;
  if (!known) {
    ReaderError(io, "commande inconnue " + std::string("« "_cp) + Utf8ToCp437(command) + std::string(" »."_cp));
    Usage(io.err, extras);
    return kReaderUsage;
  }
  for (const auto& given : extraOptions) {
    const std::string& longName = given.second;
    // Compared by name, not by owner: the command may take an option that was first found under
    // another one. The owner serves only to name a command in the message.
    const bool taken =
        extra != nullptr && std::any_of(extra->options.begin(), extra->options.end(),
                                        [&](const ExtraCommand::Option& o) { return "--" + o.name == longName; });
    if (taken) continue;
    ReaderError(io, std::string("l'option « "_cp) + longName + std::string(" » va avec la commande "_cp) +
                        given.first->name + ".");
    return kReaderUsage;
  }
  std::vector<std::string> paths;  // rejouer's recorded paths
  // Which command takes which of the playtest options.
  for (const std::string& option : given) {
    // The last branch refuses these options for the other commands, so that none is silently
    // ignored.
    const bool fits = command == "tester"
                          ? option == "--json" || option == "--parcours" || option == "--graine" || option == "--pas"
                      : command == "rejouer" ? option == "--json" || option == "--attendu" || option == "--couverture"
                      : command == "jouer"   ? option == "--enregistrer"
                                             : false;
    if (!fits) {
      ReaderError(io, "l'option " + option + " ne va pas avec la commande " + command + ".");
      return kReaderUsage;
    }
  }
  if (command == "rejouer") {
    if (operands.size() < 3) {
      ReaderError(io, "la commande rejouer attend un parcours au moins, puis un fichier.");
      Usage(io.err, extras);
      return kReaderUsage;
    }
    // Without the command and the story file, the operands are the recorded paths: for "rejouer
    // A.TXT B.TXT F.HIS", 4 - 2 = 2 transcripts, or none.
    if (!playtest.expected.empty() && playtest.expected.size() != operands.size() - 2) {
      ReaderError(io, "rejouer attend une option --attendu par parcours, ou aucune.");
      return kReaderUsage;
    }
    // Takes the paths out of the middle, which leaves the command and the story file: two
    // operands, as the count below expects.
    paths.assign(operands.begin() + 1, operands.end() - 1);
    operands.erase(operands.begin() + 1, operands.end() - 1);
  }
  // The count includes the command's own name: 2 is a command and a file, 3 for fiche adds the
  // address.
  const size_t wanted = extra != nullptr ? extra->operands + 1 : command == "fiche" ? 3 : 2;
  // Such a command is handed its file names and no story is loaded for it. With a wrong number of
  // operands it falls through to the message below.
  if (extra != nullptr && extra->runOnFiles && operands.size() == wanted)
    return extra->runOnFiles(std::vector<std::string>(operands.begin() + 1, operands.end()), fs, io);
  if (operands.size() != wanted) {
    const std::string what = extra != nullptr && !extra->wants.empty() ? " attend " + Utf8ToCp437(extra->wants) + "."
                             : wanted == 2                              ? std::string(" attend un fichier.")
                             : command == "fiche" ? std::string(" attend un fichier et une adresse.")
                                                  : std::string(" attend un fichier et un dossier.");
    ReaderError(io, "la commande " + command + what);
    Usage(io.err, extras);
    return kReaderUsage;
  }
  // Read before the file is opened, so that a malformed address is a usage error whatever the
  // state of the file.
  if (command == "fiche" && !ReadAddressArgument(Utf8ToCp437(operands[2]), &key)) {
    ReaderError(io, "adresse " + std::string("« "_cp) + Utf8ToCp437(operands[2]) + std::string(" » non conforme ("_cp) + kAddressExamples + ").");
    return kReaderUsage;
  }

  const std::string name = ShownName(operands[1]);
  StoryFile story;
  std::vector<CardText> outline;
  std::string reason;
  // An outline load fills `outline` beside the story, and the graph must then be built from both,
  // as is done below for the same flag.
  const bool read = extra != nullptr && extra->outline ? LoadStoryOutline(fs, operands[1], &story, &outline, &reason)
                                                       : LoadStoryFile(fs, operands[1], &story, &reason);
  if (!read) {
    NamedError(io, "impossible de lire ", name, " : " + reason + ".");
    return kReaderFaulty;
  }
  // Must come before the test of ok(): this command is the one that reports the faults in full.
  if (command == "verifier") return Verify(story, name, io);

  // From here on the story conforms; the commands below read its entries and texts without
  // checking again.
  if (!story.ok()) {
    NamedError(io, "", name,
               " n'est pas un fichier d'histoire conforme (" +
                   Plural(static_cast<int64_t>(story.faults.size()), std::string("défaut"_cp)) + "), le premier :");
    ReaderError(io, "  " + story.faults.front());
    NamedError(io, "voir « histo-lire verifier "_cp, name, " »."_cp);
    return kReaderFaulty;
  }
  if (command == "fiche") return ShowCards(story, key, name, io);
  if (extra != nullptr) {
    // The outline is moved into the graph and must not be used afterwards.
    const StoryGraph graph = extra->outline ? BuildStoryGraph(story, std::move(outline)) : BuildStoryGraph(story);
    // Operands 0 and 1 are the command and the story file; what follows is the extra command's
    // own.
    commandIo.operands.assign(operands.begin() + 2, operands.end());
    commandIo.fs = &fs;
    return extra->run(story, graph, name, commandIo);
  }
  StoryGraph graph = BuildStoryGraph(story);
  if (command == "tester") return TestStory(story, graph, name, playtest, io);
  if (command == "rejouer") return ReplayPaths(story, graph, paths, playtest, fs, io);
  // Without a file to record in, jouer goes on to PlayStory below.
  if (command == "jouer" && !playtest.record.empty()) return PlayAndRecord(story, graph, name, playtest, fs, io);
  if (command == "liste") {
    List(story, graph, io);
  } else if (command == "jouer") {
    PlayStory(story, graph, io.in, io.out, io.echoInput);
  } else if (command == "graphe") {
    io.out << DotGraph(story, graph);
  } else {
    // Only stats is left here: the other known commands have been handled above.
    Stats(story, graph, io);
  }
  return kReaderDone;
}

}  // namespace

int HistoLireMain(const std::vector<std::string>& args, FileSystem& fs, ReaderIo io,
                  const std::vector<ExtraCommand>& extras) {
  int status = Command(args, fs, io, extras);
  // Flushed before the stream is tested, since a full disk or closed pipe may show only when
  // buffered text is written. A failed output then replaces the command's own status, even a
  // successful one.
  io.out.flush();
  return io.out ? status : kReaderOutput;
}

}  // namespace histo
