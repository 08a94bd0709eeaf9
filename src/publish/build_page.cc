#include "publish/build_page.h"

#include <memory>

#include "common/cp437.h"
#include "common/shown_name.h"
#include "export/web_page.h"
#include "platform/files.h"
#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace histo {

ProseSource BuildProse(const BuiltStory&, const StoryFile& story, const StoryGraph& graph) {
  return StoryFileProseInPlace(story, graph);
}

std::string BuildPageNoMap(std::string_view storyFile) {
  return Utf8ToCp437("Pas de carte dans cette page : « histo-lire html " + ShownName(std::string(storyFile)) +
                     " » donne la page avec sa carte.");
}

void WriteBuildPage(const BuiltStory& built) {
  const PageRequest& request = built.line.page;
  if (request.file.empty()) return;
  StoryFile story;
  std::string reason;
  if (!LoadStoryFile(built.fs, built.storyFile, &story, &reason) || !story.ok())
    throw RunError{kErrRead, "read " + PrintableName(built.storyFile) + ": " +
                                 (reason.empty() ? std::string("not a story file") : Cp437ToUtf8(reason))};
  const StoryGraph graph = BuildStoryGraph(story);
  PageOptions options;
  options.title = request.title;
  options.fileName = ShownName(built.storyFile);
  options.keepLines = request.keepLines;
  options.typography = request.typography;
  options.noMap = BuildPageNoMap(built.storyFile);
  auto work = std::make_unique<OutputFile>(built.fs);
  const std::string path = work->path();
  try {
    WritePage(story, graph, BuildProse(built, story, graph), options, "",
              [&work](std::string_view part) { work->Write(part); });
    work->Close(true);
    work.reset();
    if (int e = built.fs.Rename(path, request.file)) Fail(FsOp::kRename, path + " to " + request.file, e);
  } catch (...) {
    work.reset();
    built.fs.Remove(path);  // the error that ended the run is the one told
    throw;
  }
}

}  // namespace histo
