/*
 * Checks a story graph by random walks, records the path of a played game, and replays such paths
 * to compare transcripts and measure coverage. A path file holds one choice per line:
 * PlayAndRecord writes the number, the address reached and the label, and ReadRecordedPath reads
 * back the first two. ReplayPaths runs each file through ReplayPath, which adds to sets of cards
 * and calls shared by all the paths, so coverage is that of their union. Story text and addresses
 * are handled in CP437 and converted to UTF-8 on output, while names of files are already in
 * UTF-8.
 */
#include "reader/playtest.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "common/cp437.h"
#include "common/short_string.h"
#include "common/shown_name.h"
#include "platform/files.h"
#include "reader/card_text.h"
#include "reader/play.h"
#include "report/reach_report.h"

namespace histo {

namespace {

using Json = nlohmann::ordered_json;

void Line(std::ostream& out, std::string_view cp437) { out << Cp437ToUtf8(cp437) << '\n'; }

// Both functions keep references to `story` and `graph`, which must outlive the result. A call
// without a label gives an empty string here, unlike Label.
ReachNames NamesOf(const StoryFile& story, const StoryGraph& graph) {
  return {[&story](int position) { return ShownAddress(story.Entry(position)); },
          [&graph](int position, int call) {
            return std::string(Trim(ShownLabel(graph.card(position).text.calls[static_cast<size_t>(call)])));
          }};
}

// `call` is 0-based and must be a call of that card. A label that is blank once trimmed is
// replaced by the name of the card called, so the result can stand alone on a line.
std::string Label(const StoryGraph& graph, int position, int call) {
  const CallLine& line = graph.card(position).text.calls[static_cast<size_t>(call)];
  std::string label(Trim(ShownLabel(line)));
  return label.empty() ? "(vers " + CalledName(line) + ")" : label;
}

// Blank lines inside the text are kept, which lets callers count line numbers, but a final line
// end adds no empty line: "a\r\n\nb\n" gives "a", "" and "b". Empty text gives no line at all.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // Without a final line end this goes one past the size, which the loop test accepts as the
    // end.
    at = end + 1;
  }
  return lines;
}

}  // namespace

// Writes either one JSON object or a text report, built from the same answers. With no walks asked
// for, the text leaves that section out and the JSON holds null under "walks".
int TestStory(const StoryFile& story, const StoryGraph& graph, const std::string& name, const PlaytestOptions& options,
              const ReaderIo& io) {
  const ReachNames names = NamesOf(story, graph);
  const ReachAnswers answers{graph.reach, Loops(graph.calls)};
  WalkCounts walks;
  if (options.walks > 0)
    walks = RandomWalks(graph.calls, story.firstCardIndex, options.walks, options.seed, options.maxSteps);
  if (options.json) {
    Json j;
    j["story"] = name;
    j["graph"] = ReachJson(graph.calls, story.firstCardIndex, answers, names);
    j["walks"] =
        options.walks > 0 ? WalkJson(graph.calls, walks, options.seed, options.maxSteps, names) : Json(nullptr);
    io.out << j.dump() << '\n';
    return kReaderDone;
  }
  io.out << "Essai de " << name << '\n';
  for (const std::string& line : ReachLines(graph.calls, story.firstCardIndex, answers, names)) Line(io.out, line);
  if (options.walks > 0)
    for (const std::string& line : WalkLines(graph.calls, walks, options.seed, options.maxSteps, names))
      Line(io.out, line);
  return kReaderDone;
}

// The game is played to its end before the file is touched. Choices undone with "r" are not in
// `choices`, so the file leads straight to the last card shown; a game left on the first card
// gives a file with just its heading.
int PlayAndRecord(const StoryFile& story, const StoryGraph& graph, const std::string& name,
                  const PlaytestOptions& options, FileSystem& fs, const ReaderIo& io) {
  std::vector<PlayedChoice> choices;
  PlayStory(story, graph, io.in, io.out, io.echoInput, &choices);
  // The leading "#" makes ReadRecordedPath skip this heading.
  std::string text = Cp437ToUtf8("# Parcours de ") + name +
                     Cp437ToUtf8(" : un choix par ligne, son numéro, la fiche atteinte, puis son intitulé."_cp) + "\n";
  for (const PlayedChoice& c : choices) {
    // `c.call` is 0-based and the file counts from 1 as the screen does: call 1 leading to card
    // A12 is written "2 A12 " and then its label.
    text += std::to_string(c.call + 1) + " " + Cp437ToUtf8(ShownAddress(story.Entry(c.to))) + " " +
            Cp437ToUtf8(Label(graph, c.from, c.call)) + "\n";
  }
  try {
    OutputFile out(fs);
    out.Write(text);
    out.Close(true);
    // The text is complete and closed under another path before it takes the requested name, so a
    // failed write leaves no half-written record there. When the rename fails, the file left
    // behind is removed before the error is reported.
    if (int error = fs.Rename(out.path(), options.record)) {
      fs.Remove(out.path());
      Fail(FsOp::kRename, options.record, error);
    }
  } catch (const RunError& e) {
    ReaderError(io, Utf8ToCp437("le parcours n'a pu être écrit : " + e.message + "."));
    return kReaderOutput;
  }
  return kReaderDone;
}

// Returns false at the first line it cannot read, with its 1-based number in `*badLine`;
// `*choices` then holds the lines before it. Blank and "#" lines are skipped but still counted.
bool ReadRecordedPath(std::string_view text, std::vector<RecordedChoice>* choices, int* badLine) {
  choices->clear();
  int number = 0;
  for (const std::string& raw : SplitLines(text)) {
    ++number;
    std::string_view line = Trim(raw, " \t");
    if (line.empty() || line.starts_with('#')) continue;
    size_t digits = 0;
    int choice = 0;
    // Six digits at most keep the value within an int. A seventh digit is left in place and fails
    // the blank test below, so "1234567 A12" is refused rather than cut short.
    while (digits < line.size() && digits < 6 && line[digits] >= '0' && line[digits] <= '9')
      choice = choice * 10 + (line[digits++] - '0');
    std::string_view rest = Trim(line.substr(digits), " \t");
    // Without a blank after the address, find_first_of gives npos and the minimum takes the whole
    // rest. Whatever follows the address, normally the label, is ignored, so a reworded label does
    // not invalidate a path.
    const size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    CardKey key{};
    // The length test must come before `line[digits]`, which would otherwise read past the end on
    // a line such as "2". Choice 0 is refused here because ReplayPath subtracts 1 to get an index.
    if (digits == 0 || choice == 0 || digits == line.size() || (line[digits] != ' ' && line[digits] != '\t') ||
        !ReadAddressArgument(Utf8ToCp437(rest.substr(0, end)), &key)) {
      *badLine = number;
      return false;
    }
    choices->push_back({number, choice, key});
  }
  return true;
}

// Gives an empty string for equal inputs, otherwise a single hunk running from the first
// difference to the last. Equal lines between two differences are therefore shown as both removed
// and added.
std::string UnifiedDiff(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                        const std::string& expectedName, const std::string& actualName) {
  size_t head = 0;
  while (head < expected.size() && head < actual.size() && expected[head] == actual[head]) ++head;
  if (head == expected.size() && head == actual.size()) return "";
  // The common end is searched only in what the common beginning left over, so no line is counted
  // twice. For "a a" against "a a a", `head` is 2 and `tail` must stay 0 for the added line to
  // appear.
  size_t tail = 0;
  while (tail < expected.size() - head && tail < actual.size() - head &&
         expected[expected.size() - 1 - tail] == actual[actual.size() - 1 - tail])
    ++tail;
  constexpr size_t kAround = 3;
  // With ten lines of which the fifth differs, `head` is 4 and `tail` 5: the hunk starts at index
  // 1 and ends before index 8, written "2,7" on both sides.
  const size_t from = head > kAround ? head - kAround : 0;
  const size_t after = std::min(tail, kAround);
  const size_t expectedEnd = expected.size() - tail + after, actualEnd = actual.size() - tail + after;
  // `start` is 0-based and the header 1-based. An empty side keeps the number of the line before
  // it, and a count of 1 is left out: nothing against one line gives "-0,0 +1".
  auto range = [](size_t start, size_t count) {
    return std::to_string(count == 0 ? start : start + 1) + (count == 1 ? "" : "," + std::to_string(count));
  };
  std::string out = "--- " + expectedName + "\n+++ " + actualName + "\n@@ -" + range(from, expectedEnd - from) + " +" +
                    range(from, actualEnd - from) + " @@\n";
  for (size_t i = from; i < head; ++i) out += " " + expected[i] + "\n";
  for (size_t i = head; i < expected.size() - tail; ++i) out += "-" + expected[i] + "\n";
  for (size_t i = head; i < actual.size() - tail; ++i) out += "+" + actual[i] + "\n";
  for (size_t i = expected.size() - tail; i < expectedEnd; ++i) out += " " + expected[i] + "\n";
  return out;
}

namespace {

struct Replay {
  std::string transcript;  // UTF-8
  bool broken = false;     // a choice that no longer exists or leads elsewhere
};

// Follows the recorded choices from the first card, showing each card as
// playing does and each choice after it ("> 2. Ouvrir la porte -> A12");
// stops at the first choice the card no longer has, that leads to no card
// or to another card than the recorded one: what follows would not be the
// path any more.
Replay ReplayPath(const StoryFile& story, const StoryGraph& graph, const std::vector<RecordedChoice>& choices,
                  std::set<int>* cards, std::set<std::pair<int, int>>* calls) {
  std::ostringstream out;
  Replay r;
  int at = story.firstCardIndex;
  // The first card counts as reached even when the path holds no choice.
  cards->insert(at);
  ShowCard(story, graph, at, out);
  for (const RecordedChoice& c : choices) {
    const StoryCard& card = graph.card(at);
    const std::string here = ShownAddress(story.Entry(at));
    // This test guards the indexing of `targets` below; ReadRecordedPath has already refused 0.
    if (static_cast<size_t>(c.choice) > card.targets.size()) {
      Line(out, "> choix " + std::to_string(c.choice) + " : n'existe pas sur la fiche " + here + " (" +
                    std::to_string(card.targets.size()) + " choix).");
      r.broken = true;
      break;
    }
    const int call = c.choice - 1;
    const int to = card.targets[static_cast<size_t>(call)];
    // Noted before the target is checked, so a call that leads to no card, or to another than the
    // recorded one, still counts as taken. The card it leads to is added only once the step is
    // accepted.
    calls->insert({at, call});
    std::string step = "> " + std::to_string(c.choice) + ". " + Label(graph, at, call) + " -> ";
    if (to == 0) {
      Line(out, step + CalledName(card.text.calls[static_cast<size_t>(call)]) + " : la fiche n'existe pas.");
      r.broken = true;
      break;
    }
    step += ShownAddress(story.Entry(to));
    // The recorded address is compared, not a position in the file, so a path still holds when its
    // cards have merely moved to other positions.
    if (CompareKeys(CardKey::Of(story.Entry(to)), c.reached) != 0) {
      Line(out, step + std::string(" : le parcours enregistré menait à "_cp) + ShownAddress(c.reached) + ".");
      r.broken = true;
      break;
    }
    Line(out, step);
    at = to;
    cards->insert(at);
    ShowCard(story, graph, at, out);
  }
  r.transcript = out.str();
  return r;
}

bool ReadText(FileSystem& fs, const std::string& path, std::string* text, const ReaderIo& io) {
  if (int error = ReadWholeFile(fs, path, size_t{1} << 24, text)) {
    ReaderError(io, "impossible de lire " + Utf8ToCp437(ShownName(path)) + " : " + OpenFailure(error) + ".");
    return false;
  }
  return true;
}

}  // namespace

// An unreadable or malformed file ends the run at once with kReaderFaulty. In text mode the
// results of earlier paths are already written by then; in JSON mode nothing is, since the object
// is written at the end.
int ReplayPaths(const StoryFile& story, const StoryGraph& graph, const std::vector<std::string>& paths,
                const PlaytestOptions& options, FileSystem& fs, const ReaderIo& io) {
  std::set<int> cards;
  std::set<std::pair<int, int>> calls;
  bool differs = false, broken = false;
  Json list = Json::array();
  for (size_t p = 0; p < paths.size(); ++p) {
    const std::string shown = ShownName(paths[p]);
    std::string text;
    if (!ReadText(fs, paths[p], &text, io)) return kReaderFaulty;
    std::vector<RecordedChoice> choices;
    int bad = 0;
    if (!ReadRecordedPath(text, &choices, &bad)) {
      ReaderError(io, Utf8ToCp437(shown) + " : ligne " + std::to_string(bad) +
                          std::string(" non comprise (un numéro de choix, puis l'adresse de la fiche atteinte)."_cp));
      return kReaderFaulty;
    }
    const Replay r = ReplayPath(story, graph, choices, &cards, &calls);
    broken = broken || r.broken;
    Json entry;
    entry["file"] = shown;
    entry["transcript"] = r.transcript;
    entry["broken"] = r.broken;
    // `expected` runs parallel to `paths`: when it is not empty it needs an entry for each path.
    if (!options.expected.empty()) {
      const std::string& approvedPath = options.expected[p];
      std::string approved;
      if (!ReadText(fs, approvedPath, &approved, io)) return kReaderFaulty;
      // Both sides go through SplitLines, so CRLF line ends or a missing final line end in the
      // approved file make no difference.
      const std::string diff =
          UnifiedDiff(SplitLines(approved), SplitLines(r.transcript), ShownName(approvedPath), shown);
      differs = differs || !diff.empty();
      entry["expected"] = ShownName(approvedPath);
      entry["same"] = diff.empty();
      entry["diff"] = diff.empty() ? Json(nullptr) : Json(diff);
      if (!options.json) {
        if (diff.empty()) {
          io.out << shown << Cp437ToUtf8(" : conforme à "_cp) << ShownName(approvedPath) << "\n";
        } else {
          io.out << shown << Cp437ToUtf8(" : diffère de "_cp) << ShownName(approvedPath) << "\n" << diff;
        }
      }
    } else if (!options.json) {
      if (paths.size() > 1) io.out << "=== " << shown << " ===\n";
      io.out << r.transcript;
    }
    list.push_back(std::move(entry));
  }
  // What the paths exercised.
  int64_t allCalls = 0;
  std::vector<int> unseenCards;
  std::vector<std::pair<int, int>> unseenCalls;
  // Positions run from 1 to cardCount, 0 being the target of a call that leads to no card. Such
  // calls are counted in `allCalls` too.
  for (int i = 1; i <= story.cardCount; ++i) {
    if (!cards.contains(i)) unseenCards.push_back(i);
    for (size_t c = 0; c < graph.card(i).targets.size(); ++c) {
      ++allCalls;
      if (!calls.contains({i, static_cast<int>(c)})) unseenCalls.push_back({i, static_cast<int>(c)});
    }
  }
  // Gives CP437 text such as "A12 choix 2 -> B3", or the name as called when the card does not
  // exist. Line converts it for the text report, but the JSON branch has to do so itself, as
  // dump() requires UTF-8.
  auto callName = [&](std::pair<int, int> call) {
    const int to = graph.card(call.first).targets[static_cast<size_t>(call.second)];
    return ShownAddress(story.Entry(call.first)) + " choix " + std::to_string(call.second + 1) + " -> " +
           (to == 0 ? CalledName(graph.card(call.first).text.calls[static_cast<size_t>(call.second)])
                    : ShownAddress(story.Entry(to)));
  };
  if (options.json) {
    Json j;
    j["paths"] = std::move(list);
    if (options.coverage) {
      Json unseen = Json::array(), unseenTaken = Json::array();
      for (int i : unseenCards) unseen.push_back(Cp437ToUtf8(ShownAddress(story.Entry(i))));
      for (auto c : unseenCalls) unseenTaken.push_back(Cp437ToUtf8(callName(c)));
      j["coverage"] = {
          {"cards", cards.size()}, {"allCards", story.cardCount},          {"calls", calls.size()},
          {"allCalls", allCalls},  {"cardsNotReached", std::move(unseen)}, {"callsNotTaken", std::move(unseenTaken)}};
    }
    io.out << j.dump() << '\n';
  } else if (options.coverage) {
    Line(io.out, "Couverture : " + std::to_string(cards.size()) + " fiches sur " + std::to_string(story.cardCount) +
                     ", " + std::to_string(calls.size()) + " appels sur " + std::to_string(allCalls));
    Line(io.out, std::string("Fiches jamais atteintes : "_cp) + std::to_string(unseenCards.size()));
    for (int i : unseenCards) Line(io.out, "  " + ShownAddress(story.Entry(i)));
    Line(io.out, "Appels jamais pris : " + std::to_string(unseenCalls.size()));
    for (auto c : unseenCalls) Line(io.out, "  " + callName(c));
  }
  // With approved transcripts only a difference counts as failure: a broken path passes if its
  // approved transcript shows the same break. Without them, one broken path is enough to fail.
  if (!options.expected.empty()) return differs ? kReaderFaulty : kReaderDone;
  return broken ? kReaderFaulty : kReaderDone;
}

}  // namespace histo
