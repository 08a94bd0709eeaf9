// histo-lsp: the language server, over standard input and output.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lsp/framing.h"
#include "lsp/server.h"
#include "platform/dir_watcher.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

// The quiet after an edit before the findings are published.
constexpr auto kQuiet = std::chrono::milliseconds(150);
// How long input is waited for before the folder's watcher is asked again.
constexpr int kWatchEvery = 200;

bool Drain(histo::Server& server) {
  for (const std::string& body : server.TakeOutput())
    if (histo::WriteChecked(STDOUT_FILENO, histo::Frame(body)) != 0) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--version") {
      std::printf("histo-lsp %s\n", HISTO_VERSION);
      return 0;
    }
    if (a == "--stdio") continue;  // how editors often start a server: the only way here
    std::fprintf(stderr,
                 "Usage : histo-lsp [--stdio]\n"
                 "Serveur de langage (LSP 3.17) des sources d'histo, sur l'entrée et la sortie standard.\n"
                 "Statut de sortie : 0 après « shutdown » et « exit », 1 sans « shutdown »,\n"
                 "2 pour une option inconnue, 3 pour un message annoncé de plus de %s octets\n"
                 "(rien après lui ne pourrait être lu).\n",
                 std::to_string(histo::MessageReader::kMaxBody).c_str());
    return a == "--help" || a == "-h" ? 0 : 2;
  }
  // Bytes as they come (no line-end translation), and a client that is gone
  // is a failed write, then the end.
  histo::UseStandardStreamsAsBytes();

  histo::Server server(histo::RealFileSystem());
  histo::MessageReader reader;
  using Clock = std::chrono::steady_clock;
  Clock::time_point quietAt{};
  uint64_t edits = 0;
  char buffer[1 << 16];
  // The server's own watch of the sources' folder, whatever the client
  // offers: unopened sources stay as the disk has them.
  std::unique_ptr<histo::DirWatcher> watcher;
  bool watchTried = false;
  std::vector<std::string> changed;
  for (;;) {
    while (!server.finished() && server.HandleNext(reader)) {
    }
    if (!server.fatal().empty()) std::fprintf(stderr, "histo-lsp : %s\n", server.fatal().c_str());
    if (!watchTried && !server.SourceFolder().empty()) {
      watchTried = true;
      const std::string folder = server.SourceFolder();
      watcher = histo::WatchDirectory(folder, histo::WatchOptions{.holdSignals = false});
      if (watcher == nullptr) {
        const std::string why = std::strerror(errno);
        server.Log("histo : le dossier " + folder + " ne peut pas être surveillé (" + why +
                   ") : les sources non ouvertes sont relues avant chaque renommage ou recherche");
      }
    }
    if (watcher != nullptr) {
      changed.clear();
      if (watcher->Poll(&changed)) server.DiskChanged(changed);
    }
    if (!Drain(server)) return server.exitCode();
    if (server.finished()) return server.exitCode();
    if (server.edits() != edits) {
      edits = server.edits();
      quietAt = Clock::now() + kQuiet;
    }
    int timeout = -1;
    if (server.PublishNow()) {
      timeout = 0;
    } else if (server.PublishLater()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quietAt - Clock::now()).count();
      timeout = left < 0 ? 0 : static_cast<int>(left);
    }
    // Only a turn to ask the watcher again, when that is all it waits for.
    const bool tick = watcher != nullptr && (timeout < 0 || timeout > kWatchEvery);
    if (tick) timeout = kWatchEvery;
    const int ready = timeout == 0 ? 0 : histo::WaitForInput(STDIN_FILENO, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && tick) continue;
    if (ready == 0) {
      server.Publish();
      if (!Drain(server)) return server.exitCode();
      continue;
    }
    const long n = histo::ReadInput(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return server.exitCode();  // the client is gone
    reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
  }
}
