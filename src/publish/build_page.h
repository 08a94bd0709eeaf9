// The builder's page (histo --page): the single-file player of the story
// that a batch build has just made, written beside the story file.
#pragma once

#include "driver/batch.h"
#include "export/prose.h"

namespace histo {

// The texts of the builder's page, card by card. Today those of the story
// file just written (code page 437); a build that read its sources in UTF-8
// gives here the texts as written, which keep every character.
ProseSource BuildProse(const BuiltStory& built, const StoryFile& story, const StoryGraph& graph);

// Where the map would be: the builder's page has none, `histo-lire html`
// gives the page with it (code page 437).
std::string BuildPageNoMap(std::string_view storyFile);

// Writes the page of `built.line.page` (nothing when none is asked for): a
// work file renamed into place. An unreadable story file, or a failed file
// operation, throws RunError.
void WriteBuildPage(const BuiltStory& built);

}  // namespace histo
