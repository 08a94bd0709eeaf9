#include "lsp/server.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "common/cp437.h"
#include "lsp/uri.h"
#include "platform/files.h"

namespace histo {

namespace {

using Json = nlohmann::json;

// JSON-RPC and protocol error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;

constexpr int kSymbolKindKey = 20;
constexpr int kCompletionKindReference = 18;

int LspSeverity(Severity s) {
  switch (s) {
    case Severity::kError: return 1;
    case Severity::kWarning: return 2;
    case Severity::kNote: return 3;
  }
  return 1;
}

// A string setting, under "histo" or as "histo.NAME" or bare.
std::optional<std::string> Setting(const Json& options, const std::string& name) {
  if (!options.is_object()) return std::nullopt;
  for (const Json* o : {&options, options.contains("histo") ? &options["histo"] : nullptr}) {
    if (o == nullptr || !o->is_object()) continue;
    for (const std::string& key : {name, "histo." + name})
      if (o->contains(key) && (*o)[key].is_string()) return (*o)[key].get<std::string>();
  }
  return std::nullopt;
}

bool ValidId(const Json& id) { return id.is_number_integer() || id.is_string(); }

// Arrays and objects nest at most this deep in a message; deeper, it is no
// message of the protocol, and reading it would take a stack as deep.
constexpr int kMaxDepth = 64;

// Whether the arrays and objects of a JSON text nest at most `limit` deep,
// by one look at its bytes, before any parse.
bool WithinDepth(std::string_view text, int limit) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // To the string's end: the next quote after an even run of backslashes.
      const size_t from = i + 1;
      for (size_t slashes = 1; slashes % 2 != 0;) {
        i = text.find('"', i + 1);
        if (i == std::string_view::npos) return true;  // unfinished: the parse tells it
        for (slashes = 0; i - slashes > from && text[i - slashes - 1] == '\\';) ++slashes;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// A request's parameter that the protocol does not allow, told as such
// (InvalidParams).
struct InvalidParams : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A line or character of a position. A whole number (2, 2.0 or 1e300 alike)
// outside 0 to 2^31-1 is taken as the nearest of the two, as a place before
// the text or past its end; anything else is refused.
int32_t Coordinate(const Json& value) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  if (value.is_number_unsigned()) return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), kMax));
  if (value.is_number_integer()) return static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), 0, kMax));
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::trunc(d) == d) return d <= 0 ? 0 : d >= kMax ? kMax : static_cast<int32_t>(d);
  }
  throw InvalidParams("une position compte ses lignes et ses caractères en nombres entiers, pas " +
                      value.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 40));
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

void Server::Send(const Json& message) {
  output_.push_back(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Server::Reply(const Json& id, Json result) {
  Send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::Fail(const Json& id, int code, const std::string& message) {
  Send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::Notify(const std::string& method, const Json& params) {
  Send(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

void Server::FramingError(const std::string& reason) { Fail(nullptr, kParseError, "message illisible : " + reason); }

bool Server::HandleNext(MessageReader& reader) {
  std::string_view body;
  std::string reason;
  switch (reader.Next(&body, &reason)) {
    case MessageReader::Status::kNone: return false;
    case MessageReader::Status::kBadFrame: FramingError(reason); return true;
    case MessageReader::Status::kTooLarge:
      FramingError(reason + " ; le serveur s'arrête");
      fatal_ = reason;
      finished_ = true;
      return true;
    case MessageReader::Status::kMessage: break;
  }
  Handle(body);
  return true;
}

void Server::Handle(std::string_view body) {
  if (!WithinDepth(body, kMaxDepth)) {
    Fail(nullptr, kParseError,
         "message illisible : plus de " + std::to_string(kMaxDepth) + " niveaux de tableaux et d'objets imbriqués");
    return;
  }
  const Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    Fail(nullptr, kParseError, "message illisible : ce n'est pas du JSON");
    return;
  }
  if (!message.is_object()) {
    Fail(nullptr, kInvalidRequest, "requête invalide : un objet JSON est attendu");
    return;
  }
  // The message's values are read where they are, never copied: a text may
  // be a whole source.
  const Json none;
  const Json noParams = Json::object();
  const auto idAt = message.find("id");
  const bool hasId = idAt != message.end();
  const Json& id = hasId ? *idAt : none;
  const auto methodAt = message.find("method");
  if (methodAt == message.end() || !methodAt->is_string()) {
    // A reply to one of ours (a registration): nothing to do.
    if (hasId && (message.contains("result") || message.contains("error"))) return;
    Fail(ValidId(id) ? id : none, kInvalidRequest, "requête invalide : pas de méthode");
    return;
  }
  if (hasId && !ValidId(id)) {
    Fail(nullptr, kInvalidRequest, "requête invalide : identifiant ni nombre ni chaîne");
    return;
  }
  const std::string& method = methodAt->get_ref<const std::string&>();
  const auto paramsAt = message.find("params");
  const Json& params = paramsAt != message.end() ? *paramsAt : noParams;
  const bool isRequest = hasId;

  if (method == "exit") {
    finished_ = true;
    return;
  }
  if (!initialized_ && method != "initialize") {
    if (isRequest) Fail(id, kServerNotInitialized, "le serveur attend « initialize »");
    return;
  }
  if (shutdown_) {
    if (isRequest) Fail(id, kInvalidRequest, "le serveur est arrêté (« shutdown ») : seul « exit » est attendu");
    return;
  }

  try {
    if (!isRequest) {
      if (method == "initialized") {
        if (watchRegistration_) {
          Json watchers = Json::array({Json{{"globPattern", "**/*"}}});
          Send(Json{{"jsonrpc", "2.0"},
                    {"id", "histo-" + std::to_string(nextRequest_++)},
                    {"method", "client/registerCapability"},
                    {"params",
                     {{"registrations",
                       Json::array({Json{{"id", "histo-sources"},
                                         {"method", "workspace/didChangeWatchedFiles"},
                                         {"registerOptions", {{"watchers", watchers}}}}})}}}});
        }
        publishNow_ = true;
      } else if (method == "textDocument/didOpen") {
        DidOpen(params);
      } else if (method == "textDocument/didChange") {
        DidChange(params);
      } else if (method == "textDocument/didSave") {
        DidSave(params);
      } else if (method == "textDocument/didClose") {
        DidClose(params);
      } else if (method == "workspace/didChangeWatchedFiles") {
        DidChangeWatchedFiles(params);
      }
      // Other notifications ($/cancelRequest, $/setTrace…) need nothing.
      return;
    }

    if (method == "initialize") {
      if (initialized_) {
        Fail(id, kInvalidRequest, "« initialize » déjà reçu");
        return;
      }
      Reply(id, Initialize(params));
    } else if (method == "shutdown") {
      shutdown_ = true;
      Reply(id, nullptr);
    } else if (method == "textDocument/definition") {
      Reply(id, Definition(params));
    } else if (method == "textDocument/references") {
      Reply(id, References(params));
    } else if (method == "textDocument/hover") {
      Reply(id, Hover(params));
    } else if (method == "textDocument/completion") {
      Reply(id, Completion(params));
    } else if (method == "textDocument/documentSymbol") {
      Reply(id, DocumentSymbols(params));
    } else if (method == "workspace/symbol") {
      Reply(id, WorkspaceSymbols(params));
    } else if (method == "textDocument/prepareRename") {
      Reply(id, PrepareRename(params));
    } else if (method == "textDocument/rename") {
      Json edit = Rename(params);
      if (edit.is_string()) {
        Fail(id, kRequestFailed, edit.get<std::string>());
      } else {
        Reply(id, std::move(edit));
      }
    } else if (method == "textDocument/codeAction") {
      Reply(id, CodeActions(params));
    } else {
      Fail(id, kMethodNotFound, "méthode inconnue : " + method);
    }
  } catch (const Json::exception& e) {
    if (isRequest) Fail(id, kInvalidParams, std::string("paramètres invalides : ") + e.what());
  } catch (const InvalidParams& e) {
    if (isRequest) Fail(id, kInvalidParams, std::string("paramètres invalides : ") + e.what());
  } catch (const RunError& e) {
    if (isRequest) Fail(id, kInternalError, e.Line());
  } catch (const std::exception& e) {
    if (isRequest) Fail(id, kInternalError, e.what());
  }
}

Json Server::Initialize(const Json& params) {
  std::string root;
  if (params.contains("rootUri") && params["rootUri"].is_string()) root = PathFromUri(params["rootUri"].get<std::string>());
  if (root.empty() && params.contains("rootPath") && params["rootPath"].is_string())
    root = params["rootPath"].get<std::string>();
  if (root.empty() && params.contains("workspaceFolders") && params["workspaceFolders"].is_array() &&
      !params["workspaceFolders"].empty() && params["workspaceFolders"][0].is_object() &&
      params["workspaceFolders"][0].contains("uri") && params["workspaceFolders"][0]["uri"].is_string())
    root = PathFromUri(params["workspaceFolders"][0]["uri"].get<std::string>());
  if (root.empty()) root = ".";

  WorkspaceOptions options;
  options.root = root;
  const Json init = params.contains("initializationOptions") ? params["initializationOptions"] : Json();
  if (auto filter = Setting(init, "filtre"); filter && !filter->empty()) options.filter = Utf8ToCp437(*filter);
  if (auto first = Setting(init, "premiere"); first && !first->empty()) options.firstCard = Utf8ToCp437(*first);
  // As the form's first field, without ".HIS"; the state file's whole name.
  if (auto target = Setting(init, "cible"); target && !target->empty()) options.target = *target + ".HIS";
  if (auto state = Setting(init, "etat"); state && !state->empty()) options.state = *state;

  const Json caps = params.contains("capabilities") ? params["capabilities"] : Json::object();
  encoding_ = PositionEncoding::kUtf16;
  if (caps.is_object() && caps.contains("general") && caps["general"].is_object() &&
      caps["general"].contains("positionEncodings") && caps["general"]["positionEncodings"].is_array()) {
    for (const Json& e : caps["general"]["positionEncodings"])
      if (e == "utf-8") encoding_ = PositionEncoding::kUtf8;
  }
  watchRegistration_ = caps.is_object() && caps.contains("workspace") && caps["workspace"].is_object() &&
                       caps["workspace"].contains("didChangeWatchedFiles") &&
                       caps["workspace"]["didChangeWatchedFiles"].is_object() &&
                       caps["workspace"]["didChangeWatchedFiles"].value("dynamicRegistration", false);
  documentChanges_ = caps.is_object() && caps.contains("workspace") && caps["workspace"].is_object() &&
                     caps["workspace"].contains("workspaceEdit") && caps["workspace"]["workspaceEdit"].is_object() &&
                     caps["workspace"]["workspaceEdit"].value("documentChanges", false);

  workspace_ = std::make_unique<Workspace>(fs_, options);
  workspace_->LoadFromDisk();
  initialized_ = true;
  publishNow_ = true;

  Json capabilities = {
      {"positionEncoding", encoding_ == PositionEncoding::kUtf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", true}}}}},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"hoverProvider", true},
      {"completionProvider", {{"triggerCharacters", Json::array({"@"})}}},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"renameProvider", {{"prepareProvider", true}}},
      {"codeActionProvider", {{"codeActionKinds", Json::array({"quickfix"})}}},
  };
  return Json{{"capabilities", capabilities}, {"serverInfo", {{"name", "histo-lsp"}, {"version", HISTO_VERSION}}}};
}

std::string Server::UriOf(const SourceFile& file) const {
  return file.uri.empty() ? UriFromPath(file.path) : file.uri;
}

Json Server::Range(const SourceFile& file, const SourceRange& at) const {
  if (at.line <= 0) return Json{{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}};
  const int32_t line = at.line - 1;
  return Json{{"start", {{"line", line}, {"character", file.text.Character(at.line, at.column, encoding_)}}},
              {"end", {{"line", line}, {"character", file.text.Character(at.line, at.endColumn, encoding_)}}}};
}

Json Server::Location(const SiteRef& site) const {
  const SourceFile& file = *workspace_->files()[static_cast<size_t>(site.file)];
  return Json{{"uri", UriOf(file)}, {"range", Range(file, site.at)}};
}

LspPosition Server::PositionOf(const Json& position) const {
  return LspPosition{Coordinate(position.at("line")), Coordinate(position.at("character"))};
}

SourceFile* Server::Document(const Json& params) {
  const std::string path = PathFromUri(params.at("textDocument").at("uri").get<std::string>());
  workspace_->Refresh();
  return path.empty() ? nullptr : workspace_->Find(path);
}

std::optional<SiteRef> Server::SiteAt(const Json& params, SourceFile** fileOut) {
  SourceFile* file = Document(params);
  if (fileOut != nullptr) *fileOut = file;
  if (file == nullptr) return std::nullopt;
  const LspPosition at = PositionOf(params.at("position"));
  if (at.line >= file->text.LineCount()) return std::nullopt;
  return workspace_->SiteAt(workspace_->IndexOf(file), at.line + 1, file->text.Column(at, encoding_));
}

void Server::DidOpen(const Json& params) {
  const Json& doc = params.at("textDocument");
  const std::string uri = doc.at("uri").get<std::string>();
  const std::string path = PathFromUri(uri);
  if (path.empty()) return;
  SourceFile* file = workspace_->Open(path, uri, doc.at("text").get_ref<const std::string&>());
  if (file == nullptr) return;
  if (doc.contains("version") && doc["version"].is_number_integer()) file->version = doc["version"].get<int64_t>();
  publishNow_ = true;
}

void Server::DidChange(const Json& params) {
  const std::string path = PathFromUri(params.at("textDocument").at("uri").get<std::string>());
  SourceFile* file = path.empty() ? nullptr : workspace_->Find(path);
  if (file == nullptr || !file->open) return;
  const Json& doc = params.at("textDocument");
  // Every change read before any is applied: one the server cannot read
  // leaves the text as it was. What a whole text replaces is not applied.
  const Json& list = params.at("contentChanges");
  if (!list.is_array()) throw InvalidParams("« contentChanges » n'est pas une liste");
  const std::string* whole = nullptr;
  std::vector<TextChange> changes;
  for (const Json& change : list) {
    const std::string& text = change.at("text").get_ref<const std::string&>();
    if (change.contains("range")) {
      const Json& range = change["range"];
      changes.push_back({PositionOf(range.at("start")), PositionOf(range.at("end")), text});
    } else {
      whole = &text;
      changes.clear();
    }
  }
  if (doc.contains("version") && doc["version"].is_number_integer()) file->version = doc["version"].get<int64_t>();
  if (whole != nullptr) {
    file->text = SourceText::FromUtf8(*whole);
    file->tooLarge = false;
  }
  // A buffer held empty for its size takes a whole text only.
  if (!file->tooLarge) file->text.Apply(changes, encoding_);
  workspace_->MarkDirty(*file);
  ++edits_;
  publishLater_ = true;
}

void Server::DidSave(const Json& params) {
  const std::string path = PathFromUri(params.at("textDocument").at("uri").get<std::string>());
  SourceFile* file = path.empty() ? nullptr : workspace_->Find(path);
  if (file == nullptr) return;
  if (file->open && params.contains("text") && params["text"].is_string()) {
    file->text = SourceText::FromUtf8(params["text"].get<std::string>());
    workspace_->MarkDirty(*file);
  }
  publishNow_ = true;
}

void Server::DidClose(const Json& params) {
  const std::string path = PathFromUri(params.at("textDocument").at("uri").get<std::string>());
  if (path.empty()) return;
  workspace_->Close(path);
  publishNow_ = true;
}

void Server::DidChangeWatchedFiles(const Json& params) {
  std::vector<std::string> names;
  for (const Json& change : params.at("changes")) {
    const std::string path = PathFromUri(change.at("uri").get<std::string>());
    const std::string name = path.empty() ? std::string() : workspace_->SourceNameOf(path);
    if (!name.empty()) names.push_back(name);
  }
  // Any change may be a source or a build file that came or went.
  workspace_->LoadFromDisk(names);
  publishNow_ = true;
}

void Server::DiskChanged(const std::vector<std::string>& names) {
  if (workspace_ == nullptr || shutdown_) return;
  if (workspace_->LoadFromDisk(names)) publishNow_ = true;
}

void Server::Log(const std::string& message) { Notify("window/logMessage", {{"type", 2}, {"message", message}}); }

Json Server::WorkspaceEdit(const std::vector<std::pair<const SourceFile*, Json>>& edits) const {
  if (documentChanges_) {
    Json out = Json::array();
    for (const auto& [file, list] : edits) {
      const Json version = file->open && file->version ? Json(*file->version) : Json(nullptr);
      out.push_back({{"textDocument", {{"uri", UriOf(*file)}, {"version", version}}}, {"edits", list}});
    }
    return Json{{"documentChanges", std::move(out)}};
  }
  Json changes = Json::object();
  for (const auto& [file, list] : edits) changes[UriOf(*file)] = list;
  return Json{{"changes", std::move(changes)}};
}

void Server::Publish() {
  publishNow_ = publishLater_ = false;
  if (workspace_ == nullptr || shutdown_) return;
  workspace_->Refresh();
  std::map<std::string, uint64_t> now;
  const std::vector<SourceFile*>& files = workspace_->files();
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& file = *files[i];
    const std::string uri = UriOf(file);
    now[uri] = file.findingsVersion;
    auto it = published_.find(uri);
    if (it != published_.end() && it->second == file.findingsVersion) continue;
    Json list = Json::array();
    for (const Finding& f : workspace_->findings()[i]) list.push_back(DiagnosticJson(file, f));
    Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", std::move(list)}});
  }
  // A source that is gone shows nothing any more.
  for (const auto& [uri, version] : published_)
    if (now.count(uri) == 0) Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Json::array()}});
  published_ = std::move(now);
  // Told once, not again at each keystroke while they stay.
  if (workspace_->buildFindings() != logged_) {
    logged_ = workspace_->buildFindings();
    for (const std::string& message : logged_)
      Notify("window/logMessage", {{"type", 1}, {"message", "histo : " + message}});
  }
}

Json Server::DiagnosticJson(const SourceFile& file, const Finding& f) const {
  Json d = {{"range", Range(file, f.at)},
            {"severity", LspSeverity(SeverityOf(f.code))},
            {"code", std::string(CodeName(f.code))},
            {"source", "histo"},
            {"message", f.message}};
  if (!f.related.empty()) {
    Json related = Json::array();
    for (const auto& [at, what] : f.related) {
      const SourceFile& other = *workspace_->files()[static_cast<size_t>(at.file)];
      related.push_back({{"location", {{"uri", UriOf(other)}, {"range", Range(other, at)}}}, {"message", what}});
    }
    d["relatedInformation"] = std::move(related);
  }
  return d;
}

Json Server::Definition(const Json& params) {
  std::optional<SiteRef> site = SiteAt(params);
  if (!site) return nullptr;
  Json out = Json::array();
  for (const SiteRef& card : workspace_->CardsOf(site->key)) out.push_back(Location(card));
  return out.empty() ? Json(nullptr) : out;
}

Json Server::References(const Json& params) {
  // The places must be those of the files as they stand.
  workspace_->LoadFromDisk();
  std::optional<SiteRef> site = SiteAt(params);
  if (!site) return nullptr;
  Json out = Json::array();
  const bool declaration = params.contains("context") && params["context"].is_object() &&
                           params["context"].value("includeDeclaration", false);
  if (declaration)
    for (const SiteRef& card : workspace_->CardsOf(site->key)) out.push_back(Location(card));
  for (const SiteRef& call : workspace_->CallsOf(site->key)) out.push_back(Location(call));
  return out;
}

Json Server::Hover(const Json& params) {
  SourceFile* file = nullptr;
  std::optional<SiteRef> site = SiteAt(params, &file);
  if (!site) return nullptr;
  const std::vector<SiteRef> cards = workspace_->CardsOf(site->key);
  const size_t calls = workspace_->CallsOf(site->key).size();
  std::string text = "**Fiche " + Cp437ToUtf8(AddressText(site->key)) + "**";
  if (cards.empty()) {
    text += " : n'existe pas.";
  } else {
    const std::string comment = workspace_->Comment(cards[0]);
    if (!comment.empty()) text += " — " + comment;
    const std::string start = workspace_->TextStart(cards[0], 3);
    if (!start.empty()) text += "\n\n```text\n" + start + "```";
    if (cards.size() > 1) text += "\n\n" + std::to_string(cards.size()) + " exemplaires.";
  }
  text += "\n\n";
  if (CompareKeys(site->key, workspace_->firstCard()) == 0) text += "Première fiche de l'histoire ; ";
  text += calls == 0 ? "aucun appel n'y mène." : calls == 1 ? "1 appel y mène." : std::to_string(calls) + " appels y mènent.";
  return Json{{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", Range(*file, site->at)}};
}

Json Server::Completion(const Json& params) {
  SourceFile* file = Document(params);
  if (file == nullptr) return Json::array();
  const LspPosition at = PositionOf(params.at("position"));
  const std::string_view line = file->text.Line(at.line);
  const int32_t column = file->text.Column(at, encoding_);
  const size_t marker = line.find('@');
  if (line.empty() || line[0] != '#' || marker == std::string_view::npos ||
      static_cast<int32_t>(marker) + 1 >= column)
    return Json::array();
  // The text typed after "@" up to the cursor is replaced by the address.
  const Json range = Range(*file, SourceRange{0, at.line + 1, static_cast<int32_t>(marker) + 2, column});
  Json items = Json::array();
  uint64_t last = ~uint64_t{0};
  std::vector<SiteRef> cards = workspace_->AllCards();
  std::stable_sort(cards.begin(), cards.end(),
                   [](const SiteRef& a, const SiteRef& b) { return KeyRank(a.key.bytes) < KeyRank(b.key.bytes); });
  for (const SiteRef& card : cards) {
    if (KeyRank(card.key.bytes) == last) continue;
    last = KeyRank(card.key.bytes);
    const std::string address = Cp437ToUtf8(AddressText(card.key));
    Json item = {{"label", address},
                 {"kind", kCompletionKindReference},
                 {"detail", workspace_->Comment(card)},
                 {"textEdit", {{"range", range}, {"newText", address}}},
                 {"filterText", address}};
    items.push_back(std::move(item));
  }
  return Json{{"isIncomplete", false}, {"items", std::move(items)}};
}

std::string Server::SymbolName(const SiteRef& card) const {
  std::string name = Cp437ToUtf8(AddressText(card.key));
  const std::string comment = workspace_->Comment(card);
  if (!comment.empty()) name += " / " + comment;
  return name;
}

Json Server::DocumentSymbols(const Json& params) {
  SourceFile* file = Document(params);
  if (file == nullptr) return Json::array();
  Json out = Json::array();
  for (const SiteRef& card : workspace_->CardsIn(workspace_->IndexOf(file))) {
    const int32_t last = std::max(card.at.line, workspace_->LastLine(card));
    const int32_t lastLength = static_cast<int32_t>(file->text.Line(last - 1).size());
    Json whole = {{"start", {{"line", card.at.line - 1}, {"character", 0}}},
                  {"end", {{"line", last - 1}, {"character", file->text.Character(last, lastLength + 1, encoding_)}}}};
    out.push_back({{"name", SymbolName(card)},
                   {"detail", workspace_->Comment(card)},
                   {"kind", kSymbolKindKey},
                   {"range", whole},
                   {"selectionRange", Range(*file, card.at)}});
  }
  return out;
}

Json Server::WorkspaceSymbols(const Json& params) {
  workspace_->Refresh();
  const std::string query = Lower(params.value("query", std::string()));
  Json out = Json::array();
  for (const SiteRef& card : workspace_->AllCards()) {
    std::string name = SymbolName(card);
    if (!query.empty() && Lower(name).find(query) == std::string::npos) continue;
    out.push_back({{"name", std::move(name)}, {"kind", kSymbolKindKey}, {"location", Location(card)}});
  }
  return out;
}

Json Server::PrepareRename(const Json& params) {
  std::optional<SiteRef> site = SiteAt(params);
  if (!site) return nullptr;
  const SourceFile& file = *workspace_->files()[static_cast<size_t>(site->file)];
  return Json{{"range", Range(file, site->at)}, {"placeholder", Cp437ToUtf8(AddressText(site->key))}};
}

// A string: the refusal's message.
Json Server::Rename(const Json& params) {
  // Edits are made at places in the files as they stand now.
  workspace_->LoadFromDisk();
  std::optional<SiteRef> site = SiteAt(params);
  if (!site) return "Pas d'adresse de fiche à cet endroit : renommer une fiche se fait sur son en-tête ou sur un appel.";
  const std::string newName = params.at("newName").get<std::string>();
  const std::string typed = Utf8ToCp437(newName);
  std::optional<CardKey> key = Cp437ToUtf8(typed) == newName ? ParseNewAddress(typed) : std::nullopt;
  if (!key) return "« " + newName + " » n'est pas une adresse de fiche conforme : une lettre facultative, puis un nombre.";
  if (CompareKeys(site->key, workspace_->firstCard()) == 0)
    return "La fiche " + Cp437ToUtf8(AddressText(site->key)) +
           " est la première fiche de l'histoire : la renommer laisserait l'histoire sans début.";
  if (CompareKeys(*key, site->key) == 0) return WorkspaceEdit({});
  const std::vector<SiteRef> taken = workspace_->CardsOf(*key);
  if (!taken.empty()) {
    const SourceFile& other = *workspace_->files()[static_cast<size_t>(taken[0].file)];
    return "La fiche " + Cp437ToUtf8(AddressText(*key)) + " existe déjà (" + other.name + ":" +
           std::to_string(taken[0].at.line) + ").";
  }
  const std::string text = Cp437ToUtf8(AddressText(*key));
  std::vector<SiteRef> sites = workspace_->CardsOf(site->key);
  for (const SiteRef& call : workspace_->CallsOf(site->key)) sites.push_back(call);
  std::vector<std::pair<const SourceFile*, Json>> edits;
  for (const SiteRef& s : sites) {
    const SourceFile* file = workspace_->files()[static_cast<size_t>(s.file)];
    auto it = std::find_if(edits.begin(), edits.end(), [&](const auto& e) { return e.first == file; });
    if (it == edits.end()) it = edits.insert(edits.end(), {file, Json::array()});
    it->second.push_back({{"range", Range(*file, s.at)}, {"newText", text}});
  }
  return WorkspaceEdit(edits);
}

Json Server::CodeActions(const Json& params) {
  workspace_->LoadFromDisk();
  SourceFile* file = Document(params);
  Json out = Json::array();
  if (file == nullptr) return out;
  const int32_t index = workspace_->IndexOf(file);
  const Json& range = params.at("range");
  const int64_t fromLine = int64_t{Coordinate(range.at("start").at("line"))} + 1;
  const int64_t toLine = int64_t{Coordinate(range.at("end").at("line"))} + 1;
  std::vector<uint64_t> offered;
  for (const Finding& f : workspace_->findings()[static_cast<size_t>(index)]) {
    if (f.code != DiagnosticCode::kMissingCalledCard || f.at.line < fromLine || f.at.line > toLine) continue;
    std::optional<SiteRef> call = workspace_->SiteAt(index, f.at.line, f.at.column);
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
    std::string insert = last.empty() ? "" : "\r\n";
    insert += "@" + Cp437ToUtf8(address) + "\r\n\r\n";
    const Json at = {{"line", end.line}, {"character", end.character}};
    out.push_back(
        {{"title", "Créer la fiche " + Cp437ToUtf8(address) + " à la fin de " + file->name},
         {"kind", "quickfix"},
         {"diagnostics", Json::array({DiagnosticJson(*file, f)})},
         {"isPreferred", true},
         {"edit",
          WorkspaceEdit({{file, Json::array({{{"range", {{"start", at}, {"end", at}}}, {"newText", insert}}})}})}});
  }
  return out;
}

}  // namespace histo
