/*
 * Collects the findings of a build, each with its place, and turns texts in code page 437 into the
 * UTF-8 a finding carries. AddFile gives a source the number that places refer to, findings are
 * appended as they come, and Sort then puts them in the order of the sources. Severity is not
 * stored but worked out from the code, so the order of the enumerators in DiagnosticCode matters.
 * The message builders work in code page 437 throughout and convert once, at the end.
 */
#include "report/diagnostics.h"

#include <algorithm>
#include <climits>
#include <tuple>
#include <utility>

#include "common/cp437.h"
#include "report/messages.h"

namespace histo {

// The switch has no default, so a compiler that checks switches over enums can point out a new
// code without a name. "?" is left for a value outside the enum.
std::string_view CodeName(DiagnosticCode code) {
  switch (code) {
    case DiagnosticCode::kDuplicateCard: return "fiche-en-double";
    case DiagnosticCode::kUncalledCard: return "fiche-non-appelee";
    case DiagnosticCode::kMissingCalledCard: return "fiche-appelee-absente";
    case DiagnosticCode::kBadCalledAddress: return "appel-non-conforme";
    case DiagnosticCode::kBadCardAddress: return "adresse-non-conforme";
    case DiagnosticCode::kMissingFirstCard: return "premiere-fiche-absente";
    case DiagnosticCode::kNoSource: return "aucune-source";
    case DiagnosticCode::kCardTooLarge: return "fiche-trop-grande";
    case DiagnosticCode::kTooManyCards: return "trop-de-fiches";
    case DiagnosticCode::kTooManyCalledCards: return "trop-de-fiches-appelees";
    case DiagnosticCode::kLineEnds: return "fins-de-ligne";
    case DiagnosticCode::kUtf8: return "utf-8";
    case DiagnosticCode::kByteOrderMark: return "bom-utf-8";
    case DiagnosticCode::kCallUnderHeader: return "appel-sous-en-tete";
    case DiagnosticCode::kHeaderUnderHeader: return "en-tete-sous-en-tete";
    case DiagnosticCode::kTextBeforeHeader: return "texte-avant-en-tete";
    case DiagnosticCode::kZeroCall: return "appel-commencant-par-zero";
    case DiagnosticCode::kBlankFirstLine: return "premiere-ligne-vide";
    case DiagnosticCode::kNotCp437: return "caractere-hors-cp437";
    case DiagnosticCode::kNoEquivalent: return "caractere-sans-equivalent";
    case DiagnosticCode::kReplaced: return "caracteres-remplaces";
    case DiagnosticCode::kSpaceBeforePunctuation: return "espace-avant-ponctuation";
    case DiagnosticCode::kSpaceInsideQuotes: return "guillemets-espace";
    case DiagnosticCode::kSpaceBeforeComma: return "espace-avant-virgule";
    case DiagnosticCode::kDoubleSpace: return "double-espace";
    case DiagnosticCode::kStraightQuotes: return "guillemets-droits";
    case DiagnosticCode::kStraightApostrophe: return "apostrophe-droite";
    case DiagnosticCode::kEllipsis: return "points-de-suspension";
    case DiagnosticCode::kSpelling: return "orthographe";
    case DiagnosticCode::kNoDictionary: return "dictionnaire-absent";
    case DiagnosticCode::kNoWayOut: return "sans-issue";
    case DiagnosticCode::kUnreachable: return "inaccessible";
    case DiagnosticCode::kFirstCopy: return "premier-exemplaire";
    case DiagnosticCode::kKeptCopy: return "exemplaire-garde";
  }
  return "?";
}

// The notes are tested first because they too stand after kLineEnds. The rest goes by position:
// kTooManyCards, before kLineEnds, is an error and kZeroCall, after it, a warning. A new code must
// be declared on the right side of kLineEnds.
Severity SeverityOf(DiagnosticCode code) {
  if (code == DiagnosticCode::kFirstCopy || code == DiagnosticCode::kKeptCopy || code == DiagnosticCode::kReplaced)
    return Severity::kNote;
  return code >= DiagnosticCode::kLineEnds ? Severity::kWarning : Severity::kError;
}

int32_t Diagnostics::AddFile(std::string name) {
  files_.push_back(std::move(name));
  return static_cast<int32_t>(files_.size()) - 1;
}

namespace {

// A message as the state file writes it (code page 437, a leading blank) as
// a finding says it.
std::string FindingText(std::string_view cp437) {
  if (!cp437.empty() && cp437.front() == ' ') cp437.remove_prefix(1);
  return Cp437ToUtf8(cp437);
}

}  // namespace

void Diagnostics::AddCp437(DiagnosticCode code, SourceRange at, std::string_view message) {
  items_.push_back(Diagnostic{code, at, FindingText(message), {}});
}

void Diagnostics::Sort() {
  auto rank = [](const Diagnostic& d) {
    // File -1, the build as a whole, would sort first; INT32_MAX puts it after the sources.
    return std::make_tuple(d.at.file < 0 ? INT32_MAX : d.at.file, d.at.line, d.at.column);
  };
  // Findings at the same place keep the order in which they were added. Notes move with their
  // finding and are not sorted themselves.
  std::stable_sort(items_.begin(), items_.end(),
                   [&](const Diagnostic& a, const Diagnostic& b) { return rank(a) < rank(b); });
}

int Diagnostics::Count(Severity severity) const {
  int n = 0;
  for (const Diagnostic& d : items_) {
    n += d.severity() == severity;
    // Notes count under their own severity: an error with two kFirstCopy notes adds one to the
    // errors and two to the notes.
    for (const Diagnostic& note : d.notes) n += note.severity() == severity;
  }
  return n;
}

std::string KeyAddressText(const CardKey& key) {
  CardEntry entry{};
  std::copy(key.bytes, key.bytes + kKeySize, entry.bytes);
  return EntryAddressText(entry);
}

std::string MissingFirstCardFinding(std::string_view firstCard, std::string_view filter) {
  std::string message;
  AppendMessage(&message, kMissingFirstCard, firstCard);
  // Without its full stop the sentence can go on after a colon; this relies on AppendMessage
  // ending kind 3 with one.
  message.pop_back();  // its full stop
  message += " : aucune source du filtre « "_cp;
  message += filter;
  message += " » n'a de fiche "_cp;
  message += firstCard;
  message += '.';
  return FindingText(message);
}

std::string JoinedLinesFinding(std::span<const std::string> lines) {
  std::string message;
  for (std::string_view line : lines) {
    // A line of blanks only gives npos, which min cuts to the line's size, as remove_prefix may
    // not go past the end.
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (!message.empty()) message += ' ';
    message += line;
  }
  return Cp437ToUtf8(message);
}

}  // namespace histo
