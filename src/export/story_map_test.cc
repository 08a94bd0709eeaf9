#include "export/story_map.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace histo
