#include "export/twee.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "common/cp437.h"
#include "common/short_string.h"
#include "reader/card_text.h"
#include "source/address.h"

namespace histo {

namespace {

// A card's passage name as its links write it, unescaped.
std::string RawName(const std::string& address, const std::string& comment) {
  return comment.empty() ? address : address + " / " + comment;
}

std::string CardAddress(const StoryFile& story, int position) {
  return Cp437ToUtf8(ShownAddress(story.Entry(position)));
}

std::string CardComment(const StoryGraph& graph, int position) {
  return Cp437ToUtf8(HeaderComment(graph.card(position).text.headerLine.view()));
}

// Each text line of a stored segment, in UTF-8 ("\n" between lines).
void AppendTextLines(std::string_view cp437, std::string* out) {
  std::string text = TerminalText(cp437);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (cp437.empty()) return;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = std::min(text.find('\n', at), text.size());
    std::string_view line(text.data() + at, nl - at);
    // A line that Twee would read as a passage's header is escaped.
    if (line.starts_with("::")) *out += '\\';
    out->append(line);
    *out += '\n';
    at = nl + 1;
  }
}

uint64_t Fnv1a(std::string_view bytes, uint64_t hash) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ULL;
  return hash;
}

}  // namespace

std::string TweePassageName(const std::string& address, const std::string& comment) {
  std::string out;
  for (char c : RawName(address, comment)) {
    if (c == '\\' || c == '[' || c == ']' || c == '{' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

std::string StoryIfid(const StoryFile& story) {
  const uint64_t hi = Fnv1a(story.bytes, 0xcbf29ce484222325ULL);
  const uint64_t lo = Fnv1a(story.bytes, hi ^ 0x9e3779b97f4a7c15ULL);
  uint8_t b[16];
  for (int i = 0; i < 8; ++i) {
    b[i] = static_cast<uint8_t>(hi >> (56 - 8 * i));
    b[8 + i] = static_cast<uint8_t>(lo >> (56 - 8 * i));
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

std::string StoryTwee(const StoryFile& story, const StoryGraph& graph, std::string_view title) {
  std::string out = ":: StoryTitle\n";
  out.append(title);
  out += "\n\n:: StoryData\n";
  nlohmann::ordered_json data;
  data["ifid"] = StoryIfid(story);
  data["format"] = kTweeFormat;
  data["format-version"] = kTweeFormatVersion;
  data["start"] = RawName(CardAddress(story, story.firstCardIndex), CardComment(graph, story.firstCardIndex));
  out += data.dump(2);
  out += "\n\n";
  for (int position = 1; position <= story.cardCount; ++position) {
    const std::string_view text = story.Text(position);
    const CardText& card = graph.card(position).text;
    out += ":: " + TweePassageName(CardAddress(story, position), CardComment(graph, position)) + "\n";
    // Its lines in their order: text as stored, each call line a link.
    size_t at = std::min(card.headerEnd, text.size());
    const size_t stop = std::min(text.find('\x1A', at), text.size());
    const std::vector<int>& targets = graph.card(position).targets;
    for (size_t i = 0; i < card.calls.size(); ++i) {
      const CallLine& call = card.calls[i];
      if (call.begin >= stop) break;
      AppendTextLines(text.substr(at, call.begin - at), &out);
      const int target = targets[i];
      const std::string name =
          target != 0 ? RawName(CardAddress(story, target), CardComment(graph, target)) : Cp437ToUtf8(CalledName(call));
      out += "[[" + Cp437ToUtf8(ShownLabel(call)) + "->" + name + "]]\n";
      at = call.end;
    }
    if (at < stop) AppendTextLines(text.substr(at, stop - at), &out);
    out += '\n';
  }
  return out;
}

namespace {

struct Passage {
  std::string name;
  std::vector<std::string> tags;
  std::vector<std::string> lines;
};

std::string_view TrimBlanks(std::string_view s) { return Trim(s, " \t"); }

// A passage's header line after "::": its name (escapes read), its tags.
Passage ReadHeader(std::string_view rest) {
  Passage p;
  size_t i = 0;
  while (i < rest.size() && rest[i] != '[' && rest[i] != '{') {
    if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
    p.name += rest[i++];
  }
  p.name = std::string(TrimBlanks(p.name));
  if (i < rest.size() && rest[i] == '[') {
    size_t close = rest.find(']', i);
    std::string_view tags =
        rest.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    while (!tags.empty()) {
      tags = TrimBlanks(tags);
      size_t blank = std::min(tags.find(' '), tags.size());
      if (blank > 0) p.tags.emplace_back(tags.substr(0, blank));
      tags.remove_prefix(blank);
    }
  }
  return p;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of("\r\n", at);
    lines.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

// The address a passage's name gives, if it reads as a header's address,
// and its comment (after "/").
bool NameAddress(const std::string& name, CardKey* key, std::string* comment) {
  CardHeader header = ParseCardHeader(Cp("@" + name));
  if (!header.conforms) return false;
  *key = CardKey::Make(header.letter, header.number);
  *comment = std::string(TrimBlanks(name.find('/') == std::string::npos ? "" : name.substr(name.find('/') + 1)));
  return true;
}

struct Link {
  std::string label;
  std::string target;
};

// Reads "[[...]]" in its four forms.
Link ReadLink(std::string_view inner) {
  size_t arrow = inner.rfind("->");
  if (arrow != std::string_view::npos)
    return {std::string(TrimBlanks(inner.substr(0, arrow))), std::string(TrimBlanks(inner.substr(arrow + 2)))};
  size_t back = inner.find("<-");
  if (back != std::string_view::npos)
    return {std::string(TrimBlanks(inner.substr(back + 2))), std::string(TrimBlanks(inner.substr(0, back)))};
  size_t bar = inner.rfind('|');
  if (bar != std::string_view::npos)
    return {std::string(TrimBlanks(inner.substr(0, bar))), std::string(TrimBlanks(inner.substr(bar + 1)))};
  std::string both(TrimBlanks(inner));
  return {both, both};
}

// The first piece of a story format's markup in `line`: a Harlowe macro
// "(name:", a SugarCube macro "<<", an HTML tag, a variable "$name".
std::string Markup(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    auto letter = [&](size_t k) {
      return k < line.size() && ((line[k] >= 'a' && line[k] <= 'z') || (line[k] >= 'A' && line[k] <= 'Z'));
    };
    if (c == '<' && i + 1 < line.size() && (line[i + 1] == '<' || line[i + 1] == '/' || letter(i + 1)))
      return std::string(line.substr(i, 2));
    if (c == '$' && letter(i + 1)) return std::string(line.substr(i, 2));
    if (c == '(' && letter(i + 1)) {
      size_t k = i + 1;
      while (letter(k) || (k < line.size() && line[k] == '-')) ++k;
      if (k < line.size() && line[k] == ':') return std::string(line.substr(i, k - i + 1));
    }
  }
  return {};
}

bool FitsCp437(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    if (DecodeUtf8(utf8, &i, &cp) == 0 || UnicodeToCp437(cp) < 0) return false;
  }
  return true;
}

}  // namespace

TweeImport ReadTwee(std::string_view twee) {
  TweeImport result;
  if (twee.starts_with("\xEF\xBB\xBF")) twee.remove_prefix(3);
  std::vector<Passage> passages;
  std::string startName;
  bool inPassage = false;
  for (std::string_view line : Lines(twee)) {
    if (line.starts_with("::")) {
      passages.push_back(ReadHeader(line.substr(2)));
      inPassage = true;
      continue;
    }
    if (!inPassage) continue;  // before the first passage: nothing of the story
    if (line.starts_with("\\::")) line.remove_prefix(1);
    passages.back().lines.emplace_back(line);
  }
  for (Passage& p : passages) {
    while (!p.lines.empty() && TrimBlanks(p.lines.back()).empty()) p.lines.pop_back();
    while (!p.lines.empty() && TrimBlanks(p.lines.front()).empty()) p.lines.erase(p.lines.begin());
  }

  // The story's passages, its data apart.
  std::vector<Passage> cards;
  for (Passage& p : passages) {
    if (p.name == "StoryTitle") continue;
    if (p.name == "StoryData") {
      std::string json;
      for (const std::string& l : p.lines) json += l + "\n";
      nlohmann::json data = nlohmann::json::parse(json, nullptr, false);
      if (data.is_object() && data.contains("start") && data["start"].is_string()) startName = data["start"];
      continue;
    }
    const bool code = std::find(p.tags.begin(), p.tags.end(), "script") != p.tags.end() ||
                      std::find(p.tags.begin(), p.tags.end(), "stylesheet") != p.tags.end();
    if (code) {
      result.warnings.push_back("passage « " + p.name +
                                " » laissé de côté : un script ou une feuille de style n'a pas de fiche");
      continue;
    }
    if (!p.tags.empty()) {
      std::string tags;
      for (const std::string& t : p.tags) tags += (tags.empty() ? "" : " ") + t;
      result.warnings.push_back("passage « " + p.name + " » : étiquettes laissées de côté (" + tags + ")");
    }
    cards.push_back(std::move(p));
  }
  if (cards.empty()) {
    result.failure = "aucun passage d'histoire";
    return result;
  }
  // The start passage first; without StoryData's start, the first passage.
  auto start = std::find_if(cards.begin(), cards.end(), [&](const Passage& p) { return p.name == startName; });
  if (start != cards.end()) std::rotate(cards.begin(), start, start + 1);

  // Addresses: those the names give, then numbers after the highest.
  std::vector<std::string> addresses(cards.size()), comments(cards.size());
  std::set<std::string> taken;
  int32_t highest = 0;
  for (size_t i = 0; i < cards.size(); ++i) {
    CardKey key{};
    if (!NameAddress(cards[i].name, &key, &comments[i])) continue;
    addresses[i] = Cp437ToUtf8(ShownAddress(key));
    taken.insert(addresses[i]);
    highest = std::max(highest, ParseCardHeader("@" + addresses[i]).number);
  }
  for (size_t i = 0; i < cards.size(); ++i) {
    if (!addresses[i].empty()) continue;
    comments[i] = cards[i].name;
    if (i == 0 && !taken.contains("1")) {
      addresses[i] = "1";
    } else {
      addresses[i] = std::to_string(++highest);
    }
    taken.insert(addresses[i]);
    result.numbered.push_back("« " + cards[i].name + " » : " + addresses[i]);
  }
  result.start = addresses[0];
  std::map<std::string, std::string> byName;
  for (size_t i = 0; i < cards.size(); ++i) byName.emplace(cards[i].name, addresses[i]);

  std::string out;
  for (size_t i = 0; i < cards.size(); ++i) {
    const Passage& p = cards[i];
    const size_t cardBegin = out.size();
    out += "@" + addresses[i] + (comments[i].empty() ? "" : " / " + comments[i]) + "\r\n";
    bool firstLine = true;
    std::string markup;
    bool escaped = false;
    auto emit = [&](const std::string& line, bool call) {
      // The line right under a header is always text.
      if (firstLine && call) out += "\r\n";
      firstLine = false;
      out += line + "\r\n";
    };
    for (const std::string& line : p.lines) {
      std::string text;
      std::vector<Link> links;
      size_t at = 0;
      while (at < line.size()) {
        size_t open = line.find("[[", at);
        size_t close = open == std::string::npos ? std::string::npos : line.find("]]", open + 2);
        if (close == std::string::npos) {
          text += line.substr(at);
          break;
        }
        text += line.substr(at, open - at);
        links.push_back(ReadLink(std::string_view(line).substr(open + 2, close - open - 2)));
        at = close + 2;
      }
      if (markup.empty()) markup = Markup(text);
      if (!links.empty() && TrimBlanks(text).empty()) text.clear();
      if (!links.empty() && text.empty()) {
      } else {
        // A text line must not read as a header or a call line.
        if (text.starts_with('@') || text.starts_with('#')) {
          text.insert(0, " ");
          escaped = true;
        }
        emit(text, false);
      }
      for (Link& link : links) {
        std::string address;
        auto found = byName.find(link.target);
        if (found != byName.end()) {
          address = found->second;
        } else {
          CalledAddress called = ParseCalledAddress(Cp("#@" + link.target));
          address =
              called.conforms ? Cp437ToUtf8(ShownAddress(CardKey::Make(called.letter, called.number))) : link.target;
          result.warnings.push_back("passage « " + p.name + " » : le lien vers « " + link.target +
                                    " » ne mène à aucun passage ; l'appel garde l'adresse " + address);
        }
        if (link.label.find('@') != std::string::npos) {
          std::erase(link.label, '@');
          result.warnings.push_back("passage « " + p.name + " » : « @ » retiré de l'intitulé « " + link.label + " »");
        }
        emit("#" + link.label + "@" + address, true);
      }
    }
    if (!markup.empty())
      result.warnings.push_back("passage « " + p.name + " » : balisage d'un format d'histoire gardé comme texte (« " +
                                markup + " »)");
    if (escaped)
      result.warnings.push_back("passage « " + p.name +
                                " » : une ligne qui commence par « @ » ou « # » est décalée d'une espace");
    // One byte a character in code page 437; the builder refuses a card
    // longer than that bound (the last of a file may have 2 more).
    size_t bytes = 0;
    for (size_t k = cardBegin; k < out.size(); ++k) bytes += (static_cast<unsigned char>(out[k]) & 0xC0) != 0x80;
    const size_t most = kMaxCardTextLength - 2;
    if (bytes > most)
      result.warnings.push_back("passage « " + p.name + " » : " + std::to_string(bytes) + " octets, plus que les " +
                                std::to_string(most) + " d'une fiche ; coupez-le avant de construire");
  }
  result.cp437 = FitsCp437(out);
  result.source = result.cp437 ? Utf8ToCp437(out) : out;
  return result;
}

}  // namespace histo
