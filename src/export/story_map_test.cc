#include "export/story_map.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <random>
#include <sstream>

#include "export/export_commands.h"
#include "testing/memory_file_system.h"
#include "testing/reader_test_util.h"

namespace histo {
namespace {

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(StoryMap, EngineBySize) {
  EXPECT_STREQ(MapEngine(0), "dot");
  EXPECT_STREQ(MapEngine(kMapRankedCalls), "dot");
  EXPECT_STREQ(MapEngine(kMapRankedCalls + 1), "sfdp");
}

// A chain of `cards` cards, each calling the next.
StoryFile Chain(int cards) {
  std::vector<std::string> lines;
  for (int i = 1; i <= cards; ++i) {
    lines.push_back("@" + std::to_string(i) + " / n" + std::to_string(i));
    lines.push_back("Texte.");
    if (i < cards) lines.push_back("#Suite " + std::to_string(i) + "@" + std::to_string(i + 1));
  }
  return ReadStoryBytes(testing::BuildStory({{"HIS1.TXT", testing::SourceText(lines)}}).story);
}

TEST(StoryMap, OneNodePerCardWhateverTheEngine) {
  for (int cards : {3, kMapRankedCalls + 1, kMapRankedCalls + 2, 400}) {
    SCOPED_TRACE(cards);
    StoryFile story = Chain(cards);
    ASSERT_TRUE(story.ok());
    std::string svg, reason;
    ASSERT_TRUE(StoryMapSvg(story, BuildStoryGraph(story), &svg, &reason)) << reason;
    EXPECT_EQ(Count(svg, "class=\"node fiche"), static_cast<size_t>(cards));
    EXPECT_EQ(Count(svg, "class=\"edge\""), static_cast<size_t>(cards - 1));
    EXPECT_EQ(Count(svg, "class=\"node fiche premiere\""), 1u);
    EXPECT_EQ(Count(svg, " fin\""), 1u);
    // Only the ranked layout writes the calls' labels.
    EXPECT_EQ(Count(svg, ">Suite 1<") == 1, cards - 1 <= kMapRankedCalls);
  }
}

TEST(StoryMap, TooDenseAboveTheMostCalls) {
  for (int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    StoryFile story = ReadStoryBytes(testing::DenseStory(kMapMostCalls + extra));
    ASSERT_TRUE(story.ok());
    StoryGraph graph = BuildStoryGraph(story);
    EXPECT_EQ(MapCalls(graph), kMapMostCalls + extra);
    std::string reason;
    EXPECT_EQ(MapTooDense(graph, &reason), extra == 1);
    EXPECT_EQ(reason.empty(), extra == 0);
  }
}

TEST(StoryMap, LabelsStandForThemselves) {
  StoryFile story = ReadStoryBytes(
      testing::BuildStory({{"HIS1.TXT", testing::SourceText({"@1 / a&amp;b \\N <c>", "Fin."})}}).story);
  std::string svg, reason;
  ASSERT_TRUE(StoryMapSvg(story, BuildStoryGraph(story), &svg, &reason)) << reason;
  EXPECT_NE(svg.find(">a&amp;amp;b \\N &lt;c&gt;<"), std::string::npos) << svg;
}

// `cards` cards over two sources, in random order, each of random length
// and calls: to other cards, to missing ones, to addresses that do not
// conform; endings, traps (loops with no way out) and cards out of reach.
std::string TangledStory(int cards, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> files[2];
  for (int n = cards; n >= 1; --n) {
    std::vector<std::string>& lines = files[random() % 2];
    lines.push_back("@" + std::to_string(n) + (n % 3 == 0 ? "" : " / Fiche & \\" + std::to_string(n)));
    for (int l = static_cast<int>(random() % 40); l > 0; --l) lines.push_back(std::string(60, 'x'));
    const int calls = n % 7 == 0 && n <= cards / 2 ? 0 : 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < calls; ++c) {
      const unsigned kind = random() % 10;
      const std::string to = kind == 0       ? std::to_string(cards + 1 + random() % 5)  // missing
                             : kind == 1     ? "A1B"                                     // does not conform
                             : n > cards / 2 ? std::to_string(cards / 2 + 1 + random() % (cards - cards / 2))  // traps
                                             : std::to_string(1 + random() % cards);
      lines.push_back("#Choix \"" + std::to_string(c) + "\"@" + to);
    }
  }
  return testing::BuildStory({{"HIS1.TXT", testing::SourceText(files[0])}, {"HIS2.TXT", testing::SourceText(files[1])}})
      .story;
}

#ifndef _WIN32
// The output of `histo-lire carte` on `bytes`, its story read by the outline
// or whole, run in a child process: sfdp's layout of a graph is the same
// from one process to another, not from one layout to the next in a
// process.
std::string MapInChild(const std::string& bytes, bool outline) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    MemoryFileSystem fs;
    fs.AddFile("S.HIS", bytes);
    std::vector<ExtraCommand> commands = ExportCommands();
    for (ExtraCommand& command : commands) command.outline = outline;
    std::istringstream in;
    std::ostringstream out, err;
    const int status = HistoLireMain({"carte", "S.HIS"}, fs, {in, out, err, true}, commands);
    const std::string all = std::to_string(status) + "\n" + err.str() + out.str();
    for (size_t at = 0; at < all.size();) {
      const ssize_t n = write(fds[1], all.data() + at, all.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got;
}

// The map drawn from the outline of the file is the map drawn from the whole
// file, byte for byte, whichever engine lays it out.
TEST(StoryMap, TheOutlineDrawsTheSameMap) {
  for (int cards : {20, 120}) {
    SCOPED_TRACE(cards);
    const std::string bytes = TangledStory(cards, static_cast<unsigned>(cards));
    StoryFile whole = ReadStoryBytes(bytes);
    ASSERT_TRUE(whole.ok());
    const StoryGraph graph = BuildStoryGraph(whole);
    bool trapped = false, missing = false;
    for (int i = 1; i <= whole.cardCount; ++i) {
      trapped = trapped || graph.NoWayOut(i);
      for (int to : graph.card(i).targets) missing = missing || to == 0;
    }
    EXPECT_TRUE(trapped);
    EXPECT_TRUE(missing);
    EXPECT_EQ(std::string_view(MapEngine(MapCalls(graph))), cards < 50 ? "dot" : "sfdp");
    const std::string fromWhole = MapInChild(bytes, false);
    ASSERT_TRUE(fromWhole.starts_with("0\n<?xml")) << fromWhole.substr(0, 200);
    EXPECT_NE(fromWhole.find("class=\"node absente\""), std::string::npos);
    EXPECT_NE(fromWhole.find(" sans&#45;issue"), std::string::npos);
    EXPECT_NE(fromWhole.find(" inaccessible"), std::string::npos);
    EXPECT_EQ(MapInChild(bytes, true), fromWhole);
  }
}
#endif

}  // namespace
}  // namespace histo
