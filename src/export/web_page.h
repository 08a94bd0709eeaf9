// The story as one HTML page that plays it in a browser: no network, no
// file but itself; the story inside as data, a small player in plain
// JavaScript and CSS, a print view that is the story as a gamebook.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "export/prose.h"
#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace histo {

// JSON text made safe to stand inside an HTML <script> element: "<", ">",
// "&" and the line separators U+2028 and U+2029 become \u escapes, so no
// text inside can end the element or open a comment. `json` must be valid
// JSON in UTF-8: those characters can only lie in its strings.
std::string ScriptSafeJson(std::string_view json);

// How the page shows the story.
struct PageOptions {
  std::string title;       // UTF-8; empty: the first card's comment, else `fileName`
  std::string fileName;    // the story file's name as shown (UTF-8)
  bool keepLines = false;  // every line break of a text kept, not only the empty lines
  bool typography = true;  // FrenchSpacing on every text, label, comment and the title
  std::string noMap;       // code page 437: why there is no map, where it would be (empty: the player's own sentence)
};

// The title the page shows: `options.title`, else the first card's comment,
// else the file's name (UTF-8).
std::string PageTitle(const PageOptions& options, std::string_view firstComment);

// The page of `story`, its cards' texts, comments and labels read from
// `prose` (addresses and calls from the story file). `mapSvg` is the
// story's map (StoryMapSvg), empty for none.
//
// The page's one script that runs is the player, named in its
// Content-Security-Policy by its hash (kPlayerJsSha256): no other script,
// inline or not, runs, and everything else is data.
//
// Layout of the data, so that the page starts without reading every text:
// #histoire holds the index (title, first card, a fingerprint of the file
// for the saved path, the size of the texts, whether the texts keep their
// line breaks, and per card its address, comment, distance from the first
// card, whether it has a way out, and its calls as [label, target position
// or 0, called address]); #t1 ... #tN each hold one card's reader text as a
// JSON array of its paragraphs (Paragraphs: "\n" inside one only when the
// lines are kept), the first card's before the player's script and the
// others after it; #carte-svg holds the map's SVG as a JSON string (null for
// none).
std::string WebPage(const StoryFile& story, const StoryGraph& graph, const ProseSource& prose,
                    const PageOptions& options, std::string_view mapSvg);

// Where WritePage sends the page: its bytes in order, a large part at a time.
using PageSink = std::function<void(std::string_view)>;

// The same page, handed to `sink` as it is written: what is held at once is
// the index and one buffer, whatever the story's size. A card whose prose
// leaves its text in the story file (StoryFileProseInPlace) is converted
// from code page 437 straight into that buffer.
void WritePage(const StoryFile& story, const StoryGraph& graph, const ProseSource& prose, const PageOptions& options,
               std::string_view mapSvg, const PageSink& sink);

}  // namespace histo
