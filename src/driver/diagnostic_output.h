// The batch build's findings as text for standard error, in the form that
// editors and CI read, or as one JSON document.
#pragma once

#include <string>

namespace histo {

class Diagnostics;

// "FICHIER:LIGNE:COLONNE: erreur: message", one line each, "avertissement"
// and "note" likewise, each note right after its finding; a finding about
// the whole build is "histo: erreur: message". UTF-8, a file shown by
// ShownName (as in the JSON document). `colour` adds the terminal's escape
// sequences.
std::string DiagnosticsText(const Diagnostics& diagnostics, bool colour);

// What a batch build ended with, for the JSON document's summary.
struct BuildSummary {
  int status = 0;
  bool made = false;  // the story file was made
  std::string storyFile;
  std::string stateFile;
  std::string runtimeError;  // the line told, when a runtime error ended it
};

// One JSON document on one line, newline included: every finding (notes
// after their finding) and the summary.
std::string DiagnosticsJson(const Diagnostics& diagnostics, const BuildSummary& summary);

// The same document for a command line the program cannot run: one finding
// about the whole build, of code "ligne-de-commande", with `message`; no
// build, so no file is named.
std::string UsageErrorJson(int status, const std::string& message);

}  // namespace histo
