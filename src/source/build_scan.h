// The builder's sink of a scan: the story data, the two tables, the listing
// and the state file's messages, in the state file's order; in a batch
// build, the findings at their places and the sites of the stored cards and
// counted calls too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "source/scanner.h"

namespace histo {

class CallIndex;
class OutputFile;
class Reporter;
struct CardTable;

class BuildScan final : public ScanSink {
 public:
  // With `diagnostics` (and `sites`), findings and sites are kept.
  BuildScan(CardTable& cards, CardTable& calls, CallIndex& callIndex, OutputFile& storyData, OutputFile& listing,
            Reporter& reporter, Diagnostics* diagnostics = nullptr, StorySites* sites = nullptr)
      : cards_(cards),
        calls_(calls),
        callIndex_(callIndex),
        storyData_(storyData),
        listing_(listing),
        reporter_(reporter),
        diagnostics_(diagnostics),
        sites_(sites) {}

  // The next source: `name` (code page 437) is how lines and messages name
  // it, `file` how the findings do.
  void BeginSource(std::string_view name, int32_t file) {
    name_.Assign(name);
    file_ = file;
  }

  bool placed() const override { return diagnostics_ != nullptr; }
  void Header(const CardHeader& header, const SourceRange& at) override;
  void Card(const CardHeader& header, const SourceRange& at, const unsigned char* data, size_t length) override;
  void Call(const CalledAddress& called, const SourceRange& at, std::string_view written, bool marked) override;
  void Fault(DiagnosticCode code, const SourceRange& at, std::string_view text, int64_t length) override;

 private:
  SourceRange In(SourceRange at) const {
    at.file = file_;
    return at;
  }

  CardTable& cards_;
  CardTable& calls_;  // each called address once, in the order first called
  CallIndex& callIndex_;
  OutputFile& storyData_;
  OutputFile& listing_;
  Reporter& reporter_;
  Diagnostics* diagnostics_;
  StorySites* sites_;
  ShortString<255> name_;
  int32_t file_ = -1;
  ShortString<81> cardAddress_;  // the card being read, as the listing writes it
  std::string line_;             // reused for the listing's lines
  // A full table is reported once per build.
  bool cardsFull_ = false;
  bool callsFull_ = false;
};

}  // namespace histo
