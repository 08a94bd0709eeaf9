// The story as one HTML page that plays it in a browser: no network, no
// file but itself; the story inside as data, a small player in plain
// JavaScript and CSS, a print view that is the story as a gamebook.
#pragma once

#include <string>
#include <string_view>

#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace histo {

// JSON text made safe to stand inside an HTML <script> element: "<", ">",
// "&" and the line separators U+2028 and U+2029 become \u escapes, so no
// text inside can end the element or open a comment. `json` must be valid
// JSON in UTF-8: those characters can only lie in its strings.
std::string ScriptSafeJson(std::string_view json);

// The page of `story`. `title` is a file name as shown (UTF-8); `mapSvg` is
// the story's map (StoryMapSvg), empty for none; `noMap`, in code page 437,
// says why there is none where the map would be (empty: the player's own
// sentence).
//
// The page's one script that runs is the player, named in its
// Content-Security-Policy by its hash (kPlayerJsSha256): no other script,
// inline or not, runs, and everything else is data.
//
// Layout of the data, so that the page starts without reading every text:
// #histoire holds the index (title, first card, a fingerprint of the file
// for the saved path, the size of the texts, and per card its address,
// comment, distance from the first card, whether it has a way out, and its
// calls as [label, target position or 0, called address]); #t1 ... #tN each
// hold one card's reader text as a JSON string, the first card's before the
// player's script and the others after it; #carte-svg holds the map's SVG as
// a JSON string (null for none).
std::string WebPage(const StoryFile& story, const StoryGraph& graph, std::string_view title, std::string_view mapSvg,
                    std::string_view noMap = {});

}  // namespace histo
