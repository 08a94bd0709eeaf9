// The language server: JSON-RPC messages in, replies and notifications
// out, over a Workspace. It holds the protocol (the lifecycle, a table of
// the methods and their handlers, the error codes, the documents' sync);
// what it answers about the sources is Features' (lsp/features.h). It
// neither reads nor writes the wire itself and keeps no clock: the
// program's loop feeds it, drains its output and tells it when the quiet
// after a change is over.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/features.h"
#include "lsp/framing.h"
#include "lsp/source_text.h"
#include "lsp/workspace.h"
#include "platform/file_system.h"

namespace histo {

class Server {
 public:
  explicit Server(FileSystem& fs) : fs_(fs) {}
  // The server as it stands, over the same file system: it answers every
  // later message as this one would. Neither sees the other's messages.
  Server(const Server& other);
  Server& operator=(const Server&) = delete;

  // One message's body, as the framing gave it.
  void Handle(std::string_view body);
  // A frame that could not be read: a parse error, as JSON-RPC tells it.
  void FramingError(const std::string& reason);
  // The next message that `reader` holds whole, or its next bad frame;
  // false when it holds neither. A frame too large to be read finishes the
  // server: nothing after it could be read.
  bool HandleNext(MessageReader& reader);

  // Findings to publish: now (after an open, a save, the start), or once the
  // edits have stopped for a moment (after a change).
  bool PublishNow() const { return publishNow_; }
  bool PublishLater() const { return publishLater_; }
  // Counts the edits, so that a loop may wait for the quiet after the last.
  uint64_t edits() const { return edits_; }
  // Scans what changed and publishes the findings that differ.
  void Publish();

  // Where the sources are, for a watcher of the program's own; empty
  // before initialize.
  std::string SourceFolder() const { return workspace_ ? workspace_->folder() : std::string(); }
  // The bare names that changed in that folder (an empty name when which
  // is not known): their disk copies are read again, open buffers stay.
  void DiskChanged(const std::vector<std::string>& names);
  // A line for the editor's log (a warning).
  void Log(const std::string& message);

  // The bodies to send, in order; taken once.
  std::vector<std::string> TakeOutput() { return std::move(output_); }
  bool finished() const { return finished_; }
  // The status to exit with: 0 after shutdown, else 1; kTooLargeStatus
  // after a frame too large to be read.
  static constexpr int kTooLargeStatus = 3;
  int exitCode() const { return !fatal_.empty() ? kTooLargeStatus : shutdown_ ? 0 : 1; }
  // Why the server finished on its own, for standard error; empty when it
  // did not.
  const std::string& fatal() const { return fatal_; }

 private:
  using Json = nlohmann::json;
  void Send(const Json& message);
  void Reply(const Json& id, const Json& result);
  void Fail(const Json& id, int code, std::string_view message);
  void Notify(std::string_view method, const Json& params);

  // A method of the protocol and its handler: a request's gives its
  // result, a notification's nothing; a feature's works on the workspace
  // alone. A method is a request or a notification, never both.
  struct Method {
    std::string_view name;
    Json (Server::*request)(const Json& params) = nullptr;
    void (Server::*notification)(const Json& params) = nullptr;
    Json (Features::*feature)(const Json& params) = nullptr;
  };
  static const Method kMethods[];
  // Runs the handler of `method`, once the lifecycle allows it; a request
  // gets its result or its error.
  void Dispatch(const std::string& method, const Json& id, bool isRequest, const Json& params);
  // The features over the workspace, once initialized.
  Features FeaturesNow() { return Features(*workspace_, encoding_, documentChanges_); }

  Json Initialize(const Json& params);
  Json Shutdown(const Json& params);
  void Initialized(const Json& params);
  void DidOpen(const Json& params);
  void DidChange(const Json& params);
  void DidSave(const Json& params);
  void DidClose(const Json& params);
  void DidChangeWatchedFiles(const Json& params);

  FileSystem& fs_;
  std::unique_ptr<Workspace> workspace_;
  PositionEncoding encoding_ = PositionEncoding::kUtf16;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool finished_ = false;
  bool watchRegistration_ = false;
  bool documentChanges_ = false;
  bool publishNow_ = false;
  bool publishLater_ = false;
  uint64_t edits_ = 0;
  int nextRequest_ = 1;
  std::map<std::string, uint64_t> published_;  // URI: the findings' version it shows
  std::vector<std::string> logged_;            // the build's own findings last told
  bool spellingTold_ = false;                  // why the spelling is off, told once
  std::vector<std::string> output_;
  std::string fatal_;
};

}  // namespace histo
