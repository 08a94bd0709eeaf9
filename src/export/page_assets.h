// The files of the web page's player, built into the program from
// src/export/page.html, player.css and player.js (cmake/embed.cmake).
#pragma once

#include <string_view>

namespace histo {

extern const std::string_view kPageHtml;
extern const std::string_view kPlayerCss;
extern const std::string_view kPlayerJs;

}  // namespace histo
