#include "export/web_page.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/cp437.h"
#include "export/page_assets.h"
#include "reader/card_text.h"

namespace histo {

namespace {

using nlohmann::json;

std::string Dump(const json& value) {
  return ScriptSafeJson(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Text for HTML outside any element that reads it raw.
std::string HtmlText(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// FNV-1a of the whole file: the key of the path a reader saved, so that
// another story opened from the same place starts afresh.
std::string Fingerprint(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::string Utf8(std::string_view cp437) { return Cp437ToUtf8(cp437); }

// A text as the page shows it.
std::string Shown(std::string text, const PageOptions& options) {
  return options.typography ? FrenchSpacing(text) : text;
}

// One card of the index.
std::string IndexCard(const StoryFile& story, const StoryGraph& graph, int i, const CardProse& prose,
                      const PageOptions& options) {
  const StoryCard& card = graph.card(i);
  json calls = json::array();
  for (size_t c = 0; c < card.targets.size(); ++c) {
    const std::string label = c < prose.labels.size() ? prose.labels[c] : Utf8(ShownLabel(card.text.calls[c]));
    calls.push_back({Shown(label, options), card.targets[c], Utf8(CalledName(card.text.calls[c]))});
  }
  return Dump({{"a", Utf8(ShownAddress(story.Entry(i)))},
               {"c", Shown(prose.comment, options)},
               {"d", graph.Distance(i)},
               {"s", graph.NoWayOut(i)},
               {"ch", std::move(calls)}});
}

// The index as JSON text, its cards (`cards`, written a card at a time: a
// story of a million calls held whole as JSON values would take gigabytes)
// put in.
std::string Index(const StoryFile& story, std::string_view title, bool keepLines, const std::string& cards) {
  // The cards go in the place of an empty list, which no string of the
  // index can hold written so: its quotes would be escaped.
  std::string index = Dump({{"titre", std::string(title)},
                            {"premiere", story.firstCardIndex},
                            {"empreinte", Fingerprint(story.bytes)},
                            {"taille", story.dataSize},
                            {"lignes", keepLines},
                            {"fiches", json::array()}});
  const std::string_view empty = "\"fiches\":[]";
  index.insert(index.find(empty) + empty.size() - 1, cards);
  return index;
}

// The map as the page shows it: from its <svg> element on, without the
// namespace declarations, which the HTML parser the player reads it with
// supplies itself.
std::string PageMap(std::string_view svg) {
  size_t at = svg.find("<svg");
  std::string out(at == std::string_view::npos ? std::string_view() : svg.substr(at));
  for (std::string_view ns : {std::string_view(" xmlns=\"http://www.w3.org/2000/svg\""),
                              std::string_view(" xmlns:xlink=\"http://www.w3.org/1999/xlink\"")}) {
    size_t n = out.find(ns);
    if (n != std::string::npos) out.erase(n, ns.size());
  }
  return out;
}

}  // namespace

std::string ScriptSafeJson(std::string_view json) {
  std::string out;
  out.reserve(json.size() + json.size() / 16);
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string PageTitle(const PageOptions& options, std::string_view firstComment) {
  if (!options.title.empty()) return options.title;
  return std::string(firstComment.empty() ? std::string_view(options.fileName) : firstComment);
}

std::string WebPage(const StoryFile& story, const StoryGraph& graph, const ProseSource& prose,
                    const PageOptions& options, std::string_view mapSvg) {
  // The first card's text comes before the player, the others after it:
  // the first card shows while the browser still reads the rest.
  std::string first, texts, cards, firstComment;
  for (int i = 1; i <= story.cardCount; ++i) {
    const CardProse card = prose(i);
    if (i == story.firstCardIndex) firstComment = card.comment;
    if (i > 1) cards += ',';
    cards += IndexCard(story, graph, i, card, options);
    json paragraphs = json::array();
    for (std::string& paragraph : Paragraphs(card.text, options.keepLines))
      paragraphs.push_back(Shown(std::move(paragraph), options));
    (i == story.firstCardIndex ? first : texts) +=
        "<script type=\"application/json\" id=\"t" + std::to_string(i) + "\">" + Dump(paragraphs) + "</script>\n";
  }
  const std::string title = Shown(PageTitle(options, firstComment), options);
  const std::string map = mapSvg.empty() ? "null" : Dump(PageMap(mapSvg));
  const std::string index = Index(story, title, options.keepLines, cards);
  const std::string htmlTitle = HtmlText(title);

  // Each <!--histo:NAME--> of the template gets its part; the parts are
  // never scanned for markers themselves.
  std::string out;
  out.reserve(kPageHtml.size() + kPlayerCss.size() + kPlayerJs.size() + first.size() + texts.size() + map.size() +
              index.size());
  const std::string_view open = "<!--histo:", close = "-->";
  size_t at = 0;
  while (true) {
    size_t marker = kPageHtml.find(open, at);
    if (marker == std::string_view::npos) break;
    size_t end = kPageHtml.find(close, marker);
    out.append(kPageHtml.substr(at, marker - at));
    std::string_view name = kPageHtml.substr(marker + open.size(), end - marker - open.size());
    if (name == "title") out += htmlTitle;
    if (name == "css") out += kPlayerCss;
    if (name == "js") out += kPlayerJs;
    if (name == "script-hash") out += kPlayerJsSha256;
    if (name == "index") out += index;
    if (name == "map") out += map;
    if (name == "no-map") out += HtmlText(Utf8(options.noMap));
    if (name == "first") out += first;
    if (name == "texts") out += texts;
    at = end + close.size();
  }
  out.append(kPageHtml.substr(at));
  return out;
}

}  // namespace histo
