#include "driver/entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/batch.h"
#include "driver/command_line.h"
#include "driver/diagnostic_output.h"
#include "driver/driver.h"
#include "driver/run.h"
#include "driver/watch.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace histo {

namespace {

static_assert(kErrOutOfMemory == 8);

std::string UnexpectedFailure(const std::exception& e) {
  return RunError{kErrOther, std::string("unexpected failure: ") + e.what()}.Line();
}

// Runs the builder; every failure, out of memory included, ends up in the
// Ending. *launched tells that F10 launched the build.
Ending RunCaught(Console& console, FileSystem& fs, const std::vector<std::string>& args, bool* launched = nullptr) {
  return Caught([&] {
    Run run(console, fs);
    RunHisto(run, args);
    if (launched) *launched = run.launched;
  });
}

constexpr char kNothingBuiltLine[] =
    "histo : l'entrée standard s'est terminée avant <F10> : rien n'a été construit "
    "(pour construire sans écran de paramètres : histo --lot)\n";

// Keys are the bytes of standard input, which is not a terminal. Input that
// ends before F10 is <Esc>: a script that forgot --lot is told so.
Ending RunOnStreams(FileSystem& fs, const std::vector<std::string>& args) {
  ByteStreamKeys keys(STDIN_FILENO);
  Console console(&keys);
  bool launched = false;
  Ending end = RunCaught(console, fs, args, &launched);
  WriteLastScreen(console, &end);
  if (keys.ended() && !launched) WriteFully(STDERR_FILENO, kNothingBuiltLine, sizeof kNothingBuiltLine - 1);
  return end;
}

// Keys from the terminal on standard input, the screen drawn on that
// terminal; with standard output elsewhere, the last screen goes there too.
Ending RunOnTerminal(FileSystem& fs, const std::vector<std::string>& args) {
  const bool outputIsTerminal = IsTerminal(STDOUT_FILENO);
  std::optional<TerminalOutput> tty;
  if (!outputIsTerminal) tty.emplace(STDIN_FILENO);
  Ending end;
  Terminal terminal;
  if (!terminal.Open(STDIN_FILENO, outputIsTerminal ? STDOUT_FILENO : tty->fd())) {
    const int why = errno;
    end.Fail(kErrOther, RunError{kErrOther, std::string("raw mode on the terminal: ") + std::strerror(why)}.Line());
    return end;
  }
  TerminalDisplay display(terminal);
  TerminalKeys keys(terminal, display);
  Console console(&keys, &display);
  end = RunCaught(console, fs, args);
  // The last lines stay on the terminal; a failure is told below them.
  try {
    console.Flush();
  } catch (const std::bad_alloc&) {
    end.Fail(kErrOutOfMemory, kOutOfMemoryLine);
  }
  terminal.Close();
  if (!outputIsTerminal) WriteLastScreen(console, &end);
  return end;
}

Ending Main(FileSystem& fs, const std::vector<std::string>& args, const AfterBuild& after) {
  Ending end;
  const CommandLine line = ReadCommandLine(args);
  switch (line.request) {
    case Request::kHelp:
      WriteStandardOutput(UsageText(), &end);
      return end;
    case Request::kVersion:
      WriteStandardOutput("histo " HISTO_VERSION "\n", &end);
      return end;
    case Request::kUsageError:
      // The line goes to standard error with --json too; the first failure
      // stands, so output lost does not hide the usage error.
      end.Fail(kUsageError, "histo : " + line.usage);
      if (line.json) WriteStandardOutput(UsageErrorJson(kUsageError, line.usage), &end);
      return end;
    case Request::kRun:
      break;
  }
  if (line.watch) return RunWatch(fs, line, after);
  if (line.batch) return RunBatchCaught(fs, line, nullptr, after);
  return IsTerminal(STDIN_FILENO) ? RunOnTerminal(fs, args) : RunOnStreams(fs, args);
}

// Room kept for the end of the run: the first allocation that fails gives
// it back, so that the exception and the lines that tell it find memory.
void* reserve = nullptr;
constexpr size_t kReserveSize = 256 << 10;

void GiveReserveBack() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

void Tell(const char* line, size_t size) {
  WriteFully(STDERR_FILENO, line, size);
  WriteFully(STDERR_FILENO, "\n", 1);
}

// Nothing escapes: an uncaught exception would end in abort().
int MainCaught(int argc, char** argv, FileSystem& fs, const AfterBuild& after) {
  try {
    const Ending end = Main(fs, std::vector<std::string>(argv + 1, argv + argc), after);
    if (!end.line.empty()) Tell(end.line.data(), end.line.size());
    return end.status;
  } catch (const std::bad_alloc&) {
    Tell(kOutOfMemoryLine, sizeof kOutOfMemoryLine - 1);
    return kErrOutOfMemory;
  } catch (const std::exception& e) {
    const char prefix[] = "Runtime error 103: unexpected failure: ";
    static_assert(kErrOther == 103);
    WriteFully(STDERR_FILENO, prefix, sizeof prefix - 1);
    Tell(e.what(), std::strlen(e.what()));
    return kErrOther;
  } catch (...) {
    const char line[] = "Runtime error 103: unexpected failure";
    Tell(line, sizeof line - 1);
    return kErrOther;
  }
}

}  // namespace

Ending Caught(const std::function<void()>& body) {
  Ending end;
  try {
    body();
  } catch (const RunError& e) {
    end.Fail(e.code, e.Line());
  } catch (const std::bad_alloc&) {
    end.Fail(kErrOutOfMemory, kOutOfMemoryLine);
  } catch (const std::exception& e) {
    end.Fail(kErrOther, UnexpectedFailure(e));
  }
  return end;
}

void WriteStandardOutput(std::string_view bytes, Ending* end) {
  const int error = WriteChecked(STDOUT_FILENO, bytes);
  if (error == 0) return;
  end->Fail(kErrWrite,
            error == EPIPE ? "" : RunError{kErrWrite, std::string("write standard output: ") + std::strerror(error)}.Line());
}

void WriteLastScreen(const Console& console, Ending* end) {
  try {
    WriteStandardOutput(console.screen().Dump(), end);
  } catch (const std::bad_alloc&) {
    end->Fail(kErrOutOfMemory, kOutOfMemoryLine);
  }
}

int HistoMain(int argc, char** argv, FileSystem& fs, const AfterBuild& after) {
  // Past a file size limit, a write must fail like a full disk, not kill us;
  // a closed pipe on standard output is a failed write too.
  FailWritesPastFileSizeLimit();
  UseStandardStreamsAsBytes();
  // Without this much at the start, not even the exception telling it could
  // be thrown.
  reserve = std::malloc(kReserveSize);
  if (!reserve) {
    Tell(kOutOfMemoryLine, sizeof kOutOfMemoryLine - 1);
    return kErrOutOfMemory;
  }
  std::set_new_handler(GiveReserveBack);
  const int status = MainCaught(argc, argv, fs, after);
  std::set_new_handler(nullptr);
  std::free(reserve);
  reserve = nullptr;
  return status;
}

}  // namespace histo
