/*
 * Finds French typography and spelling problems in the prose of story sources and reports them
 * with their columns. The whole-source functions cut the text into lines, ask one LineRoles object
 * for each line's role in order, and pass both to the line functions. Those decode the line into
 * characters paired with source columns, then ProofChars marks the addresses, narrows the line to
 * its prose and runs the Checker over it. Positions are character indexes inside the Checker,
 * zero-based columns in a ProofFinding, and one-based columns once ProofEachLine turns them into
 * Diagnostics.
 */
#include "source/proofing.h"

#include <memory>
#include <vector>

#include "common/cp437.h"
#include "platform/file_system.h"
#include "source/source_window.h"
#include "source/speller.h"

namespace histo {

namespace {

// The names are matched by ReadProofSettings, which takes the bit from the row's rule and not from
// the row's position. The last field is only information here: Checker::Typography tests the
// source's encoding itself for the apostrophe and the ellipsis.
constexpr TypoRuleInfo kTypoRules[] = {
    {TypoRule::kSpaceBeforePunctuation, DiagnosticCode::kSpaceBeforePunctuation, "ponctuation", false},
    {TypoRule::kSpaceInsideQuotes, DiagnosticCode::kSpaceInsideQuotes, "espaces-guillemets", false},
    {TypoRule::kSpaceBeforeComma, DiagnosticCode::kSpaceBeforeComma, "virgule", false},
    {TypoRule::kDoubleSpace, DiagnosticCode::kDoubleSpace, "espaces", false},
    {TypoRule::kStraightQuotes, DiagnosticCode::kStraightQuotes, "guillemets", false},
    {TypoRule::kStraightApostrophe, DiagnosticCode::kStraightApostrophe, "apostrophe", true},
    {TypoRule::kEllipsis, DiagnosticCode::kEllipsis, "suspension", true},
};
// ProofSettings::All() builds its mask from this count, (1 << 7) - 1 = 127, so a new rule needs
// its row, its enumerator and a higher count together. The order of the rows is not checked.
static_assert(std::size(kTypoRules) == kTypoRuleCount);

constexpr char32_t kNoBreakSpace = 0xA0;          // byte 255 in code page 437
constexpr char32_t kNarrowNoBreakSpace = 0x202F;  // UTF-8 sources only

// Beyond ASCII, the range C0 to 24F takes in the accented Latin letters and œ; the multiplication
// and division signs (D7, F7) sit inside it and are taken out. The capital sharp s, 1E9E, lies
// apart from that range.
bool IsLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  return c == 0x1E9E;
}
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
// Both widths count everywhere, so a plain no-break space before "!" in a UTF-8 source is accepted
// even though the fix would write the narrow one.
bool IsNoBreak(char32_t c) { return c == kNoBreakSpace || c == kNarrowNoBreakSpace; }
bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || IsNoBreak(c); }
bool IsApostrophe(char32_t c) { return c == '\'' || c == 0x2019; }

std::string Utf8Of(char32_t c) {
  std::string s;
  AppendUtf8(c, &s);
  return s;
}

// A line decoded: its characters and, for each and one past the last, the
// source's column where it starts.
struct Chars {
  // MarkNotProse sizes `skip` to match `c`, while `column` holds one entry more, so that a finding
  // that runs to the end of the line can still read the column of its exclusive end.
  std::vector<char32_t> c;
  std::vector<int32_t> column;
  std::vector<bool> skip;  // inside what is not prose: an address of the web, a mail address
  size_t size() const { return c.size(); }
  // Lets a rule look ahead without a bounds test: the 0 given past the end is no letter, digit,
  // blank or mark. The bound is the line's end, not the end of the prose range.
  char32_t at(size_t i) const { return i < c.size() ? c[i] : 0; }
};

// Web and mail addresses, and what holds digits and a colon or a full stop
// (10:30, 3.14), are written as they must be.
void MarkNotProse(Chars& t) {
  t.skip.assign(t.size(), false);
  size_t i = 0;
  while (i < t.size()) {
    // Words part at ordinary and no-break spaces; a tab does not part them.
    if (t.c[i] == ' ' || IsNoBreak(t.c[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < t.size() && t.c[end] != ' ' && !IsNoBreak(t.c[end])) ++end;
    std::string word;
    for (size_t k = i; k < end; ++k) AppendUtf8(t.c[k], &word);
    const bool web = word.find("://") != std::string::npos || word.rfind("www.", 0) == 0 ||
                     (word.find('@') != std::string::npos && word.find('.') != std::string::npos);
    if (web)
      for (size_t k = i; k < end; ++k) t.skip[k] = true;
    i = end;
  }
}

// Holds references to the decoded line, the settings and the result list, so it must not outlive
// them. Findings are appended as they are found: those for straight quotes come first, then the
// other typography, then the spelling, so the list is not sorted by column.
class Checker {
 public:
  Checker(const Chars& t, bool utf8Source, const ProofSettings& s, std::vector<ProofFinding>& out)
      : t_(t), utf8_(utf8Source), s_(s), out_(out) {}

  // The characters [from, to) of the line are prose.
  void Typography(size_t from, size_t to) {
    // Quotes get a pass of their own because whether one opens or closes depends on those before
    // it in the range.
    if (s_.Has(TypoRule::kStraightQuotes)) StraightQuotes(from, to);
    for (size_t i = from; i < to; ++i) {
      if (t_.skip[i]) continue;
      const char32_t c = t_.c[i];
      if (s_.Has(TypoRule::kSpaceBeforePunctuation) && (c == ';' || c == ':' || c == '!' || c == '?'))
        BeforePunctuation(from, i);
      if (s_.Has(TypoRule::kSpaceInsideQuotes) && (c == 0xAB || c == 0xBB)) InsideQuotes(from, to, i);
      if (s_.Has(TypoRule::kSpaceBeforeComma) && (c == ',' || c == '.')) BeforeComma(from, i);
      // Fires only on the first space of a run, so three spaces give one finding. Requiring i >
      // from leaves the indent alone and keeps i - 1 inside the range.
      if (s_.Has(TypoRule::kDoubleSpace) && c == ' ' && i > from && t_.c[i - 1] != ' ') DoubleSpace(from, to, i);
      // Only an apostrophe between two letters is reported, as in "l'orée"; a straight mark used
      // as a single quote at the edge of a word is left.
      if (utf8_ && s_.Has(TypoRule::kStraightApostrophe) && c == '\'' && i > from && i + 1 < to &&
          IsLetter(t_.c[i - 1]) && IsLetter(t_.c[i + 1]))
        Add(DiagnosticCode::kStraightApostrophe, i, i + 1,
            "apostrophe droite « ' » : l'apostrophe typographique est « ’ »", "’");
      // Matches exactly three full stops: the one before and the one after must not be full stops,
      // so "...." gives nothing. In "Et puis..." i is 7 and i + 3 equals the end, 10, giving
      // columns 7 to 10.
      if (utf8_ && s_.Has(TypoRule::kEllipsis) && c == '.' && (i == from || t_.c[i - 1] != '.') && i + 3 <= to &&
          t_.at(i + 1) == '.' && t_.at(i + 2) == '.' && (i + 3 == to || t_.c[i + 3] != '.'))
        Add(DiagnosticCode::kEllipsis, i, i + 3, "trois points « ... » : les points de suspension sont « … »", "…");
    }
  }

  // Cuts the range into words and reports those the speller rejects. Such findings carry the word
  // but no fix, and words that touch an address are passed over.
  void Spelling(size_t from, size_t to, Speller& speller) {
    size_t i = from;
    while (i < to) {
      if (!IsLetter(t_.c[i])) {
        ++i;
        continue;
      }
      // The character at i is a letter, so the inner loop moves at least one step and the outer
      // loop cannot stall.
      size_t end = i;
      bool digits = false;
      while (end < to) {
        const char32_t c = t_.c[end];
        if (IsLetter(c)) {
          ++end;
        } else if (IsDigit(c) || c == '_') {
          // A digit or underscore stays in the word but bars all of it from the check: "A3" is
          // read as one word and not looked up.
          digits = true;
          ++end;
        } else if ((IsApostrophe(c) || c == '-') && end + 1 < to && IsLetter(t_.c[end + 1])) {
          // Joined only when a letter follows, so "l'orée" is looked up whole while a closing
          // quote or a trailing hyphen ends the word.
          ++end;
        } else {
          break;
        }
      }
      // A word glued to digits is a name of the story (A3, B-12), not prose.
      if (i > from && IsDigit(t_.c[i - 1])) digits = true;
      if (end < to && IsDigit(t_.c[end])) digits = true;
      bool skip = digits;
      for (size_t k = i; k < end && !skip; ++k) skip = t_.skip[k];
      if (!skip) {
        std::string word;
        // The lookup uses the straight apostrophe whichever one the author typed; the finding
        // keeps the author's spelling of it.
        for (size_t k = i; k < end; ++k) AppendUtf8(t_.c[k] == 0x2019 ? '\'' : t_.c[k], &word);
        if (!speller.Check(word)) {
          std::string written;
          for (size_t k = i; k < end; ++k) AppendUtf8(t_.c[k], &written);
          ProofFinding f{DiagnosticCode::kSpelling,
                         t_.column[i],
                         t_.column[end],
                         "« " + written + " » : mot inconnu du dictionnaire",
                         {},
                         false,
                         written};
          out_.push_back(std::move(f));
        }
      }
      i = end;
    }
  }

 private:
  // `to` is exclusive and may equal the line's length. The finding is marked as having a fix even
  // when the text is empty, since an empty fix means deletion, as for a space before a comma.
  void Add(DiagnosticCode code, size_t from, size_t to, std::string message, std::string fix) {
    out_.push_back(ProofFinding{code, t_.column[from], t_.column[to], std::move(message), std::move(fix), true, {}});
  }

  // The no-break space that goes before `c`: narrow before ; ! ? where the
  // source can hold it.
  std::string SpaceBefore(char32_t c) const { return Utf8Of(utf8_ && c != ':' ? kNarrowNoBreakSpace : kNoBreakSpace); }

  void BeforePunctuation(size_t from, size_t i) {
    const char32_t c = t_.c[i];
    // With nothing before the mark in the range, there is no place for a space to be missing.
    if (i == from) return;
    const char32_t before = t_.c[i - 1];
    // The second of "?!" or "!!!" stands against the first.
    if (before == ';' || before == ':' || before == '!' || before == '?' || before == '(' || before == '[' ||
        before == 0x2026 || before == '.' || before == '"' || before == '\'' || IsNoBreak(before))
      return;
    const char32_t after = t_.at(i + 1);
    // Both sides must be digits, so "10:30" passes while "chapitre 3: fin" is still reported.
    if (c == ':' && (IsDigit(before) && IsDigit(after))) return;  // 10:30
    // Leaves "://" and the faces ":)" and ":(" alone.
    if (c == ':' && (after == '/' || after == ')' || after == '(')) return;
    const std::string shown = Utf8Of(c);
    // Only the blank next to the mark is replaced: in "Vous partez ; vite" the mark is at 12 and
    // the finding covers 11 to 12.
    if (before == ' ' || before == '\t') {
      if (i - 1 == from) return;  // a line that starts with it
      Add(DiagnosticCode::kSpaceBeforePunctuation, i - 1, i,
          "espace ordinaire avant « " + shown + " » : une espace insécable la remplace", SpaceBefore(c));
      return;
    }
    // The finding covers the mark itself, so it is never empty, and the fix writes the mark back
    // after the space: "Qui?" gives 3 to 4.
    Add(DiagnosticCode::kSpaceBeforePunctuation, i, i + 1, "espace insécable manquante avant « " + shown + " »",
        SpaceBefore(c) + shown);
  }

  // Looks only at the inner side of the quote: after an opening one, before a closing one. A
  // no-break space of either width is accepted, an ordinary one is replaced, and anything else
  // gets a space added by rewriting the quote.
  void InsideQuotes(size_t from, size_t to, size_t i) {
    const bool opening = t_.c[i] == 0xAB;
    const std::string nbsp = Utf8Of(kNoBreakSpace);
    const std::string shown = opening ? "«" : "»";
    if (opening) {
      // An opening quote that ends the range has no text after it to be set apart from.
      if (i + 1 >= to) return;
      const char32_t next = t_.c[i + 1];
      if (IsNoBreak(next)) return;
      if (next == ' ')
        Add(DiagnosticCode::kSpaceInsideQuotes, i + 1, i + 2,
            "espace ordinaire après « « » : une espace insécable la remplace", nbsp);
      else
        Add(DiagnosticCode::kSpaceInsideQuotes, i, i + 1, "espace insécable manquante après « « »", shown + nbsp);
      return;
    }
    if (i == from) return;
    const char32_t before = t_.c[i - 1];
    if (IsNoBreak(before)) return;
    if (before == ' ') {
      if (i - 1 == from) return;
      Add(DiagnosticCode::kSpaceInsideQuotes, i - 1, i,
          "espace ordinaire avant « » » : une espace insécable la remplace", nbsp);
    } else {
      Add(DiagnosticCode::kSpaceInsideQuotes, i, i + 1, "espace insécable manquante avant « » »", nbsp + shown);
    }
  }

  void BeforeComma(size_t from, size_t i) {
    const char32_t c = t_.c[i];
    if (c == '.' && (t_.at(i + 1) == '.' || IsDigit(t_.at(i + 1)))) return;  // " ...", " .5"
    // Walks back over every kind of blank, no-break ones included, so that a single deletion
    // removes them all. In "Il part  ." i is 9 and start stops at 7, and the fix drops columns 7
    // to 9.
    size_t start = i;
    while (start > from && IsBlank(t_.c[start - 1])) --start;
    if (start == i || start == from) return;  // none, or only the line's indent
    Add(DiagnosticCode::kSpaceBeforeComma, start, i,
        std::string("espace avant « ") + (c == ',' ? "," : ".") + " » : elle n'a pas lieu d'être", "");
  }

  void DoubleSpace(size_t from, size_t to, size_t i) {
    size_t end = i;
    while (end < to && t_.c[end] == ' ') ++end;
    if (end - i < 2 || end == to) return;  // one, or the line's trailing blanks
    // Before a mark of its own, the space's rule tells it.
    const char32_t next = t_.c[end];
    // The run is left to the rules for these marks whether or not they are switched on, so two
    // rules do not both claim the same spaces.
    if (next == ',' || next == '.' || next == ';' || next == ':' || next == '!' || next == '?' || next == 0xBB) return;
    if (from == i) return;
    // The whole run becomes one space: "Il  part" gives columns 2 to 4.
    Add(DiagnosticCode::kDoubleSpace, i, end, "espaces en double", " ");
  }

  // Straight double quotes, paired in the line: the first opens.
  void StraightQuotes(size_t from, size_t to) {
    // The pairing starts afresh at each call, so a quote left open on one line does not affect the
    // next. Quotes within an address do not flip it.
    bool open = true;
    const std::string nbsp = Utf8Of(kNoBreakSpace);
    for (size_t i = from; i < to; ++i) {
      if (t_.c[i] != '"' || t_.skip[i]) continue;
      if (open) {
        // A space just inside the quote is taken into the finding, because the fix brings its own
        // no-break space and the two would otherwise stand side by side. The closing branch does
        // the same with the space before it.
        const size_t end = i + 1 < to && t_.c[i + 1] == ' ' ? i + 2 : i + 1;
        Add(DiagnosticCode::kStraightQuotes, i, end, "guillemet droit « \" » : en français, « « » ouvre", "«" + nbsp);
      } else {
        const size_t start = i > from && t_.c[i - 1] == ' ' ? i - 1 : i;
        Add(DiagnosticCode::kStraightQuotes, start, i + 1, "guillemet droit « \" » : en français, « » » ferme",
            nbsp + "»");
      }
      open = !open;
    }
  }

  const Chars& t_;
  const bool utf8_;
  const ProofSettings& s_;
  std::vector<ProofFinding>& out_;
};

// The prose of a line by its role: [from, to) in characters, and whether
// it is a header's comment (spelled, its typography left alone).
struct Prose {
  size_t from = 0, to = 0;
  bool comment = false;
};

Prose ProseOf(const Chars& t, LineRole role) {
  // Text lines keep this default, the whole line.
  Prose p{0, t.size(), false};
  if (role == LineRole::kHeader) {
    p.comment = true;
    // Makes the range empty until a slash is found, so a header without a comment gives no prose.
    p.from = p.to;
    for (size_t i = 1; i < t.size(); ++i)
      if (t.c[i] == '/') {
        p.from = i + 1;
        break;
      }
  } else if (role == LineRole::kCall) {
    // Steps over the "#"; the label then stops at the first "@", or at the line's end if there is
    // none. In "#Fuyez!@A1:2" the range is 1 to 7, which leaves the colon of the address out.
    p.from = 1;
    for (size_t i = 1; i < t.size(); ++i)
      if (t.c[i] == '@') {
        p.to = i;
        break;
      }
  }
  return p;
}

// The common path of both encodings. The marking must come before the checks, which index `skip`
// for each character they read.
std::vector<ProofFinding> ProofChars(Chars& t, LineRole role, bool utf8Source, const ProofSettings& settings,
                                     Speller* speller) {
  std::vector<ProofFinding> out;
  MarkNotProse(t);
  const Prose p = ProseOf(t, role);
  // Also covers an empty line given as a call, where from is 1 and to is 0.
  if (p.from >= p.to) return out;
  Checker checker(t, utf8Source, settings, out);
  if (!p.comment) checker.Typography(p.from, p.to);
  // A null speller or one without a dictionary turns off the spelling alone; the typography
  // findings are still given.
  if (settings.spelling && speller != nullptr && speller->available()) checker.Spelling(p.from, p.to, *speller);
  return out;
}

}  // namespace

std::span<const TypoRuleInfo> TypoRules() { return kTypoRules; }

// Splits the list first, then applies the items, because the starting point depends on all of
// them. `out` is written only on success, so after an error message it holds what it held before.
std::string ReadProofSettings(std::string_view list, ProofSettings* out) {
  // Recognised only as the entire list; among other items the word is an unknown name and gives
  // the error.
  if (list == "aucune") {
    *out = ProofSettings{};
    out->shapeTold = true;
    return "";
  }
  struct Item {
    bool off;
    std::string name;
  };
  std::vector<Item> items;
  size_t at = 0;
  // The test is <= so that a comma at the very end still yields one last, empty item, and
  // "typographie," is refused.
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(at, end - at);
    at = end + 1;
    const bool off = !name.empty() && name[0] == '-';
    if (off) name.remove_prefix(1);
    if (name.empty()) {
      // An empty list is no error: it leaves no items, so everything is switched on.
      if (list.empty()) break;
      return "un élément vide dans la liste";
    }
    items.push_back({off, std::string(name)});
  }
  bool anyOn = false;
  for (const Item& i : items) anyOn = anyOn || !i.off;
  // One item without a minus, wherever it stands, makes the list start from nothing: "-guillemets"
  // keeps all the rest, "orthographe" keeps only the spelling.
  ProofSettings s = anyOn ? ProofSettings{} : ProofSettings::All();
  const ProofSettings all = ProofSettings::All();
  for (const Item& i : items) {
    ProofSettings part;
    if (i.name == "tout") {
      part = all;
    } else if (i.name == "typographie") {
      part.rules = all.rules;
    } else if (i.name == "orthographe") {
      part.spelling = true;
    } else if (i.name == "forme") {
      part.shape = all.shape;
    } else if (i.name == CodeName(DiagnosticCode::kNoWayOut)) {
      part.shape.noWayOut = true;
    } else if (i.name == CodeName(DiagnosticCode::kUnreachable)) {
      part.shape.unreachable = true;
    } else {
      // Either name of a row works, and the row's enumerator gives the bit: "virgule" is rule 2,
      // so 1 << 2 = 4.
      for (const TypoRuleInfo& r : kTypoRules)
        if (i.name == CodeName(r.code) || i.name == r.shortName) part.rules = 1u << static_cast<int>(r.rule);
      // A rule that matched has set a bit, so zero here means that the name is unknown.
      if (part.rules == 0)
        return "« " + i.name +
               " » n'est ni typographie, ni orthographe, ni forme, ni une règle (ponctuation, espaces-guillemets, "
               "virgule, espaces, guillemets, apostrophe, suspension, sans-issue, inaccessible)";
    }
    // Once true it stays true; a list made only of items left out has it from All() already.
    s.shapeTold = s.shapeTold || part.shape.any();
    if (i.off) {
      // Items act in the order written and the later one wins. "typographie,-virgule" gives 127
      // less 4, which is 123, while "-virgule,typographie" gives 127.
      s.rules &= ~part.rules;
      if (part.spelling) s.spelling = false;
      s.shape.noWayOut = s.shape.noWayOut && !part.shape.noWayOut;
      s.shape.unreachable = s.shape.unreachable && !part.shape.unreachable;
    } else {
      s.rules |= part.rules;
      s.spelling = s.spelling || part.spelling;
      s.shape.noWayOut = s.shape.noWayOut || part.shape.noWayOut;
      s.shape.unreachable = s.shape.unreachable || part.shape.unreachable;
    }
  }
  *out = s;
  return "";
}

// Must be called once for each line, in order and with empty lines included, since the answer
// depends on the line before. The first line is a header whatever it holds, and the line after a
// header is text even if it starts with "@" or "#": after "@2", a line "@3" is text.
LineRole LineRoles::Next(std::string_view line) {
  LineRole role = LineRole::kText;
  if (first_ || (!afterHeader_ && !line.empty() && line[0] == '@'))
    role = LineRole::kHeader;
  else if (!afterHeader_ && !line.empty() && line[0] == '#')
    role = LineRole::kCall;
  first_ = false;
  afterHeader_ = role == LineRole::kHeader;
  return role;
}

std::vector<ProofFinding> ProofLine(std::string_view cp437Line, LineRole role, bool utf8Source,
                                    const ProofSettings& settings, Speller* speller) {
  Chars t;
  t.c.reserve(cp437Line.size());
  for (size_t i = 0; i < cp437Line.size(); ++i) {
    // One byte is one character and one column here. The cast keeps bytes from 128 up from turning
    // negative where char is signed.
    t.c.push_back(Cp437ToUnicode(static_cast<unsigned char>(cp437Line[i])));
    t.column.push_back(static_cast<int32_t>(i));
  }
  // The extra column past the end, which findings that reach the line's end read.
  t.column.push_back(static_cast<int32_t>(cp437Line.size()));
  return ProofChars(t, role, utf8Source, settings, speller);
}

std::vector<ProofFinding> ProofUtf8Line(std::string_view utf8Line, std::span<const int32_t> columnOf, LineRole role,
                                        bool utf8Source, const ProofSettings& settings, Speller* speller) {
  Chars t;
  size_t at = 0;
  while (at < utf8Line.size()) {
    const size_t start = at;
    char32_t cp;
    if (DecodeUtf8(utf8Line, &at, &cp) == 0) {
      // Stands in for a byte that does not decode; it is neither letter, blank nor mark, so it
      // ends a word and sets off no typography rule.
      cp = 0xFFFD;
      ++at;
    }
    t.c.push_back(cp);
    // A `columnOf` shorter than the line gives column 0 instead of a read out of bounds.
    t.column.push_back(start < columnOf.size() ? columnOf[start] : 0);
  }
  t.column.push_back(utf8Line.size() < columnOf.size() ? columnOf[utf8Line.size()] : 0);
  return ProofChars(t, role, utf8Source, settings, speller);
}

namespace {

// Proofreads each line of a whole source with `proofOne(line, role)`, the
// lines ending at CR LF, CR or LF as editors count them (no line after the
// last line end), and adds its findings as Diagnostics of `file`.
template <typename ProofOne>
void ProofEachLine(std::string_view text, int32_t file, Diagnostics& out, ProofOne&& proofOne) {
  // One object for the whole source, as a line's role depends on the lines above it.
  LineRoles roles;
  int32_t line = 0;
  for (size_t at = 0;;) {
    size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view one = text.substr(at, end - at);
    // Counted before use, so the first line is 1. An empty source still passes once through the
    // loop, as one empty line.
    ++line;
    // The roles read the markers and addresses, which are ASCII.
    for (ProofFinding& f : proofOne(one, roles.Next(one)))
      out.Add(Diagnostic{f.code, SourceRange{file, line, f.from + 1, f.to + 1}, std::move(f.message), {}});
    if (end >= text.size()) break;
    // CR LF is stepped over as one line end; taken as two, it would add an empty line, shifting
    // the line numbers and the roles.
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    if (at >= text.size()) break;
  }
}

}  // namespace

void ProofSource(std::string_view cp437, int32_t file, bool utf8Source, const ProofSettings& settings, Speller* speller,
                 Diagnostics& out) {
  ProofEachLine(cp437, file, out, [&](std::string_view line, LineRole role) {
    return ProofLine(line, role, utf8Source, settings, speller);
  });
}

void ProofUtf8Source(std::string_view utf8, int32_t file, const ProofSettings& settings, Speller* speller,
                     Diagnostics& out) {
  // Removed before the lines are cut, so that the mark takes no column on the first line.
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  // Kept outside the lambda so that its storage is reused from line to line.
  std::vector<int32_t> columnOf;
  ProofEachLine(utf8, file, out, [&](std::string_view line, LineRole role) {
    columnOf.assign(line.size() + 1, 0);
    int32_t column = 0;
    for (size_t i = 0; i < line.size();) {
      const size_t start = i;
      char32_t cp;
      // Moves one byte on after a failed decoding, so the loop always advances.
      if (DecodeUtf8(line, &i, &cp) == 0) cp = 0xFFFD, i = start + 1;
      // All the bytes of a character share its column: in "été" bytes 0 and 1 are at column 0 and
      // the "t" at column 1.
      for (size_t k = start; k < i; ++k) columnOf[k] = column;
      column += DisplayWidth(cp);
    }
    columnOf[line.size()] = column;
    return ProofUtf8Line(line, columnOf, role, true, settings, speller);
  });
}

void ProofBuiltSources(FileSystem& fs, const std::string& wordsPath, const ProofSettings& settings,
                       EncodingChoice encoding, Diagnostics& out) {
  std::unique_ptr<Speller> speller;
  if (settings.spelling) {
    speller = std::make_unique<Speller>();
    // Told once here, not for each file; the loop below still runs and gives the typography
    // findings.
    if (!speller->available()) {
      out.Add(Diagnostic{DiagnosticCode::kNoDictionary, {}, speller->problem(), {}});
    } else {
      std::string words;
      if (ReadWholeFile(fs, wordsPath, kMaxSourceBytes, &words) == 0) speller->AddWords(words);
    }
  }
  // The findings go into the same `out` that names the files, so the count is taken before the
  // loop, and i serves both to fetch the name and to tag the findings.
  const int32_t files = out.FileCount();
  for (int32_t i = 0; i < files; ++i) {
    std::string bytes;
    if (ReadWholeFile(fs, out.FileName(i), kMaxSourceBytes, &bytes) != 0) continue;
    // An explicit choice of encoding wins; the bytes are examined only under kAuto, file by file,
    // so one build may mix both encodings.
    const bool utf8 = encoding == EncodingChoice::kUtf8 || (encoding == EncodingChoice::kAuto && IsUtf8Source(bytes));
    if (utf8)
      ProofUtf8Source(bytes, i, settings, speller.get(), out);
    else
      ProofSource(bytes, i, false, settings, speller.get(), out);
  }
}

}  // namespace histo
