// Test support: the one way tests and fuzz targets build a story, on the
// in-memory file system: the whole program with keys from a script (Go), or
// the build alone with the form skipped (Build).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/entry.h"
#include "driver/run.h"
#include "form/run_parameters.h"
#include "testing/key_script.h"
#include "testing/memory_file_system.h"
#include "testing/script_keys.h"

namespace histo {

// F10 at once: the defaults as the screen leaves them.
inline const std::string kLaunch = Keys().F10();

struct TestRun {
  explicit TestRun(std::string script = kLaunch) : keys(std::move(script)) {}

  // Runs the program; gives the runtime error code, 0 for an orderly end.
  int Go(std::vector<std::string> args = {"/T"}) {
    run = std::make_unique<Run>(console, fileSystem());
    return Finish(Caught([&] { RunHisto(*run, args); }));
  }

  // The build alone, silently sorted unless `silentSort` is unset, with the
  // form's default parameters as F10 starts it: `windowCapacity` 0 is the program's own window,
  // `firstCard` (as the form leaves it, " 1" or "A12") empty its default;
  // without `finish`, the build pass alone, its tables kept to look at.
  int Build(size_t windowCapacity = 0, const std::string& firstCard = "", bool finish = true) {
    run = std::make_unique<Run>(console, fileSystem());
    if (windowCapacity != 0) run->sourceReader = SourceWindowReader(windowCapacity);
    run->state.SilentSort = silentSort;
    run->diagnostics = diagnostics;
    run->encoding = encoding;
    FinishParameters(run->params);
    if (!firstCard.empty()) run->params.FirstCard = ShortString<255>(firstCard);
    return Finish(Caught([&] {
      RunBuildPass(*run);
      if (finish) FinishRun(*run);
    }));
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

  int Finish(const Ending& end) {
    failure = end.line;
    return end.status;
  }

  MemoryFileSystem fs;
  std::unique_ptr<FaultFileSystem> faults;
  ScriptKeys keys;
  Console console{&keys};
  std::unique_ptr<Run> run;
  // Where Build keeps the findings with their places, when set.
  Diagnostics* diagnostics = nullptr;
  // How Build reads the sources.
  EncodingChoice encoding = EncodingChoice::kAuto;
  // The sort of Build: the silent one (/T) unless unset.
  bool silentSort = true;
  // The line a failure gives standard error ("Runtime error 5: …").
  std::string failure;
};

// Joins lines with CR LF after each.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace histo
