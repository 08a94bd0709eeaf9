/*
 * Passes the arguments, real files and standard streams to HistoLireMain, then returns its status
 * after flushing the output.
 */
#include <unistd.h>

#include <iostream>

#include "reader/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  histo::ReaderIo io{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 0};
  int status = histo::HistoLireMain(args, histo::RealFileSystem(), io);
  std::cout.flush();
  return status;
}
