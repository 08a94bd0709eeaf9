// What a reader is shown of a card, in UTF-8, as the page and the book lay
// it out: the texts of a story file (code page 437, converted) or those the
// build read from UTF-8 sources, which keep every character.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace histo {

// One card's texts in UTF-8: its header's comment, the text a reader sees
// (ReaderText, lines ending "\n") and the shown label of each call line,
// in the card's order.
struct CardProse {
  std::string comment;
  std::string text;
  std::vector<std::string> labels;
  // `text` is left empty: the reader text is the story file's own
  // (ReaderText of its bytes, code page 437), for a writer that converts it
  // as it writes it.
  bool storyText = false;
};

// The texts of the card at index `position` (1-based), by whichever reading
// the caller holds.
using ProseSource = std::function<CardProse(int position)>;

// The texts of a story file's cards, converted from code page 437.
ProseSource StoryFileProse(const StoryFile& story, const StoryGraph& graph);
// The same comments and labels, the texts left in the story file
// (`storyText` set): what the page reads, which converts them as it writes.
ProseSource StoryFileProseInPlace(const StoryFile& story, const StoryGraph& graph);

// A reader text cut into paragraphs: consecutive non-empty lines are one
// paragraph, joined by one space; empty lines end a paragraph and are not
// kept. With `keepLines`, each paragraph keeps its line breaks as "\n".
// Blanks at the end of each line are dropped.
std::vector<std::string> Paragraphs(std::string_view text, bool keepLines);

// French typography for readers: a plain space before ";", "!" or "?"
// becomes a narrow no-break space (U+202F); before ":", after "«" and
// before "»", a no-break space (U+00A0). Nothing else changes.
std::string FrenchSpacing(std::string_view utf8);

}  // namespace histo
