// The files of the web page's player, built into the program from
// src/export/page.html, player.css and player.js (cmake/embed.cmake).
// kPlayerJsSha256 is the SHA-256, in base64, of the page's one script
// element's text: kPlayerJs between two line feeds.
#pragma once

#include <string_view>

namespace histo {

extern const std::string_view kPageHtml;
extern const std::string_view kPlayerCss;
extern const std::string_view kPlayerJs;
extern const std::string_view kPlayerJsSha256;

}  // namespace histo
