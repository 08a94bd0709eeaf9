/*
 * Writes the story under a work name, then puts it in place or drops it. Texts are appended first,
 * and WriteStoryTrailer then ends and closes the file. CommitStoryFile does not close it, so the
 * trailer must come before the rename.
 */
#include "story/story_writer.h"

#include "platform/files.h"
#include "tables/card_table.h"

namespace histo {

namespace {
void PutWord(OutputFile& f, uint16_t w) {
  unsigned char b[2] = {static_cast<unsigned char>(w & 0xFF), static_cast<unsigned char>(w >> 8)};
  f.Write(b, 2);
}
}  // namespace

std::unique_ptr<OutputFile> CreateStoryData(FileSystem& fs) { return std::make_unique<OutputFile>(fs); }

int32_t AppendCardText(OutputFile& storyData, const unsigned char* text, size_t length) {
  // Taken before the write, so that it is where this text begins: after a first text of 30 bytes,
  // the second gets 30.
  int32_t offset = static_cast<int32_t>(storyData.Position());
  storyData.Write(text, length);
  return offset;
}

// Adds 7 + 11 x count bytes: 18 for one card.
void WriteStoryTrailer(OutputFile& f, const CardTable& cards, uint16_t firstCardIndex) {
  const unsigned char mark = 0x1A;
  f.Write(&mark, 1);
  f.Write(cards.entries, static_cast<size_t>(cards.count) * kEntrySize);
  PutWord(f, cards.count);
  PutWord(f, firstCardIndex);
  PutWord(f, 1);
  f.Close(/*sync=*/true);
}

void CloseStoryData(OutputFile& storyData) { storyData.Close(); }

void CommitStoryFile(FileSystem& fs, std::unique_ptr<OutputFile>& storyData, const std::string& target) {
  int handle;
  if (fs.OpenRead(target, &handle) == 0) {
    if (int e = fs.Close(handle)) Fail(FsOp::kClose, target, e);
    // A rename can replace a file that is itself read-only, so this has to be asked beforehand.
    if (int e = fs.CheckWritable(target)) Fail(FsOp::kRemove, target, e);
  }
  const std::string& work = storyData->path();
  if (int e = fs.Rename(work, target)) Fail(FsOp::kRename, work + " to " + target, e);
  storyData.reset();
}

void DiscardStoryData(FileSystem& fs, std::unique_ptr<OutputFile>& storyData) {
  if (storyData->IsOpen()) storyData->Close();
  const std::string& work = storyData->path();
  if (int e = fs.Remove(work)) Fail(FsOp::kRemove, work, e);
  storyData.reset();
}

}  // namespace histo
