// histo-lire: reads, checks, plays and draws a story file.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tables/card_table.h"

namespace histo {

enum ReaderStatus {
  kReaderDone = 0,
  kReaderFaulty = 1,  // a faulty or unreadable file, or no card at the address
  kReaderUsage = 2,
};

struct ReaderIo {
  std::istream& in;
  std::ostream& out;  // UTF-8
  std::ostream& err;  // UTF-8
  bool echoInput;     // the input is not a terminal: `jouer` echoes it
};

// The address argument of `fiche`, in code page 437: read as a source
// header reads it (a letter a-z upper-cased, no letter when it begins with a
// digit); failing that, the whole text as a number with no letter, so that
// "$1F" is the card 31. False when neither conforms.
bool ReadAddressArgument(std::string_view text, CardKey* key);

// `args` are the command-line arguments after the program name, in UTF-8.
// Gives the exit status.
int HistoLireMain(const std::vector<std::string>& args, FileSystem& fs, ReaderIo io);

}  // namespace histo
