#include "driver/entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "common/shown_name.h"
#include "driver/diagnostic_output.h"
#include "driver/driver.h"
#include "driver/run.h"
#include "driver/source_search.h"
#include "form/parameter_screen.h"
#include "form/run_parameters.h"
#include "platform/dir_watcher.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace histo {

namespace {

// Printed as it stands (UTF-8) on standard output.
constexpr const char kUsage[] =
    "Usage : histo [/T]\n"
    "        histo -b | -w | [-c NOM] [-f MOTIF] [-p ADRESSE] [-e NOM] [--json] [/T]\n"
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
    "Construction en lot : chacune de ces options lance aussitôt la procédure,\n"
    "comme <F10>, sans écran de paramètres ni touche lue ; les autres\n"
    "paramètres gardent leur valeur par défaut, et seules les lignes de fin\n"
    "sont écrites sur la sortie standard.\n"
    "  -b, --lot              avec les paramètres par défaut : histo --lot\n"
    "  -c, --cible NOM        fichier d'histoire NOM.HIS (8 de A-Z a-z 0-9 - _) :\n"
    "                         histo -c CONTE\n"
    "  -f, --filtre MOTIF     fichiers sources (* et ?, dossier compris) :\n"
    "                         histo -f 'sources/CH*.TXT'\n"
    "  -p, --premiere ADRESSE première fiche, lettre facultative puis chiffres :\n"
    "                         histo -p A12\n"
    "  -e, --etat NOM         fichier d'état (12 de A-Z a-z 0-9 - _ .) :\n"
    "                         histo -e RAPPORT.TXT\n"
    "  -w, --surveiller       construit, puis reconstruit à chaque fichier source\n"
    "                         créé, modifié, renommé ou effacé ; Ctrl-C arrête :\n"
    "                         histo -w\n"
    "                         un dossier effacé ou renommé est attendu à son\n"
    "                         chemin, puis construit à son retour\n"
    "      --json             les constats en un document JSON sur la sortie\n"
    "                         standard, au lieu des lignes : histo --json | jq .\n"
    "Chaque constat va sur la sortie d'erreur, à sa place dans les sources :\n"
    "  HIS1.TXT:12:8: erreur: Fiche appelée A7 n'existe pas.\n"
    "puis les avertissements (« avertissement: ») et les notes (« note: ») ; en\n"
    "couleur quand la sortie d'erreur est un terminal et NO_COLOR n'est pas posé.\n"
    "Code de sortie en lot : 0 fichier d'histoire créé sans erreur, 1 créé avec\n"
    "des erreurs, 10 pas de fichier d'histoire (erreur bloquante, aucune source).\n"
    "\n"
    "Au terminal : quand l'entrée standard est un terminal, les touches y sont\n"
    "lues et l'écran y est dessiné, même si la sortie standard est redirigée ;\n"
    "le dernier écran est alors aussi écrit en UTF-8 sur la sortie standard :\n"
    "  histo /T > ecran.txt\n"
    "\n"
    "Touches scriptées (sans option) : quand l'entrée standard n'est pas un\n"
    "terminal, les touches sont lues octet par octet sur l'entrée standard (code\n"
    "page 437 ; une touche étendue est l'octet 0 suivi de son code : F10 = 0 68 ;\n"
    "la fin de l'entrée vaut <Esc>). Quand la sortie standard n'est pas un\n"
    "terminal, le dernier écran y est écrit en UTF-8. Par exemple, avec les\n"
    "paramètres par défaut :\n"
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
    "n'est écrit) ; 11 quand la surveillance ne peut reprendre dans son dossier\n"
    "revenu ; 64 pour une option inconnue.\n";

// A command line the program cannot run: nothing is shown or written but
// the line that tells it (and, with --json, its document).
constexpr int kUsageError = 64;

// Written without allocating: memory may be what is missing.
constexpr const char kOutOfMemoryLine[] = "Runtime error 8: out of memory";
static_assert(kErrOutOfMemory == 8);

enum class Request { kRun, kHelp, kVersion, kUsageError };

// What the command line asks for. Options set the parameters of a batch
// build; other words are the run's, as they always were.
struct CommandLine {
  Request request = Request::kRun;
  std::string usage;  // for kUsageError: what is wrong, and where to look
  bool batch = false;
  bool watch = false;  // a batch build, then one after each change
  bool json = false;   // the findings as one JSON document on standard output
  RunParameters params;
  std::vector<std::string> words;
};

// An argument in a usage line: control bytes as "?", what is not UTF-8 as
// ShownName writes it, so that the line is UTF-8 (the JSON document holds it).
std::string ShownArgument(std::string_view arg) { return ShownName(PrintableName(arg)); }

std::string UsageMessage(const std::string& what) { return what + " ; voir « histo --help »."; }

// The UTF-8 of a command line as code page 437; false when a character has
// no place in it.
bool ToCp437(std::string_view utf8, std::string* out) {
  size_t at = 0;
  while (at < utf8.size()) {
    char32_t cp;
    if (DecodeUtf8(utf8, &at, &cp) == 0) return false;
    int byte = UnicodeToCp437(cp);
    if (byte < 32) return false;  // none, or a control character
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

// Sets the parameter of `option` to `value` as the form would take it; the
// rule broken otherwise.
std::string SetParameter(char option, const std::string& value, RunParameters* params) {
  std::string cp437;
  const bool text = ToCp437(value, &cp437);
  switch (option) {
    case 'c':
      if (!text || cp437.empty() || !FieldTakes(1, cp437))
        return "un nom de 1 à 8 caractères parmi A-Z a-z 0-9 - _ (« .HIS » est ajouté)";
      params->TargetName = ShortString<255>(cp437);
      return "";
    case 'f':
      if (!text || cp437.empty() || !FieldTakes(2, cp437, 255))
        return "un motif de 1 à 255 caractères du code page 437, sans caractère de contrôle";
      params->SourceFilter = ShortString<255>(cp437);
      return "";
    case 'p': {
      const bool letter = !cp437.empty() && FieldTakes(3, cp437.substr(0, 1)) && cp437[0] != ' ';
      const std::string digits = letter ? cp437.substr(1) : cp437;
      if (!text || digits.empty() || !FieldTakes(4, digits))
        return "une lettre facultative puis 1 à 10 chiffres (A12, 12, a12)";
      params->FirstCardLetter = ShortString<255>(letter ? cp437.substr(0, 1) : "");
      params->FirstCard = ShortString<255>(digits);
      return "";
    }
    default:  // 'e'
      if (!text || cp437.empty() || !FieldTakes(5, cp437))
        return "un nom de 1 à 12 caractères parmi A-Z a-z 0-9 - _ .";
      params->StateFileName = ShortString<255>(cp437);
      return "";
  }
}

// GNU forms: "-c NOM", "-cNOM", "--cible NOM", "--cible=NOM". Help wins
// over anything else; then the first unknown option or refused value; then
// the version.
CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  struct Option {
    char letter;
    const char* name;
  };
  static constexpr Option kValued[] = {{'c', "cible"}, {'f', "filtre"}, {'p', "premiere"}, {'e', "etat"}};
  CommandLine line;
  bool help = false, version = false;
  auto refuse = [&line](std::string why) {
    if (line.usage.empty()) line.usage = UsageMessage(why);
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      help = true;
      continue;
    }
    if (a == "-V" || a == "--version") {
      version = true;
      continue;
    }
    if (a == "-b" || a == "--lot") {
      line.batch = true;
      continue;
    }
    if (a == "--json") {
      line.batch = line.json = true;
      continue;
    }
    if (a == "-w" || a == "--surveiller") {
      line.batch = line.watch = true;
      continue;
    }
    if (a.empty() || a[0] != '-') {
      line.words.push_back(a);
      continue;
    }
    const Option* option = nullptr;
    std::string value, shown;
    bool hasValue = false;
    for (const Option& o : kValued) {
      const std::string longName = std::string("--") + o.name;
      if (a == longName || a.rfind(longName + "=", 0) == 0) {
        option = &o, shown = longName;
        if (a.size() > longName.size()) value = a.substr(longName.size() + 1), hasValue = true;
      } else if (a.size() >= 2 && a[1] == o.letter && a[0] == '-' && a.rfind("--", 0) != 0) {
        option = &o, shown = std::string("-") + o.letter;
        if (a.size() > 2) value = a.substr(2), hasValue = true;
      }
      if (option) break;
    }
    if (!option) {
      refuse("option inconnue « " + ShownArgument(a) + " »");
      continue;
    }
    if (!hasValue && i + 1 < args.size()) value = args[++i], hasValue = true;
    line.batch = true;
    if (!hasValue) {
      refuse("l'option « " + shown + " » attend une valeur");
      continue;
    }
    std::string rule = SetParameter(option->letter, value, &line.params);
    if (!rule.empty()) refuse(shown + " « " + ShownArgument(value) + " » : " + rule);
  }
  if (help) line.request = Request::kHelp;
  else if (!line.usage.empty()) line.request = Request::kUsageError;
  else if (version) line.request = Request::kVersion;
  return line;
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

// Colour only for a person at a terminal who has not asked for none.
bool ColourOnStandardError() {
  const char* noColour = std::getenv("NO_COLOR");
  return ShowsColour(STDERR_FILENO) && (noColour == nullptr || *noColour == '\0');
}

// The story file's and the state file's names (UTF-8), as a build with
// these parameters writes them.
struct OutputNames {
  std::string story, state;
};
OutputNames OutputNamesOf(RunParameters params) {
  FinishParameters(params);
  return {Cp437ToUtf8(params.TargetName.view()), Cp437ToUtf8(params.StateFileName.view())};
}

// A batch build: no form, no key read. The findings go to standard error,
// then the closing lines to standard output; with --json, one document on
// standard output instead. *outputLost tells that standard output could not
// be written.
Ending RunBatchCaught(FileSystem& fs, const CommandLine& line, bool* outputLost = nullptr) {
  Console console(nullptr);
  int status = kBatchClean;
  Diagnostics diagnostics;
  BuildSummary summary;
  const OutputNames names = OutputNamesOf(line.params);
  summary.storyFile = names.story;
  summary.stateFile = names.state;
  Ending end = Caught([&] {
    Run run(console, fs);
    run.params = line.params;
    run.diagnostics = &diagnostics;
    status = RunBatch(run, SilentSortRequested(line.words));
  });
  Ending out;
  if (line.json) {
    summary.status = end.status != 0 ? end.status : status;
    summary.made = summary.status == kBatchClean || summary.status == kBatchWithErrors;
    summary.runtimeError = end.line;
    WriteStandardOutput(DiagnosticsJson(diagnostics, summary), &out);
  } else {
    WriteFully(STDERR_FILENO, DiagnosticsText(diagnostics, ColourOnStandardError()));
    WriteLastScreen(console, &out);
  }
  if (outputLost) *outputLost = out.status != 0;
  end.Fail(out.status, out.line);
  if (end.status == 0) end.status = status;
  return end;
}

// The watch ends with this status when its folder came back but cannot be
// watched or entered, or when it has no path to wait for it at.
constexpr int kWatchLost = 11;

// The time as the watch's lines give it.
std::string WatchTime(const char* format) {
  char when[64];
  const time_t now = time(nullptr);
  strftime(when, sizeof when, format, localtime(&now));
  return when;
}

// A line of the watch about its folders: with the builds' first lines on
// standard output, or on standard error with --json (standard output holds
// the documents alone). False when it could not be written.
bool WriteWatchLine(const CommandLine& line, const std::string& text, Ending* out) {
  if (line.json) return WriteFully(STDERR_FILENO, text), true;
  WriteStandardOutput(text, out);
  return out->status == 0;
}

// Watch mode: a batch build, then another each time a source that the
// filter selects is created, changed, renamed or removed; SIGINT, SIGTERM or
// SIGHUP end it with status 0, between two builds. When the watched folder,
// or the current one that the build writes in, leaves its path (removed,
// renamed), the watch says so and waits, building nothing, until a folder is
// there again; it then goes on in that folder, the current one entered again
// by the path it had at the start.
Ending RunWatch(FileSystem& fs, const CommandLine& line) {
  const SplitFilter filter = SplitSourceFilter(line.params.SourceFilter.view());
  // The build's own files, which it writes in the current folder, never
  // start a build, however the filter names that folder ("./", "../here/",
  // a link).
  const OutputNames own = OutputNamesOf(line.params);
  const auto ownFilesWatched = [&] {
    FileInfo here, watched;
    return filter.dir == "." ||
           (fs.Stat(".", &here) == 0 && fs.Stat(filter.dir, &watched) == 0 && here.id == watched.id);
  };
  bool ownFiles = ownFilesWatched();
  // Both folders by their paths at the start, to find them again.
  const std::string home = CurrentDirectory();
  const std::string watchedPath = home.empty() || filter.dir == "."                 ? home
                                  : std::filesystem::path(filter.dir).is_absolute() ? filter.dir
                                                                                    : home + "/" + filter.dir;
  // Without a path (the current folder had none at the start), only the
  // watcher tells that the watched folder is gone.
  const auto atTheirPaths = [&] {
    FileInfo here, at, watched;
    return home.empty() || (fs.Stat(".", &here) == 0 && fs.Stat(home, &at) == 0 && here.id == at.id &&
                            fs.Stat(watchedPath, &watched) == 0 && watched.isDirectory);
  };
  const auto missing = [&] {
    FileInfo at;
    return PrintableName(fs.Stat(home, &at) == 0 && at.isDirectory ? watchedPath : home);
  };
  std::unique_ptr<DirWatcher> watcher = WatchDirectory(filter.dir);
  Ending end;
  if (!watcher) {
    const int error = errno;
    const int code = RunErrorCodeFor(FsOp::kListDirectory, error);
    end.Fail(code, RunError{code, "watch " + PrintableName(filter.dir) + ": " + std::strerror(error)}.Line());
    return end;
  }
  std::vector<std::string> names;
  for (bool build = true;;) {
    if (build && (watcher->Gone() || !atTheirPaths())) {
      // No build while a folder is gone: its sources, or the room for its
      // files, are not there.
      watcher.reset();  // on Windows, its handle would keep the folder's name taken
      const std::string folder = missing();
      Ending out;
      if (home.empty()) {
        out.Fail(kWatchLost,
                 "--- Dossier " + folder + " disparu, sans chemin où l'attendre : fin de la surveillance ---");
        return out;
      }
      if (!WriteWatchLine(line,
                          "--- Dossier " + folder + " disparu le " + WatchTime("%d/%m/%Y à %H:%M:%S") +
                              ", en attente de son retour ---\n",
                          &out))
        return out;
      // Looked for twice a second, by its path.
      while (!atTheirPaths()) {
        FileInfo here, at;
        if (fs.Stat(home, &at) == 0 && at.isDirectory && !(fs.Stat(".", &here) == 0 && here.id == at.id)) {
          if (int error = EnterDirectory(home)) {
            out.Fail(kWatchLost, "--- Dossier " + PrintableName(home) + " revenu, mais impossible d'y entrer : " +
                                     std::strerror(error) + " ; fin de la surveillance ---");
            return out;
          }
          continue;
        }
        if (!PauseWatch(std::chrono::milliseconds(500))) return end;
      }
      watcher = WatchDirectory(filter.dir);
      if (!watcher) {
        out.Fail(kWatchLost, "--- Dossier " + PrintableName(watchedPath) + " revenu, mais impossible à surveiller : " +
                                 std::strerror(errno) + " ; fin de la surveillance ---");
        return out;
      }
      ownFiles = ownFilesWatched();
      if (!WriteWatchLine(line, "--- Dossier " + folder + " revenu le " + WatchTime("%d/%m/%Y à %H:%M:%S") + " ---\n",
                          &out))
        return out;
    }
    if (build) {
      const std::string when = WatchTime("--- Construction du %d/%m/%Y à %H:%M:%S ---\n");
      Ending out;
      // With --json, standard output holds one document per build and nothing else.
      if (!line.json) WriteStandardOutput(when, &out);
      if (out.status != 0) return out;
      bool outputLost = false;
      Ending built = RunBatchCaught(fs, line, &outputLost);
      if (outputLost) return built;
      // A failed build is told, and the watch goes on.
      if (!built.line.empty()) WriteFully(STDERR_FILENO, built.line + "\n");
    }
    if (!watcher->Wait(std::chrono::milliseconds(100), &names)) return end;
    // A folder gone starts a build, which waits for it first.
    build = watcher->Gone();
    for (const std::string& name : names) {
      if (name.empty()) build = true;  // changes lost: any source may have changed
      if (IsCandidateSource(filter, name) && !(ownFiles && (name == own.story || name == own.state))) build = true;
    }
  }
}

Ending Main(FileSystem& fs, const std::vector<std::string>& args) {
  Ending end;
  const CommandLine line = ReadCommandLine(args);
  switch (line.request) {
    case Request::kHelp:
      WriteStandardOutput(kUsage, &end);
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
  if (line.watch) return RunWatch(fs, line);
  if (line.batch) return RunBatchCaught(fs, line);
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
  const int status = MainCaught(argc, argv, fs);
  std::set_new_handler(nullptr);
  std::free(reserve);
  reserve = nullptr;
  return status;
}

}  // namespace histo
