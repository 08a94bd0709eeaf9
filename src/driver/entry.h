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

struct BuiltStory;
// Writes the outputs of a batch build beyond the story file and the state
// file (driver/batch.h), each as the build writes its own (a work file
// renamed into place); a failure throws as the build's writes do. Called
// only when the build made the story file.
using AfterBuild = std::function<void(const BuiltStory& built)>;

// The program, on the file system `fs`; `after` writes the page of a batch
// build (--page), none in a program without it.
int HistoMain(int argc, char** argv, FileSystem& fs, const AfterBuild& after = {});

}  // namespace histo
