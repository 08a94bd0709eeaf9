#include "driver/entry.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/run.h"
#include "platform/terminal.h"

namespace histo {

namespace {

// Printed as it stands (UTF-8) on standard output.
constexpr const char kUsage[] =
    "Usage : histo [/T]\n"
    "        histo --help | --version\n"
    "\n"
    "Création de fichiers d'histoires. histo lit les fichiers sources d'une\n"
    "histoire dans le répertoire courant et en fait un fichier d'histoire.\n"
    "L'écran de paramètres vient d'abord : <Entrée> et les flèches passent d'un\n"
    "champ à l'autre, <F10> lance la procédure, <Esc> quitte sans rien écrire.\n"
    "\n"
    "  /T         tri rapide et silencieux (sans /T, le tri affiche ses passes)\n"
    "  --help     affiche cette aide\n"
    "  --version  affiche la version\n"
    "\n"
    "Usage scripté : quand l'entrée ou la sortie standard n'est pas un terminal,\n"
    "les touches sont lues octet par octet sur l'entrée standard (code page 437 ;\n"
    "une touche étendue est l'octet 0 suivi de son code : F10 = 0 68 ; la fin de\n"
    "l'entrée vaut <Esc>) et le dernier écran est écrit en UTF-8 sur la sortie\n"
    "standard. Par exemple, avec les paramètres par défaut :\n"
    "  printf '\\0D' | histo /T\n"
    "\n"
    "Fichiers écrits dans le répertoire courant, après <F10> seulement :\n"
    "  HISTO.HIS       le fichier d'histoire (nom du champ 1, suivi de .HIS)\n"
    "  ETAT.TXT        le fichier d'état (nom du champ 5) : les erreurs, puis la\n"
    "                  liste des appels\n"
    "  $$$$0012.TMP et $1$0$2$3.TMP\n"
    "                  fichiers de travail, effacés à la fin de la procédure\n"
    "\n"
    "Code de sortie : 0, ou le code d'erreur d'une opération de fichier en échec.\n";

// Runs the builder; a failed file operation gives its code and *failure.
int RunCaught(Console& console, const std::vector<std::string>& args, std::string* failure) {
  Run run(console, RealFileSystem());
  try {
    RunHisto(run, args);
  } catch (const RunError& e) {
    *failure = e.Line();
    return e.code;
  } catch (const std::bad_alloc&) {
    *failure = "Runtime error " + std::to_string(kErrOutOfMemory) + ": out of memory";
    return kErrOutOfMemory;
  }
  return 0;
}

// Keys are the bytes of standard input; without a terminal, the last screen
// is the run's visible result.
int RunOnStreams(const std::vector<std::string>& args) {
  ByteStreamKeys keys(STDIN_FILENO);
  Console console(&keys);
  std::string failure;
  int status = RunCaught(console, args, &failure);
  WriteFully(STDOUT_FILENO, console.screen().Dump());
  if (status != 0) WriteFully(STDERR_FILENO, failure + "\n");
  return status;
}

}  // namespace

int HistoMain(int argc, char** argv) {
  // Past a file size limit, a write must fail like a full disk, not kill us.
  signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    WriteFully(STDOUT_FILENO, kUsage);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    WriteFully(STDOUT_FILENO, "histo " HISTO_VERSION "\n");
    return 0;
  }
  if (!Terminal::IsTerminal(STDIN_FILENO, STDOUT_FILENO)) return RunOnStreams(args);
  Terminal terminal;
  if (!terminal.Open(STDIN_FILENO, STDOUT_FILENO)) return RunOnStreams(args);
  TerminalDisplay display(terminal);
  TerminalKeys keys(terminal, display);
  Console console(&keys, &display);
  std::string failure;
  int status = RunCaught(console, args, &failure);
  // The last lines stay on the terminal; a failure is told below them.
  console.Flush();
  terminal.Close();
  if (status != 0) WriteFully(STDERR_FILENO, failure + "\n");
  return status;
}

}  // namespace histo
