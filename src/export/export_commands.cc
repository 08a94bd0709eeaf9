#include "export/export_commands.h"

#include <chrono>
#include <cstdlib>

#include "common/cp437.h"
#include "common/shown_name.h"
#include "export/book_write.h"
#include "export/story_map.h"
#include "export/web_page.h"
#include "platform/file_system.h"

namespace histo {

namespace {

// The page's title: the file's name without its folders.
std::string BaseName(const std::string& name) {
  size_t slash = name.find_last_of(kPathSeparators);
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

int Html(const StoryFile& story, const StoryGraph& graph, const std::string& name, const ReaderIo& io) {
  std::string svg, reason, noMap;
  // A page without its map still plays the story; one left out for the
  // story's size says so where the map would be.
  if (MapTooDense(graph, &reason)) {
    ReaderError(io, "la page n'aura pas de carte : " + reason + ".");
    noMap = "Pas de carte dans cette page : " + reason + ".";
  } else if (!StoryMapSvg(story, graph, &svg, &reason)) {
    ReaderError(io, "la page n'aura pas de carte : " + reason + ".");
    svg.clear();
  }
  io.out << WebPage(story, graph, BaseName(name), svg, noMap);
  return kReaderDone;
}

int Map(const StoryFile& story, const StoryGraph& graph, const std::string&, const ReaderIo& io) {
  std::string svg, reason;
  if (MapTooDense(graph, &reason)) {
    ReaderError(io,
                "pas de carte : " + reason + std::string(" ; « histo-lire graphe » donne le graphe entier en DOT."_cp));
    return kMapTooDense;
  }
  if (!StoryMapSvg(story, graph, &svg, &reason)) {
    ReaderError(io, "impossible de dessiner la carte : " + reason + ".");
    return kReaderFaulty;
  }
  io.out << svg;
  return kReaderDone;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A language tag: letters, digits and "-", starting with a letter.
bool LanguageTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 35 || !((tag[0] >= 'a' && tag[0] <= 'z') || (tag[0] >= 'A' && tag[0] <= 'Z')))
    return false;
  for (char c : tag)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// The book's date: SOURCE_DATE_EPOCH when set, so that a rebuild gives the
// same bytes, else now.
bool BookDate(int64_t* seconds) {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    if (*end != '\0' || value < 0 || value > 253402300799LL) return false;
    *seconds = value;
    return true;
  }
  *seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return true;
}

int Livre(const StoryFile& story, const StoryGraph& graph, const std::string& name, const ExtraArguments& args,
          const ReaderIo& io) {
  auto usage = [&](const std::string& utf8) {
    ReaderError(io, Utf8ToCp437(utf8));
    return kReaderUsage;
  };
  BookJob job;
  job.path = args.operands[0];
  if (BookKindOf(job.path) == BookKind::kNone)
    return usage("le livre « " + ShownName(job.path) + " » doit finir par .epub ou .pdf.");
  BookOptions& options = job.options;
  options.title = BaseName(name);
  if (const size_t ext = options.title.find_last_of('.'); ext != std::string::npos && ext > 0)
    options.title.resize(ext);
  for (const auto& [option, value] : args.options) {
    if (option == "--titre") {
      options.title = value;
    } else if (option == "--auteur") {
      options.author = value;
    } else if (option == "--langue") {
      if (!LanguageTag(value)) return usage("langue « " + value + " » non conforme (exemples : fr, fr-CA, en).");
      options.language = value;
    } else if (option == "--numeros") {
      job.numbersPath = value;
    } else if (option == "--melanger") {
      job.shuffle = true;
    } else if (option == "--format") {
      if (Lower(value) == "a5") {
        job.format = PageFormat::kA5;
      } else if (Lower(value) == "a4") {
        job.format = PageFormat::kA4;
      } else {
        return usage("format « " + value + " » inconnu : A5 ou A4.");
      }
    } else if (option == "--lignes") {
      options.keepLines = true;
    } else if (option == "--typographie") {
      if (value != "non" && value != "oui") return usage("--typographie attend oui ou non.");
      options.typography = value == "oui";
    }
  }
  if (!BookDate(&job.modified)) return usage("SOURCE_DATE_EPOCH n'est pas un nombre de secondes.");
  std::string error;
  switch (WriteBook(story, graph, StoryFileProse(story, graph), std::move(job), *args.fs, &error)) {
    case BookFault::kNone:
      return kReaderDone;
    case BookFault::kUsage:
      return usage(error + ".");
    case BookFault::kUnreadable:
      ReaderError(io, Utf8ToCp437(error + "."));
      return kReaderFaulty;
    case BookFault::kUnwritable:
      break;
  }
  ReaderError(io, Utf8ToCp437(error + "."));
  return kReaderOutput;
}

}  // namespace

std::vector<ExtraCommand> ExportCommands() {
  return {
      {"html",
       "  html FICHIER.HIS              une page web qui joue l'histoire, avec sa carte et sa version imprimable",
       Html,
       0,
       {},
       {},
       {}},
      {"carte",
       "  carte FICHIER.HIS             la carte de l'histoire en SVG, disposée par Graphviz (statut 4 : trop d'appels "
       "pour une carte)",
       Map,
       0,
       {},
       {},
       {}},
      {"livre",
       "  livre FICHIER.HIS LIVRE.epub|LIVRE.pdf  le livre-jeu : une section numérotée par fiche, « rendez-vous au N "
       "»\n"
       "    --titre TITRE --auteur NOM   le titre (par défaut le nom du fichier) et l'auteur\n"
       "    --langue fr                  la langue du livre\n"
       "    --numeros FICHIER            garde les numéros des sections dans FICHIER (lignes « adresse numéro »)\n"
       "    --melanger                   numéros tirés au hasard, le même tirage pour un même titre\n"
       "    --format A5|A4               le format des pages du PDF (A5 par défaut)\n"
       "    --lignes                     garde les retours à la ligne des textes\n"
       "    --typographie=non            sans les espaces insécables de la typographie française",
       nullptr,
       1,
       "un fichier et le livre à écrire (LIVRE.epub ou LIVRE.pdf)",
       {{"--titre", true},
        {"--auteur", true},
        {"--langue", true},
        {"--numeros", true},
        {"--melanger", false},
        {"--format", true},
        {"--lignes", false},
        {"--typographie", true}},
       Livre},
  };
}

}  // namespace histo
