// The builder's sink of a scan: the story data, the two tables, the listing
// and the state file's messages, in the state file's order; in a batch
// build, the findings at their places and the sites of the stored cards and
// counted calls too.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/short_string.h"
#include "source/scanner.h"
#include "source/story_tables.h"

namespace histo {

class CallIndex;
class DecodedSource;
class FileSystem;
class OutputFile;
class Reporter;
struct CardTable;
struct StoryFinding;

// Where the findings and sites of a batch build are in its sources, until
// their places are counted at the build's end.
struct BytePlaces {
  struct Finding {
    size_t item;  // in Diagnostics::items()
    int32_t file;
    ByteSite at;
  };
  std::vector<Finding> findings;
  std::vector<ByteSite> cards;  // beside StorySites::cards
  std::vector<ByteSite> calls;  // beside StorySites::calls
  // The sources read as UTF-8 (DecodedSource), whose sites are offsets in
  // their decoded bytes.
  std::vector<int32_t> utf8Files;
  // Their ways back to the author's bytes (DecodedSource::Map), by file:
  // the sources are not decoded again to place the story's findings.
  std::vector<std::pair<int32_t, std::shared_ptr<const DecodedSource>>> utf8Maps;
  void Clear() {
    findings.clear();
    cards.clear();
    calls.clear();
    utf8Files.clear();
    utf8Maps.clear();
  }
};

// The author's UTF-8 text of each card stored from a UTF-8 source (its line
// ends CR LF), by the card's offset in the story data: what a reader of the
// page and the book is shown of it, every character kept.
class OriginalTexts {
 public:
  void Clear() { texts_.clear(); }
  // Offsets come in increasing order, as the story data grows.
  void Add(int32_t offset, std::string text) { texts_.emplace_back(offset, std::move(text)); }
  // The text of the card at `offset`; nullptr for one from a code page 437
  // source.
  const std::string* Find(int32_t offset) const;

 private:
  std::vector<std::pair<int32_t, std::string>> texts_;
};

// Counts the places of the scan's findings, of the sites the story's
// findings (`found`) hold and of the card sites `moreCards` (indices in
// `sites.cards`): each source that has one is read again, in one forward
// pass. The sources are Diagnostics' file names; one read as UTF-8 is
// decoded again, and placed in the author's lines and columns.
void PlaceFindings(FileSystem& fs, const BytePlaces& places, const std::vector<StoryFinding>& found, StorySites& sites,
                   Diagnostics& out, std::span<const uint32_t> moreCards = {});

class BuildScan final : public ScanSink {
 public:
  // With `diagnostics` (and `sites`, `places`), findings and sites are
  // kept, their places to be counted (PlaceFindings).
  BuildScan(CardTable& cards, CardTable& calls, CallIndex& callIndex, OutputFile& storyData, OutputFile& listing,
            Reporter& reporter, Diagnostics* diagnostics = nullptr, StorySites* sites = nullptr,
            BytePlaces* places = nullptr)
      : cards_(cards),
        tables_(cards, calls, callIndex),
        storyData_(storyData),
        listing_(listing),
        reporter_(reporter),
        diagnostics_(diagnostics),
        sites_(sites),
        places_(places) {}

  // The next source: `name` (code page 437) is how lines and messages name
  // it, `file` how the findings do. `decoded` when the scan reads a UTF-8
  // source's DecodedSource: what the scan finds of the encoding of its
  // bytes is not told.
  void BeginSource(std::string_view name, int32_t file, const DecodedSource* decoded = nullptr) {
    name_.Assign(name);
    file_ = file;
    decoded_ = decoded;
    if (decoded != nullptr && places_ != nullptr && diagnostics_ != nullptr) places_->utf8Files.push_back(file);
  }
  // The findings of the decoding of the source begun (BeginSource's
  // `decoded`): each character without an equivalent, and the note on the
  // characters replaced; then every finding of the source's scan is placed,
  // after the scan and while the source is decoded.
  void TellDecoding();
  // Keeps in `originals` the author's text of each card stored from a UTF-8
  // source; nullptr: none kept.
  void KeepOriginals(OriginalTexts* originals) { originals_ = originals; }

  bool wantsFindings() const override { return diagnostics_ != nullptr; }
  void Header(const CardHeader& header, const ByteSite& at) override;
  void Card(const CardHeader& header, const ByteSite& at, const unsigned char* data, size_t length) override;
  void Call(const CalledAddress& called, const ByteSite& at, std::string_view written, bool marked) override;
  void Fault(DiagnosticCode code, const ByteSite& at, std::string_view text, int64_t length) override;

 private:
  // The findings added since `before`, at `at`.
  void Placed(size_t before, const ByteSite& at);
  // The first card or call past a full table: the build is blocked.
  void TellTableFull(DiagnosticCode code, std::string_view message, const ByteSite& at);
  SourceRange Unplaced() const { return SourceRange{file_, 0, 0, 0}; }

  CardTable& cards_;
  StoryTables tables_;
  OutputFile& storyData_;
  OutputFile& listing_;
  Reporter& reporter_;
  Diagnostics* diagnostics_;
  StorySites* sites_;
  BytePlaces* places_;
  const DecodedSource* decoded_ = nullptr;
  OriginalTexts* originals_ = nullptr;
  ShortString<255> name_;
  int32_t file_ = -1;
  ShortString<81> cardAddress_;  // the card being read, as the listing writes it
  std::string line_;             // reused for the listing's lines
};

}  // namespace histo
