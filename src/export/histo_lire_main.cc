#include <unistd.h>

#include <iostream>
#include <new>

#include "export/export_commands.h"
#include "platform/process.h"
#include "reader/commands.h"
#include "reader/standard_output.h"

namespace {

// Standard output, with room for its buffer outside the stack.
histo::FdOutput standardOutput(STDOUT_FILENO);

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::ostream out(&standardOutput);
  histo::ReaderIo io{std::cin, out, std::cerr, !histo::IsTerminal(STDIN_FILENO)};
  int status = histo::HistoLireMain(args, histo::RealFileSystem(), io, histo::ExportCommands());
  return histo::CloseOutput(status, standardOutput, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  histo::Utf8Arguments args(argc, argv);
  // A reader that goes away is an output error like any other, not a signal.
  histo::UseStandardStreamsAsBytes();
  // Standard input gets a buffer of its own: `jouer` drops long lines fast.
  std::ios::sync_with_stdio(false);
  try {
    return Run(args.argc(), args.argv());
  } catch (const std::bad_alloc&) {
    static const char kLine[] = "histo-lire : mémoire insuffisante.\n";
    ssize_t ignored = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    (void)ignored;
    return histo::kReaderOutput;
  }
}
