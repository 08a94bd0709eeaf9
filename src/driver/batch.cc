/*
 * Runs one batch build from a parsed command line and turns its outcome into output and a final
 * status. The build, proofing, graph report and page or book step run in that order inside one
 * Caught call, sharing a Run that ends with it. What is printed afterwards is therefore kept
 * outside: diagnostics, summary, tester and console. The output is either one JSON document on
 * standard output, or text with the diagnostics on standard error.
 */
#include "driver/batch.h"

#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/cp437.h"
#include "common/short_string.h"
#include "driver/diagnostic_output.h"
#include "driver/driver.h"
#include "driver/run.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "report/reach_report.h"
#include "source/address.h"
#include "source/proofing.h"
#include "source/source_filter.h"

namespace histo {

namespace {

// Colour only for a person at a terminal who has not asked for none.
bool ColourOnStandardError() {
  const char* noColour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as not set.
  return ShowsColour(STDERR_FILENO) && (noColour == nullptr || *noColour == '\0');
}

// What the graph of the story just built says, from the build's own scan:
// the lines (UTF-8, each with its line end), or the JSON object.
struct TesterOutput {
  std::string text;
  nlohmann::ordered_json json;
};
TesterOutput TesterOf(const Run& run) {
  const SplitAddress split = SplitAddressText(run.params.FirstCard.view());
  const CardKey first = CardKey::Make(split.letter, ParseAddressNumber(split.numberText).value);
  std::vector<int64_t> cardAt, callAt;
  for (const ByteSite& at : run.places.cards) cardAt.push_back(at.offset);
  for (const ByteSite& at : run.places.calls) callAt.push_back(at.offset);
  // The graph's cards are numbered from 1 in the calls below but stored from 0, so the name lookup
  // subtracts 1. That lookup holds a reference to g, which must outlive it.
  const SiteGraph g = GraphOfSites(run.sites, cardAt, callAt, first);
  // Calls that do not conform are not among the sites: a call's place is no
  // choice number.
  const ReachNames names{
      [&g](int position) { return std::string(Trim(KeyAddressText(g.cards[static_cast<size_t>(position - 1)]))); },
      [](int, int) { return std::string(); }, false};
  const ReachAnswers answers = AnswersOf(g.calls, g.first);
  TesterOutput out;
  out.text = "Essai de " + Cp437ToUtf8(run.params.TargetName.view()) + "\n";
  out.json = ReachJson(g.calls, g.first, answers, names);
  for (const std::string& line : ReachLines(g.calls, g.first, answers, names)) out.text += Cp437ToUtf8(line) + "\n";
  return out;
}

}  // namespace

// The parameters are taken by value, so finishing them here leaves the caller's copy as it was.
OutputNames OutputNamesOf(RunParameters params) {
  FinishParameters(params);
  return {Cp437ToUtf8(params.TargetName.view()), Cp437ToUtf8(params.StateFileName.view())};
}

Ending RunBatchCaught(FileSystem& fs, const CommandLine& line, bool* outputLost, const AfterBuild& after) {
  Console console(nullptr);
  int status = kBatchClean;
  Diagnostics diagnostics;
  BuildSummary summary;
  // Worked out before the build, so the summary names both files even when the build stops early.
  const OutputNames names = OutputNamesOf(line.params);
  summary.storyFile = names.story;
  summary.stateFile = names.state;
  TesterOutput tester;
  bool testerMade = false;
  Ending end = Caught([&] {
    Run run(console, fs);
    run.params = line.params;
    run.encoding = line.encoding;
    run.diagnostics = &diagnostics;
    run.pageName = line.page.file;
    // The traps and the islands are looked for by default, as a finding of
    // the story's; --relecture=-forme leaves them out.
    run.shape = line.proof.shapeTold ? line.proof.shape : ShapeChecks{true, true};
    for (const std::string* book : {&line.book.epub, &line.book.pdf})
      if (!book->empty()) run.bookNames.push_back(*book);
    // The originals are kept just when a page or a book is wanted, and the same flag later decides
    // whether that step is reached.
    run.keepOriginals = !line.page.file.empty() || line.book.asked();
    status = RunBatch(run, SilentSortRequested(line.words));
    if (line.proof.any()) {
      const SplitFilter filter = SplitSourceFilter(line.params.SourceFilter.view());
      ProofBuiltSources(fs, filter.prefix + kProjectWordsName, line.proof, line.encoding, diagnostics);
      // Proofing adds to the diagnostics the build already filled, so the list is sorted again
      // once both are in.
      diagnostics.Sort();
    }
    // This has to happen while the Run still exists. The flag is set after TesterOf returns, so an
    // error in there leaves no half-made report to print.
    if (line.tester && (status == kBatchClean || status == kBatchWithErrors)) {
      tester = TesterOf(run);
      testerMade = true;
    }
    if (!run.keepOriginals || status == kBatchNoStoryFile) return;
    if (!after) {
      const std::string& first = !line.page.file.empty()   ? line.page.file
                                 : !line.book.epub.empty() ? line.book.epub
                                                           : line.book.pdf;
      throw RunError{kErrOther, "write " + PrintableName(first) + ": no page or book in this program"};
    }
    // The originals are passed as a pointer into the local Run, so the callback must not keep it
    // after returning.
    after({fs, line, names.story, &run.originals});
  });
  Ending out;
  if (line.json) {
    // A status from the caught ending takes precedence over the one RunBatch gave, which stays
    // kBatchClean if RunBatch did not return.
    summary.status = end.status != 0 ? end.status : status;
    summary.made = summary.status == kBatchClean || summary.status == kBatchWithErrors;
    summary.runtimeError = end.line;
    std::string document = DiagnosticsJson(diagnostics, summary);
    if (line.tester) {
      nlohmann::ordered_json doc = nlohmann::ordered_json::parse(document);
      // The key is present whenever the tester was asked for, and null tells a reader that no
      // report was made.
      doc["tester"] = testerMade ? std::move(tester.json) : nlohmann::ordered_json(nullptr);
      // With the replace handler, bytes that are not UTF-8 become U+FFFD; the default handler
      // would throw here, outside the Caught call.
      document = doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    WriteStandardOutput(document, &out);
  } else {
    WriteFully(STDERR_FILENO, DiagnosticsText(diagnostics, ColourOnStandardError()));
    WriteLastScreen(console, &out);
    if (testerMade) WriteStandardOutput(tester.text, &out);
  }
  if (outputLost) *outputLost = out.status != 0;
  end.Fail(out.status, out.line);
  // The batch status is used last and fills in just when no failure has set one, so a lost output
  // is not hidden by kBatchWithErrors.
  if (end.status == 0) end.status = status;
  return end;
}

}  // namespace histo
