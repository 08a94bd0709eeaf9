// Fuzzes the server's wire: the input is the byte stream a client sends,
// cut into frames by MessageReader and handled by a Server over an
// in-memory folder of two sources. With the first byte odd, a fixed
// initialize, initialized and didOpen come first, so that the fuzzed
// messages reach the handlers of a running server. Checks that every
// message the server sends is a JSON-RPC 2.0 object, that each reply
// carries an id, and that every range of a published finding is in order.
// Seeds hold what a hostile client sends (fuzz/README.md).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/framing.h"
#include "lsp/server.h"
#include "testing/memory_file_system.h"

namespace {

using Json = nlohmann::json;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckOutput(histo::Server& server) {
  for (const std::string& body : server.TakeOutput()) {
    const Json m = Json::parse(body, nullptr, false);
    Check(m.is_object() && m.value("jsonrpc", "") == "2.0");
    Check(m.contains("method") || m.contains("id"));
    if (m.value("method", "") != "textDocument/publishDiagnostics") continue;
    for (const Json& d : m["params"]["diagnostics"]) {
      const Json& r = d["range"];
      const int64_t sl = r["start"]["line"], sc = r["start"]["character"];
      const int64_t el = r["end"]["line"], ec = r["end"]["character"];
      Check(sl >= 0 && sc >= 0 && (el > sl || (el == sl && ec >= sc)));
    }
  }
}

// The folder, made once: the server only reads it.
histo::MemoryFileSystem& Folder() {
  static histo::MemoryFileSystem* fs = [] {
    auto* made = new histo::MemoryFileSystem;
    made->AddDirectory("w");
    made->AddFile("w/HIS1.TXT", "@1 / D\x82part\r\nTexte.\r\n#Vers 2@2\r\n#Vers rien@9\r\n@2\r\nFin.\r\n");
    made->AddFile("w/HIS2.TXT", "@2 / Encore\r\nCopie.\r\n@3\r\nSeule.\r\n");
    return made;
  }();
  return *fs;
}

// A server and its reader after a fixed initialize, initialized and
// didOpen, each handled, published and checked as a fuzzed message is.
// They are the same for every input that starts with them: made once per
// encoding, and each such input runs on a copy.
struct Started {
  histo::Server server{Folder()};
  histo::MessageReader reader;

  explicit Started(bool utf8) {
    // The typography's rules, not the spelling: Hunspell's own code, and the
    // dictionary's load at each run, would be most of what is fuzzed.
    reader.Feed(histo::Frame(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file:///w",)") +
                             R"("initializationOptions":{"relecture":"typographie,forme"},)" +
                             R"("capabilities":{"general":{"positionEncodings":[")" + (utf8 ? "utf-8" : "utf-16") +
                             R"("]}}}})"));
    reader.Feed(histo::Frame(R"({"jsonrpc":"2.0","method":"initialized","params":{}})"));
    reader.Feed(histo::Frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
                             R"({"uri":"file:///w/HIS1.TXT","version":1,"text":"@1 / Départ\r\n#Vers 2@2\r\n@2\r\nFin ☃.\r\n"}}})"));
    while (server.HandleNext(reader)) {
      if (server.PublishNow() || server.PublishLater()) server.Publish();
      CheckOutput(server);
      Check(!server.finished());
    }
  }
};

const Started& StartedIn(bool utf8) {
  static const Started* started[2] = {new Started(false), new Started(true)};
  return *started[utf8 ? 1 : 0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool started = !input.empty() && (input[0] & 1) != 0;
  const bool utf8 = started && (input[0] & 2) != 0;
  histo::Server server = started ? StartedIn(utf8).server : histo::Server(Folder());
  histo::MessageReader reader = started ? StartedIn(utf8).reader : histo::MessageReader();
  if (started) input.remove_prefix(1);
  // In three pieces, so that frames are cut anywhere.
  const size_t a = input.size() / 3, b = 2 * input.size() / 3;
  for (std::string_view piece : {input.substr(0, a), input.substr(a, b - a), input.substr(b)}) {
    reader.Feed(piece);
    while (server.HandleNext(reader)) {
      if (server.PublishNow() || server.PublishLater()) server.Publish();
      CheckOutput(server);
      // Only a frame too large to read ends a server with a status of its own.
      if (server.finished()) {
        Check(server.fatal().empty() || server.exitCode() == histo::Server::kTooLargeStatus);
        return 0;
      }
    }
  }
  return 0;
}
