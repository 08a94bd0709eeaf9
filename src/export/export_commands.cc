/*
 * Carries out the export commands: the web page, the map, Twee in both directions and the book.
 * ExportCommands gives the reader a table that ties each name and help text to a handler, whose
 * return value is the command's status. Story handlers receive a story already loaded, while
 * FromTwee receives bare operands and a file system. The page, the map and the Twee text go to
 * io.out; the book and the imported sources go to files. Messages passed to ReaderError are in
 * code page 437, so Livre converts its UTF-8 ones first, while FromTwee writes UTF-8 straight to
 * io.err.
 */
#include "export/export_commands.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/cp437.h"
#include "common/shown_name.h"
#include "export/book_write.h"
#include "export/story_map.h"
#include "export/twee.h"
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
  // These names are the keys that PageOptionsOf and Html look up; one renamed here alone would be
  // ignored there without a word.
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
      {"carte",
       "oui|non",
       "    --carte=non                 la page sans sa carte (vite écrite, même pour une longue histoire)",
       {"oui", "non"}},
  };
}

// Livre compares these names one by one, with "--" put in front; a name without a branch there has
// no effect.
std::vector<ExtraCommand::Option> BookCommandOptions() {
  return {
      {"titre", "TITRE", "    --titre TITRE               le titre (par défaut : le commentaire de la première fiche)"},
      {"auteur", "NOM", "    --auteur NOM                l'auteur"},
      {"langue", "fr", "    --langue fr                 la langue du livre"},
      {"numeros", "FICHIER", "    --numeros FICHIER           garde les numéros des sections dans FICHIER (lignes « adresse numéro »)"},
      {"melanger", "", "    --melanger                  numéros tirés au hasard, le même tirage pour un même titre"},
      {"format", "A5|A4", "    --format A5|A4              le format des pages du PDF (A5 par défaut)"},
      {"lignes", "", "    --lignes                    garde les retours à la ligne des textes"},
      {"typographie", "oui|non", "    --typographie=non           sans les espaces insécables de la typographie française",
       {"oui", "non"}},
  };
}

// An option not given leaves the default of PageOptions. "lignes" counts by its presence, whatever
// its value, and only "non" turns the typography off.
PageOptions PageOptionsOf(const std::map<std::string, std::string>& given) {
  PageOptions options;
  if (auto it = given.find("titre"); it != given.end()) options.title = it->second;
  options.keepLines = given.contains("lignes");
  if (auto it = given.find("typographie"); it != given.end()) options.typography = it->second != "non";
  return options;
}

// A map that cannot be had costs a message and never the page: the status is kReaderDone in each
// case. The density test comes first, so that a story with too many calls is not laid out for
// nothing.
int Html(const StoryFile& story, const StoryGraph& graph, const std::string& name, const ReaderIo& io) {
  std::string svg, reason, noMap;
  // A page without its map still plays the story; one left out for the
  // story's size says so where the map would be.
  // One asked without its map (--carte=non) is not laid out at all.
  const auto carte = io.options.find("carte");
  const bool withMap = carte == io.options.end() || carte->second != "non";
  if (withMap && MapTooDense(graph, &reason)) {
    ReaderError(io, "la page n'aura pas de carte : " + reason + ".");
    noMap = "Pas de carte dans cette page : " + reason + ".";
  } else if (withMap && !StoryMapSvg(story, graph, &svg, &reason)) {
    ReaderError(io, "la page n'aura pas de carte : " + reason + ".");
    // Nothing of a failed drawing may reach the page. `noMap` stays empty here, so the reason is
    // told in the message alone.
    svg.clear();
  }
  PageOptions options = PageOptionsOf(io.options);
  options.fileName = BaseName(name);
  options.noMap = noMap;
  // The page goes out part by part as it is written, and its texts are left in the story file for
  // WritePage to convert.
  WritePage(story, graph, StoryFileProseInPlace(story, graph), options, svg,
            [&io](std::string_view part) { io.out.write(part.data(), static_cast<std::streamsize>(part.size())); });
  return kReaderDone;
}

// Here the map is the whole result, so what `html` only reports ends the command: kMapTooDense for
// too many calls, kReaderFaulty when the drawing fails.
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

int Twee(const StoryFile& story, const StoryGraph& graph, const std::string& name, const ReaderIo& io) {
  std::string title = BaseName(name);
  // "conte.his" gives "conte". More than four characters are asked for, so that a file named just
  // ".his" keeps a title.
  if (title.size() > 4 && Cp(title.substr(title.size() - 4)) == ".HIS") title.resize(title.size() - 4);
  if (title.size() > 4 && title.ends_with(".his")) title.resize(title.size() - 4);
  io.out << StoryTwee(story, graph, title);
  return kReaderDone;
}

// The char8_t string makes std::filesystem take the bytes as UTF-8 instead of the platform's own
// narrow encoding.
std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A Twee file's passages as the sources of a new folder (or of an empty
// one): never over a file that stands there.
int FromTwee(const std::vector<std::string>& operands, FileSystem& fs, const ReaderIo& io) {
  // Both operands are taken unchecked: the caller must pass two.
  const std::string& tweePath = operands[0];
  const std::string& folder = operands[1];
  std::string bytes;
  constexpr size_t kLimit = size_t{512} << 20;
  // One byte past the limit is allowed in the read, so that a file of exactly 512 MiB passes and a
  // longer one is told apart by its size.
  if (ReadWholeFile(fs, tweePath, kLimit + 1, &bytes) != 0 || bytes.size() > kLimit) {
    io.err << "histo-lire : impossible de lire " << ShownName(tweePath) << ".\n";
    return kReaderFaulty;
  }
  // The whole import is done in memory before the disk is touched, which is what lets a failure
  // say that nothing was written.
  TweeImport imported = ReadTwee(bytes);
  if (!imported.failure.empty()) {
    io.err << "histo-lire : " << ShownName(tweePath) << " : " << imported.failure << " ; rien n'a été écrit.\n";
    return kReaderFaulty;
  }
  const std::string source = folder + "/HIS1.TXT";
  FileInfo info;
  // Tested before the folder is made, so that a refusal leaves the disk as it was.
  if (fs.Stat(source, &info) == 0) {
    io.err << "histo-lire : le fichier " << ShownName(source) << " existe déjà ; rien n'a été écrit.\n";
    return kReaderFaulty;
  }
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(Utf8Path(folder), error);
  std::ofstream file;
  if (!error) file.open(Utf8Path(source), std::ios::binary | std::ios::out);
  // The stream is tested again after close(), since buffered bytes may reach the disk only then
  // and a full disk would show no sooner.
  if (error || !file || !file.write(imported.source.data(), static_cast<std::streamsize>(imported.source.size())) ||
      !(file.close(), file)) {
    io.err << "histo-lire : impossible d'écrire " << ShownName(source) << ".\n";
    return kReaderOutput;
  }
  // Warnings go to the error stream and do not change the status; the lines of `numbered` are part
  // of the output.
  for (const std::string& warning : imported.warnings) io.err << "histo-lire : avertissement : " << warning << ".\n";
  for (const std::string& line : imported.numbered) io.out << line << '\n';
  io.out << ShownName(source)
         << (imported.cp437 ? " écrit en code page 437, lignes CR LF"
                            : " écrit en UTF-8, lignes CR LF (des caractères n'ont pas de code page 437)")
         << " ; première fiche " << imported.start;
  if (imported.start != "1") io.out << " (histo -p " << imported.start << ")";
  io.out << ".\n";
  return kReaderDone;
}

// ASCII letters only: the bytes of an accented letter in UTF-8 pass unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A language tag: letters, digits and "-", starting with a letter.
bool LanguageTag(std::string_view tag) {
  // "fr-CA" passes; "fr_CA" fails on its underscore and "-fr" on its first character. Only the
  // form is checked, not whether the language exists.
  if (tag.empty() || tag.size() > 35 || !((tag[0] >= 'a' && tag[0] <= 'z') || (tag[0] >= 'A' && tag[0] <= 'Z')))
    return false;
  for (char c : tag)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Fills a BookJob from the defaults, then from the options, and hands it to WriteBook. Its
// messages are built in UTF-8 and converted once, in `usage` or at the end.
int Livre(const StoryFile& story, const StoryGraph& graph, const std::string& name, const ReaderIo& io) {
  auto usage = [&](const std::string& utf8) {
    ReaderError(io, Utf8ToCp437(utf8));
    return kReaderUsage;
  };
  BookJob job;
  job.path = io.operands[0];
  // WriteBook makes the same test; made here, it tells a wrong name before the options and the
  // date are looked at.
  if (BookKindOf(job.path) == BookKind::kNone)
    return usage("le livre « " + ShownName(job.path) + " » doit finir par .epub ou .pdf.");
  // A reference into `job`: it must not be used once the job has been moved into WriteBook.
  BookOptions& options = job.options;
  // The page's title rule: the first card's comment, else the file's name
  // (here without its extension).
  options.title = StoryFileProse(story, graph)(story.firstCardIndex).comment;
  if (options.title.empty()) {
    options.title = BaseName(name);
    // "conte.his" gives "conte"; a dot in first place is no extension, so ".his" stays whole.
    if (const size_t ext = options.title.find_last_of('.'); ext != std::string::npos && ext > 0)
      options.title.resize(ext);
  }
  // Runs after the default title is set, so that --titre replaces it.
  for (const auto& [given, value] : io.options) {
    const std::string option = "--" + given;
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
      // Compared in lower case, so "a4" and "A4" are the same format.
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
  // Each fault becomes a status: kUsage gives kReaderUsage, kUnreadable kReaderFaulty and
  // kUnwritable kReaderOutput. WriteBook leaves out the final period, which is added here.
  switch (WriteBook(story, graph, StoryFileProse(story, graph), std::move(job), *io.fs, &error)) {
    case BookFault::kNone:
      return kReaderDone;
    case BookFault::kUsage:
      return usage(error + ".");
    case BookFault::kUnreadable:
      ReaderError(io, Utf8ToCp437(error + "."));
      return kReaderFaulty;
    case BookFault::kUnwritable:
      // Leaves the switch for the shared end below, so that the function returns a status on each
      // path.
      break;
  }
  ReaderError(io, Utf8ToCp437(error + "."));
  return kReaderOutput;
}

}  // namespace

// The rows are filled by position, so `livre` spells out false and nullptr to reach its last
// fields. `depuis-twee` has a null story handler and FromTwee in a later field, as its input is no
// story file. A new field in the middle of ExtraCommand would shift these rows.
std::vector<ExtraCommand> ExportCommands() {
  return {
      {"html",
       "  html FICHIER.HIS              une page web qui joue l'histoire, avec sa carte et sa version imprimable", Html,
       PageCommandOptions()},
      {"carte", "  carte FICHIER.HIS             la carte de l'histoire en SVG, disposée par Graphviz (statut 4 : trop d'appels pour une carte)", Map,
       {}, /*outline=*/true},
      {"twee", "  twee FICHIER.HIS              l'histoire en Twee 3, pour Twine : un passage par fiche, un lien par appel", Twee},
      {"depuis-twee", "  depuis-twee FICHIER.twee DOSSIER  les sources d'une histoire Twee 3 (DOSSIER/HIS1.TXT, jamais sur un fichier existant)",
       nullptr, {}, false, FromTwee, 2},
      {"livre",
       "  livre FICHIER.HIS LIVRE.epub|LIVRE.pdf  le livre-jeu : une section numérotée par fiche, « rendez-vous au N »",
       Livre,
       BookCommandOptions(),
       false,
       nullptr,
       2,
       "un fichier et le livre à écrire (LIVRE.epub ou LIVRE.pdf)"},
  };
}

}  // namespace histo
