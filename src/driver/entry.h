// Program entry: sets up the console, runs, and reports how the run ended.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace histo {

class Console;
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

// Written without allocating: memory may be what is missing.
inline constexpr char kOutOfMemoryLine[] = "Runtime error 8: out of memory";

// Writes bytes meant for standard output; not being able to is a failure.
// A reader that has gone away (EPIPE) is not worth a message.
void WriteStandardOutput(std::string_view bytes, Ending* end);

// The last screen as the visible result of the run, on standard output.
void WriteLastScreen(const Console& console, Ending* end);

// The program, on the file system `fs`.
int HistoMain(int argc, char** argv, FileSystem& fs);

}  // namespace histo
