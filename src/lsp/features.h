// What the language server answers about the sources: definitions and
// references, hover, completion, symbols, renames and quick fixes. Each
// works on the workspace alone, in the client's position encoding; the
// protocol around them (lifecycle, dispatch, error codes) is the server's.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/source_text.h"
#include "lsp/workspace.h"

namespace histo {

// A parameter that the protocol does not allow (InvalidParams).
struct InvalidParams : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A request that cannot be done as asked, its reason for the user
// (RequestFailed).
struct RequestFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A position of a message. A line or character that is a whole number
// (2, 2.0 or 1e300 alike) outside 0 to 2^31-1 is taken as the nearest of the
// two, as a place before the text or past its end; anything else is refused
// (InvalidParams).
LspPosition PositionOf(const nlohmann::json& position);

class Features {
 public:
  using Json = nlohmann::json;

  // `documentChanges`: the client takes a WorkspaceEdit's edits with the
  // buffers' versions.
  Features(Workspace& workspace, PositionEncoding encoding, bool documentChanges)
      : workspace_(workspace), encoding_(encoding), documentChanges_(documentChanges) {}

  // The requests' results, from their parameters.
  Json Definition(const Json& params);
  Json References(const Json& params);
  Json Hover(const Json& params);
  Json Completion(const Json& params);
  Json DocumentSymbols(const Json& params);
  Json WorkspaceSymbols(const Json& params);
  Json PrepareRename(const Json& params);
  // Throws RequestFailed when the card cannot take the new name.
  Json Rename(const Json& params);
  Json CodeActions(const Json& params);

  // How the client names a source.
  std::string UriOf(const SourceFile& file) const;
  // A finding of `file` as a diagnostic of the protocol.
  Json DiagnosticJson(const SourceFile& file, const Diagnostic& finding) const;

 private:
  // The source a request names, scanned up to date; nullptr when the
  // document is no source.
  SourceFile* Document(const Json& params);
  // The site at a request's position.
  std::optional<SiteRef> SiteAt(const Json& params, SourceFile** file = nullptr);
  Json Range(const SourceFile& file, const SourceRange& at) const;
  Json Location(const SiteRef& site) const;
  // The edits of each source as a WorkspaceEdit: with the buffers' versions
  // when the client takes them, by URI otherwise.
  Json WorkspaceEdit(const std::vector<std::pair<const SourceFile*, Json>>& edits) const;
  std::string SymbolName(const SiteRef& card) const;
  // The proofreading's quick fixes of the lines of `range` in `file`.
  void ProofActions(const SourceFile& file, int32_t index, const Json& range, Json& out);
  // The edit that puts a word at the end of the project's word list, the
  // list made when there is none.
  Json AddWordEdit(const std::string& word) const;

  Workspace& workspace_;
  const PositionEncoding encoding_;
  const bool documentChanges_;
};

}  // namespace histo
