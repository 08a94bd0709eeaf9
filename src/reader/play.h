// Playing a story file the way a reader goes through it, one card at a time.
#pragma once

#include <istream>
#include <ostream>
#include <vector>

#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace histo {

// Starts at the first card. Each card shows its text without the header and
// call lines, then its calls as numbered choices; a line of input picks one:
// a number follows that call, "r" goes back to the card before, "q" quits.
// The end of the input quits too. With `echo` (input that is not a
// terminal) each line read is written after the prompt, so that the output
// reads like a session. Output is UTF-8.
// `choices`, when given, is left holding the choices that lead from the
// first card to the card where the reader stopped: a choice undone with "r"
// is not among them.
struct PlayedChoice {
  int from;  // index positions
  int call;  // 0-based
  int to;
};
void PlayStory(const StoryFile& story, const StoryGraph& graph, std::istream& in, std::ostream& out, bool echo,
               std::vector<PlayedChoice>* choices = nullptr);

// A card as playing shows it: "--- Fiche A12 ---", its text, its numbered
// choices, or the line that tells an ending.
void ShowCard(const StoryFile& story, const StoryGraph& graph, int position, std::ostream& out);

}  // namespace histo
