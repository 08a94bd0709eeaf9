// The command line: histo's options, read and told. One table of options
// drives the reading and --help; the man page and the README's options
// table are held to it by a test.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "form/run_parameters.h"
#include "source/source_encoding.h"
#include "source/proofing.h"

namespace histo {

// A command line the program cannot run: nothing is shown or written but
// the line that tells it (and, with --json, its document).
constexpr int kUsageError = 64;

// What an option does.
enum class OptionAction {
  kHelp,
  kVersion,
  kBatch,  // a batch build with the parameters given
  kWatch,  // a batch build, then one after each change
  kJson,
  kTester,      // the graph's answers after the build
  kProofing,    // the proofreading's findings too; its value optional
  kTargetName,  // the parameters of a batch build, each with its value
  kSourceFilter,
  kFirstCard,
  kStateFileName,
  kPage,  // the page of a batch build, and how it shows the story
  kPageTitle,
  kPageLines,
  kPageTypography,
  kBook,  // a book of a batch build, and what it tells of the story
  kBookAuthor,
  kBookLanguage,
  kBookNumbers,
  kBookShuffle,
  kBookFormat,
  kEncoding,  // how the sources are read
};

// An option as the reading takes it and --help tells it. Long names take
// "--name VALUE" and "--name=VALUE", letters "-x VALUE" and "-xVALUE".
struct OptionInfo {
  const char* name;      // the long name, after "--"
  char letter;           // after "-"; 0 for none
  // The value's name in the help; nullptr: no value. One in brackets
  // ("[=LISTE]") is optional and comes only after "=".
  const char* argument;
  OptionAction action;
  bool batch;  // told among the options of a batch build
  // Its lines in --help (UTF-8, '\n' between lines), "{}" where the example
  // goes.
  const char* help;
  const char* example;  // a command line that uses it; nullptr for none
};

// Every option, in the order --help tells them.
std::span<const OptionInfo> CommandLineOptions();

// The option as the help names it: "-c, --cible NOM", "--json".
std::string OptionLabel(const OptionInfo& option);

// What --help prints (UTF-8).
std::string UsageText();

enum class Request { kRun, kHelp, kVersion, kUsageError };

// The web page a batch build writes once it has made the story file
// (--page), and how the page shows the story.
struct PageRequest {
  std::string file;   // UTF-8, as given; empty: no page
  std::string title;  // UTF-8; empty: the page's own default
  bool keepLines = false;
  bool typography = true;
};

// The books a batch build writes once it has made the story file (--livre),
// at most one of each kind; the title, line breaks and typography are the
// page's (PageRequest).
struct BookRequest {
  std::string epub, pdf;  // UTF-8, as given; empty: none
  std::string author;
  std::string language = "fr";
  std::string numbers;  // the numbers file; empty: none
  bool shuffle = false;
  bool a4 = false;  // the PDF's pages; A5 otherwise
  bool asked() const { return !epub.empty() || !pdf.empty(); }
};

// What the command line asks for. Options set the parameters of a batch
// build; other words are the run's, as they always were.
struct CommandLine {
  Request request = Request::kRun;
  std::string usage;  // for kUsageError: what is wrong, and where to look
  bool batch = false;
  bool watch = false;  // a batch build, then one after each change
  bool json = false;   // the findings as one JSON document on standard output
  bool tester = false;  // what the story's graph says, after the closing lines
  ProofSettings proof;  // none unless --relecture
  RunParameters params;
  PageRequest page;
  BookRequest book;
  EncodingChoice encoding = EncodingChoice::kAuto;
  std::vector<std::string> words;
};

// Help wins over anything else; then the first unknown option or refused
// value; then the version.
CommandLine ReadCommandLine(const std::vector<std::string>& args);

}  // namespace histo
