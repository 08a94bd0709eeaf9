#include "reader/play.h"

#include <limits>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "common/short_string.h"

namespace histo {

namespace {

void Line(std::ostream& out, std::string_view cp437) { out << Cp437ToUtf8(cp437) << '\n'; }

}  // namespace

void ShowCard(const StoryFile& story, const StoryGraph& graph, int position, std::ostream& out) {
  const StoryCard& card = graph.card(position);
  Line(out, "--- Fiche " + ShownAddress(story.Entry(position)) + " ---");
  std::string text = TerminalText(ReaderText(story.Text(position), card.text));
  out << text;
  if (!text.empty() && text.back() != '\n') out << '\n';
  for (size_t c = 0; c < card.text.calls.size(); ++c) {
    const CallLine& call = card.text.calls[c];
    std::string label(ShownLabel(call));
    if (label.empty()) label = "(vers " + CalledName(call) + ")";
    Line(out, "  " + std::to_string(c + 1) + ". " + label);
  }
  if (card.text.calls.empty()) Line(out, "Fin : cette fiche n'a pas d'appel."_cp);
}

namespace {

void Prompt(const StoryCard& card, std::ostream& out) {
  size_t n = card.text.calls.size();
  std::string range = n == 0 ? "" : n == 1 ? "1, " : "1 " + std::string("à"_cp) + " " + std::to_string(n) + ", ";
  out << Cp437ToUtf8("Votre choix (" + range + "r : retour, q : quitter) : ") << std::flush;
}

// Only printable ASCII of what was typed goes back to the terminal.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// One line of input, of which at most kChoiceBound bytes are kept in `line`;
// the rest of a longer line is read and dropped, and `cut` tells so. False at
// the end of the input.
constexpr std::streamsize kChoiceBound = 4096;
constexpr size_t kCutEcho = 40;  // bytes echoed of a line too long
bool ReadChoiceLine(std::istream& in, std::string* line, bool* cut) {
  char buffer[kChoiceBound + 1];
  in.getline(buffer, sizeof buffer);
  const std::streamsize got = in.gcount();
  *cut = false;
  if (got == 0) return false;  // not even a line end: the input is over
  size_t stored = static_cast<size_t>(got);
  if (!in.fail() && !in.eof()) --stored;  // the line end, read and not stored
  line->assign(buffer, stored);
  if (in.fail()) {  // kChoiceBound bytes stored, the line goes on
    *cut = true;
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return true;
}

// A choice number 1..count, or 0.
size_t ChoiceNumber(std::string_view s, size_t count) {
  if (s.empty() || s.size() > 6) return 0;
  size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  return v <= count ? v : 0;
}

}  // namespace

void PlayStory(const StoryFile& story, const StoryGraph& graph, std::istream& in, std::ostream& out, bool echo,
               std::vector<PlayedChoice>* choices) {
  int current = story.firstCardIndex;
  std::vector<int> path;  // the cards before the current one
  std::vector<PlayedChoice> made;
  if (choices == nullptr) choices = &made;
  choices->clear();
  ShowCard(story, graph, current, out);
  std::string input;
  bool cut = false;
  // Once the output fails, nothing more reaches the reader: stop.
  while (out) {
    const StoryCard& card = graph.card(current);
    Prompt(card, out);
    if (!ReadChoiceLine(in, &input, &cut)) {
      out << '\n';
      return;
    }
    std::string_view choice = Trim(input, " \t\r");
    if (cut) {
      if (echo) out << Printable(choice.substr(0, kCutEcho)) << "...\n";
      Line(out, std::string("Choix trop long (plus de "_cp) + std::to_string(kChoiceBound) +
                    std::string(" octets) non compris : un numéro de la liste, r ou q."_cp));
      continue;
    }
    if (echo) out << Printable(choice) << '\n';
    if (choice.empty()) continue;
    if (choice == "q" || choice == "Q") return;
    if (choice == "r" || choice == "R") {
      if (path.empty()) {
        Line(out, "Pas de fiche précédente."_cp);
        continue;
      }
      current = path.back();
      path.pop_back();
      choices->pop_back();
      out << '\n';
      ShowCard(story, graph, current, out);
      continue;
    }
    size_t n = ChoiceNumber(choice, card.text.calls.size());
    if (n == 0) {
      Line(out, std::string("Choix « "_cp) + Printable(choice) + std::string(" » non compris : un numéro de la liste, r ou q."_cp));
      continue;
    }
    int target = card.targets[n - 1];
    if (target == 0) {
      Line(out, "La fiche " + CalledName(card.text.calls[n - 1]) + " n'existe pas.");
      continue;
    }
    path.push_back(current);
    choices->push_back({current, static_cast<int>(n) - 1, target});
    current = target;
    out << '\n';
    ShowCard(story, graph, current, out);
  }
}

}  // namespace histo
