/*
 * Answers LSP requests about the cards of a story: where they are defined and called, hover text,
 * completion, symbols, renaming and quick fixes. A request's URI and position are resolved to a
 * file and a site, the workspace is asked for the cards and calls with that site's key, and the
 * places found are turned back into JSON. LSP positions count from 0 and source places from 1,
 * with characters measured in the client's encoding. Text in code page 437 becomes UTF-8 before it
 * enters an answer. Requests refresh the workspace first, and those that depend on exact places
 * load from disk before that.
 */
#include "lsp/features.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "common/cp437.h"
#include "lsp/uri.h"
#include "source/source_encoding.h"
#include "report/reach_report.h"
#include "source/proofing.h"
#include "source/speller.h"

namespace histo {

namespace {

using Json = nlohmann::json;

// These two numbers are fixed by the LSP's symbol and completion kinds, so they can't be chosen
// freely.
constexpr int kSymbolKindKey = 20;
constexpr int kCompletionKindReference = 18;

int LspSeverity(Severity s) {
  switch (s) {
    case Severity::kError: return 1;
    case Severity::kWarning: return 2;
    case Severity::kNote: return 3;
  }
  // Reached only by a value outside the three enumerators, which is then shown as an error.
  return 1;
}

// A line or character of a position, as PositionOf takes it.
int32_t Coordinate(const Json& value) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // Unsigned is tested first because the library's is_number_integer is true for unsigned values
  // too, and reading a huge one as int64_t could turn it negative. 5000000000 becomes 2147483647
  // here; -3 becomes 0 on the next line.
  if (value.is_number_unsigned()) return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), kMax));
  if (value.is_number_integer()) return static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), 0, kMax));
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Takes 4.0 as 4 and lets 4.5 fall through to the error. The bounds are tested before the
    // cast, because casting a double outside int32_t's range is undefined.
    if (std::trunc(d) == d) return d <= 0 ? 0 : d >= kMax ? kMax : static_cast<int32_t>(d);
  }
  // The replace handler keeps dump from throwing on a string that is not valid UTF-8, so the
  // client gets this message instead; the quoted value is cut to 40 bytes.
  throw InvalidParams("une position compte ses lignes et ses caractères en nombres entiers, pas " +
                      value.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 40));
}

// Folds A to Z only. The bytes of accented UTF-8 letters fall outside that range and stay as they
// are, so sequences are not broken.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Both counts stay 0-based here; callers add 1 where a source line is wanted. A missing member
// makes `at` throw.
LspPosition PositionOf(const Json& position) {
  return LspPosition{Coordinate(position.at("line")), Coordinate(position.at("character"))};
}

std::string Features::UriOf(const SourceFile& file) const {
  return file.uri.empty() ? UriFromPath(file.path) : file.uri;
}

namespace {

// Built key by key: a brace list builds a pair per key first.
Json Position(int32_t line, int32_t character) {
  Json position = Json::object();
  position["line"] = line;
  position["character"] = character;
  return position;
}

}  // namespace

// Needs the file the place belongs to, since characters are counted in that file's line. The end
// column is the one just past the last character, matching the exclusive end of an LSP range.
Json Features::Range(const SourceFile& file, const SourceRange& at) const {
  Json range = Json::object();
  // A finding without a line of its own is shown as an empty range at the start of the file.
  if (at.line <= 0) {
    range["start"] = Position(0, 0);
    range["end"] = Position(0, 0);
    return range;
  }
  const int32_t line = at.line - 1;
  range["start"] = Position(line, file.text.Character(at.line, at.column, encoding_));
  range["end"] = Position(line, file.text.Character(at.line, at.endColumn, encoding_));
  return range;
}

// `site.file` must be a valid index into the workspace's files, as the sites it returns are used
// throughout.
Json Features::Location(const SiteRef& site) const {
  const SourceFile& file = *workspace_.files()[static_cast<size_t>(site.file)];
  return Json{{"uri", UriOf(file)}, {"range", Range(file, site.at)}};
}

// The URI is read before the refresh, so a malformed request fails without touching the workspace.
// Null means the URI gave no path or no file was found, and callers have to test for it.
SourceFile* Features::Document(const Json& params) {
  const std::string path = PathFromUri(params.at("textDocument").at("uri").get<std::string>());
  workspace_.Refresh();
  return path.empty() ? nullptr : workspace_.Find(path);
}

// `fileOut` is set before the position is checked, so it may hold a file even when no site is
// returned. When a site is returned, it is not null.
std::optional<SiteRef> Features::SiteAt(const Json& params, SourceFile** fileOut) {
  SourceFile* file = Document(params);
  if (fileOut != nullptr) *fileOut = file;
  if (file == nullptr) return std::nullopt;
  const LspPosition at = PositionOf(params.at("position"));
  // Turns away lines past the end before 1 is added, which also keeps a line that Coordinate
  // capped at the largest int32_t from overflowing.
  if (at.line >= file->text.LineCount()) return std::nullopt;
  return workspace_.SiteAt(workspace_.IndexOf(file), at.line + 1, file->text.Column(at, encoding_));
}

// Builds whichever of the two LSP edit shapes the client takes. The list must hold one entry per
// file: in the "changes" shape a second entry with the same URI would replace the first.
Json Features::WorkspaceEdit(const std::vector<std::pair<const SourceFile*, Json>>& edits) const {
  if (documentChanges_) {
    Json out = Json::array();
    for (const auto& [file, list] : edits) {
      // A version is sent only for an open file that has one; null tells the client that the edit
      // is not tied to a version.
      const Json version = file->open && file->version ? Json(*file->version) : Json(nullptr);
      out.push_back({{"textDocument", {{"uri", UriOf(*file)}, {"version", version}}}, {"edits", list}});
    }
    return Json{{"documentChanges", std::move(out)}};
  }
  Json changes = Json::object();
  for (const auto& [file, list] : edits) changes[UriOf(*file)] = list;
  return Json{{"changes", std::move(changes)}};
}

Json Features::DiagnosticJson(const SourceFile& file, const Diagnostic& f) const {
  // Key by key, as Range: a publish holds one per finding.
  Json d = Json::object();
  d["range"] = Range(file, f.at);
  d["severity"] = LspSeverity(SeverityOf(f.code));
  d["code"] = std::string(CodeName(f.code));
  d["source"] = "histo";
  d["message"] = f.message;
  if (!f.notes.empty()) {
    Json related = Json::array();
    for (const Diagnostic& note : f.notes) {
      // A note may lie in another file than its finding, so its range must be measured in that
      // file's text.
      const SourceFile& other = *workspace_.files()[static_cast<size_t>(note.at.file)];
      related.push_back(
          {{"location", {{"uri", UriOf(other)}, {"range", Range(other, note.at)}}}, {"message", note.message}});
    }
    d["relatedInformation"] = std::move(related);
  }
  return d;
}

Json Features::Definition(const Json& params) {
  std::optional<SiteRef> site = SiteAt(params);
  if (!site) return nullptr;
  // Several cards can share one address, so the answer is a list. A call to a card that doesn't
  // exist gives null.
  Json out = Json::array();
  for (const SiteRef& card : workspace_.CardsOf(site->key)) out.push_back(Location(card));
  return out.empty() ? Json(nullptr) : out;
}

Json Features::References(const Json& params) {
  // The places must be those of the files as they stand.
  workspace_.LoadFromDisk();
  std::optional<SiteRef> site = SiteAt(params);
  if (!site) return nullptr;
  Json out = Json::array();
  // Indexing a const object with a missing key is undefined in this library, and `value` throws on
  // a non-object, so both tests must come first.
  const bool declaration = params.contains("context") && params["context"].is_object() &&
                           params["context"].value("includeDeclaration", false);
  if (declaration)
    for (const SiteRef& card : workspace_.CardsOf(site->key)) out.push_back(Location(card));
  // A card that nothing calls gives an empty list, unlike a place with no site, which gives null.
  for (const SiteRef& call : workspace_.CallsOf(site->key)) out.push_back(Location(call));
  return out;
}

namespace {

// Fewest choices from the first card to the card of `key`, over every
// source's sites as the workspace holds them; -1 when no chain of calls
// leads there.
int ChoicesFromFirst(const Workspace& workspace, const CardKey& key) {
  StorySites all;
  // Line numbers that run parallel to all.cards and all.calls; each must grow together with its
  // list.
  std::vector<int64_t> cardAt, callAt;
  for (size_t i = 0; i < workspace.files().size(); ++i) {
    const StorySites& s = workspace.files()[i]->scan.sites;
    for (CardSite c : s.cards) {
      // Sites of all files go into one list, so each copy is marked with the index of the file it
      // came from.
      c.at.file = static_cast<int32_t>(i);
      cardAt.push_back(c.at.line);
      all.cards.push_back(c);
    }
    for (CallSite c : s.calls) {
      c.at.file = static_cast<int32_t>(i);
      callAt.push_back(c.at.line);
      all.calls.push_back(c);
    }
  }
  const SiteGraph g = GraphOfSites(all, cardAt, callAt, workspace.firstCard());
  const StoryReach reach = ReachOf(g.calls, g.first);
  // distance is indexed like g.cards, so the position found here serves for both.
  for (size_t i = 0; i < g.cards.size(); ++i)
    if (CompareKeys(g.cards[i], key) == 0) return reach.distance[i];
  // No card in the graph has this key.
  return -1;
}

}  // namespace

// The text is built for a card or a call alike: address, state of the card, then the number of
// calls. Calls are counted even when the card is missing, so hovering over a dead call shows how
// many others share it.
Json Features::Hover(const Json& params) {
  SourceFile* file = nullptr;
  std::optional<SiteRef> site = SiteAt(params, &file);
  if (!site) return nullptr;
  const std::vector<SiteRef> cards = workspace_.CardsOf(site->key);
  const size_t calls = workspace_.CallsOf(site->key).size();
  std::string text = "**Fiche " + Cp437ToUtf8(AddressText(site->key)) + "**";
  if (cards.empty()) {
    text += " : n'existe pas.";
  } else {
    const std::string comment = workspace_.Comment(cards[0]);
    if (!comment.empty()) text += " — " + comment;
    const std::string start = workspace_.TextStart(cards[0], 3);
    if (!start.empty()) text += "\n\n```text\n" + start + "```";
    if (cards.size() > 1) text += "\n\n" + std::to_string(cards.size()) + " exemplaires.";
    // Worked out for a card's header but not for a call, as it gathers the sites of every file and
    // builds the graph anew on each hover.
    if (site->isCard) {
      const int choices = ChoicesFromFirst(workspace_, site->key);
      text += choices < 0    ? "\n\nAucun chemin depuis la première fiche n'y mène."
              : choices == 0 ? "\n\nLa première fiche : 0 choix."
                             : "\n\nÀ " + std::to_string(choices) + " choix de la première fiche.";
    }
  }
  text += "\n\n";
  if (CompareKeys(site->key, workspace_.firstCard()) == 0) text += "Première fiche de l'histoire ; ";
  text += calls == 0 ? "aucun appel n'y mène." : calls == 1 ? "1 appel y mène." : std::to_string(calls) + " appels y mènent.";
  return Json{{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", Range(*file, site->at)}};
}

// Offers every known address once, in key order, but only on a line that starts with "#" and with
// the cursor somewhere after its first "@". Other places get an empty list.
Json Features::Completion(const Json& params) {
  SourceFile* file = Document(params);
  if (file == nullptr) return Json::array();
  const LspPosition at = PositionOf(params.at("position"));
  const std::string_view line = file->text.Line(at.line);
  const int32_t column = file->text.Column(at, encoding_);
  // A 0-based index, while `column` counts from 1. In "#a@1" the marker is 2, so "@" stands in
  // column 3; with the cursor at the end, column 5, the test passes and columns 4 up to 5, the
  // "1", are replaced.
  const size_t marker = line.find('@');
  if (line.empty() || line[0] != '#' || marker == std::string_view::npos ||
      static_cast<int32_t>(marker) + 1 >= column)
    return Json::array();
  // The text typed after "@" up to the cursor is replaced by the address.
  const Json range = Range(*file, SourceRange{0, at.line + 1, static_cast<int32_t>(marker) + 2, column});
  Json items = Json::array();
  uint64_t last = ~uint64_t{0};
  std::vector<SiteRef> cards = workspace_.AllCards();
  // Sorting brings cards with equal keys together, which the skip below relies on. Being stable,
  // it keeps their workspace order, so the comment shown is that of the first one.
  std::stable_sort(cards.begin(), cards.end(),
                   [](const SiteRef& a, const SiteRef& b) { return KeyRank(a.key.bytes) < KeyRank(b.key.bytes); });
  for (const SiteRef& card : cards) {
    if (KeyRank(card.key.bytes) == last) continue;
    last = KeyRank(card.key.bytes);
    const std::string address = Cp437ToUtf8(AddressText(card.key));
    Json item = {{"label", address},
                 {"kind", kCompletionKindReference},
                 {"detail", workspace_.Comment(card)},
                 {"textEdit", {{"range", range}, {"newText", address}}},
                 {"filterText", address}};
    items.push_back(std::move(item));
  }
  return Json{{"isIncomplete", false}, {"items", std::move(items)}};
}

// WorkspaceSymbols searches this text, so a query can match the address or the comment.
std::string Features::SymbolName(const SiteRef& card) const {
  std::string name = Cp437ToUtf8(AddressText(card.key));
  const std::string comment = workspace_.Comment(card);
  if (!comment.empty()) name += " / " + comment;
  return name;
}

Json Features::DocumentSymbols(const Json& params) {
  SourceFile* file = Document(params);
  if (file == nullptr) return Json::array();
  Json out = Json::array();
  for (const SiteRef& card : workspace_.CardsIn(workspace_.IndexOf(file))) {
    // Taking the larger line keeps the end from falling before the header, as the LSP wants the
    // selection range inside the whole range.
    const int32_t last = std::max(card.at.line, workspace_.LastLine(card));
    // Line counts lines from 0 while Character counts them from 1, hence `last - 1` here and
    // `last` below. Column length + 1 is just past the line's last character.
    const int32_t lastLength = static_cast<int32_t>(file->text.Line(last - 1).size());
    Json whole = {{"start", {{"line", card.at.line - 1}, {"character", 0}}},
                  {"end", {{"line", last - 1}, {"character", file->text.Character(last, lastLength + 1, encoding_)}}}};
    out.push_back({{"name", SymbolName(card)},
                   {"detail", workspace_.Comment(card)},
                   {"kind", kSymbolKindKey},
                   {"range", whole},
                   {"selectionRange", Range(*file, card.at)}});
  }
  return out;
}

Json Features::WorkspaceSymbols(const Json& params) {
  workspace_.Refresh();
  const std::string query = Lower(params.value("query", std::string()));
  Json out = Json::array();
  for (const SiteRef& card : workspace_.AllCards()) {
    std::string name = SymbolName(card);
    // An empty query lists every card; otherwise the match is a plain substring, with the case of
    // A to Z ignored on both sides.
    if (!query.empty() && Lower(name).find(query) == std::string::npos) continue;
    out.push_back({{"name", std::move(name)}, {"kind", kSymbolKindKey}, {"location", Location(card)}});
  }
  return out;
}

// Gives the editor the exact span and the address to start from. The new name and the first card
// are checked later, in Rename.
Json Features::PrepareRename(const Json& params) {
  std::optional<SiteRef> site = SiteAt(params);
  if (!site) return nullptr;
  const SourceFile& file = *workspace_.files()[static_cast<size_t>(site->file)];
  return Json{{"range", Range(file, site->at)}, {"placeholder", Cp437ToUtf8(AddressText(site->key))}};
}

Json Features::Rename(const Json& params) {
  // Edits are made at places in the files as they stand now.
  workspace_.LoadFromDisk();
  std::optional<SiteRef> site = SiteAt(params);
  if (!site)
    throw RequestFailed(
        "Pas d'adresse de fiche à cet endroit : renommer une fiche se fait sur son en-tête ou sur un appel.");
  const std::string newName = params.at("newName").get<std::string>();
  const std::string typed = Utf8ToCp437(newName);
  // Converting back and comparing catches characters that code page 437 can't hold, which would
  // otherwise be changed on the way and parsed as some other name.
  std::optional<CardKey> key = Cp437ToUtf8(typed) == newName ? ParseNewAddress(typed) : std::nullopt;
  if (!key)
    throw RequestFailed("« " + newName +
                        " » n'est pas une adresse de fiche conforme : une lettre facultative, puis un nombre.");
  // The first card's address comes from the workspace, not from the request, so edits to the
  // sources would not move it along.
  if (CompareKeys(site->key, workspace_.firstCard()) == 0)
    throw RequestFailed("La fiche " + Cp437ToUtf8(AddressText(site->key)) +
                        " est la première fiche de l'histoire : la renommer laisserait l'histoire sans début.");
  // Must come before the search for a taken address: the card would find itself there and be
  // reported as already existing. An empty edit is a success that changes nothing.
  if (CompareKeys(*key, site->key) == 0) return WorkspaceEdit({});
  const std::vector<SiteRef> taken = workspace_.CardsOf(*key);
  if (!taken.empty()) {
    const SourceFile& other = *workspace_.files()[static_cast<size_t>(taken[0].file)];
    throw RequestFailed("La fiche " + Cp437ToUtf8(AddressText(*key)) + " existe déjà (" + other.name + ":" +
                        std::to_string(taken[0].at.line) + ").");
  }
  const std::string text = Cp437ToUtf8(AddressText(*key));
  // Every header with the old address and every call to it change together; leaving one out would
  // cut a link of the story.
  std::vector<SiteRef> sites = workspace_.CardsOf(site->key);
  for (const SiteRef& call : workspace_.CallsOf(site->key)) sites.push_back(call);
  std::vector<std::pair<const SourceFile*, Json>> edits;
  for (const SiteRef& s : sites) {
    const SourceFile* file = workspace_.files()[static_cast<size_t>(s.file)];
    auto it = std::find_if(edits.begin(), edits.end(), [&](const auto& e) { return e.first == file; });
    // Inserting may move the vector's elements, so the iterator must be the one insert returns.
    // Grouping by file gives WorkspaceEdit its one entry per file.
    if (it == edits.end()) it = edits.insert(edits.end(), {file, Json::array()});
    it->second.push_back({{"range", Range(*file, s.at)}, {"newText", text}});
  }
  return WorkspaceEdit(edits);
}

// Goes through the file's findings on the requested lines and offers a fix for two kinds: a
// character outside code page 437 and a call to a missing card. Spelling and typography fixes are
// added last by ProofActions.
Json Features::CodeActions(const Json& params) {
  workspace_.LoadFromDisk();
  SourceFile* file = Document(params);
  Json out = Json::array();
  if (file == nullptr) return out;
  const int32_t index = workspace_.IndexOf(file);
  const Json& range = params.at("range");
  // Widened before adding 1, since Coordinate can return the largest int32_t.
  const int64_t fromLine = int64_t{Coordinate(range.at("start").at("line"))} + 1;
  const int64_t toLine = int64_t{Coordinate(range.at("end").at("line"))} + 1;
  // Ranks of the addresses already offered, so that several calls to one missing card yield a
  // single action.
  std::vector<uint64_t> offered;
  for (const Diagnostic& f : workspace_.findings()[static_cast<size_t>(index)]) {
    if (f.at.line < fromLine || f.at.line > toLine) continue;
    if (f.code == DiagnosticCode::kNotCp437) {
      // The character as a build from UTF-8 writes it in code page 437.
      const SourceText& text = file->text;
      // Column 4 of a line that starts at offset 100 gives 103. The sum must hit the foreign
      // character's recorded offset exactly, or no fix is offered.
      const uint32_t offset = text.LineStart(f.at.line - 1) + static_cast<uint32_t>(f.at.column - 1);
      auto c = std::find_if(text.foreign().begin(), text.foreign().end(),
                            [offset](const ForeignChar& x) { return x.offset == offset; });
      std::string_view written;
      // The end test must come first, as there is no character to read otherwise. A character with
      // no equivalent keeps its finding but gets no action.
      if (c == text.foreign().end() || !Cp437Equivalent(c->cp, &written)) continue;
      const std::string was = text.Utf8(offset, offset + 1);
      const std::string now = Cp437ToUtf8(written);
      out.push_back(
          {{"title", "Remplacer « " + was + " » par « " + now + " »"},
           {"kind", "quickfix"},
           {"diagnostics", Json::array({DiagnosticJson(*file, f)})},
           {"isPreferred", true},
           {"edit", WorkspaceEdit({{file, Json::array({{{"range", Range(*file, f.at)}, {"newText", now}}})}})}});
      continue;
    }
    if (f.code != DiagnosticCode::kMissingCalledCard) continue;
    // The finding carries a place but no key, so the called address is looked up there again.
    std::optional<SiteRef> call = workspace_.SiteAt(index, f.at.line, f.at.column);
    if (!call || call->isCard) continue;
    const uint64_t rank = KeyRank(call->key.bytes);
    if (std::find(offered.begin(), offered.end(), rank) != offered.end()) continue;
    offered.push_back(rank);
    // A header written back must read as the called address.
    const std::string address = AddressText(call->key);
    const std::optional<CardKey> again = ParseNewAddress(address);
    if (!again || CompareKeys(*again, call->key) != 0) continue;
    const LspPosition end = file->text.End(encoding_);
    const std::string_view last = file->text.Line(file->text.LineCount() - 1);
    // The new header must begin a line, so a line break goes first unless the file already ends
    // with an empty last line.
    std::string insert = last.empty() ? "" : "\r\n";
    insert += "@" + Cp437ToUtf8(address) + "\r\n\r\n";
    // The same position serves as start and end, which makes the edit an insertion.
    const Json at = {{"line", end.line}, {"character", end.character}};
    out.push_back(
        {{"title", "Créer la fiche " + Cp437ToUtf8(address) + " à la fin de " + file->name},
         {"kind", "quickfix"},
         {"diagnostics", Json::array({DiagnosticJson(*file, f)})},
         {"isPreferred", true},
         {"edit",
          WorkspaceEdit({{file, Json::array({{{"range", {{"start", at}, {"end", at}}}, {"newText", insert}}})}})}});
  }
  ProofActions(*file, index, range, out);
  return out;
}

// Builds the edit that appends a word to the project's word list, whether or not that list exists
// yet. It goes around WorkspaceEdit because the list is addressed by path and is not a SourceFile.
Json Features::AddWordEdit(const std::string& word) const {
  const std::string uri = UriFromPath(workspace_.WordsPath());
  const std::optional<std::string> words = workspace_.WordsText();
  std::string insert = word + "\n";
  LspPosition at{0, 0};
  if (words) {
    // Parsed only to find the end of the list in the client's encoding; without a list the
    // insertion stays at 0, 0.
    const SourceText text = SourceText::FromUtf8(*words);
    at = text.End(encoding_);
    // Without this break the new word would be glued to a last word that has no line end.
    if (!words->empty() && words->back() != '\n') insert = "\n" + insert;
  }
  const Json pos = {{"line", at.line}, {"character", at.character}};
  const Json edits = Json::array({{{"range", {{"start", pos}, {"end", pos}}}, {"newText", insert}}});
  // The plain "changes" shape has no way to ask for a new file, so creation is left to the other
  // one.
  if (!documentChanges_) return Json{{"changes", {{uri, edits}}}};
  Json changes = Json::array();
  // Changes are applied in order, so the creation must precede the edit. With ignoreIfExists, a
  // list that has appeared in the meantime is kept.
  if (!words) changes.push_back({{"kind", "create"}, {"uri", uri}, {"options", {{"ignoreIfExists", true}}}});
  changes.push_back({{"textDocument", {{"uri", uri}, {"version", nullptr}}}, {"edits", edits}});
  return Json{{"documentChanges", std::move(changes)}};
}

// Appends to `out` the fixes for proofing findings that touch the requested range. A finding with
// a ready fix gets that alone; a misspelt word gets up to five suggestions, then the offer to add
// it to the dictionary.
void Features::ProofActions(const SourceFile& file, int32_t index, const Json& range, Json& out) {
  const LspPosition start = PositionOf(range.at("start"));
  const LspPosition end = PositionOf(range.at("end"));
  // A request over a whole buffer gets the fixes of its first lines; none
  // past the text's end.
  const int64_t last = std::min<int64_t>({end.line, int64_t{start.line} + 200, file.text.LineCount() - 1});
  for (int32_t line = start.line; line <= last; ++line) {
    const int32_t from = line == start.line ? file.text.Column(start, encoding_) : 1;
    // Only the request's last line is cut at its end column; the lines before it are taken up to
    // their end.
    const int32_t to = line == end.line ? file.text.Column(end, encoding_) : INT32_MAX;
    for (const ProofFinding& f : workspace_.ProofAt(index, line)) {
      // Findings count from 0 and columns from 1. A finding from 3 to 7 covers columns 4 to 7, and
      // a cursor at column 4 or 8 still touches it, while 3 or 9 does not.
      if (f.to + 1 < from || f.from + 1 > to) continue;
      const SourceRange at{index, line + 1, f.from + 1, f.to + 1};
      const Json diagnostics = Json::array({DiagnosticJson(file, Diagnostic{f.code, at, f.message, {}})});
      auto replace = [&](const std::string& title, const std::string& text, bool preferred) {
        out.push_back(
            {{"title", title},
             {"kind", "quickfix"},
             {"diagnostics", diagnostics},
             {"isPreferred", preferred},
             {"edit", WorkspaceEdit({{&file, Json::array({{{"range", Range(file, at)}, {"newText", text}}})}})}});
      };
      if (f.hasFix) {
        // An empty fix is a deletion, so it needs a title of its own.
        replace(f.fix.empty() ? "Supprimer l'espace" : "Écrire « " + f.fix + " »", f.fix, true);
        continue;
      }
      if (f.code != DiagnosticCode::kSpelling) continue;
      Speller* speller = workspace_.speller();
      // Without a speller the word gets no action, not even the one that adds it to the
      // dictionary.
      if (speller == nullptr) continue;
      std::vector<std::string> suggestions = speller->Suggest(f.word);
      if (suggestions.size() > 5) suggestions.resize(5);
      // The speller's first suggestion is the one marked as preferred.
      for (size_t k = 0; k < suggestions.size(); ++k)
        replace("Remplacer par « " + suggestions[k] + " »", suggestions[k], k == 0);
      out.push_back({{"title", "Ajouter « " + f.word + " » au dictionnaire du projet"},
                     {"kind", "quickfix"},
                     {"diagnostics", diagnostics},
                     {"edit", AddWordEdit(f.word)}});
    }
  }
}

}  // namespace histo
