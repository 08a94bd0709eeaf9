#include "publish/build_page.h"

#include <memory>

#include "common/cp437.h"
#include "common/short_string.h"
#include "common/shown_name.h"
#include "export/book_write.h"
#include "export/web_page.h"
#include "platform/files.h"
#include "reader/card_text.h"
#include "reader/story_file.h"
#include "reader/story_graph.h"
#include "source/build_scan.h"

namespace histo {

namespace {

// The author's UTF-8 as a reader is shown it: ASCII as TerminalText gives
// it (line ends as "\n", no control byte), every character beyond ASCII as
// written, and a byte that is not UTF-8 as the code page 437 character the
// story file holds.
std::string Shown(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t from = at;
    while (at < utf8.size() && static_cast<unsigned char>(utf8[at]) < 0x80) ++at;
    if (at > from) out += TerminalText(utf8.substr(from, at - from));
    if (at == utf8.size()) break;
    const size_t start = at;
    char32_t cp;
    if (DecodeUtf8(utf8, &at, &cp) == 0) {
      out += Cp437ToUtf8(utf8.substr(at, 1));
      ++at;
    } else {
      out.append(utf8.substr(start, at - start));
    }
  }
  return out;
}

// A card's texts from its author's text, cut as the story file's copy is
// (ReadCardText works on bytes; no byte of a character beyond ASCII is one
// it looks for). Lines are taken whole: in UTF-8 they may hold more bytes
// than the scanner keeps of a line. False when the calls do not match the
// story file's, which then gives the texts.
bool OriginalProse(std::string_view text, const StoryCard& stored, CardProse* prose) {
  const CardText card = ReadCardText(text);
  if (card.calls.size() != stored.text.calls.size()) return false;
  const std::string_view header = text.substr(0, std::min(text.find('\r'), text.size()));
  prose->comment = Shown(HeaderComment(header));
  prose->text = Shown(ReaderText(text, card));
  for (const CallLine& call : card.calls) {
    std::string_view line = text.substr(call.begin, call.end - call.begin);
    line.remove_prefix(std::min<size_t>(1, line.size()));  // the "#"
    prose->labels.push_back(Shown(Trim(line.substr(0, line.find('@')), " \t\r\n")));
  }
  return true;
}

// The story file the build just made, read back.
StoryFile LoadBuiltStory(const BuiltStory& built) {
  StoryFile story;
  std::string reason;
  if (!LoadStoryFile(built.fs, built.storyFile, &story, &reason) || !story.ok())
    throw RunError{kErrRead, "read " + PrintableName(built.storyFile) + ": " +
                                 (reason.empty() ? std::string("not a story file") : Cp437ToUtf8(reason))};
  return story;
}

void WritePageFile(const BuiltStory& built, const StoryFile& story, const StoryGraph& graph,
                   const ProseSource& prose) {
  const PageRequest& request = built.line.page;
  PageOptions options;
  options.title = request.title;
  options.fileName = ShownName(built.storyFile);
  options.keepLines = request.keepLines;
  options.typography = request.typography;
  options.noMap = BuildPageNoMap(built.storyFile);
  auto work = std::make_unique<OutputFile>(built.fs);
  const std::string path = work->path();
  try {
    WritePage(story, graph, prose, options, "", [&work](std::string_view part) { work->Write(part); });
    work->Close(true);
    work.reset();
    if (int e = built.fs.Rename(path, request.file)) Fail(FsOp::kRename, path + " to " + request.file, e);
  } catch (...) {
    work.reset();
    built.fs.Remove(path);  // the error that ended the run is the one told
    throw;
  }
}

// The book's title when none is given, as histo-lire livre has it: the
// first card's comment, else the story file's name without its extension.
std::string DefaultBookTitle(const BuiltStory& built, const StoryFile& story, const ProseSource& prose) {
  std::string title = prose(story.firstCardIndex).comment;
  if (!title.empty()) return title;
  title = ShownName(built.storyFile);
  if (const size_t ext = title.find_last_of('.'); ext != std::string::npos && ext > 0) title.resize(ext);
  return title;
}

void WriteBooks(const BuiltStory& built, const StoryFile& story, const StoryGraph& graph, const ProseSource& prose) {
  const BookRequest& request = built.line.book;
  BookJob job;
  BookOptions& options = job.options;
  options.title = built.line.page.title.empty() ? DefaultBookTitle(built, story, prose) : built.line.page.title;
  options.author = request.author;
  options.language = request.language;
  options.keepLines = built.line.page.keepLines;
  options.typography = built.line.page.typography;
  job.shuffle = request.shuffle;
  job.numbersPath = request.numbers;
  job.format = request.a4 ? PageFormat::kA4 : PageFormat::kA5;
  if (!BookDate(&job.modified))
    throw RunError{kUsageError, "histo : SOURCE_DATE_EPOCH n'est pas un nombre de secondes.", true};
  for (const std::string* path : {&request.epub, &request.pdf}) {
    if (path->empty()) continue;
    job.path = *path;
    std::string error;
    switch (WriteBook(story, graph, prose, job, built.fs, &error)) {
      case BookFault::kNone: continue;
      case BookFault::kUsage: throw RunError{kUsageError, "histo : " + error + ".", true};
      case BookFault::kUnreadable: throw RunError{kErrRead, error + ".", true};
      case BookFault::kUnwritable: throw RunError{kErrWrite, error + ".", true};
    }
  }
}

}  // namespace

ProseSource BuildProse(const BuiltStory& built, const StoryFile& story, const StoryGraph& graph, bool inPlace) {
  ProseSource stored = inPlace ? StoryFileProseInPlace(story, graph) : StoryFileProse(story, graph);
  if (built.originals == nullptr) return stored;
  return [&story, &graph, originals = built.originals, stored](int position) {
    CardProse prose;
    const std::string* text = originals->Find(story.Entry(position).textOffset());
    if (text != nullptr && OriginalProse(*text, graph.card(position), &prose)) return prose;
    return stored(position);
  };
}

std::string BuildPageNoMap(std::string_view storyFile) {
  return Utf8ToCp437("Pas de carte dans cette page : « histo-lire html " + ShownName(std::string(storyFile)) +
                     " » donne la page avec sa carte.");
}

void WriteBuildPage(const BuiltStory& built) {
  if (built.line.page.file.empty()) return;
  const StoryFile story = LoadBuiltStory(built);
  const StoryGraph graph = BuildStoryGraph(story);
  WritePageFile(built, story, graph, BuildProse(built, story, graph, true));
}

void WriteBuildFiles(const BuiltStory& built) {
  if (built.line.page.file.empty() && !built.line.book.asked()) return;
  const StoryFile story = LoadBuiltStory(built);
  const StoryGraph graph = BuildStoryGraph(story);
  if (!built.line.page.file.empty()) WritePageFile(built, story, graph, BuildProse(built, story, graph, true));
  if (built.line.book.asked()) WriteBooks(built, story, graph, BuildProse(built, story, graph, false));
}

}  // namespace histo
