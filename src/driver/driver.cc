/*
 * Takes one build from its parameters to its finished files: a build pass scans the sources and
 * sorts the tables, then a finishing pass checks the story and commits or discards the result. The
 * form and the batch entry both reset the error count and then share these two passes. The passes
 * communicate through Run, which holds the open work files, the tables, the recorded sites and the
 * two flags that decide whether a story file is made, so FinishRun relies on a completed
 * RunBuildPass. An exception in either pass removes the work files that Run still holds.
 */
#include "driver/driver.h"

#include <cstdio>
#include <new>

#include "common/cp437.h"
#include "common/shown_name.h"
#include "driver/clash_check.h"
#include "driver/run.h"
#include "driver/source_search.h"
#include "form/parameter_screen.h"
#include "form/run_parameters.h"
#include "report/checks.h"
#include "report/diagnostics.h"
#include "report/messages.h"
#include "report/reach_report.h"
#include "report/state_report.h"
#include "source/address.h"
#include "source/build_scan.h"
#include "source/byte_source.h"
#include "source/decoded_source.h"
#include "source/source_encoding.h"
#include "story/story_writer.h"
#include "tables/sort.h"

namespace histo {

bool SilentSortRequested(const std::vector<std::string>& args) {
  // The size is tested first, so an empty list never has its first element read.
  return args.size() == 1 && UpperCaseText(args[0]) == std::string_view("/T");
}

namespace {

// The build pass and the finishing pass; a failure leaves no work file.
void Build(Run& run) {
  try {
    RunBuildPass(run);
    FinishRun(run);
  } catch (...) {
    // The cleanup runs for any exception type, and the bare rethrow passes the same exception on
    // to the caller.
    AbandonWorkFiles(run);
    throw;
  }
}

}  // namespace

void RunHisto(Run& run, const std::vector<std::string>& args) {
  run.state.SilentSort = SilentSortRequested(args);
  run.state.ErrorCount = 0;
  run.console.Clear();
  // Stays false unless the form asks for the build; leaving with Esc then ends the run without a
  // file operation.
  bool launch = false;
  RunParameterScreen(run.console, run.params, &launch);
  // Set before the build, so it holds its value even when the build throws.
  run.launched = launch;
  run.console.Clear();
  if (launch) Build(run);
}

int RunBatch(Run& run, bool silentSort) {
  run.state.SilentSort = silentSort;
  run.state.ErrorCount = 0;
  run.showSortTrace = false;
  // The build reads its file names, filter and first card from the parameters, so they must be
  // complete by now.
  FinishParameters(run.params);
  Build(run);
  // The flags are tested before the count, because a blocking error such as a full table does not
  // raise ErrorCount: a count of 0 alone does not mean that a story file was made.
  if (!run.state.NoBlockingError || !run.state.SourceFound) return kBatchNoStoryFile;
  return run.state.ErrorCount == 0 ? kBatchClean : kBatchWithErrors;
}

void AbandonWorkFiles(Run& run) {
  // The reporter was built on *run.stateFile, so it goes before that file does.
  run.reporter.reset();
  for (std::unique_ptr<OutputFile>* file : {&run.stateFile, &run.crossReference, &run.storyData}) {
    // The failure may have come before all three files were created.
    if (!*file) continue;
    // Copied out first, since the reset destroys the object that holds the path.
    std::string path = (*file)->path();
    file->reset();
    run.fs.Remove(path);  // the error that ended the run is the one told
  }
}

void ShowSortPass(Console& console, int pass) {
  // Large enough for any 32-bit int: at most 11 characters and the terminating null.
  char text[16];
  std::snprintf(text, sizeof text, "%8d", pass);
  // The row is kept and the column goes back to 1, so each pass overwrites the number of the one
  // before.
  console.PlaceCursor(1, console.CursorRow());
  console.Write(text);
}

namespace {

std::unique_ptr<CardTable> ReserveTable() {
  // The non-throwing form turns a failed allocation into a RunError with its own code and message
  // in place of std::bad_alloc.
  std::unique_ptr<CardTable> table(new (std::nothrow) CardTable);
  if (!table) throw RunError{kErrOutOfMemory, "reserve tables: Cannot allocate memory"};
  // Rows count from 1 up to `count`, so 0 makes the range to sort empty.
  table->count = 0;
  return table;
}

// Must run before the first card is looked up: its position is a rank in the sorted table, and a
// later sort would move the row it names.
void SortTables(Run& run) {
  CardTable& cards = *run.cardTable;
  CardTable& calls = *run.callTable;
  if (run.state.SilentSort) {
    QuickSortTable(cards, 1, cards.count);
    QuickSortTable(calls, 1, calls.count);
    return;
  }
  // Without its trace, the bubble sort still decides which copy of a
  // duplicate card the index keeps.
  if (!run.showSortTrace) {
    BubbleSortTable(cards, cards.count, {});
    BubbleSortTable(calls, calls.count, {});
    return;
  }
  Console& c = run.console;
  // Writes to the console after each pass; an empty table still shows pass 1.
  auto show = [&c](int pass) { ShowSortPass(c, pass); };
  c.Clear();
  c.WriteLine("Tri 1");
  BubbleSortTable(cards, cards.count, show);
  c.LineEnd();
  c.WriteLine("Tri 2");
  BubbleSortTable(calls, calls.count, show);
  c.LineEnd();
}

}  // namespace

void RunBuildPass(Run& run) {
  RunState& s = run.state;
  // Set before the reporter is given this flag, since a blocking error found during the scan
  // clears it through the reporter.
  s.NoBlockingError = true;
  // Every check comes before the first file is created.
  std::vector<SourceEntry> sources = CheckBuildFiles(run, SearchSources(run));
  // Done before this run creates its own work files, so the removal cannot touch them.
  run.fs.RemoveStaleWorkFiles();
  run.stateFile = std::make_unique<OutputFile>(run.fs);
  run.reporter = std::make_unique<StateFileReporter>(*run.stateFile, run.console, s.ErrorCount, s.NoBlockingError);
  run.crossReference = std::make_unique<OutputFile>(run.fs);
  WriteListingHeading(*run.crossReference);
  run.storyData = CreateStoryData(run.fs);
  run.cardTable = ReserveTable();
  run.callTable = ReserveTable();
  run.callIndex.Clear();

  // Sites and places belong to one build; leftovers would attach findings to the wrong lines.
  run.sites.Clear();
  run.places.Clear();
  BuildScan scan(*run.cardTable, *run.callTable, run.callIndex, *run.storyData, *run.crossReference, *run.reporter,
                 run.diagnostics, run.diagnostics != nullptr ? &run.sites : nullptr, &run.places);
  run.originals.Clear();
  if (run.keepOriginals) scan.KeepOriginals(&run.originals);
  // Becomes true with the first entry, so an empty list leaves it false and FinishRun takes its
  // branch without a story file.
  s.SourceFound = false;
  for (const SourceEntry& entry : sources) {
    s.SourceFound = true;
    // Messages and listing name the source in code page 437, as they name
    // everything else.
    const int32_t found = run.diagnostics != nullptr ? run.diagnostics->AddFile(entry.path) : -1;
    InputFile file(run.fs, entry.path);
    FileByteSource source(file);
    // A UTF-8 source is decoded in memory; a code page 437 one is read
    // window by window, as it always was.
    if (const std::unique_ptr<DecodedSource> utf8 = DecodedSource::Read(source, run.encoding, entry.size)) {
      file.Close();
      const DecodedSource& decoded = *utf8;
      scan.BeginSource(Utf8ToCp437(entry.name), found, &decoded);
      ByteView bytes(decoded.bytes());
      ScanSourceFile(bytes, run.sourceReader, scan);
      // `utf8` owns the decoded bytes and dies at the end of this branch, so this has to come
      // before the loop goes on.
      scan.TellDecoding();
      continue;
    }
    scan.BeginSource(Utf8ToCp437(entry.name), found);
    ScanSourceFile(source, run.sourceReader, scan);
    file.Close();
  }

  SortTables(run);

  // Left unset, because it is read only when FindEntry succeeds.
  uint16_t position;
  if (FindEntry(*run.cardTable, run.params.FirstCard.view(), &position)) {
    s.FirstCardIndex = position;
    WriteStoryTrailer(*run.storyData, *run.cardTable, s.FirstCardIndex);
  } else if (s.SourceFound) {
    run.reporter->ReportMissingFirstCard(run.params.FirstCard.view());
    if (run.diagnostics != nullptr) {
      run.diagnostics->Add({DiagnosticCode::kMissingFirstCard, {},
                            MissingFirstCardFinding(run.params.FirstCard.view(), run.params.SourceFilter.view()), {}});
    }
    CloseStoryData(*run.storyData);
    for (const std::string& line : MissingFirstCardLines(run.params.FirstCard.view(), run.params.TargetName.view()))
      run.console.WriteLine(line);
    // Sends FinishRun to the branch that discards the story data, and keeps it from using
    // FirstCardIndex, which was not set.
    s.NoBlockingError = false;
  }
}

void FinishRun(Run& run) {
  RunState& s = run.state;
  const std::string stateName = run.params.StateFileName.str();
  // With both flags true the first card was found, so FirstCardIndex is valid throughout this
  // branch.
  if (s.NoBlockingError && s.SourceFound) {
    // One check of the story: its findings go to the state file and, in a
    // batch build, to their places.
    const std::vector<StoryFinding> found =
        CheckStory(TableRanks(*run.cardTable), TableRanks(*run.callTable),
                   CardKey::Of(run.cardTable->at(s.FirstCardIndex)), run.diagnostics != nullptr ? &run.sites : nullptr);
    ReportStory(found, *run.reporter);
    if (run.diagnostics != nullptr) {
      std::vector<ShapeFinding> shape;
      std::vector<uint32_t> shapeSites;
      if (run.shape.any()) {
        std::vector<int64_t> cardAt, callAt;
        for (const ByteSite& at : run.places.cards) cardAt.push_back(at.offset);
        for (const ByteSite& at : run.places.calls) callAt.push_back(at.offset);
        shape = CheckShape(run.sites, cardAt, callAt, CardKey::Of(run.cardTable->at(s.FirstCardIndex)), run.shape);
        // The shape findings' sites are collected so that the one call to PlaceFindings covers
        // them together with the story's.
        for (const ShapeFinding& f : shape) shapeSites.push_back(f.site);
      }
      // Comes before the Diagnose calls, which take the places of their findings from run.sites.
      PlaceFindings(run.fs, run.places, found, run.sites, *run.diagnostics, shapeSites);
      DiagnoseStoryFindings(found, run.sites, *run.diagnostics);
      DiagnoseShape(shape, run.sites, *run.diagnostics);
      const Diagnostics& named = *run.diagnostics;
      TellKeptCopies(found, run.sites,
                     {run.state.SilentSort, [&named](int32_t file) { return ShownName(named.FileName(file)); }},
                     *run.diagnostics);
    }
    // The state file's contents are finished first, so a failure while writing them leaves both
    // target files untouched.
    CompleteStateFile(run.fs, *run.stateFile, run.crossReference);
    CommitStoryFile(run.fs, run.storyData, run.params.TargetName.str());
    CommitStateFile(run.fs, run.stateFile, stateName);
    for (const std::string& line : SummaryLines(s.ErrorCount, stateName, run.params.TargetName.view()))
      run.console.WriteLine(line);
  } else {
    DiscardStoryData(run.fs, run.storyData);
    if (!s.SourceFound) {
      std::array<std::string, 3> lines = NoSourceLines(run.params.SourceFilter.view(), run.params.TargetName.view());
      for (const std::string& line : lines) run.console.WriteLine(line);
      // Reported before the state file is completed, so the message stands above the listing.
      run.reporter->ReportNoSource(lines);
      if (run.diagnostics != nullptr) run.diagnostics->Add({DiagnosticCode::kNoSource, {}, JoinedLinesFinding(lines), {}});
    }
    // There are no story findings here, but those of the scan still need their places.
    if (run.diagnostics != nullptr) PlaceFindings(run.fs, run.places, {}, run.sites, *run.diagnostics);
    CompleteStateFile(run.fs, *run.stateFile, run.crossReference);
    CommitStateFile(run.fs, run.stateFile, stateName);
  }
  // Findings were added by kind, so sorting waits until the last one is in.
  if (run.diagnostics != nullptr) run.diagnostics->Sort();
  run.reporter.reset();
  run.cardTable.reset();
  run.callTable.reset();
}

}  // namespace histo
