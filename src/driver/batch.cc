#include "driver/batch.h"

#include <unistd.h>

#include <cstdlib>

#include "common/cp437.h"
#include "driver/diagnostic_output.h"
#include "driver/driver.h"
#include "driver/run.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "source/proofing.h"
#include "source/source_filter.h"

namespace histo {

namespace {

// Colour only for a person at a terminal who has not asked for none.
bool ColourOnStandardError() {
  const char* noColour = std::getenv("NO_COLOR");
  return ShowsColour(STDERR_FILENO) && (noColour == nullptr || *noColour == '\0');
}

}  // namespace

OutputNames OutputNamesOf(RunParameters params) {
  FinishParameters(params);
  return {Cp437ToUtf8(params.TargetName.view()), Cp437ToUtf8(params.StateFileName.view())};
}

Ending RunBatchCaught(FileSystem& fs, const CommandLine& line, bool* outputLost) {
  Console console(nullptr);
  int status = kBatchClean;
  Diagnostics diagnostics;
  BuildSummary summary;
  const OutputNames names = OutputNamesOf(line.params);
  summary.storyFile = names.story;
  summary.stateFile = names.state;
  Ending end = Caught([&] {
    Run run(console, fs);
    run.params = line.params;
    run.diagnostics = &diagnostics;
    status = RunBatch(run, SilentSortRequested(line.words));
    if (line.proof.any()) {
      const SplitFilter filter = SplitSourceFilter(line.params.SourceFilter.view());
      ProofBuiltSources(fs, filter.prefix + kProjectWordsName, line.proof, diagnostics);
      diagnostics.Sort();
    }
  });
  Ending out;
  if (line.json) {
    summary.status = end.status != 0 ? end.status : status;
    summary.made = summary.status == kBatchClean || summary.status == kBatchWithErrors;
    summary.runtimeError = end.line;
    WriteStandardOutput(DiagnosticsJson(diagnostics, summary), &out);
  } else {
    WriteFully(STDERR_FILENO, DiagnosticsText(diagnostics, ColourOnStandardError()));
    WriteLastScreen(console, &out);
  }
  if (outputLost) *outputLost = out.status != 0;
  end.Fail(out.status, out.line);
  if (end.status == 0) end.status = status;
  return end;
}

}  // namespace histo
