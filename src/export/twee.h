// A story in Twee 3, the text form of Twine's stories, both ways: a story
// file written as one passage a card, and a Twee file read back as card
// sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace histo {

// The story format a written Twee file names: its links are "[[label->name]]".
inline constexpr std::string_view kTweeFormat = "Harlowe";
inline constexpr std::string_view kTweeFormatVersion = "3.3.8";

// A passage's name for a card: its address, then " / " and its comment when
// it has one, Twee's special characters escaped. Read back by ReadTwee, the
// name gives the same address and comment.
std::string TweePassageName(const std::string& address, const std::string& comment);

// The IFID of a story file: a version 4 UUID made from a hash of its bytes,
// so the same story always gets the same one.
std::string StoryIfid(const StoryFile& story);

// `story` (ok()) in Twee 3, UTF-8 with LF line ends: StoryTitle (`title`),
// StoryData (the IFID, the format, the first card as `start`), then one
// passage a card in index order, its text lines as stored and each call line
// a link "[[label->passage]]" at its place.
std::string StoryTwee(const StoryFile& story, const StoryGraph& graph, std::string_view title);

// Card sources made from a Twee 3 file.
struct TweeImport {
  std::string source;  // the cards, lines ending CR LF
  bool cp437 = true;   // every character fits code page 437: `source` is in it, else UTF-8
  std::string start;   // the first card's address
  // Passages given an address, "« name » : address", UTF-8.
  std::vector<std::string> numbered;
  // What the sources cannot hold, one line each, UTF-8.
  std::vector<std::string> warnings;
  // Why the file is not a story (no passage), UTF-8; empty when it is one.
  std::string failure;
};

// Reads a Twee 3 text (UTF-8, any line ends): a passage named by an address
// ("12", "A3 / comment") keeps it; the others are numbered after the
// highest number, the start passage taking 1 when it is free. The start
// passage is the first card of `source`. A link "[[x]]", "[[a->b]]",
// "[[b<-a]]" or "[[a|b]]" becomes a call line to its passage's address (or
// to the name as written when no passage has it); the rest of its line is
// kept as a text line above the calls. Tags, script and stylesheet passages
// are left out, and a story format's markup is kept as text, each with a
// warning.
TweeImport ReadTwee(std::string_view twee);

}  // namespace histo
