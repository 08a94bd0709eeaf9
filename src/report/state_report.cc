/*
 * Finishes the state file in two steps that must come in order: CompleteStateFile joins the
 * listing to it and closes it, then CommitStateFile renames it.
 */
#include "report/state_report.h"

#include "platform/files.h"
#include "report/messages.h"

namespace histo {

void WriteListingHeading(OutputFile& listing) {
  for (std::string_view line : ListingHeading()) listing.WriteLine(line);
}

void CompleteStateFile(FileSystem& fs, OutputFile& stateFile, std::unique_ptr<OutputFile>& listing) {
  listing->Close();
  const std::string& path = listing->path();
  InputFile copy(fs, path);
  static constexpr size_t kBlock = 1 << 16;
  std::unique_ptr<char[]> block(new char[kBlock]);
  int64_t at = 0;
  for (;;) {
    size_t got = copy.ReadAt(at, block.get(), kBlock);
    if (got == 0) break;
    stateFile.Write(block.get(), got);
    at += static_cast<int64_t>(got);
  }
  // The listing's own file is removed only after the joined copy is synced, so its lines are on
  // the disk somewhere at each moment.
  stateFile.Close(/*sync=*/true);
  copy.Close();
  if (int e = fs.Remove(path)) Fail(FsOp::kRemove, path, e);
  // Comes last because `path` is a reference obtained from the listing.
  listing.reset();
}

void CommitStateFile(FileSystem& fs, std::unique_ptr<OutputFile>& stateFile, const std::string& name) {
  const std::string& work = stateFile->path();
  if (int e = fs.Rename(work, name)) Fail(FsOp::kRename, work + " to " + name, e);
  stateFile.reset();
}

}  // namespace histo
