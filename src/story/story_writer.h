// The story file: card texts back to back, the end mark 0x1A, the sorted
// card index of 11-byte entries, the card count, the first card's position
// and the closing word 1. It is built under a work name and then either put
// in place of the story file or erased.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace histo {

class FileSystem;
class OutputFile;
struct CardTable;

std::unique_ptr<OutputFile> CreateStoryData(FileSystem& fs);
// Appends one card text (1 to 20000 bytes); gives its offset in the file.
int32_t AppendCardText(OutputFile& storyData, const unsigned char* text, size_t length);
// Writes the trailer after the texts, forces the file to disk and closes it.
void WriteStoryTrailer(OutputFile& storyData, const CardTable& cards, uint16_t firstCardIndex);
// Closes the work file without a trailer (the first card is missing).
void CloseStoryData(OutputFile& storyData);
// Puts the complete work file in place of the story file `target` in one
// rename, so that the old story file stays whole until the new one replaces
// it. An old story file that may not be written ends the run before that.
void CommitStoryFile(FileSystem& fs, std::unique_ptr<OutputFile>& storyData, const std::string& target);
// Closes the work file if it is open and erases it.
void DiscardStoryData(FileSystem& fs, std::unique_ptr<OutputFile>& storyData);

}  // namespace histo
