#include "driver/driver.h"

#include <new>

#include "common/cp437.h"
#include "driver/clash_check.h"
#include "driver/run.h"
#include "driver/source_search.h"
#include "form/parameter_screen.h"
#include "report/checks.h"
#include "report/state_report.h"
#include "source/scanner.h"
#include "story/story_writer.h"
#include "tables/sort.h"

namespace histo {

bool SilentSortRequested(const std::vector<std::string>& args) {
  return args.size() == 1 && UpperCaseText(args[0]) == std::string_view("/T");
}

void RunHisto(Run& run, const std::vector<std::string>& args) {
  run.state.SilentSort = SilentSortRequested(args);
  run.state.ErrorCount = 0;
  run.console.Clear();
  bool launch = false;
  RunParameterScreen(run.console, run.params, &launch);
  run.console.Clear();
  if (!launch) return;
  try {
    RunBuildPass(run);
    FinishRun(run);
  } catch (...) {
    AbandonWorkFiles(run);
    throw;
  }
}

void AbandonWorkFiles(Run& run) {
  for (std::unique_ptr<OutputFile>* file : {&run.stateFile, &run.crossReference, &run.storyData}) {
    if (!*file) continue;
    std::string path = (*file)->path();
    file->reset();
    run.fs.Remove(path);  // the error that ended the run is the one told
  }
}

namespace {

std::unique_ptr<CardTable> ReserveTable() {
  std::unique_ptr<CardTable> table(new (std::nothrow) CardTable);
  if (!table) throw RunError{kErrOutOfMemory, "reserve tables: Cannot allocate memory"};
  table->count = 0;
  return table;
}

void SortTables(Run& run) {
  CardTable& cards = *run.cardTable;
  CardTable& calls = *run.callTable;
  if (run.state.SilentSort) {
    QuickSortTable(cards, 1, cards.count);
    QuickSortTable(calls, 1, calls.count);
    return;
  }
  Console& c = run.console;
  c.Clear();
  c.WriteLine("Tri 1");
  BubbleSortTable(cards, cards.count, c);
  c.LineEnd();
  c.WriteLine("Tri 2");
  BubbleSortTable(calls, calls.count, c);
  c.LineEnd();
}

}  // namespace

void RunBuildPass(Run& run) {
  RunState& s = run.state;
  s.NoBlockingError = true;
  // Every check comes before the first file is created.
  std::vector<SourceEntry> sources = CheckBuildFiles(run, SearchSources(run));
  run.fs.RemoveStaleWorkFiles();
  run.stateFile = std::make_unique<OutputFile>(run.fs);
  run.crossReference = std::make_unique<OutputFile>(run.fs);
  WriteListingHeading(run);
  CreateStoryData(run);
  run.cardTable = ReserveTable();
  run.callTable = ReserveTable();
  run.callIndex.Clear();

  s.SourceFound = false;
  for (const SourceEntry& entry : sources) {
    s.SourceFound = true;
    // Messages and listing name the source in code page 437, as they name
    // everything else.
    ScanSourceFile(run, entry.path, Utf8ToCp437(entry.name));
  }

  SortTables(run);

  uint16_t position;
  if (FindEntry(*run.cardTable, run.params.FirstCard.view(), &position)) {
    s.FirstCardIndex = position;
    WriteStoryTrailer(run);
  } else if (s.SourceFound) {
    ReportMessage(run, kMissingFirstCard);
    CloseStoryData(run);
    std::string line = Cp(" Première fiche ");
    line += run.params.FirstCard.view();
    line += " n'existe pas. - Erreur bloquante.";
    run.console.WriteLine(line);
    line = " Fichier ";
    line += run.params.TargetName.view();
    line += Cp(" non généré.");
    run.console.WriteLine(line);
    s.NoBlockingError = false;
  }
}

void FinishRun(Run& run) {
  RunState& s = run.state;
  Console& c = run.console;
  if (s.NoBlockingError && s.SourceFound) {
    RunConsistencyChecks(run);
    CompleteStateFile(run);
    CommitStoryFile(run);
    CommitStateFile(run);
    std::string target(run.params.TargetName.view());
    if (s.ErrorCount == 0) {
      c.WriteLine(Cp(" 0 erreur, création  du fichier ") + target);
    } else {
      c.WriteLine(" " + std::to_string(s.ErrorCount) + Cp(" erreur(s) détectée(s)."));
      c.WriteLine(" Veuillez consulter le fichier : " + run.params.StateFileName.str());
      c.WriteLine(Cp(" Création  du fichier ") + target + " comportant ces erreurs");
    }
  } else {
    DiscardStoryData(run);
    if (!s.SourceFound) {
      s.NoSourceLines[0] = ShortString<255>(" Le filtre de fichiers ");
      s.NoSourceLines[0].Append(run.params.SourceFilter.view());
      s.NoSourceLines[0].Append(Cp(" n'a pas permis de sélectionner"));
      s.NoSourceLines[1] = ShortString<255>(" un seul fichier source.");
      s.NoSourceLines[2] = ShortString<255>(Cp(" Donc pas de création du fichier "));
      s.NoSourceLines[2].Append(run.params.TargetName.view());
      s.NoSourceLines[2].Append(".");
      for (const auto& line : s.NoSourceLines) c.WriteLine(line.view());
      ReportMessage(run, kNoSource);
    }
    CompleteStateFile(run);
    CommitStateFile(run);
  }
  run.cardTable.reset();
  run.callTable.reset();
}

}  // namespace histo
