// One run of the builder, from the command line to the closing lines.
#pragma once

#include <string>
#include <vector>

namespace histo {

struct Run;

// True only for exactly one argument that reads "/T" once a-z are
// upper-cased.
bool SilentSortRequested(const std::vector<std::string>& args);

// The main sequence: the parameter screen, then on F10 the build pass and the
// finishing pass. A failed file operation or a refused build throws
// RunError, out of memory std::bad_alloc; either way no work file is left
// and the story file and the state file are as they were.
void RunHisto(Run& run, const std::vector<std::string>& args);

void RunBuildPass(Run& run);
void FinishRun(Run& run);
// After a failure: closes and removes every work file still there, ignoring
// errors (the failure that ended the run is the one to tell).
void AbandonWorkFiles(Run& run);

}  // namespace histo
