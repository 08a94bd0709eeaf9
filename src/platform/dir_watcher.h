// Changes to the names of one directory, for the watch mode.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace histo {

class DirWatcher {
 public:
  virtual ~DirWatcher() = default;
  // Waits for a name of the directory to be created, written and closed,
  // renamed or removed, then gathers what else changes within `settle`.
  // Gives the bare names changed, and an empty name when more changed at
  // once than the system could tell (any name may have); false, with none,
  // once SIGINT, SIGTERM or SIGHUP came (which then end the watch instead of
  // the program).
  virtual bool Wait(std::chrono::milliseconds settle, std::vector<std::string>* names) = 0;
  // Without waiting: the bare names changed since the last call (an empty
  // name when the system could not tell which); false when none changed.
  virtual bool Poll(std::vector<std::string>* names) = 0;
};

struct WatchOptions {
  // Holds SIGINT, SIGTERM and SIGHUP but while Wait waits (the watch mode); a
  // server that polls keeps the signals as they are.
  bool holdSignals = true;
};

// Watches `dir` (inotify; ReadDirectoryChangesW on Windows, where the
// control events stand for the signals). With `options.holdSignals`, the
// signals are held from now on but while Wait waits, so that a build in
// between always runs to its end. Null, with errno set, when the directory
// cannot be watched.
std::unique_ptr<DirWatcher> WatchDirectory(const std::string& dir, WatchOptions options = {});

}  // namespace histo
