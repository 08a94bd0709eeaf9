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

// The page's options, as `html` takes them (and told in its help).
std::vector<ExtraCommand::Option> PageCommandOptions() {
  return {
      {"titre", "TEXTE",
       "    --titre TEXTE               le titre de la page (par défaut : le commentaire de la première fiche)"},
      {"lignes", "",
       "    --lignes                    garde chaque retour à la ligne des textes (sinon, un paragraphe par ligne "
       "vide)"},
      {"typographie",
       "oui|non",
       "    --typographie=non           sans les espaces insécables de la typographie française",
       {"oui", "non"}},
  };
}

PageOptions PageOptionsOf(const std::map<std::string, std::string>& given) {
  PageOptions options;
  if (auto it = given.find("titre"); it != given.end()) options.title = it->second;
  options.keepLines = given.contains("lignes");
  if (auto it = given.find("typographie"); it != given.end()) options.typography = it->second != "non";
  return options;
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
  PageOptions options = PageOptionsOf(io.options);
  options.fileName = BaseName(name);
  options.noMap = noMap;
  io.out << WebPage(story, graph, StoryFileProse(story, graph), options, svg);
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
      {"html",
       "  html FICHIER.HIS              une page web qui joue l'histoire, avec sa carte et sa version imprimable", Html,
       PageCommandOptions()},
      {"carte", "  carte FICHIER.HIS             la carte de l'histoire en SVG, disposée par Graphviz (statut 4 : trop d'appels pour une carte)", Map,
       {}, /*outline=*/true},
  };
}

}  // namespace histo
