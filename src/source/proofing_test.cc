// The proofreading's rules, one case a row: where each finds, what its fix
// writes, and that the fixed line is clean; the list --relecture takes; the
// spelling with and without the project's words.
#include "source/proofing.h"

#include <gtest/gtest.h>

#include "common/cp437.h"
#include "source/speller.h"

namespace histo {
namespace {

// A line typed in UTF-8, as code page 437 bytes (for a code page 437 source).
std::string Cp(std::string_view utf8) { return Utf8ToCp437(std::string(utf8)); }

const std::string kNbsp = "\u00A0";
const std::string kNarrow = "\u202F";

// Applies a finding's fix to the UTF-8 line its columns count in.
std::string Fixed(const std::string& utf8, const std::vector<int32_t>& byteOfColumn, const ProofFinding& f) {
  return utf8.substr(0, byteOfColumn[static_cast<size_t>(f.from)]) + f.fix +
         utf8.substr(byteOfColumn[static_cast<size_t>(f.to)]);
}

// The findings of a line written in UTF-8, read as the source it would be
// in: code page 437 (each character a column) or UTF-8 (each byte one).
std::vector<ProofFinding> Proof(const std::string& utf8, bool utf8Source, const ProofSettings& s,
                                std::vector<int32_t>* byteOfColumn, LineRole role = LineRole::kText) {
  byteOfColumn->clear();
  if (!utf8Source) {
    for (size_t at = 0; at < utf8.size();) {
      byteOfColumn->push_back(static_cast<int32_t>(at));
      char32_t cp;
      if (DecodeUtf8(utf8, &at, &cp) == 0) ++at;
    }
    byteOfColumn->push_back(static_cast<int32_t>(utf8.size()));
    return ProofLine(Cp(utf8), role, false, s, nullptr);
  }
  std::vector<int32_t> columns;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    columns.push_back(static_cast<int32_t>(i));
    byteOfColumn->push_back(static_cast<int32_t>(i));
  }
  return ProofUtf8Line(utf8, columns, role, true, s, nullptr);
}

TEST(Proofing, EachRuleAtItsPlaceWithItsFix) {
  struct Case {
    std::string line;  // UTF-8
    bool utf8;         // the source's encoding
    DiagnosticCode code;
    int32_t from, to;  // columns from 0
    std::string fixedLine;
  } cases[] = {
      {"Vous partez ; vite", false, DiagnosticCode::kSpaceBeforePunctuation, 11, 12, "Vous partez" + kNbsp + "; vite"},
      {"Vous partez; vite", false, DiagnosticCode::kSpaceBeforePunctuation, 11, 12, "Vous partez" + kNbsp + "; vite"},
      {"Fuyez !", true, DiagnosticCode::kSpaceBeforePunctuation, 5, 6, "Fuyez" + kNarrow + "!"},
      {"Il dit: non", false, DiagnosticCode::kSpaceBeforePunctuation, 6, 7, "Il dit" + kNbsp + ": non"},
      {"Qui?", false, DiagnosticCode::kSpaceBeforePunctuation, 3, 4, "Qui" + kNbsp + "?"},
      {"« Oui»", false, DiagnosticCode::kSpaceInsideQuotes, 1, 2, "«" + kNbsp + "Oui»"},
      {"«Oui" + kNbsp + "»", false, DiagnosticCode::kSpaceInsideQuotes, 0, 1, "«" + kNbsp + "Oui" + kNbsp + "»"},
      {"«" + kNbsp + "Oui »", false, DiagnosticCode::kSpaceInsideQuotes, 5, 6, "«" + kNbsp + "Oui" + kNbsp + "»"},
      {"Il part , seul", false, DiagnosticCode::kSpaceBeforeComma, 7, 8, "Il part, seul"},
      {"Il part  .", false, DiagnosticCode::kSpaceBeforeComma, 7, 9, "Il part."},
      {"Il  part", false, DiagnosticCode::kDoubleSpace, 2, 4, "Il part"},
      {"Il dit \"non\" et part", false, DiagnosticCode::kStraightQuotes, 7, 8,
       "Il dit «" + kNbsp + "non\" et part"},
      {"l'orée", true, DiagnosticCode::kStraightApostrophe, 1, 2, "l’orée"},
      {"Et puis...", true, DiagnosticCode::kEllipsis, 7, 10, "Et puis…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<int32_t> byteOf;
    const ProofSettings all{ProofSettings::All().rules, false, {}};
    std::vector<ProofFinding> found = Proof(c.line, c.utf8, all, &byteOf);
    const ProofFinding* f = nullptr;
    for (const ProofFinding& x : found)
      if (x.code == c.code && f == nullptr) f = &x;
    ASSERT_NE(f, nullptr) << CodeName(c.code);
    EXPECT_EQ(f->from, c.from);
    EXPECT_EQ(f->to, c.to);
    ASSERT_TRUE(f->hasFix);
    const std::string fixed = Fixed(c.line, byteOf, *f);
    EXPECT_EQ(fixed, c.fixedLine);
    // Fixed, the line gives that finding no more at that place.
    for (const ProofFinding& x : Proof(fixed, c.utf8, all, &byteOf))
      EXPECT_FALSE(x.code == c.code && x.from == c.from) << x.message;
  }
}

TEST(Proofing, WhatIsNotProseIsLeftAlone) {
  const char* clean[] = {
      "Il est 10:30.",
      "Voyez http://exemple.fr/a?b=1;c ou www.exemple.fr/x:y",
      "Écrivez à moi@exemple.fr, puis partez.",
      "Il hésite... puis part.",
      "Quoi\u00A0?!",
      "  Un retrait en tête de ligne.",
      "Le nombre .5 et 3.14 restent.",
      "Oui\u00A0!",
  };
  const ProofSettings all{ProofSettings::All().rules, false, {}};
  for (const char* line : clean) {
    SCOPED_TRACE(line);
    std::vector<int32_t> byteOf;
    for (const ProofFinding& f : Proof(line, false, all, &byteOf))
      if (f.code != DiagnosticCode::kDoubleSpace) ADD_FAILURE() << f.message;
  }
  // In code page 437 the apostrophe and three full stops are what it has.
  std::vector<int32_t> byteOf;
  EXPECT_TRUE(Proof("l'orée... enfin", false, all, &byteOf).empty());
  // Addresses are never prose: a call's label alone, a header's comment
  // only spelled.
  const std::vector<ProofFinding> call = Proof("#Fuyez!@A1:2", false, all, &byteOf, LineRole::kCall);
  ASSERT_EQ(call.size(), 1u);
  EXPECT_EQ(call[0].from, 6);
  EXPECT_TRUE(Proof("@1 / Le départ: fin", false, all, &byteOf, LineRole::kHeader).empty());
}

TEST(Proofing, LineRolesFollowTheScan) {
  LineRoles roles;
  EXPECT_EQ(roles.Next("@1"), LineRole::kHeader);
  EXPECT_EQ(roles.Next("#x@2"), LineRole::kText);  // right under a header
  EXPECT_EQ(roles.Next("#x@2"), LineRole::kCall);
  EXPECT_EQ(roles.Next("texte"), LineRole::kText);
  EXPECT_EQ(roles.Next("@2"), LineRole::kHeader);
  EXPECT_EQ(roles.Next("@3"), LineRole::kText);
}

TEST(Proofing, TheListOfRelecture) {
  const uint32_t all = ProofSettings::All().rules;
  const uint32_t quotes = 1u << static_cast<int>(TypoRule::kStraightQuotes);
  const uint32_t comma = 1u << static_cast<int>(TypoRule::kSpaceBeforeComma);
  struct Case {
    std::string list;
    uint32_t rules;
    bool spelling;
  } cases[] = {
      {"", all, true},
      {"tout", all, true},
      {"typographie", all, false},
      {"orthographe", 0, true},
      {"-guillemets", all & ~quotes, true},
      {"-guillemets-droits,-virgule", all & ~quotes & ~comma, true},
      {"orthographe,guillemets", quotes, true},
      {"typographie,-espace-avant-virgule", all & ~comma, false},
      {"-orthographe", all, false},
      {"aucune", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ProofSettings s;
    EXPECT_EQ(ReadProofSettings(c.list, &s), "");
    EXPECT_EQ(s.rules, c.rules);
    EXPECT_EQ(s.spelling, c.spelling);
  }
  // The story's shape: in everything, by itself, or each code off.
  struct ShapeCase {
    std::string list;
    bool noWayOut, unreachable;
  } shapes[] = {
      {"", true, true},
      {"typographie", false, false},
      {"forme", true, true},
      {"sans-issue", true, false},
      {"-inaccessible", true, false},
      {"forme,-sans-issue", false, true},
      {"aucune", false, false},
  };
  for (const ShapeCase& c : shapes) {
    SCOPED_TRACE(c.list);
    ProofSettings s;
    EXPECT_EQ(ReadProofSettings(c.list, &s), "");
    EXPECT_EQ(s.shape.noWayOut, c.noWayOut);
    EXPECT_EQ(s.shape.unreachable, c.unreachable);
  }
  for (const char* bad : {"bof", "typographie,", "-", ",orthographe", "aucune,forme", "-aucune"}) {
    ProofSettings s;
    EXPECT_NE(ReadProofSettings(bad, &s), "") << bad;
  }
  // Every rule's code and short name turn it off.
  for (const TypoRuleInfo& r : TypoRules()) {
    for (const std::string& name : {std::string(CodeName(r.code)), std::string(r.shortName)}) {
      ProofSettings s;
      ASSERT_EQ(ReadProofSettings("-" + name, &s), "") << name;
      EXPECT_FALSE(s.Has(r.rule)) << name;
      EXPECT_EQ(s.rules | 1u << static_cast<int>(r.rule), all) << name;
    }
  }
}

#ifdef HISTO_HUNSPELL
TEST(Proofing, SpellingWithAndWithoutTheProjectsWords) {
  Speller speller;
  if (!speller.available()) GTEST_SKIP() << speller.problem() << " (apt install hunspell-fr)";
  ProofSettings s{0, true, {}};
  const std::string line = Cp("Zorglub s'éveille à l'orée ; Zorglub part vers B12.");
  std::vector<ProofFinding> found = ProofLine(line, LineRole::kText, false, s, &speller);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].word, "Zorglub");
  EXPECT_EQ(found[0].from, 0);
  EXPECT_EQ(found[0].to, 7);
  EXPECT_EQ(found[1].from, 29);
  EXPECT_FALSE(speller.Suggest("foret").empty());
  // A header's comment is spelled, not its address; a call's label, not its
  // address.
  EXPECT_EQ(ProofLine(Cp("@A12 / Zorglub"), LineRole::kHeader, false, s, &speller).size(), 1u);
  EXPECT_TRUE(ProofLine(Cp("#Partir@Zorglub"), LineRole::kCall, false, s, &speller).empty());
  speller.AddWords("\r\n  Zorglub \r\nAutre\n");
  EXPECT_TRUE(ProofLine(line, LineRole::kText, false, s, &speller).empty());
}
#endif

TEST(Proofing, AMissingDictionaryIsNoFailure) {
  Speller speller("/nonexistent/fr.aff", "/nonexistent/fr.dic");
  EXPECT_FALSE(speller.available());
  EXPECT_NE(speller.problem().find("l'orthographe n'est pas vérifiée"), std::string::npos);
  EXPECT_TRUE(ProofLine("Zorglub", LineRole::kText, false, ProofSettings{0, true, {}}, &speller).empty());
}

}  // namespace
}  // namespace histo
