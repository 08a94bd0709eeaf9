// Test helpers: stories built by the builder itself, in memory.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "testing/key_script.h"
#include "testing/test_run.h"

namespace histo::testing {

// UTF-8 lines as a source file: code page 437, each line ended by CR LF.
inline std::string SourceText(const std::vector<std::string>& utf8Lines) {
  std::string out;
  for (const std::string& line : utf8Lines) out += Cp(line) + "\r\n";
  return out;
}

struct BuiltStory {
  std::string story;  // HISTO.HIS, empty when none was made
  std::string state;  // ETAT.TXT
};

// Runs the builder with /T over `sources` (bare name, bytes), launching
// with F10 on the defaults unless `keys` says otherwise.
inline BuiltStory BuildStory(const std::vector<std::pair<std::string, std::string>>& sources,
                             std::string keys = kLaunch) {
  TestRun t(std::move(keys));
  for (const auto& [name, bytes] : sources) t.fs.AddFile(name, bytes);
  t.Go({"/T"});
  return {t.File("HISTO.HIS"), t.File("ETAT.TXT")};
}

// A story of `calls` calls, 100 to a card, each to the next card, and an
// ending after them: many calls in few bytes.
inline std::string DenseStory(int calls) {
  std::vector<std::string> lines;
  int card = 1;
  for (; calls > 0; ++card) {
    lines.push_back("@" + std::to_string(card));
    lines.push_back("Texte.");
    for (int c = 0; c < 100 && calls > 0; ++c, --calls) lines.push_back("#Choix@" + std::to_string(card + 1));
  }
  lines.push_back("@" + std::to_string(card));
  lines.push_back("Fin.");
  return BuildStory({{"HIS1.TXT", SourceText(lines)}}).story;
}

// The call lines of the cross-reference listing at the end of a state file:
// each listing line after the heading, split at " => ".
struct ListingLine {
  std::string file, card, called;
  bool calledConforms = true;
};
inline std::vector<ListingLine> ListingCalls(const std::string& state) {
  const std::string stars(43, '*');
  std::vector<ListingLine> out;
  size_t at = state.find("\r\n" + stars + "\r\n");
  if (at == std::string::npos) return out;
  at = state.find("\r\n", at + 2 + stars.size() + 2);  // past the column heading
  if (at == std::string::npos) return out;
  at += 2;
  const std::string badCall = Cp(" $ adresse fiche appelée non conforme");
  while (at < state.size()) {
    size_t end = state.find("\r\n", at);
    if (end == std::string::npos) end = state.size();
    std::string line = state.substr(at, end - at);
    at = end + 2;
    size_t a = line.find(" => ");
    size_t b = a == std::string::npos ? a : line.find(" => ", a + 4);
    if (b == std::string::npos) continue;  // a card address that does not conform
    ListingLine l{line.substr(0, a), line.substr(a + 4, b - a - 4), line.substr(b + 4)};
    if (l.called.size() >= badCall.size() && l.called.ends_with(badCall)) {
      l.called.resize(l.called.size() - badCall.size());
      l.calledConforms = false;
    }
    out.push_back(l);
  }
  return out;
}

// The sample story of the documentation: a loop of two cards that no chain
// of calls from the first card reaches, a card no call names, and a call to
// a card that does not exist.
inline std::vector<std::pair<std::string, std::string>> SampleStory() {
  return {
      {"HIS1.TXT", SourceText({
                       "@1 / L'entrée du donjon",
                       "Vous êtes devant la porte du donjon. Une torche brûle à côté.",
                       "#Entrer dans le donjon@2",
                       "#Prendre la torche@3",
                       "@2 / La salle des gardes",
                       "Deux gardes dorment sur un banc.",
                       "#Passer sans bruit@4",
                       "#Ressortir@1",
                       "@3 / La torche",
                       "La torche éclaire un escalier caché.",
                       "#Descendre l'escalier@c1",
                   })},
      {"HIS2.TXT", SourceText({
                       "@4 / Le trésor",
                       "Un coffre plein d'or ! Vous avez gagné.",
                       "@C1 / La cave",
                       "Une cave humide. Un passage mène plus loin.",
                       "#Suivre le passage@C2",
                       "#Remonter@3",
                       "@C7 / Le puits",
                       "Un puits sans fond.",
                       "#Sauter dans le puits@C8",
                       "@C8 / Le fond du puits",
                       "Tout au fond, un autre puits.",
                       "#Remonter@C7",
                       "@C9 / Les oubliettes",
                       "Personne ne vient jamais ici.",
                       "#Crier@1",
                   })},
  };
}

}  // namespace histo::testing
