/*
 * Turns one JSON-RPC message at a time into calls on a Workspace and queues the finished bodies in
 * output_ until the program's loop takes them. HandleNext pulls a body from the reader, Handle
 * checks its depth, its shape and the lifecycle, and Dispatch finds the handler in kMethods and
 * turns what it throws into an error reply. Initialize has to succeed first, because it creates
 * the workspace_ that the later handlers use without a test. Handlers that touch sources only
 * raise publishNow_ or publishLater_. Publish, called from outside, then refreshes the workspace
 * and sends the findings whose version differs from the one recorded in published_.
 */
#include "lsp/server.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "common/cp437.h"
#include "lsp/json_write.h"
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
// Answers a RequestFailed thrown by a handler: the request was well formed but could not be
// carried out, where kInvalidParams says that its parameters were wrong.
constexpr int kRequestFailed = -32803;

// A string setting, under "histo" or as "histo.NAME" or bare.
std::optional<std::string> Setting(const Json& options, const std::string& name) {
  if (!options.is_object()) return std::nullopt;
  // The options themselves come before their "histo" object, and the bare name before the prefixed
  // one, so {"filtre":"A","histo":{"filtre":"B"}} gives "A". A value that is not a string is
  // passed over and the search goes on. The contains test must come first, since operator[] on a
  // const Json needs the key to exist.
  for (const Json* o : {&options, options.contains("histo") ? &options["histo"] : nullptr}) {
    if (o == nullptr || !o->is_object()) continue;
    for (const std::string& key : {name, "histo." + name})
      if (o->contains(key) && (*o)[key].is_string()) return (*o)[key].get<std::string>();
  }
  return std::nullopt;
}

// A null or fractional id is refused too, so a message that carries "id": null is answered as an
// invalid request and not taken for a notification.
bool ValidId(const Json& id) { return id.is_number_integer() || id.is_string(); }

// Arrays and objects nest at most this deep in a message; deeper, it is no
// message of the protocol, and reading it would take a stack as deep.
constexpr int kMaxDepth = 64;

// Whether the arrays and objects of a JSON text nest at most `limit` deep,
// by one look at its bytes, before any parse.
bool WithinDepth(std::string_view text, int limit) {
  // Brackets are only counted, not matched by kind. Surplus closers can take the count below zero,
  // but the parse stops at the first of them, so whatever nests after it is never built.
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // To the string's end: the next quote after an even run of backslashes.
      const size_t from = i + 1;
      // Starting at 1 only makes the loop run once. In "a\"b" with its outer quotes, the quote at
      // index 3 has one backslash before it, an odd run, so the search goes on. The one at index 5
      // has none and ends the string. The bound `from` keeps the count from running back past the
      // opening quote.
      for (size_t slashes = 1; slashes % 2 != 0;) {
        i = text.find('"', i + 1);
        if (i == std::string_view::npos) return true;  // unfinished: the parse tells it
        for (slashes = 0; i - slashes > from && text[i - slashes - 1] == '\\';) ++slashes;
      }
    } else if (c == '[' || c == '{') {
      // With a limit of 64, the 64th level passes and the 65th opening bracket ends the scan at
      // once.
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

// Written out because the unique_ptr member rules out a default copy: the workspace is copied
// deeply, or stays null before initialize. A field added to the class must be added here as well,
// or the copy silently starts with its default. Output still waiting is copied too, so each of the
// two servers would hand it out.
Server::Server(const Server& other)
    : fs_(other.fs_),
      workspace_(other.workspace_ ? std::make_unique<Workspace>(*other.workspace_) : nullptr),
      encoding_(other.encoding_),
      initialized_(other.initialized_),
      shutdown_(other.shutdown_),
      finished_(other.finished_),
      watchRegistration_(other.watchRegistration_),
      documentChanges_(other.documentChanges_),
      publishNow_(other.publishNow_),
      publishLater_(other.publishLater_),
      edits_(other.edits_),
      nextRequest_(other.nextRequest_),
      published_(other.published_),
      logged_(other.logged_),
      spellingTold_(other.spellingTold_),
      output_(other.output_),
      fatal_(other.fatal_) {}

void Server::Send(const Json& message) {
  // The replace handler puts U+FFFD in place of bytes that are not valid UTF-8, where the default
  // handler would throw.
  output_.push_back(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Replies and notifications are written as Send would write their trees
// (keys in order), around the dump of their ids and contents: a tree of
// the envelope would cost more than most answers.
void Server::Reply(const Json& id, const Json& result) {
  // A null result for id 7 comes out as {"id":7,"jsonrpc":"2.0","result":null}. The body joins
  // output_ only once it is complete, so an exception on the way leaves no half reply behind.
  std::string body = R"({"id":)";
  AppendJson(id, &body);
  body += R"(,"jsonrpc":"2.0","result":)";
  AppendJson(result, &body);
  body += '}';
  output_.push_back(std::move(body));
}

void Server::Fail(const Json& id, int code, std::string_view message) {
  // A hostile client's every bad frame gets one.
  std::string body;
  // 64 is exactly the rest of a reply with a null id: 17 + 11 + 7 + 17 characters of fixed text, 6
  // for the code, 2 for the message's quotes and 4 for null. A longer id or escaped characters
  // only make the string grow.
  body.reserve(64 + message.size());
  body += R"({"error":{"code":)";
  body += std::to_string(code);
  body += R"(,"message":)";
  AppendJsonString(message, &body);
  body += R"(},"id":)";
  AppendJson(id, &body);
  body += R"(,"jsonrpc":"2.0"})";
  output_.push_back(std::move(body));
}

void Server::Notify(std::string_view method, const Json& params) {
  std::string body = R"({"jsonrpc":"2.0","method":)";
  AppendJsonString(method, &body);
  body += R"(,"params":)";
  AppendJson(params, &body);
  body += '}';
  output_.push_back(std::move(body));
}

// The id is null because a frame that cannot be read yields no id to answer to.
void Server::FramingError(const std::string& reason) { Fail(nullptr, kParseError, "message illisible : " + reason); }

// True means that something was consumed, be it a message or a bad frame, so a caller can repeat
// the call until it gets false.
bool Server::HandleNext(MessageReader& reader) {
  std::string_view body;
  std::string reason;
  switch (reader.Next(&body, &reason)) {
    case MessageReader::Status::kNone: return false;
    case MessageReader::Status::kBadFrame: FramingError(reason); return true;
    case MessageReader::Status::kTooLarge:
      FramingError(reason + " ; le serveur s'arrête");
      // A non-empty fatal_ is what makes exitCode() give kTooLargeStatus, even after a shutdown.
      // The error reply is already queued by now, so the output still has to be drained once
      // finished_ is set.
      fatal_ = reason;
      finished_ = true;
      return true;
    case MessageReader::Status::kMessage: break;
  }
  Handle(body);
  // An answer may have read back an unopened source: held no longer.
  if (workspace_ != nullptr) workspace_->LetGo();
  return true;
}

void Server::Handle(std::string_view body) {
  if (!WithinDepth(body, kMaxDepth)) {
    Fail(nullptr, kParseError,
         "message illisible : plus de " + std::to_string(kMaxDepth) + " niveaux de tableaux et d'objets imbriqués");
    return;
  }
  // With exceptions turned off, a syntax error gives a discarded value, which has to be tested
  // before anything else is asked of it.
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
  // Stands in for absent params, so that a handler can call contains() on them, and its at()
  // throws a Json exception that Dispatch reports as invalid parameters. It is declared out here
  // because `params` may refer to it until the end of the call.
  const Json noParams = Json::object();
  const auto idAt = message.find("id");
  const bool hasId = idAt != message.end();
  // Both branches are const lvalues, so this binds a reference without a copy, and `none` serves
  // as the null id of an error reply.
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
  // A reference into `message`, as params and id are: they hold for the length of this call only,
  // so a handler must copy what it wants to keep.
  const std::string& method = methodAt->get_ref<const std::string&>();
  const auto paramsAt = message.find("params");
  const Json& params = paramsAt != message.end() ? *paramsAt : noParams;
  const bool isRequest = hasId;

  // The lifecycle: "exit" ends the server whatever its state; before
  // initialize nothing else is taken, after shutdown nothing but exit.
  if (method == "exit") {
    // An "exit" that carries an id gets no reply either. The exit status then depends on whether
    // shutdown_ was set before.
    finished_ = true;
    return;
  }
  // Requests are refused with an error, but notifications are dropped in silence, since JSON-RPC
  // allows no answer to them. The same holds after shutdown.
  if (!initialized_ && method != "initialize") {
    if (isRequest) Fail(id, kServerNotInitialized, "le serveur attend « initialize »");
    return;
  }
  if (shutdown_) {
    if (isRequest) Fail(id, kInvalidRequest, "le serveur est arrêté (« shutdown ») : seul « exit » est attendu");
    return;
  }
  if (isRequest && method == "initialize" && initialized_) {
    Fail(id, kInvalidRequest, "« initialize » déjà reçu");
    return;
  }
  Dispatch(method, id, isRequest, params);
}

// Each row sets exactly one of the three handler pointers and leaves the others null. Dispatch
// reads the kind of the method from that, so a new method needs only its row and its handler.
const Server::Method Server::kMethods[] = {
    {.name = "initialize", .request = &Server::Initialize},
    {.name = "initialized", .notification = &Server::Initialized},
    {.name = "shutdown", .request = &Server::Shutdown},
    {.name = "textDocument/didOpen", .notification = &Server::DidOpen},
    {.name = "textDocument/didChange", .notification = &Server::DidChange},
    {.name = "textDocument/didSave", .notification = &Server::DidSave},
    {.name = "textDocument/didClose", .notification = &Server::DidClose},
    {.name = "workspace/didChangeWatchedFiles", .notification = &Server::DidChangeWatchedFiles},
    {.name = "textDocument/definition", .feature = &Features::Definition},
    {.name = "textDocument/references", .feature = &Features::References},
    {.name = "textDocument/hover", .feature = &Features::Hover},
    {.name = "textDocument/completion", .feature = &Features::Completion},
    {.name = "textDocument/documentSymbol", .feature = &Features::DocumentSymbols},
    {.name = "workspace/symbol", .feature = &Features::WorkspaceSymbols},
    {.name = "textDocument/prepareRename", .feature = &Features::PrepareRename},
    {.name = "textDocument/rename", .feature = &Features::Rename},
    {.name = "textDocument/codeAction", .feature = &Features::CodeActions},
};

void Server::Dispatch(const std::string& method, const Json& id, bool isRequest, const Json& params) {
  const auto end = std::end(kMethods);
  const Method* m = std::find_if(std::begin(kMethods), end, [&](const Method& entry) { return entry.name == method; });
  // Other notifications ($/cancelRequest, $/setTrace…) need nothing.
  if (!isRequest && (m == end || m->notification == nullptr)) return;
  // The kind must match as well as the name: a request for "textDocument/didOpen" is told that the
  // method is unknown, and an "initialize" without an id was dropped just above. Past this point m
  // is a real row.
  if (isRequest && (m == end || m->notification != nullptr)) {
    Fail(id, kMethodNotFound, "méthode inconnue : " + method);
    return;
  }
  try {
    if (m->notification != nullptr) {
      (this->*m->notification)(params);
    } else if (m->request != nullptr) {
      // The handler runs before Reply is entered, so if it throws, nothing has been queued and the
      // Fail below is the request's only answer.
      Reply(id, (this->*m->request)(params));
    } else {
      // Built anew for each request, over the current workspace and the settings agreed at
      // initialize. Handle lets nothing but "initialize" through before initialized_ is set, so
      // workspace_ is not null here.
      Features features = FeaturesNow();
      Reply(id, (features.*m->feature)(params));
    }
  } catch (const Json::exception& e) {
    // The narrow types come before std::exception, which would otherwise catch Json::exception and
    // report an internal error instead of bad parameters. A notification's exception ends here
    // without a word, and what its handler had already changed stays changed.
    if (isRequest) Fail(id, kInvalidParams, std::string("paramètres invalides : ") + e.what());
  } catch (const InvalidParams& e) {
    if (isRequest) Fail(id, kInvalidParams, std::string("paramètres invalides : ") + e.what());
  } catch (const RequestFailed& e) {
    if (isRequest) Fail(id, kRequestFailed, e.what());
  } catch (const RunError& e) {
    if (isRequest) Fail(id, kInternalError, e.Line());
  } catch (const std::exception& e) {
    if (isRequest) Fail(id, kInternalError, e.what());
  }
}

Json Server::Initialize(const Json& params) {
  std::string root;
  // The places are tried in turn: rootUri, rootPath, the first workspace folder, then the current
  // directory. One that gives an empty path falls through to the next.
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
  // An empty setting counts as absent and leaves the default of WorkspaceOptions. The filter and
  // the first card are converted to CP437, while the target and state names are kept as they came:
  // "CONTE" for "cible" gives "CONTE.HIS".
  if (auto filter = Setting(init, "filtre"); filter && !filter->empty()) options.filter = Utf8ToCp437(*filter);
  if (auto first = Setting(init, "premiere"); first && !first->empty()) options.firstCard = Utf8ToCp437(*first);
  // As the form's first field, without ".HIS"; the state file's whole name.
  if (auto target = Setting(init, "cible"); target && !target->empty()) options.target = *target + ".HIS";
  if (auto state = Setting(init, "etat"); state && !state->empty()) options.state = *state;
  // As -E: "auto", "cp437" or "utf-8"; another value leaves the default.
  if (auto encoding = Setting(init, "encodage"); encoding) ParseEncodingChoice(*encoding, &options.encoding);
  // As --relecture takes it; "aucune" for none. A list it refuses leaves
  // the whole proofreading on, and is told.
  if (auto proof = Setting(init, "relecture")) {
    if (*proof == "aucune") {
      options.proof = ProofSettings{};
    } else if (const std::string why = ReadProofSettings(*proof, &options.proof); !why.empty()) {
      // Set afresh, so that nothing the refused list may have written into options.proof survives.
      // The log line is queued ahead of the initialize reply, which the protocol allows for
      // window/logMessage.
      options.proof = ProofSettings::All();
      Log("histo.relecture : " + why);
    }
  }

  const Json caps = params.contains("capabilities") ? params["capabilities"] : Json::object();
  // UTF-16 is the protocol's default when the client offers nothing. UTF-8 is taken wherever it
  // stands in the list, so ["utf-16", "utf-8"] gives UTF-8.
  encoding_ = PositionEncoding::kUtf16;
  if (caps.is_object() && caps.contains("general") && caps["general"].is_object() &&
      caps["general"].contains("positionEncodings") && caps["general"]["positionEncodings"].is_array()) {
    for (const Json& e : caps["general"]["positionEncodings"])
      if (e == "utf-8") encoding_ = PositionEncoding::kUtf8;
  }
  // Each level is tested as an object first, because value() throws on anything else. A
  // dynamicRegistration that is present but not a boolean still throws, and fails the whole
  // initialize as invalid parameters.
  watchRegistration_ = caps.is_object() && caps.contains("workspace") && caps["workspace"].is_object() &&
                       caps["workspace"].contains("didChangeWatchedFiles") &&
                       caps["workspace"]["didChangeWatchedFiles"].is_object() &&
                       caps["workspace"]["didChangeWatchedFiles"].value("dynamicRegistration", false);
  documentChanges_ = caps.is_object() && caps.contains("workspace") && caps["workspace"].is_object() &&
                     caps["workspace"].contains("workspaceEdit") && caps["workspace"]["workspaceEdit"].is_object() &&
                     caps["workspace"]["workspaceEdit"].value("documentChanges", false);

  // initialized_ is set only after the sources have loaded. If the load throws, the client gets an
  // error and may send "initialize" again, which builds a new workspace.
  workspace_ = std::make_unique<Workspace>(fs_, options);
  workspace_->LoadFromDisk();
  initialized_ = true;
  publishNow_ = true;

  // A "change" of 2 asks for incremental edits, the ranges that DidChange reads, and includeText
  // makes the editor send the full text that DidSave takes over.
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

Json Server::Shutdown(const Json&) {
  // Only marks the state: the workspace stays in place and finished_ waits for "exit". From here
  // on, Publish and DiskChanged do nothing, and exitCode() gives 0 unless fatal_ is set.
  shutdown_ = true;
  return nullptr;
}

void Server::Initialized(const Json&) {
  // Done here and not in Initialize, because a server may send the client no such request before
  // its initialize reply.
  if (watchRegistration_) {
    // The pattern takes in every file, since DidChangeWatchedFiles sorts out the source names
    // itself.
    Json watchers = Json::array({Json{{"globPattern", "**/*"}}});
    // A true request, with ids "histo-1", "histo-2" and so on. The client's reply has no method,
    // and Handle drops it.
    Send(Json{{"jsonrpc", "2.0"},
              {"id", "histo-" + std::to_string(nextRequest_++)},
              {"method", "client/registerCapability"},
              {"params",
               {{"registrations", Json::array({Json{{"id", "histo-sources"},
                                                    {"method", "workspace/didChangeWatchedFiles"},
                                                    {"registerOptions", {{"watchers", watchers}}}}})}}}});
  }
  publishNow_ = true;
}

void Server::DidOpen(const Json& params) {
  const Json& doc = params.at("textDocument");
  const std::string uri = doc.at("uri").get<std::string>();
  const std::string path = PathFromUri(uri);
  if (path.empty()) return;
  SourceFile* file = workspace_->Open(path, uri, doc.at("text").get_ref<const std::string&>());
  // A null file means that the workspace did not take the document, so there is no version to
  // record and nothing to publish.
  if (file == nullptr) return;
  if (doc.contains("version") && doc["version"].is_number_integer()) file->version = doc["version"].get<int64_t>();
  publishNow_ = true;
}

void Server::DidChange(const Json& params) {
  const std::string path = PathFromUri(params.at("textDocument").at("uri").get<std::string>());
  SourceFile* file = path.empty() ? nullptr : workspace_->Find(path);
  // An edit only makes sense against an open buffer, so one for an unknown or closed document is
  // ignored.
  if (file == nullptr || !file->open) return;
  const Json& doc = params.at("textDocument");
  // Every change read before any is applied: one the server cannot read
  // leaves the text as it was. What a whole text replaces is not applied.
  const Json& list = params.at("contentChanges");
  if (!list.is_array()) throw InvalidParams("« contentChanges » n'est pas une liste");
  const std::string* whole = nullptr;
  // Positions are kept as the editor sent them, with columns in the units of encoding_, which is
  // why Apply is given the encoding.
  std::vector<TextChange> changes;
  for (const Json& change : list) {
    const std::string& text = change.at("text").get_ref<const std::string&>();
    if (change.contains("range")) {
      const Json& range = change["range"];
      changes.push_back({PositionOf(range.at("start")), PositionOf(range.at("end")), text});
    } else {
      // A whole text makes the ranges before it pointless, but those after it still apply on top:
      // for range A, whole text W, range B, the buffer becomes W and then takes B. The pointer
      // looks into params, which outlive this call.
      whole = &text;
      changes.clear();
    }
  }
  // First change to the file's state: everything above may throw, and would leave both the version
  // and the text untouched.
  if (doc.contains("version") && doc["version"].is_number_integer()) file->version = doc["version"].get<int64_t>();
  if (whole != nullptr) workspace_->TakeEditorText(*file, *whole);
  // A buffer held empty for its size takes a whole text only.
  if (!file->tooLarge) file->text.Apply(changes, encoding_);
  workspace_->MarkDirty(*file);
  // A loop can compare this count over time to see whether typing has stopped before it calls
  // Publish for publishLater_.
  ++edits_;
  publishLater_ = true;
}

void Server::DidSave(const Json& params) {
  const std::string path = PathFromUri(params.at("textDocument").at("uri").get<std::string>());
  SourceFile* file = path.empty() ? nullptr : workspace_->Find(path);
  if (file == nullptr) return;
  // Only an open buffer takes the text that comes with the save. A known source that is not open
  // still asks for publication.
  if (file->open && params.contains("text") && params["text"].is_string())
    workspace_->TakeEditorText(*file, params["text"].get_ref<const std::string&>());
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
    // An empty name marks a path that is no source of the workspace. It is left out of the list,
    // but the reload below happens even when no name remains.
    const std::string name = path.empty() ? std::string() : workspace_->SourceNameOf(path);
    if (!name.empty()) names.push_back(name);
  }
  // Any change may be a source or a build file that came or went.
  workspace_->LoadFromDisk(names);
  publishNow_ = true;
}

void Server::DiskChanged(const std::vector<std::string>& names) {
  // The program's loop calls this directly, past the lifecycle checks of Handle, so it makes its
  // own. Unlike the watched-files notification, it asks for publication only when the reload
  // reports a change.
  if (workspace_ == nullptr || shutdown_) return;
  if (workspace_->LoadFromDisk(names)) publishNow_ = true;
}

// Type 2 is the protocol's warning level. The build's findings in Publish go out as type 1,
// errors.
void Server::Log(const std::string& message) { Notify("window/logMessage", {{"type", 2}, {"message", message}}); }

void Server::Publish() {
  // Both flags are cleared before the early return, so a loop that tests them does not keep
  // calling after shutdown. One pass serves both kinds of request.
  publishNow_ = publishLater_ = false;
  if (workspace_ == nullptr || shutdown_) return;
  workspace_->Refresh();
  const Features features = FeaturesNow();
  std::map<std::string, uint64_t> now;
  // files() and findings() run in parallel, with index i the same source in both. Refresh has to
  // come first, so that the versions compared below are current.
  const std::vector<SourceFile*>& files = workspace_->files();
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& file = *files[i];
    const std::string uri = features.UriOf(file);
    now[uri] = file.findingsVersion;
    auto it = published_.find(uri);
    // If a was published at version 3 and b at 5, and they now stand at 3 and 6, only b is sent. A
    // URI not seen before is sent even with an empty list.
    if (it != published_.end() && it->second == file.findingsVersion) continue;
    Json list = Json::array();
    for (const Diagnostic& f : workspace_->findings()[i]) list.push_back(features.DiagnosticJson(file, f));
    // Its bytes, when UTF-8 columns read them back, go before the next's come.
    workspace_->LetGo();
    Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", std::move(list)}});
  }
  // A source that is gone shows nothing any more.
  for (const auto& [uri, version] : published_)
    if (now.count(uri) == 0) Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Json::array()}});
  // Replaced only now, because both loops above compare against the old map. Should a source come
  // back under another URI, the old one counts as gone and is cleared.
  published_ = std::move(now);
  // A dictionary that cannot be read is no fault of the story: told once.
  if (!spellingTold_) {
    // Set whether or not there is a problem, so only the first publication asks. A problem that
    // arises later is not told.
    spellingTold_ = true;
    if (const std::string why = workspace_->SpellingProblem(); !why.empty()) Log("histo : " + why);
  }
  // Told once, not again at each keystroke while they stay.
  if (workspace_->buildFindings() != logged_) {
    logged_ = workspace_->buildFindings();
    for (const std::string& message : logged_)
      Notify("window/logMessage", {{"type", 1}, {"message", "histo : " + message}});
  }
  workspace_->LetGo();
}

}  // namespace histo
