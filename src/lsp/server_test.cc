// The server's table of methods: each is a request or a notification, and
// sent as the other kind it does nothing, or is told unknown.
#include "lsp/server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/memory_file_system.h"

namespace histo {
namespace {

using Json = nlohmann::json;

// An initialized server over one source, opened in the editor.
struct Running {
  MemoryFileSystem fs;
  Server server{fs};

  Running() {
    fs.AddFile("HIS1.TXT", "@1\r\nt\r\n#@2\r\n@2\r\n");
    Send(Json{{"id", 1}, {"method", "initialize"}, {"params", {{"rootUri", "file:///."}}}});
    Send(Json{{"method", "initialized"}, {"params", Json::object()}});
    Send(Json{{"method", "textDocument/didOpen"},
              {"params", {{"textDocument", {{"uri", "file:///HIS1.TXT"}, {"text", "@1\r\nt\r\n#@2\r\n@2\r\n"}}}}}});
    server.Publish();
    server.TakeOutput();
  }

  std::vector<Json> Send(Json message) { return Exchange(server, std::move(message)); }

  // The messages `to` sends back, publishing included.
  static std::vector<Json> Exchange(Server& to, Json message) {
    message["jsonrpc"] = "2.0";
    to.Handle(message.dump());
    if (to.PublishNow() || to.PublishLater()) to.Publish();
    std::vector<Json> out;
    for (const std::string& body : to.TakeOutput()) out.push_back(Json::parse(body));
    return out;
  }
};

const Json kAtCall = {{"textDocument", {{"uri", "file:///HIS1.TXT"}}}, {"position", {{"line", 2}, {"character", 2}}}};

TEST(Server, MethodsAnswerAsTheirKindOnly) {
  constexpr int kSilent = 1;  // no error code of the protocol
  struct Case {
    const char* method;
    bool request;  // sent with an id
    Json params;
    int error;  // the reply's error code; 0: a result; kSilent: nothing sent
  } cases[] = {
      {"textDocument/hover", true, kAtCall, 0},
      {"textDocument/hover", false, kAtCall, kSilent},
      {"textDocument/definition", false, kAtCall, kSilent},
      {"shutdown", false, Json::object(), kSilent},
      {"initialized", true, Json::object(), -32601},
      {"textDocument/didClose", true, {{"textDocument", {{"uri", "file:///HIS1.TXT"}}}}, -32601},
      {"initialize", true, {{"rootUri", "file:///."}}, -32600},
      {"initialize", false, {{"rootUri", "file:///."}}, kSilent},
      {"textDocument/rename",
       true,
       {{"textDocument", {{"uri", "file:///HIS1.TXT"}}},
        {"position", {{"line", 1}, {"character", 0}}},
        {"newName", "3"}},
       -32803},
      {"textDocument/rename", true, kAtCall, -32602},
      {"textDocument/rename", false, kAtCall, kSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.request ? " request" : " notification"));
    Running r;
    Json message = {{"method", c.method}, {"params", c.params}};
    if (c.request) message["id"] = 9;
    const std::vector<Json> out = r.Send(message);
    if (c.error == kSilent) {
      EXPECT_TRUE(out.empty()) << out.at(0).dump();
    } else {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0]["id"], 9);
      if (c.error == 0)
        EXPECT_TRUE(out[0].contains("result")) << out[0].dump();
      else
        EXPECT_EQ(out[0]["error"]["code"], c.error) << out[0].dump();
    }
    // Whatever came before, the server still runs: nothing shut it down.
    const std::vector<Json> after =
        r.Send(Json{{"id", 10}, {"method", "textDocument/definition"}, {"params", kAtCall}});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["result"].at(0)["range"]["start"]["line"], 3) << after[0].dump();
  }
}

TEST(Server, CopyAnswersAsTheOriginalWouldAndAlone) {
  Running r;
  Server copy(r.server);
  const Json uri = {{"uri", "file:///HIS1.TXT"}, {"version", 2}};
  const std::vector<Json> messages = {
      {{"id", 2}, {"method", "textDocument/hover"}, {"params", kAtCall}},
      {{"method", "textDocument/didChange"},
       {"params",
        {{"textDocument", uri},
         {"contentChanges",
          Json::array(
              {{{"range", {{"start", {{"line", 2}, {"character", 2}}}, {"end", {{"line", 2}, {"character", 3}}}}},
                {"text", "9"}}})}}}},
      {{"id", 3}, {"method", "textDocument/definition"}, {"params", kAtCall}},
      {{"method", "textDocument/didClose"}, {"params", {{"textDocument", uri}}}},
      {{"id", 4}, {"method", "workspace/symbol"}, {"params", {{"query", ""}}}},
      {{"id", 5}, {"method", "shutdown"}},
  };
  std::vector<std::vector<Json>> fromCopy;
  for (const Json& m : messages) fromCopy.push_back(Running::Exchange(copy, m));
  // The copy's change and close are not the original's: its call still leads to @2.
  const std::vector<Json> definition = r.Send(messages[2]);
  ASSERT_EQ(definition.size(), 1u);
  EXPECT_EQ(definition[0]["result"].at(0)["range"]["start"]["line"], 3) << definition[0].dump();
  EXPECT_NE(definition, fromCopy[2]);
  // A server never copied, told the same, answers as the copy did.
  Running again;
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(messages[i].dump());
    EXPECT_EQ(Running::Exchange(again.server, messages[i]), fromCopy[i]);
  }
}

}  // namespace
}  // namespace histo
