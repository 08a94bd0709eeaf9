// histo-lsp: the language server, over standard input and output.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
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

using Clock = std::chrono::steady_clock;

// The quiet after an edit before the findings are published.
constexpr auto kQuiet = std::chrono::milliseconds(150);
// How long input is waited for before the folder's watcher is asked again.
constexpr int kWatchEvery = 200;

// What ended a wait.
enum class Woken {
  kInput,    // bytes to read, or a failed wait that the read then tells
  kPublish,  // the findings are due
  kNothing,  // only the watcher's turn, or a signal
};

// Waits for input until the findings are due (now, or once the edits have
// been quiet for kQuiet), and no longer than kWatchEvery while a watcher
// looks at the folder.
Woken WaitForInputOrDeadline(const histo::Server& server, Clock::time_point quietEnds, bool watching) {
  int timeout = -1;
  if (server.PublishNow()) {
    timeout = 0;
  } else if (server.PublishLater()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quietEnds - Clock::now()).count();
    timeout = left < 0 ? 0 : static_cast<int>(left);
  }
  const bool tick = watching && (timeout < 0 || timeout > kWatchEvery);
  if (tick) timeout = kWatchEvery;
  const int ready = timeout == 0 ? 0 : histo::WaitForInput(STDIN_FILENO, timeout);
  if (ready < 0 && errno == EINTR) return Woken::kNothing;
  if (ready == 0) return tick ? Woken::kNothing : Woken::kPublish;
  return Woken::kInput;
}

// The end of the quiet after the last edit the server counted.
class Quiet {
 public:
  void Note(const histo::Server& server) {
    if (server.edits() == edits_) return;
    edits_ = server.edits();
    ends_ = Clock::now() + kQuiet;
  }
  Clock::time_point ends() const { return ends_; }

 private:
  uint64_t edits_ = 0;
  Clock::time_point ends_{};
};

// The server's own watch of the sources' folder, whatever the client
// offers: unopened sources stay as the disk has them.
class FolderWatch {
 public:
  // Starts once the server knows the folder (a folder that cannot be
  // watched is told once), then hands it the names that changed.
  void Look(histo::Server& server) {
    if (!tried_ && !server.SourceFolder().empty()) {
      tried_ = true;
      const std::string folder = server.SourceFolder();
      watcher_ = histo::WatchDirectory(folder, histo::WatchOptions{.holdSignals = false});
      if (watcher_ == nullptr) {
        const std::string why = std::strerror(errno);
        server.Log("histo : le dossier " + folder + " ne peut pas être surveillé (" + why +
                   ") : les sources non ouvertes sont relues avant chaque renommage ou recherche");
      }
    }
    if (watcher_ == nullptr) return;
    changed_.clear();
    if (watcher_->Poll(&changed_)) server.DiskChanged(changed_);
  }
  bool watching() const { return watcher_ != nullptr; }

 private:
  std::unique_ptr<histo::DirWatcher> watcher_;
  bool tried_ = false;
  std::vector<std::string> changed_;
};

// Every message the reader holds whole. A frame too large to be read
// finishes the server, and its reason goes to standard error.
void HandleAll(histo::Server& server, histo::MessageReader& reader) {
  while (!server.finished() && server.HandleNext(reader)) {
  }
  if (!server.fatal().empty()) std::fprintf(stderr, "histo-lsp : %s\n", server.fatal().c_str());
}

// Writes what the server has to send; false when the client is gone.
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
  Quiet quiet;
  FolderWatch watch;
  char buffer[1 << 16];
  // Wait for input or the next deadline, feed the bytes, handle the
  // messages, publish when due; then the watcher's look, and the output
  // written.
  for (;;) {
    const Woken woken = WaitForInputOrDeadline(server, quiet.ends(), watch.watching());
    if (woken == Woken::kInput) {
      const long n = histo::ReadInput(STDIN_FILENO, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR)) return server.exitCode();  // the client is gone
      if (n > 0) reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
    HandleAll(server, reader);
    if (woken == Woken::kPublish) server.Publish();
    watch.Look(server);
    if (!Drain(server) || server.finished()) return server.exitCode();
    quiet.Note(server);
  }
}
