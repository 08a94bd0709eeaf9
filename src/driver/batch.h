// A batch build from the command line: no form, no key read; what it tells
// goes to the standard streams.
#pragma once

#include <string>

#include "driver/command_line.h"
#include "driver/entry.h"
#include "form/run_parameters.h"

namespace histo {

class FileSystem;
class OriginalTexts;

// The story file's and the state file's names (UTF-8), as a build with
// these parameters writes them.
struct OutputNames {
  std::string story, state;
};
OutputNames OutputNamesOf(RunParameters params);

// A batch build that made its story file, for what a layer above the driver
// writes from it (the page of --page).
struct BuiltStory {
  FileSystem& fs;
  const CommandLine& line;
  std::string storyFile;  // its name as written (UTF-8)
  // The texts of its cards from UTF-8 sources, as written.
  const OriginalTexts* originals = nullptr;
};

// A batch build. The findings go to standard error, then the closing lines
// to standard output; with --json, one document on standard output instead.
// *outputLost tells that standard output could not be written. `after` runs
// once the story file is made; without it, a page asked for is a failure.
Ending RunBatchCaught(FileSystem& fs, const CommandLine& line, bool* outputLost = nullptr,
                      const AfterBuild& after = {});

}  // namespace histo
