// Where the findings of a build go. The builder writes them to the state
// file; other users of the scanner and the checks may keep them elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/messages.h"

namespace histo {

class Console;
class OutputFile;

class Reporter {
 public:
  virtual ~Reporter() = default;
  // A counted message of kind 1, 2, 4, 5 or 6 about `address`; `copies` is
  // kind 4's count.
  virtual void Report(MessageKind kind, std::string_view address, int copies = 0) = 0;
  // A blocking error's line (BlockingLine): no story file will be made.
  // Uncounted.
  virtual void Block(std::string_view line) = 0;
};

// The builder's reporter: each message raises `errorCount` and is a line of
// the state file; a blocking line also goes to the console and clears
// `noBlockingError`.
class StateFileReporter final : public Reporter {
 public:
  StateFileReporter(OutputFile& stateFile, Console& console, int32_t& errorCount, bool& noBlockingError)
      : stateFile_(stateFile), console_(console), errorCount_(errorCount), noBlockingError_(noBlockingError) {}

  void Report(MessageKind kind, std::string_view address, int copies = 0) override;
  void Block(std::string_view line) override;
  // Kinds 3 and 7, counted like the others.
  void ReportMissingFirstCard(std::string_view firstCard);
  void ReportNoSource(const std::array<std::string, 3>& lines);

 private:
  OutputFile& stateFile_;
  Console& console_;
  int32_t& errorCount_;
  bool& noBlockingError_;
  std::string line_;  // reused: no allocation per message
};

}  // namespace histo
