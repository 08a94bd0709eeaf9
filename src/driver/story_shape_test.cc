// The story's shape in a batch build, through the real binary: the cards
// with no way to an ending and those called only from out of reach, on
// small graphs, at their headers in JSON and in the lines; the state file,
// the story file and the status as without them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/e2e_util.h"

namespace histo {
namespace {

// Cards as "1>2,3": card 1 with a call line to each of 2 and 3; "4" an
// ending. One source, a header then a text line then the calls, CR LF.
std::string Story(std::initializer_list<std::string_view> cards) {
  std::string out;
  for (std::string_view c : cards) {
    const size_t arrow = c.find('>');
    out += "@" + std::string(c.substr(0, arrow)) + "\r\ntexte\r\n";
    if (arrow == std::string_view::npos) continue;
    std::string_view calls = c.substr(arrow + 1);
    while (!calls.empty()) {
      const size_t comma = std::min(calls.find(','), calls.size());
      out += "#choix@" + std::string(calls.substr(0, comma)) + "\r\n";
      calls.remove_prefix(std::min(comma + 1, calls.size()));
    }
  }
  return out;
}

// "line code" of each finding of a --json document.
std::vector<std::string> Found(const std::string& document, int* status) {
  const nlohmann::json doc = nlohmann::json::parse(document);
  *status = doc["summary"]["status"].get<int>();
  std::vector<std::string> out;
  for (const auto& d : doc["diagnostics"])
    out.push_back(std::to_string(d["line"].get<int>()) + " " + d["code"].get<std::string>());
  return out;
}

TEST(StoryShape, TrapsAndIslandsOnSmallGraphs) {
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> cards;
    std::vector<std::string> found;
  } cases[] = {
      {"chain", {"1>2", "2>3", "3"}, {}},
      {"diamond", {"1>2,3", "2>4", "3>4", "4"}, {}},
      {"trap loop", {"1>2,3", "2", "3>4", "4>3"}, {"7 sans-issue", "10 sans-issue"}},
      {"island", {"1>2", "2", "5>6", "6>5,7", "7"}, {"6 inaccessible", "9 inaccessible", "13 inaccessible"}},
      // The card no call names has its error, and no more.
      {"uncalled", {"1", "3>4", "4"}, {"3 fiche-non-appelee", "6 inaccessible"}},
      {"missing card", {"1>2", "2>9"}, {"1 sans-issue", "4 sans-issue", "6 fiche-appelee-absente"}},
      {"first card a trap", {"1>2", "2>1", "3"}, {"1 sans-issue", "4 sans-issue", "7 fiche-non-appelee"}},
      // A trap out of reach is both.
      {"island trap", {"1", "5>6", "6>5"}, {"3 sans-issue", "3 inaccessible", "6 sans-issue", "6 inaccessible"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch plain, shaped;
    Spit(plain.dir() / "HIS1.TXT", Story(c.cards));
    Spit(shaped.dir() / "HIS1.TXT", Story(c.cards));
    const Result without = plain.Run("--lot", "");
    const Result with = shaped.Run("--relecture=forme --json", "");
    int status = -1;
    const bool errors = std::any_of(c.found.begin(), c.found.end(),
                                    [](const std::string& f) { return f.find("fiche-") != std::string::npos; });
    EXPECT_EQ(Found(with.screen, &status), c.found);
    EXPECT_EQ(status, errors ? 1 : 0);
    EXPECT_EQ(with.status, without.status);
    for (const char* name : {"ETAT.TXT", "HISTO.HIS"})
      EXPECT_EQ(Slurp(shaped.dir() / name), Slurp(plain.dir() / name)) << name;
  }
}

TEST(StoryShape, AsLinesEachOneTurnedOff) {
  Scratch s;
  Spit(s.dir() / "HIS1.TXT", Story({"1>2,3", "2", "3>3", "5>2"}));
  const Result both = s.Run("--relecture=forme", "");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.errors,
            "HIS1.TXT:7:2: avertissement: Aucune fin n'est accessible depuis la fiche  3.\n"
            "HIS1.TXT:10:2: erreur: Fiche  5 non appel\xC3\xA9"
            "e.\n");
  const Result none = s.Run("--relecture=forme,-sans-issue", "");
  EXPECT_EQ(none.errors,
            "HIS1.TXT:10:2: erreur: Fiche  5 non appel\xC3\xA9"
            "e.\n");
  Spit(s.dir() / "HIS1.TXT", Story({"1", "5>6", "6"}));
  EXPECT_EQ(s.Run("--relecture=inaccessible", "").errors,
            "HIS1.TXT:3:2: erreur: Fiche  5 non appel\xC3\xA9"
            "e.\n"
            "HIS1.TXT:6:2: avertissement: Fiche  6 appel\xC3\xA9"
            "e seulement depuis des fiches que la "
            "premi\xC3\xA8"
            "re fiche n'atteint pas.\n");
  // By default too, as every finding of the story; -forme leaves them out.
  EXPECT_EQ(s.Run("--lot", "").errors, s.Run("--relecture=forme", "").errors);
  // "aucune": the build's own findings alone.
  for (const char* plain : {"--relecture=typographie,-forme", "--relecture=aucune"})
    EXPECT_EQ(s.Run(plain, "").errors,
              "HIS1.TXT:3:2: erreur: Fiche  5 non appel\xC3\xA9"
              "e.\n")
        << plain;
}

}  // namespace
}  // namespace histo
