// A story file read for its shape alone, as a map draws it: the index, the
// trailer and each card's header line and call lines, the texts read a
// window at a time and let go.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "reader/card_text.h"
#include "reader/story_file.h"

namespace histo {

// Bytes of texts read at a time, unless a text is larger: the texts come
// in the index's order, which is the file's for the cards of one source in
// key order, and a window holds many small ones; in any other order a read
// costs a window for one text.
constexpr size_t kOutlineWindow = size_t{1} << 16;

// Reads the story file at `path` as LoadStoryFile does, with the same
// reasons and the same faults, but keeps none of its texts: `story->bytes`
// stays empty (so its Text() gives nothing), and `cards` receives the card
// text of each index position (empty for a text outside the data area).
bool LoadStoryOutline(FileSystem& fs, const std::string& path, StoryFile* story, std::vector<CardText>* cards,
                      std::string* reason);

}  // namespace histo
