// The state of one run, in one place: the parameters, the run state, the two
// tables, the files of a build, and the console and file system it uses.
// The driver owns it and hands each part of a build only what that part
// needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "form/run_parameters.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "report/diagnostics.h"
#include "report/reporter.h"
#include "source/build_scan.h"
#include "source/source_encoding.h"
#include "source/source_window.h"
#include "tables/call_index.h"
#include "tables/card_table.h"

namespace histo {

struct RunState {
  bool SilentSort = false;
  int32_t ErrorCount = 0;
  bool NoBlockingError = true;
  bool SourceFound = false;
  uint16_t FirstCardIndex = 0;
};

struct Run {
  Run(Console& console, FileSystem& fs) : console(console), fs(fs) {}

  Console& console;
  FileSystem& fs;
  RunParameters params;
  RunState state;
  // Off in a batch build: the traced sort keeps its passes off the console.
  bool showSortTrace = true;
  // The page a batch build writes after it (UTF-8; empty: none): one of the
  // build's own files, checked with them and never read as a source.
  std::string pageName;
  // F10 ended the parameter screen: the build was launched.
  bool launched = false;
  // With diagnostics: the story's shape findings looked for.
  ShapeChecks shape;
  // The books a batch build writes after it, likewise.
  std::vector<std::string> bookNames;

  std::unique_ptr<CardTable> cardTable;
  std::unique_ptr<CardTable> callTable;
  CallIndex callIndex;

  // The work files of a build, each under a name of its own in the current
  // directory; each is held until it is renamed into place or removed.
  std::unique_ptr<OutputFile> stateFile;
  std::unique_ptr<OutputFile> crossReference;
  std::unique_ptr<OutputFile> storyData;
  // Writes the messages into stateFile while it is open.
  std::unique_ptr<StateFileReporter> reporter;

  SourceWindowReader sourceReader;
  // How the sources are read (the form's path: kAuto).
  EncodingChoice encoding = EncodingChoice::kAuto;

  // When set (a batch build), the findings are kept here too, each at its
  // place in the sources.
  Diagnostics* diagnostics = nullptr;
  StorySites sites;
  // Where the findings and sites are, their places counted at the end.
  BytePlaces places;
  // Set when the page or a book is asked for: the texts of the cards from
  // UTF-8 sources, as their author wrote them.
  bool keepOriginals = false;
  OriginalTexts originals;
};

}  // namespace histo
