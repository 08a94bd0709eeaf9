// Program entry: sets up the console, runs, and reports how the run ended.
#pragma once

#include <functional>
#include <string>

namespace histo {

class FileSystem;

// How a run ends: its status and, for a failure, the line for standard
// error (none when the failure is not worth telling).
struct Ending {
  int status = 0;
  std::string line;

  // The first failure stands.
  void Fail(int code, std::string why) {
    if (status != 0) return;
    status = code;
    line = std::move(why);
  }
};

// Runs `body`; every failure it throws (a RunError, out of memory, any other
// exception) becomes the Ending's status and line.
Ending Caught(const std::function<void()>& body);

// The program, on the file system `fs`.
int HistoMain(int argc, char** argv, FileSystem& fs);

}  // namespace histo
