/*
 * Builds the texts of a build as plain strings and writes nothing itself. Most are in code page
 * 437, where only the literals with characters beyond ASCII need _cp, since ASCII has the same
 * bytes in both encodings. The refusals at the end are in UTF-8 instead and so use plain literals.
 * Some functions append to the caller's line and others return new strings; names and addresses go
 * in as given, so they must already be in the encoding of the text around them.
 */
#include "report/messages.h"

#include "common/cp437.h"
#include "common/short_string.h"

namespace histo {

// Adds to what `line` already holds and never clears it. `copies` is read for kDuplicateCard
// alone, the one kind whose text starts with a number and not a blank. kNoSource leaves the line
// as it was.
void AppendMessage(std::string* line, MessageKind kind, std::string_view address, int copies) {
  std::string& l = *line;
  switch (kind) {
    case kUncalledCard:
      l += " Fiche ", l += address, l += " non appelée."_cp;
      break;
    case kMissingCalledCard:
      l += " Fiche appelée "_cp, l += address, l += " n'existe pas.";
      break;
    case kMissingFirstCard:
      l += " première fiche "_cp, l += address, l += " n'existe pas - Erreur bloquante.";
      break;
    case kDuplicateCard:
      l += std::to_string(copies), l += " exemplaires de la fiche ", l += address, l += ".";
      break;
    case kBadCalledAddress:
      l += " Appel de la fiche ", l += address, l += " non conforme.";
      break;
    case kBadCardAddress:
      l += " Adresse de fiche ", l += address, l += " non conforme.";
      break;
    case kNoSource:
      break;  // three lines: NoSourceLines
  }
}

// Only the first and last lines carry a caller's text of unknown length, so only they go through
// ShortString; the middle one is fixed.
std::array<std::string, 3> NoSourceLines(std::string_view filter, std::string_view target) {
  // Each line is held to 255 characters, as a line of the state file is.
  ShortString<255> first(" Le filtre de fichiers ");
  first.Append(filter);
  first.Append(" n'a pas permis de sélectionner"_cp);
  ShortString<255> last;
  last.Append(" Donc pas de création du fichier "_cp);
  last.Append(target);
  last.Append(".");
  return {first.str(), " un seul fichier source.", last.str()};
}

// With "HIS1.TXT" and CardTooLarge("A1") this gives "HIS1.TXT - Erreur bloquante : Fiche A1 trop
// grande".
std::string BlockingLine(std::string_view source, std::string_view what) {
  std::string line(source);
  line += " - ";
  line += BlockingFinding(what);
  return line;
}

std::string BlockingFinding(std::string_view what) {
  std::string line("Erreur bloquante : ");
  line += what;
  return line;
}

// Stays in code page 437 like the other messages; DiagnoseShape converts it when it makes the
// finding.
std::string NoWayOutFinding(std::string_view address) {
  std::string line;
  line += "Aucune fin n'est accessible depuis la fiche "_cp;
  line += address;
  line += '.';
  return line;
}

std::string UnreachableFinding(std::string_view address) {
  std::string line("Fiche ");
  line += address;
  line += " appelée seulement depuis des fiches que la première fiche n'atteint pas."_cp;
  return line;
}

std::string CardTooLarge(std::string_view address) {
  std::string what = "Fiche ";
  what += address;
  what += " trop grande";
  return what;
}

std::string_view TooManyCards() { return "plus de 5000 fiches"; }
std::string_view TooManyCalledCards() { return "plus de 5000 fiches appelées"_cp; }

// The array is static, so the reference returned stays valid. Its first line is empty on purpose
// of layout: the listing opens with a blank line.
const std::array<std::string_view, 3>& ListingHeading() {
  static constexpr std::array<std::string_view, 3> kHeading = {
      "", "*******************************************", " Fichier => Adr Fiche => Adr Fiche appelée"_cp};
  return kHeading;
}

// A malformed call keeps its place in the listing and gets a mark at the end: "HIS1.TXT => A1 =>
// A1x $ adresse fiche appelée non conforme".
void AppendCallListingLine(std::string* line, std::string_view source, std::string_view card,
                           std::string_view called, bool conforms) {
  std::string& l = *line;
  l += source, l += " => ", l += card, l += " => ", l += called;
  if (!conforms) l += " $ adresse fiche appelée non conforme"_cp;
}

void AppendBadCardListingLine(std::string* line, std::string_view source, std::string_view card) {
  std::string& l = *line;
  l += source, l += " => ", l += card, l += " $ adresse fiche non conforme";
}

// The wording is not that of AppendMessage's kMissingFirstCard: here there is a capital and a full
// stop before the dash, so neither text can stand in for the other.
std::array<std::string, 2> MissingFirstCardLines(std::string_view firstCard, std::string_view target) {
  std::string first;
  first += " Première fiche "_cp;
  first += firstCard;
  first += " n'existe pas. - Erreur bloquante.";
  std::string second(" Fichier ");
  second += target;
  second += " non généré."_cp;
  return {first, second};
}

// One line without errors, three with them, so a caller must go by the size of the result. The
// story file is named in both cases, as errors of this sort do not stop it from being made.
std::vector<std::string> SummaryLines(int32_t errorCount, std::string_view stateFile, std::string_view target) {
  std::vector<std::string> lines(errorCount == 0 ? 1 : 3);
  // Returns early because lines[1] and lines[2] do not exist in this case.
  if (errorCount == 0) {
    lines[0] += " 0 erreur, création  du fichier "_cp, lines[0] += target;
    return lines;
  }
  lines[0] += " ", lines[0] += std::to_string(errorCount), lines[0] += " erreur(s) détectée(s)."_cp;
  lines[1] += " Veuillez consulter le fichier : ", lines[1] += stateFile;
  lines[2] += " Création  du fichier "_cp, lines[2] += target, lines[2] += " comportant ces erreurs";
  return lines;
}

namespace {
// The shared ending of the refusals. It is true only if the caller refuses before it opens an
// output for writing.
std::string Refusal(std::string line) { return line + " : rien n'a été écrit."; }
}  // namespace

// The views are copied into strings because + does not join a std::string and a string_view.
std::string SameFileRefusal(std::string_view stateFile, std::string_view story) {
  return Refusal("Le fichier d'état " + std::string(stateFile) + " et le fichier d'histoire " + std::string(story) +
                 " sont un seul et même fichier");
}

// `stateFile` says which output the source collides with, and picks "d'état" or "d'histoire" to go
// before its name.
std::string SourceIsOutputRefusal(std::string_view source, bool stateFile, std::string_view output) {
  return Refusal("Le fichier source " + std::string(source) + " est aussi le fichier " +
                 (stateFile ? "d'état " : "d'histoire ") + std::string(output));
}

std::string PageIsOtherFileRefusal(std::string_view page, std::string_view other) {
  return Refusal("La page " + std::string(page) + " est aussi le fichier " + std::string(other));
}

std::string BookIsOtherFileRefusal(std::string_view book, std::string_view other) {
  return Refusal("Le livre " + std::string(book) + " est aussi le fichier " + std::string(other));
}

std::string NotAStateFileRefusal(std::string_view name) {
  return Refusal("Le fichier " + std::string(name) + " existe et n'est pas un fichier d'état ; il est gardé tel quel");
}

}  // namespace histo
