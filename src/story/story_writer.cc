#include "story/story_writer.h"

#include "driver/run.h"

namespace histo {

namespace {
void PutWord(OutputFile& f, uint16_t w) {
  unsigned char b[2] = {static_cast<unsigned char>(w & 0xFF), static_cast<unsigned char>(w >> 8)};
  f.Write(b, 2);
}
}  // namespace

void CreateStoryData(Run& run) { run.storyData = std::make_unique<OutputFile>(run.fs); }

int32_t AppendCardText(Run& run, const unsigned char* text, size_t length) {
  int32_t offset = static_cast<int32_t>(run.storyData->Position());
  run.storyData->Write(text, length);
  return offset;
}

void WriteStoryTrailer(Run& run) {
  OutputFile& f = *run.storyData;
  const unsigned char mark = 0x1A;
  f.Write(&mark, 1);
  f.Write(run.cardTable->entries, static_cast<size_t>(run.cardTable->count) * kEntrySize);
  PutWord(f, run.cardTable->count);
  PutWord(f, run.state.FirstCardIndex);
  PutWord(f, 1);
  f.Close(/*sync=*/true);
}

void CloseStoryData(Run& run) { run.storyData->Close(); }

void CommitStoryFile(Run& run) {
  std::string target = run.params.TargetName.str();
  int handle;
  if (run.fs.OpenRead(target, &handle) == 0) {
    if (int e = run.fs.Close(handle)) Fail(FsOp::kClose, target, e);
    if (int e = run.fs.CheckWritable(target)) Fail(FsOp::kRemove, target, e);
  }
  const std::string& work = run.storyData->path();
  if (int e = run.fs.Rename(work, target)) Fail(FsOp::kRename, work + " to " + target, e);
  run.storyData.reset();
}

void DiscardStoryData(Run& run) {
  if (run.storyData->IsOpen()) run.storyData->Close();
  const std::string& work = run.storyData->path();
  if (int e = run.fs.Remove(work)) Fail(FsOp::kRemove, work, e);
  run.storyData.reset();
}

}  // namespace histo
