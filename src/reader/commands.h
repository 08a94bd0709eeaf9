// histo-lire: reads, checks, plays and draws a story file.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tables/card_table.h"

namespace histo {

enum ReaderStatus {
  kReaderDone = 0,
  kReaderFaulty = 1,  // a faulty or unreadable file, or no card at the address
  kReaderUsage = 2,   // an unknown command or option, a wrong count of arguments, a malformed address
  kReaderOutput = 3,  // the output could not be written, or memory ran out
};

struct ReaderIo {
  std::istream& in;
  std::ostream& out;  // UTF-8
  std::ostream& err;  // UTF-8
  bool echoInput;     // the input is not a terminal: `jouer` echoes it
  // The options of an ExtraCommand given on the command line, by long name
  // without "--": the value, or "" for an option without one.
  std::map<std::string, std::string> options = {};
  // For an ExtraCommand: its operands after the story file (UTF-8), and the
  // files it may write.
  std::vector<std::string> operands = {};
  FileSystem* fs = nullptr;
};

// The address argument of `fiche`, in code page 437, read exactly as the
// builder reads the address of a call line "#...@ADDRESS", with an optional
// "@" first: blanks removed, a first letter a-z upper-cased, no letter when
// the text begins with a digit 1-9, any other first character taken as the
// letter. So "$1F" is the letter "$" and the malformed number "1F", "-3" the
// letter "-" and the number 3, "0" malformed. False when it does not conform,
// as the builder refuses such a call.
bool ReadAddressArgument(std::string_view text, CardKey* key);

// A message of histo-lire on `io.err`: "histo-lire : " and the code page
// 437 text, in UTF-8, on a line of its own.
void ReaderError(const ReaderIo& io, std::string_view cp437);

struct StoryFile;
struct StoryGraph;

// A command that a layer above the reader adds to histo-lire. It runs on a
// story file that keeps every rule, `name` being the file's name as shown
// (UTF-8, ShownName), and gives the exit status.
struct ExtraCommand {
  std::string name;
  std::string usage;  // its line in the help, UTF-8
  std::function<int(const StoryFile& story, const StoryGraph& graph, const std::string& name, const ReaderIo& io)> run;
  // Its options, told in the help after its line: "--name" alone, or
  // "--name VALUE" and "--name=VALUE" when `argument` is set. Another
  // command's option is a usage error.
  struct Option {
    std::string name;      // after "--"
    std::string argument;  // the value's name in the help; empty: no value
    std::string usage;     // its line in the help, UTF-8
    // The values it takes (UTF-8); empty: any.
    std::vector<std::string> values = {};
  };
  std::vector<Option> options = {};
  // It reads only the index, the header lines and the call lines: the file
  // is read by LoadStoryOutline, and the story it is given has no texts.
  bool outline = false;
  // Set instead of `run` for a command that reads no story file: it takes
  // its operands (UTF-8, after its name), `operands` of them.
  std::function<int(const std::vector<std::string>& operands, FileSystem& fs, const ReaderIo& io)> runOnFiles = nullptr;
  size_t operands = 1;
  // What it takes, for the usage error ("un fichier et ..."), UTF-8; empty:
  // the reader's own words.
  std::string wants = {};
};

// `args` are the command-line arguments after the program name, in UTF-8.
// An argument that begins with "-" is an option, unless it comes after "--"
// or it is the address of `fiche` and reads as one; an unknown option is a
// usage error. Gives the exit status: kReaderOutput once `io.out` has failed,
// whatever else happened.
// `extras` come after the reader's own commands, in the help too.
int HistoLireMain(const std::vector<std::string>& args, FileSystem& fs, ReaderIo io,
                  const std::vector<ExtraCommand>& extras = {});

}  // namespace histo
