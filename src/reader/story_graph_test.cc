#include "reader/story_graph.h"

#include <gtest/gtest.h>

#include "testing/reader_test_util.h"

namespace histo {
namespace {

struct Case {
  const char* name;
  // One card a string: its number, then the numbers it calls ("1:2,3").
  std::vector<std::string> cards;
  std::vector<int> noWayOut;  // numbers of the cards with no way out
};

// A story of numbered cards, the first one first; cards get index positions
// in the order of their numbers.
StoryFile Story(const std::vector<std::string>& cards) {
  std::vector<std::string> lines;
  for (const std::string& card : cards) {
    size_t colon = card.find(':');
    lines.push_back("@" + card.substr(0, colon));
    lines.push_back("Un texte.");
    if (colon == std::string::npos) continue;
    std::string calls = card.substr(colon + 1);
    for (size_t at = 0; at <= calls.size();) {
      size_t comma = calls.find(',', at);
      if (comma == std::string::npos) comma = calls.size();
      lines.push_back("#Aller@" + calls.substr(at, comma - at));
      at = comma + 1;
    }
  }
  return ReadStoryBytes(testing::BuildStory({{"HIS1.TXT", testing::SourceText(lines)}}).story);
}

const Case kCases[] = {
    {"an ending alone", {"1"}, {}},
    {"a chain to an ending", {"1:2", "2:3", "3"}, {}},
    {"a card calling itself", {"1:1"}, {1}},
    {"a loop with no way out", {"1:2", "2:3", "3:2"}, {1, 2, 3}},
    {"a loop with a way out", {"1:2", "2:3", "3:2,4", "4"}, {}},
    {"one branch a trap", {"1:2,3", "2", "3:4", "4:3"}, {3, 4}},
    {"a missing card is no ending", {"1:9"}, {1}},
    {"a missing card beside a way out", {"1:9,2", "2"}, {}},
    {"a trap out of reach", {"1", "2:3", "3:2"}, {2, 3}},
    {"out of reach yet with a way out", {"1", "2:1"}, {}},
};

TEST(NoWayOut, TableOfSmallGraphs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StoryFile story = Story(c.cards);
    ASSERT_TRUE(story.ok());
    StoryGraph graph = BuildStoryGraph(story);
    std::vector<int> found;
    for (int i = 1; i <= story.cardCount; ++i)
      if (graph.NoWayOut(i)) found.push_back(i);  // positions are the numbers here
    EXPECT_EQ(found, c.noWayOut);
  }
}

}  // namespace
}  // namespace histo
