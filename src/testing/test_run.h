// Test support: a whole run on the in-memory file system, keys from a script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/run.h"
#include "testing/memory_file_system.h"

namespace histo {

// F10 at once: the defaults as the screen leaves them.
inline const std::string kLaunch("\0D", 2);

struct TestRun {
  explicit TestRun(std::string script = kLaunch) : keys(std::move(script)) {}

  // Runs the program; gives the runtime error code, 0 for an orderly end.
  int Go(std::vector<std::string> args = {"/T"}) {
    run = std::make_unique<Run>(console, fileSystem());
    try {
      RunHisto(*run, args);
    } catch (const RunError& e) {
      error = e;
      return e.code;
    }
    return 0;
  }

  FileSystem& fileSystem() { return faults ? static_cast<FileSystem&>(*faults) : fs; }
  // Fails the n-th file operation of the run with `err`.
  void FailAt(long n, int err) {
    faults = std::make_unique<FaultFileSystem>(fs);
    faults->FailAt(n, err);
  }
  void CountOperations() { FailAt(0, 0); }

  std::string Screen() const { return console.screen().Text(); }
  std::string File(const std::string& name) const { return fs.Contents(name); }
  // Work files still there: none once a run has ended, however it ended.
  std::vector<std::string> WorkFilesLeft() const {
    std::vector<std::string> left;
    for (const std::string& name : fs.Files())
      if (IsWorkFileName(name)) left.push_back(name);
    return left;
  }

  MemoryFileSystem fs;
  std::unique_ptr<FaultFileSystem> faults;
  ScriptKeys keys;
  Console console{&keys};
  std::unique_ptr<Run> run;
  RunError error{0, ""};
};

// Joins lines with CR LF after each.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace histo
