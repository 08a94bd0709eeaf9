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
  // once SIGINT or SIGTERM came (which then end the watch instead of the
  // program).
  virtual bool Wait(std::chrono::milliseconds settle, std::vector<std::string>* names) = 0;
};

// Watches `dir` (inotify). SIGINT and SIGTERM are held from now on but
// while Wait waits, so that a build in between always runs to its end.
// Null, with errno set, when the directory cannot be watched.
std::unique_ptr<DirWatcher> WatchDirectory(const std::string& dir);

}  // namespace histo
