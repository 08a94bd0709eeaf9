// A story file read back: its parts found from the end of the file and every
// rule of its layout checked, each fault described in French.
//
// Layout, with N cards and D bytes of card texts: the texts back to back,
// the end mark 0x1A at D, N index entries of 11 bytes sorted by key, then
// three 16-bit words: N, the first card's 1-based index position, and 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "tables/card_table.h"

namespace histo {

// The largest file the builder can write: 5000 texts of 20000 bytes, the
// end mark, a full index and the three closing words.
constexpr int64_t kMaxStoryFileSize = int64_t{kTableCapacity} * 20000 + 1 + kTableCapacity * kEntrySize + 6;
constexpr int kMaxCardTextLength = 20000;

struct StoryFile {
  std::string bytes;  // the whole file

  // Set once the trailer could be read and the index located in the file;
  // `index` then holds its N entries.
  bool located = false;
  uint16_t cardCount = 0;
  uint16_t firstCardIndex = 0;
  uint16_t closingWord = 0;
  int64_t dataSize = 0;  // D
  std::unique_ptr<CardTable> index;

  // Every fault found, in code page 437, one line each; none for a file
  // that keeps every rule.
  std::vector<std::string> faults;

  bool ok() const { return located && faults.empty(); }
  // The text of the entry at `position` (1..cardCount); empty when its
  // bytes do not lie inside the data area.
  std::string_view Text(int position) const;
  const CardEntry& Entry(int position) const { return index->at(position); }
};

// Finds the parts of `bytes` and checks them.
StoryFile ReadStoryBytes(std::string bytes);

struct CardText;

// The bytes of a story file as its checks ask for them.
class StoryBytes {
 public:
  virtual ~StoryBytes() = default;
  // The `length` bytes at `offset`, all inside the file; valid until the
  // next call. A reading that fails gives zeros and keeps its failure.
  virtual std::string_view Range(int64_t offset, size_t length) = 0;
  // The card text at index position `position`, read from its bytes once
  // they were found inside the data area; each such card once.
  virtual void Card(int /*position*/, CardText&& /*card*/) {}
};

// The checks of ReadStoryBytes on a file of `size` bytes, read through
// `bytes`, into `story` (fresh; its `bytes` are left alone).
void ReadStoryParts(int64_t size, StoryBytes& bytes, StoryFile* story);

// Why a story file could not be read, in French (code page 437): the error
// of its opening or of a reading.
std::string StoryLoadFailure(FsOp failed, int error);

// Reads the file at `path` whole, then as ReadStoryBytes. Gives false, with
// a French reason in code page 437, when the file cannot be read; a file
// larger than any story file is read no further than that and is a fault.
bool LoadStoryFile(FileSystem& fs, const std::string& path, StoryFile* story, std::string* reason);

// Why a file could not be opened, in French (code page 437).
std::string OpenFailure(int error);

}  // namespace histo
