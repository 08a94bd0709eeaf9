#include "export/web_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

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

// The eight bytes at `bytes`, the first the least significant.
uint64_t Word(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t swapped = 0;
    for (int k = 0; k < 8; ++k) swapped |= ((word >> (8 * k)) & 0xFF) << (8 * (7 - k));
    word = swapped;
  }
  return word;
}

// A hash of the whole file, eight bytes a step: the key of the path a
// reader saved, so that another story opened from the same place starts
// afresh. The same on every machine: the words are read least significant
// byte first.
std::string Fingerprint(std::string_view bytes) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t h = 14695981039346656037ull ^ bytes.size();
  size_t at = 0;
  auto mix = [&h](uint64_t word) {
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  };
  for (; at + 8 <= bytes.size(); at += 8) mix(Word(bytes.data() + at));
  uint64_t tail = 0;
  for (size_t k = 0; at + k < bytes.size(); ++k) tail |= uint64_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
  mix(tail);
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

// A code page 437 byte as a JSON string of the page holds it: its
// character in UTF-8, escaped as Dump escapes it (JSON, then ScriptSafeJson).
// Eight bytes, so that one copy of eight writes any of them.
struct PageChar {
  char bytes[7];
  uint8_t size;
};

constexpr PageChar MakePageChar(char32_t cp) {
  PageChar c{};
  auto put = [&c](std::string_view s) {
    for (char b : s) c.bytes[c.size++] = b;
  };
  switch (cp) {
    case U'"': put("\\\""); break;
    case U'\\': put("\\\\"); break;
    case U'<': put("\\u003c"); break;
    case U'>': put("\\u003e"); break;
    case U'&': put("\\u0026"); break;
    default:
      if (cp < 0x80) {
        c.bytes[c.size++] = static_cast<char>(cp);
      } else if (cp < 0x800) {
        c.bytes[c.size++] = static_cast<char>(0xC0 | (cp >> 6));
        c.bytes[c.size++] = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        c.bytes[c.size++] = static_cast<char>(0xE0 | (cp >> 12));
        c.bytes[c.size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        c.bytes[c.size++] = static_cast<char>(0x80 | (cp & 0x3F));
      }
  }
  return c;
}

constexpr std::array<PageChar, 256> kPageChars = [] {
  std::array<PageChar, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = MakePageChar(Cp437ToUnicode(static_cast<unsigned char>(b)));
  return t;
}();

// No byte shows as a control character, nor as a character of more than
// three bytes in UTF-8 (U+2028 and U+2029 included), so the table needs no
// other escape.
static_assert([] {
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<unsigned char>(b));
    if (cp < 0x20 || cp == 0x7F || cp >= 0x10000 || cp == 0x2028 || cp == 0x2029) return false;
  }
  return true;
}());

constexpr size_t kLongestPageChar = 6;  // "\u003c"

// The page as it is written: one buffer, handed to the sink each time it
// fills.
class PageBuffer {
 public:
  explicit PageBuffer(const PageSink& sink) : sink_(sink), buffer_(kSize) {}

  void Append(std::string_view bytes) {
    if (bytes.size() > buffer_.size() - used_) {
      Flush();
      if (bytes.size() > buffer_.size()) {
        sink_(bytes);
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  // Where to write at most `size` bytes; Commit then says where they end.
  char* Reserve(size_t size) {
    if (size > buffer_.size() - used_) {
      Flush();
      if (size > buffer_.size()) buffer_.resize(size);
    }
    return buffer_.data() + used_;
  }
  void Commit(const char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }

  void Flush() {
    if (used_ > 0) sink_(std::string_view(buffer_.data(), used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kSize = size_t{1} << 20;
  const PageSink& sink_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

constexpr uint64_t kEachByte = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;

// The high bit of each zero byte of `v`; above the lowest, a byte 1 may be
// marked too.
constexpr uint64_t ZeroBytes(uint64_t v) { return (v - kEachByte) & ~v & kHighBits; }

constexpr uint64_t Equal(uint64_t word, unsigned char byte) { return ZeroBytes(word ^ (kEachByte * byte)); }

// The bytes before which FrenchSpacing changes a blank.
constexpr std::array<bool, 256> kSpacedAfter = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<unsigned char>(b));
    t[b] = cp == U';' || cp == U'!' || cp == U'?' || cp == U':' || cp == U'\u00BB';
  }
  return t;
}();

// How many of the eight bytes of `word` (Word: the first the lowest), from
// the first, the page writes as they are: ASCII from "!" to "~" but for the
// quote, the backslash, "<", ">" and "&"; and the blank, unless `typography`
// may change it (before ";", "!", "?", ":" or "»", or after "«"): `afterOpen`
// tells whether the byte before the first is "«", `spacedNext` whether the
// one after the last is one of the others.
size_t AsIs(uint64_t word, bool typography, bool afterOpen, bool spacedNext) {
  // Each byte not written as it is gets its high bit set. The marks of
  // ZeroBytes are exact up to the lowest one, and a byte marked wrongly is
  // only written the slow way: the count never runs past a byte to change.
  const uint64_t blanks = Equal(word, ' ');
  uint64_t other = (word & kHighBits) | ((word - kEachByte * 0x20) & ~word & kHighBits) | Equal(word, 0x7F) |
                   Equal(word, '"') | Equal(word, '\\') | Equal(word | (kEachByte * 2), '>') | Equal(word, '&');
  if (typography) {
    const uint64_t before = Equal(word | kEachByte, ';') | Equal(word, '!') | Equal(word, '?') | Equal(word, 0xAF);
    other |= blanks & ((before >> 8) | (spacedNext ? kHighBits << 56 : 0) | (afterOpen ? 0x80 : 0));
  }
  if (other == 0) return sizeof word;
  return static_cast<size_t>(std::countr_zero(other) / 8);
}

bool IsBlank(unsigned char byte) { return Cp437ToUnicode(byte) == U' '; }

// A blank of a paragraph as FrenchSpacing writes it, between the
// characters of the bytes `before` (-1: none) and `after`.
char* PutBlank(char* out, int before, unsigned char after) {
  static constexpr std::string_view kNarrow = "\u202F", kNoBreak = "\u00A0";
  const char32_t next = Cp437ToUnicode(after);
  std::string_view blank = " ";
  if (next == U';' || next == U'!' || next == U'?') {
    blank = kNarrow;
  } else if (next == U':' || next == U'\u00BB' ||
             (before >= 0 && Cp437ToUnicode(static_cast<unsigned char>(before)) == U'\u00AB')) {
    blank = kNoBreak;
  }
  std::memcpy(out, blank.data(), blank.size());
  return out + blank.size();
}

// The JSON array of the paragraphs of a code page 437 reader text, as
// Dump(Paragraphs(TerminalText(text))) writes it with each paragraph
// Shown: a line ends at CR LF, blanks end no line, an empty line ends a
// paragraph. `out` has room for kLongestPageChar bytes a byte of `text` and
// 32 more, and `text` is followed by 8 bytes that may be read.
char* PutParagraphs(char* out, std::string_view text, const PageOptions& options) {
  *out++ = '[';
  bool open = false, any = false;
  int last = -1;  // the byte before a blank that joins two lines
  while (!text.empty()) {
    size_t end = 0;
    while (true) {
      const void* cr = std::memchr(text.data() + end, '\r', text.size() - end);
      if (cr == nullptr) {
        end = text.size();
        break;
      }
      end = static_cast<size_t>(static_cast<const char*>(cr) - text.data());
      if (end + 1 < text.size() && text[end + 1] == '\n') break;
      ++end;
    }
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(text.size(), end + 2));
    while (!line.empty() && IsBlank(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    if (line.empty()) {
      if (open) *out++ = '"';
      open = false;
      continue;
    }
    if (open) {
      if (options.keepLines) {
        *out++ = '\\';
        *out++ = 'n';
      } else if (options.typography) {
        out = PutBlank(out, last, static_cast<unsigned char>(line[0]));
      } else {
        *out++ = ' ';
      }
    } else {
      if (any) *out++ = ',';
      *out++ = '"';
      open = any = true;
    }
    for (size_t k = 0; k < line.size();) {
      // Eight bytes at a time while they are written as they are.
      std::memcpy(out, line.data() + k, sizeof(uint64_t));
      // The bytes either side of the word may be read: the text's own, or
      // the eight after it.
      const bool afterOpen = k > 0 && line[k - 1] == '\xAE';
      const bool spacedNext = kSpacedAfter[static_cast<unsigned char>(line.data()[k + sizeof(uint64_t)])];
      const size_t same =
          std::min(AsIs(Word(line.data() + k), options.typography, afterOpen, spacedNext), line.size() - k);
      out += same;
      k += same;
      if (same == sizeof(uint64_t) || k == line.size()) continue;
      const unsigned char byte = static_cast<unsigned char>(line[k]);
      if (options.typography && IsBlank(byte)) {
        out = PutBlank(out, k > 0 ? static_cast<unsigned char>(line[k - 1]) : -1,
                       static_cast<unsigned char>(line[k + 1]));
      } else {
        std::memcpy(out, &kPageChars[byte], sizeof(PageChar));
        out += kPageChars[byte].size;
      }
      ++k;
    }
    last = static_cast<unsigned char>(line.back());
  }
  if (open) *out++ = '"';
  *out++ = ']';
  return out;
}

std::string TextScriptOpen(int position) {
  return "<script type=\"application/json\" id=\"t" + std::to_string(position) + "\">";
}
constexpr std::string_view kTextScriptClose = "</script>\n";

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
  std::string out;
  WritePage(story, graph, prose, options, mapSvg, [&out](std::string_view part) { out.append(part); });
  return out;
}

void WritePage(const StoryFile& story, const StoryGraph& graph, const ProseSource& prose, const PageOptions& options,
               std::string_view mapSvg, const PageSink& sink) {
  // The first card's text comes before the player, the others after it:
  // the first card shows while the browser still reads the rest. A text
  // left in the story file is written with its part; the others are held
  // from the index's reading.
  std::string cards, firstComment;
  std::vector<std::string> held(story.cardCount + size_t{1});
  std::vector<bool> inPlace(story.cardCount + size_t{1});
  for (int i = 1; i <= story.cardCount; ++i) {
    const CardProse card = prose(i);
    if (i == story.firstCardIndex) firstComment = card.comment;
    if (i > 1) cards += ',';
    cards += IndexCard(story, graph, i, card, options);
    inPlace[i] = card.storyText;
    if (card.storyText) continue;
    json paragraphs = json::array();
    for (std::string& paragraph : Paragraphs(card.text, options.keepLines))
      paragraphs.push_back(Shown(std::move(paragraph), options));
    held[i] = TextScriptOpen(i) + Dump(paragraphs) + std::string(kTextScriptClose);
  }
  const std::string title = Shown(PageTitle(options, firstComment), options);
  const std::string map = mapSvg.empty() ? "null" : Dump(PageMap(mapSvg));
  const std::string index = Index(story, title, options.keepLines, cards);
  const std::string htmlTitle = HtmlText(title);

  PageBuffer out(sink);
  std::string text;  // one card's reader text at a time
  auto putText = [&](int i) {
    if (!inPlace[i]) {
      out.Append(held[i]);
      std::string().swap(held[i]);
      return;
    }
    text.clear();
    AppendReaderText(story.Text(i), graph.card(i).text, &text);
    const size_t size = text.size();
    text.append(8, '\0');  // read past by eight bytes at a time, never written
    out.Append(TextScriptOpen(i));
    char* end =
        PutParagraphs(out.Reserve(size * kLongestPageChar + 32), std::string_view(text).substr(0, size), options);
    out.Commit(end);
    out.Append(kTextScriptClose);
  };

  // Each <!--histo:NAME--> of the template gets its part; the parts are
  // never scanned for markers themselves.
  const std::string_view open = "<!--histo:", close = "-->";
  size_t at = 0;
  while (true) {
    size_t marker = kPageHtml.find(open, at);
    if (marker == std::string_view::npos) break;
    size_t end = kPageHtml.find(close, marker);
    out.Append(kPageHtml.substr(at, marker - at));
    std::string_view name = kPageHtml.substr(marker + open.size(), end - marker - open.size());
    if (name == "title") out.Append(htmlTitle);
    if (name == "css") out.Append(kPlayerCss);
    if (name == "js") out.Append(kPlayerJs);
    if (name == "script-hash") out.Append(kPlayerJsSha256);
    if (name == "index") out.Append(index);
    if (name == "map") out.Append(map);
    if (name == "no-map") out.Append(HtmlText(Utf8(options.noMap)));
    if (name == "first" && story.firstCardIndex >= 1 && story.firstCardIndex <= story.cardCount)
      putText(story.firstCardIndex);
    if (name == "texts")
      for (int i = 1; i <= story.cardCount; ++i)
        if (i != story.firstCardIndex) putText(i);
    at = end + close.size();
  }
  out.Append(kPageHtml.substr(at));
  out.Flush();
}

}  // namespace histo
