// Findings with their place in the sources: the errors of the state file
// told at the line where they are, the warnings for the traps that build but
// surprise, and notes. The batch build prints them; an editor's server
// publishes them. Nothing here prints.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables/card_table.h"

namespace histo {

enum class Severity : uint8_t { kError, kWarning, kNote };

// One per kind of finding; CodeName gives its stable name.
enum class DiagnosticCode : uint8_t {
  // Errors, as the state file counts them.
  kDuplicateCard,
  kUncalledCard,
  kMissingCalledCard,
  kBadCalledAddress,
  kBadCardAddress,
  kMissingFirstCard,
  kNoSource,
  // Blocking errors: no story file.
  kCardTooLarge,
  kTooManyCards,
  kTooManyCalledCards,
  // Warnings.
  kLineEnds,
  kUtf8,
  kByteOrderMark,
  kCallUnderHeader,
  kHeaderUnderHeader,
  kTextBeforeHeader,
  kZeroCall,
  kBlankFirstLine,
  // An editor's character that code page 437 lacks (an editor's server
  // tells it; files on disk are bytes).
  kNotCp437,
  // A character of a UTF-8 source that code page 437 has no equivalent for.
  kNoEquivalent,
  // The proofreading's advice (source/proofing.h): typography, spelling,
  // and a dictionary that cannot be read.
  kSpaceBeforePunctuation,
  kSpaceInsideQuotes,
  kSpaceBeforeComma,
  kDoubleSpace,
  kStraightQuotes,
  kStraightApostrophe,
  kEllipsis,
  kSpelling,
  kNoDictionary,
  // The story's shape: a card from which no ending can be reached, and a
  // card called only from cards the first card cannot reach.
  kNoWayOut,
  kUnreachable,
  // Notes.
  kFirstCopy,
  // The copy of a card written twice that this build's sort keeps, when
  // the other sort keeps another.
  kKeptCopy,
  // The characters of a UTF-8 source that the story file holds replaced.
  kReplaced,
};

// Stable names for machines: "fiche-en-double", "appel-sous-en-tete", …
std::string_view CodeName(DiagnosticCode code);
Severity SeverityOf(DiagnosticCode code);

// A place in a source, in characters of code page 437 (one byte each):
// line and column count from 1, endColumn is the column after the place's
// last character. A line ends at CR LF, at CR alone and at LF alone, as
// editors count lines. file is -1 for the build as a whole, line 0 for the
// file as a whole.
struct SourceRange {
  int32_t file = -1;
  int32_t line = 0;
  int32_t column = 0;
  int32_t endColumn = 0;
};

struct Diagnostic {
  DiagnosticCode code;
  SourceRange at;
  std::string message;  // UTF-8
  // Notes that belong to this finding, told right after it.
  std::vector<Diagnostic> notes;
  Severity severity() const { return SeverityOf(code); }
};

// The findings of one build and the names of its sources (UTF-8, as the
// author typed or the search found them).
class Diagnostics {
 public:
  int32_t AddFile(std::string name);
  const std::string& FileName(int32_t file) const { return files_[static_cast<size_t>(file)]; }
  int32_t FileCount() const { return static_cast<int32_t>(files_.size()); }

  void Add(Diagnostic d) { items_.push_back(std::move(d)); }
  // `message` in code page 437, as the state file writes it: its leading
  // blank goes.
  void AddCp437(DiagnosticCode code, SourceRange at, std::string_view message);

  // In the order of the sources, then of lines and columns; the build's
  // own findings (no file) last. Stable.
  void Sort();
  const std::vector<Diagnostic>& items() const { return items_; }
  Diagnostic& item(size_t i) { return items_[i]; }
  int Count(Severity severity) const;  // notes included

 private:
  std::vector<std::string> files_;
  std::vector<Diagnostic> items_;
};

// Which of the story's shape findings a build looks for (reach_report.h
// CheckShape).
struct ShapeChecks {
  bool noWayOut = false;     // "sans-issue"
  bool unreachable = false;  // "inaccessible"
  bool any() const { return noWayOut || unreachable; }
};

// Where each stored card's header and each counted call line stand. A card
// site's range is the address after the header's marker; a call site's the
// address after the "@", as written.
struct CardSite {
  SourceRange at;
  CardKey key;
};
struct CallSite {
  SourceRange at;
  CardKey key;
};
struct StorySites {
  std::vector<CardSite> cards;  // in the order of the sources
  std::vector<CallSite> calls;
  void Clear() {
    cards.clear();
    calls.clear();
  }
};

// The address as the messages write it: the letter, then the number.
std::string KeyAddressText(const CardKey& key);

// The messages (UTF-8) of the findings that end a build without a story
// file, from code page 437 texts: the first card (`firstCard` as the
// messages write it) that no source of `filter` has; and lines of the
// console told as one, each without its leading blanks.
std::string MissingFirstCardFinding(std::string_view firstCard, std::string_view filter);
std::string JoinedLinesFinding(std::span<const std::string> lines);

}  // namespace histo
