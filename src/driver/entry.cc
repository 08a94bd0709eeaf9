#include "driver/entry.h"

#include <signal.h>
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

#include "driver/driver.h"
#include "driver/run.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace histo {

namespace {

// Printed as it stands (UTF-8) on standard output.
constexpr const char kUsage[] =
    "Usage : histo [/T]\n"
    "        histo -h | --help | -V | --version\n"
    "\n"
    "Création de fichiers d'histoires. histo lit les fichiers sources d'une\n"
    "histoire dans le répertoire courant et en fait un fichier d'histoire.\n"
    "L'écran de paramètres vient d'abord : <Entrée> et les flèches passent d'un\n"
    "champ à l'autre, <F10> lance la procédure, <Esc> quitte sans rien écrire.\n"
    "\n"
    "  /T             tri rapide et silencieux (sans /T, le tri affiche ses passes)\n"
    "  -h, --help     affiche cette aide (même parmi d'autres arguments)\n"
    "  -V, --version  affiche la version\n"
    "\n"
    "Au terminal : quand l'entrée standard est un terminal, les touches y sont\n"
    "lues et l'écran y est dessiné, même si la sortie standard est redirigée ;\n"
    "le dernier écran est alors aussi écrit en UTF-8 sur la sortie standard :\n"
    "  histo /T > ecran.txt\n"
    "\n"
    "Usage scripté : quand l'entrée standard n'est pas un terminal, les touches\n"
    "sont lues octet par octet sur l'entrée standard (code page 437 ; une touche\n"
    "étendue est l'octet 0 suivi de son code : F10 = 0 68 ; la fin de l'entrée\n"
    "vaut <Esc>). Quand la sortie standard n'est pas un terminal, le dernier\n"
    "écran y est écrit en UTF-8. Par exemple, avec les paramètres par défaut :\n"
    "  printf '\\0D' | histo /T\n"
    "\n"
    "Fichiers écrits dans le répertoire courant, après <F10> seulement :\n"
    "  HISTO.HIS       le fichier d'histoire (nom du champ 1, suivi de .HIS)\n"
    "  ETAT.TXT        le fichier d'état (nom du champ 5) : les erreurs, puis la\n"
    "                  liste des appels ; un fichier de ce nom qui n'est ni vide\n"
    "                  ni un fichier d'état est gardé et rien n'est écrit\n"
    "  histo-XXXXXX.tmp\n"
    "                  fichiers de travail, effacés à la fin de la procédure,\n"
    "                  quelle qu'elle soit\n"
    "Les deux fichiers sont remplacés d'un coup, à la fin : une construction qui\n"
    "échoue ou qu'on interrompt laisse les anciens intacts.\n"
    "\n"
    "Code de sortie : 0, ou le code d'erreur d'une opération de fichier en échec\n"
    "(101 aussi quand le dernier écran ne peut être écrit sur la sortie\n"
    "standard) ; 9 quand les fichiers de la construction se recouvrent (rien\n"
    "n'est écrit) ; 64 pour une option inconnue.\n";

// A command line the program cannot run: nothing is shown or written.
constexpr int kUsageError = 64;

// Written without allocating: memory may be what is missing.
constexpr const char kOutOfMemoryLine[] = "Runtime error 8: out of memory";
static_assert(kErrOutOfMemory == 8);

enum class Request { kRun, kHelp, kVersion, kUnknownOption };

// Help wins over anything else; then an unknown option (the first one is
// named); then the version. Words that do not begin with "-" are the run's.
Request ReadCommandLine(const std::vector<std::string>& args, std::string* unknown) {
  bool help = false, version = false, bad = false;
  for (const std::string& a : args) {
    if (a == "-h" || a == "--help") {
      help = true;
    } else if (a == "-V" || a == "--version") {
      version = true;
    } else if (!a.empty() && a[0] == '-' && !bad) {
      bad = true;
      *unknown = a;
    }
  }
  if (help) return Request::kHelp;
  if (bad) return Request::kUnknownOption;
  return version ? Request::kVersion : Request::kRun;
}

std::string UnexpectedFailure(const std::exception& e) {
  return RunError{kErrOther, std::string("unexpected failure: ") + e.what()}.Line();
}

// Writes bytes meant for standard output; not being able to is a failure.
// A reader that has gone away (EPIPE) is not worth a message.
void WriteStandardOutput(std::string_view bytes, Ending* end) {
  const int error = WriteChecked(STDOUT_FILENO, bytes);
  if (error == 0) return;
  end->Fail(kErrWrite,
            error == EPIPE ? "" : RunError{kErrWrite, std::string("write standard output: ") + std::strerror(error)}.Line());
}

// Runs the builder; every failure, out of memory included, ends up in the
// Ending.
Ending RunCaught(Console& console, FileSystem& fs, const std::vector<std::string>& args) {
  return Caught([&] {
    Run run(console, fs);
    RunHisto(run, args);
  });
}

// The last screen as the visible result of the run, on standard output.
void WriteLastScreen(const Console& console, Ending* end) {
  try {
    WriteStandardOutput(console.screen().Dump(), end);
  } catch (const std::bad_alloc&) {
    end->Fail(kErrOutOfMemory, kOutOfMemoryLine);
  }
}

// Keys are the bytes of standard input, which is not a terminal.
Ending RunOnStreams(FileSystem& fs, const std::vector<std::string>& args) {
  ByteStreamKeys keys(STDIN_FILENO);
  Console console(&keys);
  Ending end = RunCaught(console, fs, args);
  WriteLastScreen(console, &end);
  return end;
}

// Keys from the terminal on standard input, the screen drawn on that
// terminal; with standard output elsewhere, the last screen goes there too.
Ending RunOnTerminal(FileSystem& fs, const std::vector<std::string>& args) {
  const bool outputIsTerminal = isatty(STDOUT_FILENO);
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

Ending Main(FileSystem& fs, const std::vector<std::string>& args) {
  Ending end;
  std::string unknown;
  switch (ReadCommandLine(args, &unknown)) {
    case Request::kHelp:
      WriteStandardOutput(kUsage, &end);
      return end;
    case Request::kVersion:
      WriteStandardOutput("histo " HISTO_VERSION "\n", &end);
      return end;
    case Request::kUnknownOption:
      end.Fail(kUsageError,
               "histo : option inconnue « " + PrintableName(unknown) + " » ; voir « histo --help ».");
      return end;
    case Request::kRun:
      break;
  }
  return isatty(STDIN_FILENO) ? RunOnTerminal(fs, args) : RunOnStreams(fs, args);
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
int MainCaught(int argc, char** argv, FileSystem& fs) {
  try {
    const Ending end = Main(fs, std::vector<std::string>(argv + 1, argv + argc));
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

int HistoMain(int argc, char** argv, FileSystem& fs) {
  // Past a file size limit, a write must fail like a full disk, not kill us;
  // a closed pipe on standard output is a failed write too.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  // Without this much at the start, not even the exception telling it could
  // be thrown.
  reserve = std::malloc(kReserveSize);
  if (!reserve) {
    Tell(kOutOfMemoryLine, sizeof kOutOfMemoryLine - 1);
    return kErrOutOfMemory;
  }
  std::set_new_handler(GiveReserveBack);
  const int status = MainCaught(argc, argv, fs);
  std::set_new_handler(nullptr);
  std::free(reserve);
  reserve = nullptr;
  return status;
}

}  // namespace histo
