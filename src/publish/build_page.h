// The builder's page and books (histo --page, --livre): the single-file
// player and the gamebook of the story that a batch build has just made,
// written beside the story file.
#pragma once

#include "driver/batch.h"
#include "export/prose.h"

namespace histo {

// The texts of the builder's page and books, card by card: for a card from
// a UTF-8 source, its author's text, read by the rules of the story file's
// card text (every character kept); for one from a code page 437 source,
// those of the story file just written (with `inPlace`, left in it for the
// page's writer to convert as it writes: StoryFileProseInPlace).
ProseSource BuildProse(const BuiltStory& built, const StoryFile& story, const StoryGraph& graph,
                       bool inPlace = false);

// Where the map would be: the builder's page has none, `histo-lire html`
// gives the page with it (code page 437).
std::string BuildPageNoMap(std::string_view storyFile);

// Writes the page of `built.line.page` (nothing when none is asked for): a
// work file renamed into place. An unreadable story file, or a failed file
// operation, throws RunError.
void WriteBuildPage(const BuiltStory& built);

// Writes the page, then each book of `built.line.book`, each through a work
// file renamed into place. A fault in the numbers file's lines throws
// RunError with kUsageError; an unreadable numbers file kErrRead; a failed
// file operation, its own.
void WriteBuildFiles(const BuiltStory& built);

}  // namespace histo
