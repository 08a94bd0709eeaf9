// Proofreading of a story's prose for French authors: the typography
// rules (one table, each rule with its code) and the spelling of the words,
// over the card texts, the call labels and the header comments, never the
// addresses. The findings are advice: they change neither the state file
// nor a build's status.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/diagnostics.h"
#include "source/source_encoding.h"

namespace histo {

class FileSystem;
class Speller;

// The typography rules, in the order of the table.
enum class TypoRule : uint8_t {
  kSpaceBeforePunctuation,
  kSpaceInsideQuotes,
  kSpaceBeforeComma,
  kDoubleSpace,
  kStraightQuotes,
  kStraightApostrophe,  // UTF-8 sources only
  kEllipsis,            // UTF-8 sources only
};
inline constexpr int kTypoRuleCount = 7;

struct TypoRuleInfo {
  TypoRule rule;
  DiagnosticCode code;
  const char* shortName;  // what --relecture=-NAME takes besides the code
  bool utf8Only;          // code page 437 has not the right character
};
std::span<const TypoRuleInfo> TypoRules();

// What a proofreading looks for.
struct ProofSettings {
  uint32_t rules = 0;  // bit (1 << TypoRule) for each rule on
  bool spelling = false;
  // The story's shape, over the whole story rather than its prose.
  ShapeChecks shape;
  // Whether a list read said anything of the shape (an item of it, on or
  // off, or "tout", or a list that starts from everything): a batch build
  // looks for the shape unless told otherwise.
  bool shapeTold = false;
  // Whether any of the prose is looked at.
  bool any() const { return rules != 0 || spelling; }
  bool Has(TypoRule r) const { return (rules >> static_cast<int>(r) & 1) != 0; }
  static ProofSettings All() { return {(1u << kTypoRuleCount) - 1, true, {true, true}, true}; }
};

// Reads a list of --relecture (UTF-8): items between commas, each
// "typographie", "orthographe", "forme" (the story's shape), "tout", a
// rule's code or short name, "sans-issue" or "inaccessible", or one
// of them after "-" to leave it out. Without any item that is not left out,
// the list starts from everything; else from nothing. "aucune" alone asks
// for nothing, the shape's findings included. Gives "" or what is wrong.
std::string ReadProofSettings(std::string_view list, ProofSettings* out);

// What one source line is to the scan, as its position among the lines
// tells: the line right after a header is always text.
enum class LineRole : uint8_t { kText, kHeader, kCall };

// Follows the roles of a source's lines, one line after the other.
class LineRoles {
 public:
  // `line`: its bytes (code page 437), line end excluded.
  LineRole Next(std::string_view line);

 private:
  bool first_ = true;
  bool afterHeader_ = false;
};

// A finding of the proofreading within one line: columns [from, to),
// counted from 0 in the line's characters; `fix` the text (UTF-8) that
// replaces them, when the rule knows it.
struct ProofFinding {
  DiagnosticCode code;
  int32_t from = 0;
  int32_t to = 0;
  std::string message;  // UTF-8
  std::string fix;
  bool hasFix = false;
  std::string word;  // a word that the spelling does not know (UTF-8)
};

// The findings of one line (code page 437 bytes, line end excluded) in a
// source written in code page 437, or in UTF-8 when `utf8Source` (the line
// is then its decoding to code page 437). `speller` may be null.
std::vector<ProofFinding> ProofLine(std::string_view cp437Line, LineRole role, bool utf8Source,
                                    const ProofSettings& settings, Speller* speller);

// The same over a line in UTF-8: `columnOf` has one entry for each byte of
// `utf8Line` and one past its end, the source's column of that byte.
std::vector<ProofFinding> ProofUtf8Line(std::string_view utf8Line, std::span<const int32_t> columnOf, LineRole role,
                                        bool utf8Source, const ProofSettings& settings, Speller* speller);

// The findings of a whole source (code page 437 bytes, its lines ended as
// editors count them) as Diagnostics of `file`, one-based.
void ProofSource(std::string_view cp437, int32_t file, bool utf8Source, const ProofSettings& settings, Speller* speller,
                 Diagnostics& out);

// The same over a source written in UTF-8 (`utf8`, the author's bytes): its
// lines end at CR LF, LF or CR, and its columns are those of the author's
// lines, characters counted by their display width (DisplayWidth); a
// leading byte-order mark is not a column.
void ProofUtf8Source(std::string_view utf8, int32_t file, const ProofSettings& settings, Speller* speller,
                     Diagnostics& out);

// The project's word list, beside the sources.
inline constexpr const char kProjectWordsName[] = "histo.dic";

// The proofreading of a build's sources, each file of `out` read again and
// read as the build read it (`encoding`: code page 437 or UTF-8), the
// project's words at `wordsPath` (absent: none); the
// findings go to `out`, and a dictionary that cannot be opened is one
// finding of the whole build. A source that cannot be read is left alone:
// the build told it.
void ProofBuiltSources(FileSystem& fs, const std::string& wordsPath, const ProofSettings& settings,
                       EncodingChoice encoding, Diagnostics& out);

}  // namespace histo
