/*
 * Supplies the page and the book with card texts in UTF-8, and shapes text for print.
 * StoryFileProse and StoryFileProseInPlace wrap the same reading of a card, one with its text
 * converted, the other with the text left to the writer. Paragraphs and FrenchSpacing work on
 * plain UTF-8 and know nothing of cards.
 */
#include "export/prose.h"

#include "common/cp437.h"
#include "reader/card_text.h"

namespace histo {

namespace {

CardProse StoryCardProse(const StoryFile& story, const StoryGraph& graph, int position, bool inPlace) {
  const StoryCard& card = graph.card(position);
  CardProse prose;
  prose.comment = Cp437ToUtf8(HeaderComment(card.text.headerLine.view()));
  if (inPlace) {
    prose.storyText = true;
  } else {
    prose.text = TerminalText(ReaderText(story.Text(position), card.text));
  }
  for (const CallLine& call : card.text.calls) prose.labels.push_back(Cp437ToUtf8(ShownLabel(call)));
  return prose;
}

}  // namespace

ProseSource StoryFileProse(const StoryFile& story, const StoryGraph& graph) {
  // The function holds references: the story and the graph must outlive it.
  return [&story, &graph](int position) { return StoryCardProse(story, graph, position, false); };
}

ProseSource StoryFileProseInPlace(const StoryFile& story, const StoryGraph& graph) {
  return [&story, &graph](int position) { return StoryCardProse(story, graph, position, true); };
}

std::vector<std::string> Paragraphs(std::string_view text, bool keepLines) {
  std::vector<std::string> out;
  std::string paragraph;
  auto end = [&] {
    if (!paragraph.empty()) out.push_back(std::move(paragraph));
    // A moved-from string has no promised content, so it is cleared before reuse.
    paragraph.clear();
  };
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Trailing blanks are gone by now, so a line of spaces alone also ends a paragraph.
    if (line.empty()) {
      end();
      continue;
    }
    if (!paragraph.empty()) paragraph += keepLines ? '\n' : ' ';
    paragraph += line;
  }
  end();
  return out;
}

std::string FrenchSpacing(std::string_view utf8) {
  static constexpr std::string_view kNarrow = "\u202F", kNoBreak = "\u00A0";
  static constexpr std::string_view kOpen = "\u00AB", kClose = "\u00BB";
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 32);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == ' ') {
      const std::string_view next = utf8.substr(i + 1);
      // Looks at what was written, not at the input: "«" takes two bytes.
      const bool afterOpen = out.size() >= kOpen.size() && std::string_view(out).substr(out.size() - kOpen.size()) == kOpen;
      // Tested first, so a space between "«" and "?" becomes the narrow one. Of two spaces before
      // "?", only the second changes.
      if (!next.empty() && (next[0] == ';' || next[0] == '!' || next[0] == '?')) {
        out += kNarrow;
      } else if ((!next.empty() && next[0] == ':') || next.substr(0, kClose.size()) == kClose || afterOpen) {
        out += kNoBreak;
      } else {
        out += c;
      }
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace histo
