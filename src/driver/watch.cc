#include "driver/watch.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/batch.h"
#include "driver/source_search.h"
#include "platform/dir_watcher.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace histo {

namespace {

// The time as the watch's lines give it.
std::string WatchTime(const char* format) {
  char when[64];
  const time_t now = time(nullptr);
  strftime(when, sizeof when, format, localtime(&now));
  return when;
}

// A line of the watch about its folders: with the builds' first lines on
// standard output, or on standard error with --json (standard output holds
// the documents alone). False when it could not be written.
bool WriteWatchLine(const CommandLine& line, const std::string& text, Ending* out) {
  if (line.json) return WriteFully(STDERR_FILENO, text), true;
  WriteStandardOutput(text, out);
  return out->status == 0;
}

}  // namespace

Ending RunWatch(FileSystem& fs, const CommandLine& line, const AfterBuild& after) {
  const SplitFilter filter = SplitSourceFilter(line.params.SourceFilter.view());
  // The build's own files, which it writes in the current folder, never
  // start a build, however the filter names that folder ("./", "../here/",
  // a link).
  const OutputNames own = OutputNamesOf(line.params);
  const auto ownFilesWatched = [&] {
    FileInfo here, watched;
    return filter.dir == "." ||
           (fs.Stat(".", &here) == 0 && fs.Stat(filter.dir, &watched) == 0 && here.id == watched.id);
  };
  bool ownFiles = ownFilesWatched();
  // Both folders by their paths at the start, to find them again.
  const std::string home = CurrentDirectory();
  const std::string watchedPath = home.empty() || filter.dir == "."                 ? home
                                  : std::filesystem::path(filter.dir).is_absolute() ? filter.dir
                                                                                    : home + "/" + filter.dir;
  // Without a path (the current folder had none at the start), only the
  // watcher tells that the watched folder is gone.
  const auto atTheirPaths = [&] {
    FileInfo here, at, watched;
    return home.empty() || (fs.Stat(".", &here) == 0 && fs.Stat(home, &at) == 0 && here.id == at.id &&
                            fs.Stat(watchedPath, &watched) == 0 && watched.isDirectory);
  };
  const auto missing = [&] {
    FileInfo at;
    return PrintableName(fs.Stat(home, &at) == 0 && at.isDirectory ? watchedPath : home);
  };
  std::unique_ptr<DirWatcher> watcher = WatchDirectory(filter.dir);
  Ending end;
  if (!watcher) {
    const int error = errno;
    const int code = RunErrorCodeFor(FsOp::kListDirectory, error);
    end.Fail(code, RunError{code, "watch " + PrintableName(filter.dir) + ": " + std::strerror(error)}.Line());
    return end;
  }
  std::vector<std::string> names;
  for (bool build = true;;) {
    if (build && (watcher->Gone() || !atTheirPaths())) {
      // No build while a folder is gone: its sources, or the room for its
      // files, are not there.
      watcher.reset();  // on Windows, its handle would keep the folder's name taken
      const std::string folder = missing();
      Ending out;
      if (home.empty()) {
        out.Fail(kWatchLost,
                 "--- Dossier " + folder + " disparu, sans chemin où l'attendre : fin de la surveillance ---");
        return out;
      }
      if (!WriteWatchLine(line,
                          "--- Dossier " + folder + " disparu le " + WatchTime("%d/%m/%Y à %H:%M:%S") +
                              ", en attente de son retour ---\n",
                          &out))
        return out;
      // Looked for twice a second, by its path.
      while (!atTheirPaths()) {
        FileInfo here, at;
        if (fs.Stat(home, &at) == 0 && at.isDirectory && !(fs.Stat(".", &here) == 0 && here.id == at.id)) {
          if (int error = EnterDirectory(home)) {
            out.Fail(kWatchLost, "--- Dossier " + PrintableName(home) + " revenu, mais impossible d'y entrer : " +
                                     std::strerror(error) + " ; fin de la surveillance ---");
            return out;
          }
          continue;
        }
        if (!PauseWatch(std::chrono::milliseconds(500))) return end;
      }
      watcher = WatchDirectory(filter.dir);
      if (!watcher) {
        out.Fail(kWatchLost, "--- Dossier " + PrintableName(watchedPath) + " revenu, mais impossible à surveiller : " +
                                 std::strerror(errno) + " ; fin de la surveillance ---");
        return out;
      }
      ownFiles = ownFilesWatched();
      if (!WriteWatchLine(line, "--- Dossier " + folder + " revenu le " + WatchTime("%d/%m/%Y à %H:%M:%S") + " ---\n",
                          &out))
        return out;
    }
    if (build) {
      const std::string when = WatchTime("--- Construction du %d/%m/%Y à %H:%M:%S ---\n");
      Ending out;
      // With --json, standard output holds one document per build and nothing else.
      if (!line.json) WriteStandardOutput(when, &out);
      if (out.status != 0) return out;
      bool outputLost = false;
      Ending built = RunBatchCaught(fs, line, &outputLost, after);
      if (outputLost) return built;
      // A failed build is told, and the watch goes on.
      if (!built.line.empty()) WriteFully(STDERR_FILENO, built.line + "\n");
    }
    if (!watcher->Wait(std::chrono::milliseconds(100), &names)) return end;
    // A folder gone starts a build, which waits for it first.
    build = watcher->Gone();
    for (const std::string& name : names) {
      if (name.empty()) build = true;  // changes lost: any source may have changed
      if (IsCandidateSource(filter, name) &&
          !(ownFiles && (name == own.story || name == own.state || name == line.page.file || name == line.book.epub ||
                         name == line.book.pdf)))
        build = true;
    }
  }
}

}  // namespace histo
