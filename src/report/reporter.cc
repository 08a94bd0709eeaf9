/*
 * Writes each finding to the state file the moment it comes and raises the shared error count;
 * only a blocking line goes to the console as well, and it leaves the count alone.
 */
#include "report/reporter.h"

#include "platform/console.h"
#include "platform/files.h"

namespace histo {

void StateFileReporter::Report(MessageKind kind, std::string_view address, int copies) {
  ++errorCount_;
  line_.clear();
  AppendMessage(&line_, kind, address, copies);
  stateFile_.WriteLine(line_);
}

void StateFileReporter::Block(std::string_view line) {
  stateFile_.WriteLine(line);
  console_.WriteLine(line);
  noBlockingError_ = false;
}

void StateFileReporter::ReportMissingFirstCard(std::string_view firstCard) { Report(kMissingFirstCard, firstCard); }

// The three lines are one message, so the count rises by one.
void StateFileReporter::ReportNoSource(const std::array<std::string, 3>& lines) {
  ++errorCount_;
  for (const std::string& line : lines) stateFile_.WriteLine(line);
}

}  // namespace histo
