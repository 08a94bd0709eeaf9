#include "report/checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "report/diagnostics.h"
#include "report/messages.h"
#include "report/reporter.h"
#include "tables/card_table.h"
#include "tables/sort.h"
#include "testing/key_script.h"
#include "testing/reference_checks.h"
#include "testing/test_run.h"

namespace histo {
namespace {

// Each message as "kind address copies".
class RecordingReporter final : public Reporter {
 public:
  void Report(MessageKind kind, std::string_view address, int copies) override {
    lines.push_back(std::to_string(kind) + " " + std::string(address) + " " + std::to_string(copies));
  }
  void Block(std::string_view line) override { lines.push_back(std::string(line)); }
  std::vector<std::string> lines;
};

// One line per finding and note: code, place, message.
std::vector<std::string> Lines(const Diagnostics& d) {
  std::vector<std::string> out;
  auto add = [&](const Diagnostic& x, const char* indent) {
    out.push_back(indent + std::string(CodeName(x.code)) + " " + std::to_string(x.at.file) + ":" +
                  std::to_string(x.at.line) + ":" + std::to_string(x.at.column) + "-" + std::to_string(x.at.endColumn) +
                  " " + x.message);
  };
  for (const Diagnostic& x : d.items()) {
    add(x, "");
    for (const Diagnostic& note : x.notes) add(note, "  ");
  }
  return out;
}

// Stories of random keys drawn from `distinct` numbers and three letters
// (so many repeat, and calls miss and hit), of the sizes that matter.
struct Story {
  std::vector<CardKey> cards;
  std::vector<CardKey> calls;
};

std::vector<Story> GeneratedStories() {
  std::mt19937 rng(3);
  auto keys = [&](int n, int distinct) {
    std::vector<CardKey> out;
    for (int i = 0; i < n; ++i)
      out.push_back(CardKey::Make("A -"[rng() % 3], static_cast<int32_t>(rng() % distinct) - distinct / 3));
    return out;
  };
  std::vector<Story> stories;
  for (int n : {0, 1, 2, 5, 64, 5000}) {
    for (int distinct : {1, 3, n + 1, 4 * n + 1}) {
      stories.push_back({keys(n, distinct), keys(n, distinct)});
      stories.push_back({keys(n, distinct), keys(static_cast<int>(rng() % (n + 1)), distinct)});
      Story same{keys(n, distinct), {}};
      same.calls = same.cards;  // every card called
      std::shuffle(same.calls.begin(), same.calls.end(), rng);
      stories.push_back(same);
    }
  }
  for (int round = 0; round < 300; ++round) {
    int distinct = 1 + static_cast<int>(rng() % 30);
    stories.push_back({keys(static_cast<int>(rng() % 40), distinct), keys(static_cast<int>(rng() % 40), distinct)});
  }
  return stories;
}

std::unique_ptr<CardTable> Table(const std::vector<CardKey>& keys) {
  auto t = std::make_unique<CardTable>();
  t->count = 0;
  for (const CardKey& key : keys) {
    CardEntry& e = t->at(++t->count);
    std::copy(key.bytes, key.bytes + kKeySize, e.bytes);
    e.SetText(t->count, 1);
  }
  return t;
}

TEST(ConsistencyChecks, EachKindInTableOrder) {
  auto cards = Table({CardKey::Make('A', 1), CardKey::Make(' ', 2), CardKey::Make(' ', 2), CardKey::Make(' ', 3),
                      CardKey::Make(' ', 5)});
  auto calls = Table({CardKey::Make(' ', 4), CardKey::Make(' ', 3), CardKey::Make(' ', 0)});
  QuickSortTable(*cards, 1, cards->count);
  QuickSortTable(*calls, 1, calls->count);
  uint16_t first = 0;
  ASSERT_TRUE(FindKey(*cards, CardKey::Make(' ', 5), &first));
  RecordingReporter r;
  RunConsistencyChecks(*cards, *calls, first, r);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"4  2 2", "1  2 0", "1  2 0", "1 A1 0", "2  0 0", "2  4 0"}));
}

TEST(ConsistencyChecks, WalkInStepAgreesWithLookups) {
  std::mt19937 rng(8);
  for (const Story& story : GeneratedStories()) {
    if (story.cards.empty()) continue;  // the checks run only when the first card exists
    SCOPED_TRACE(testing::Message() << story.cards.size() << " cards, " << story.calls.size() << " calls");
    auto cards = Table(story.cards);
    auto calls = Table(story.calls);
    QuickSortTable(*cards, 1, cards->count);
    BubbleSortTable(*calls, calls->count, {});
    const uint16_t first = static_cast<uint16_t>(1 + rng() % cards->count);
    RecordingReporter walked, looked;
    RunConsistencyChecks(*cards, *calls, first, walked);
    LookupChecks(*cards, *calls, first, looked);
    ASSERT_EQ(walked.lines, looked.lines);
  }
}

// The one checker over sites alone, as histo-lsp runs it: the keys of both
// sides sorted, then the findings placed.
void DiagnoseStory(const StorySites& sites, const CardKey& firstCard, Diagnostics& out) {
  auto ranks = [](const auto& items) {
    std::vector<uint64_t> sorted;
    sorted.reserve(items.size());
    for (const auto& item : items) sorted.push_back(KeyRank(item.key.bytes));
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  DiagnoseStoryFindings(CheckStory(ranks(sites.cards), ranks(sites.calls), firstCard, &sites), sites, out);
}

TEST(DiagnoseStory, WalkInStepAgreesWithLookups) {
  std::mt19937 rng(9);
  for (const Story& story : GeneratedStories()) {
    SCOPED_TRACE(testing::Message() << story.cards.size() << " cards, " << story.calls.size() << " calls");
    StorySites sites;
    int32_t line = 0;
    for (const CardKey& key : story.cards) {
      ++line;
      sites.cards.push_back({{static_cast<int32_t>(rng() % 3), line, 2, 5}, key});
    }
    for (const CardKey& key : story.calls) {
      ++line;
      sites.calls.push_back({{static_cast<int32_t>(rng() % 3), line, 8, 12}, key});
    }
    // The first card one of the cards, or an address no card has.
    const CardKey first =
        story.cards.empty() || rng() % 4 == 0 ? CardKey::Make('Z', 9) : story.cards[rng() % story.cards.size()];
    Diagnostics walked, looked;
    DiagnoseStory(sites, first, walked);
    LookupDiagnoseStory(sites, first, looked);
    ASSERT_EQ(Lines(walked), Lines(looked));
  }
}

// The checks at the end of a whole run: the messages they put before the
// state file's heading, the error count and the screen's closing line.
struct CheckedStory {
  const char* name;
  std::string keys;
  std::vector<std::string> source;  // HIS1.TXT's lines
  std::vector<std::string> messages;
  std::vector<std::string> listing;  // the state file's lines after the heading
  int errors;
};

TEST(Checks, WholeRuns) {
  const std::string heading = CrLf({"", std::string(43, '*'), Cp(" Fichier => Adr Fiche => Adr Fiche appelée")});
  const std::vector<CheckedStory> stories = {
      // Card 1 (first) calls C5, C9, -1 (no "@") and "-" -2147483648; B2 is
      // written twice and never called, C5 three times, 12 and "-"
      // -2147483648 once. Duplicates come first, then the cards not called,
      // then the calls of no card, each in table order.
      {"MessagesInOrderOfTheScans",
       kLaunch,
       {"@1", "",    "#a@C5", "#b@C9", "#c", "#d@-$80000000", "@B2", "x",           "@b2", "x", "@C5",
        "x",  "@C5", "x",     "@C5",   "x",  "@12",           "x",   "@-$80000000", "x"},
       {"2 exemplaires de la fiche B2.", "3 exemplaires de la fiche C5.", Cp(" Fiche  12 non appelée."),
        Cp(" Fiche B2 non appelée."), Cp(" Fiche B2 non appelée."), Cp(" Fiche appelée -1 n'existe pas."),
        Cp(" Fiche appelée C9 n'existe pas.")},
       {"HIS1.TXT =>  1 => C5", "HIS1.TXT =>  1 => C9", "HIS1.TXT =>  1 => -1", "HIS1.TXT =>  1 => -$80000000"},
       7},
      {"OnlyCardIsTheFirstCardWithoutCalls", kLaunch, {"@1", "seule"}, {}, {}, 0},
      // The first card is exempt by key, however it was typed: Enter to
      // field 4, erase "1", type 007; the card is written twice.
      {"FirstCardWithLeadingZerosIsNotReportedUncalled",
       Keys().Enter(3).Erase().Type("007").F10(),
       {"@7", "x", "@007", "y"},
       {"2 exemplaires de la fiche  7."},
       {},
       1},
      // The number -2147483648 is looked up by key, not by its decimal text.
      {"MostNegativeNumberIsFound",
       kLaunch,
       {"@1", "", "#a@A$80000000", "@A$80000000", "", "#b@1"},
       {},
       {"HIS1.TXT =>  1 => A$80000000", "HIS1.TXT => A$80000000 =>  1"},
       0},
      {"CallWithoutAtReachesCardMinusOne", kLaunch, {"@1", "", "#Fin", "@-1", "fin"}, {}, {"HIS1.TXT =>  1 => -1"}, 0},
  };
  for (const CheckedStory& story : stories) {
    SCOPED_TRACE(story.name);
    TestRun t(story.keys);
    t.fs.AddFile("HIS1.TXT", CrLf(story.source));
    ASSERT_EQ(t.Go(), 0);
    EXPECT_EQ(t.File("ETAT.TXT"), CrLf(story.messages) + heading + CrLf(story.listing));
    EXPECT_EQ(t.run->state.ErrorCount, story.errors);
    const std::string closing = story.errors == 0 ? Cp(" 0 erreur, création  du fichier HISTO.HIS")
                                                  : " " + std::to_string(story.errors) + Cp(" erreur(s) détectée(s).");
    EXPECT_NE(t.Screen().find(closing), std::string::npos) << t.Screen();
  }
}

// One run of the one checker over a story whose tables and sites hold the
// same keys gives both what the state file's reference and what the
// places' reference give.
TEST(CheckStory, OneRunGivesBothReferences) {
  std::mt19937 rng(10);
  for (const Story& story : GeneratedStories()) {
    if (story.cards.empty()) continue;
    SCOPED_TRACE(testing::Message() << story.cards.size() << " cards, " << story.calls.size() << " calls");
    std::vector<CardKey> distinct;  // the builder's call table: each address once
    for (const CardKey& key : story.calls)
      if (std::none_of(distinct.begin(), distinct.end(), [&](const CardKey& k) { return CompareKeys(k, key) == 0; }))
        distinct.push_back(key);
    auto cards = Table(story.cards);
    auto calls = Table(distinct);
    QuickSortTable(*cards, 1, cards->count);
    QuickSortTable(*calls, 1, calls->count);
    StorySites sites;
    int32_t line = 0;
    for (const CardKey& key : story.cards) sites.cards.push_back({{0, ++line, 2, 5}, key});
    for (const CardKey& key : story.calls) sites.calls.push_back({{0, ++line, 8, 12}, key});
    const uint16_t first = static_cast<uint16_t>(1 + rng() % cards->count);
    const std::vector<StoryFinding> found =
        CheckStory(TableRanks(*cards), TableRanks(*calls), CardKey::Of(cards->at(first)), &sites);
    RecordingReporter told, looked;
    ReportStory(found, told);
    LookupChecks(*cards, *calls, first, looked);
    ASSERT_EQ(told.lines, looked.lines);
    Diagnostics placed, reference;
    DiagnoseStoryFindings(found, sites, placed);
    LookupDiagnoseStory(sites, CardKey::Of(cards->at(first)), reference);
    ASSERT_EQ(Lines(placed), Lines(reference));
  }
}

}  // namespace
}  // namespace histo
