#include "export/export_commands.h"

#include "common/cp437.h"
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

}  // namespace

std::vector<ExtraCommand> ExportCommands() {
  return {
      {"html", "  html FICHIER.HIS              une page web qui joue l'histoire, avec sa carte et sa version imprimable", Html},
      {"carte", "  carte FICHIER.HIS             la carte de l'histoire en SVG, disposée par Graphviz (statut 4 : trop d'appels pour une carte)", Map,
       /*outline=*/true},
  };
}

}  // namespace histo
