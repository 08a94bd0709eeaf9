// One run of the builder, from the command line to the closing lines.
#pragma once

#include <string>
#include <vector>

namespace histo {

class Console;
struct Run;

// True only for exactly one argument that reads "/T" once a-z are
// upper-cased.
bool SilentSortRequested(const std::vector<std::string>& args);

// The main sequence: the parameter screen, then on F10 the build pass and the
// finishing pass. A failed file operation or a refused build throws
// RunError, out of memory std::bad_alloc; either way no work file is left
// and the story file and the state file are as they were.
void RunHisto(Run& run, const std::vector<std::string>& args);

// The build at once, without the form, on `run.params` as the options set
// them (the screen's ending steps still to come): as F10 would, the sort's
// trace kept off the console. Gives the batch status of the build.
int RunBatch(Run& run, bool silentSort);

// Statuses of a batch build; runtime errors keep their own codes.
enum BatchStatus {
  kBatchClean = 0,        // the story file made, no error
  kBatchWithErrors = 1,   // the story file made, with errors
  kBatchNoStoryFile = 10,  // a blocking error or no source: no story file
};

// The bubble sort's trace of one pass: its number, right-aligned in 8
// columns at column 1 of the cursor's row.
void ShowSortPass(Console& console, int pass);

void RunBuildPass(Run& run);
void FinishRun(Run& run);
// After a failure: closes and removes every work file still there, ignoring
// errors (the failure that ended the run is the one to tell).
void AbandonWorkFiles(Run& run);

}  // namespace histo
