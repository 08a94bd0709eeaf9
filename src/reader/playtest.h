// Testing a story file as readers would go through it: what its graph says
// (`tester`), random readers (`tester --parcours`), paths that a reader
// recorded (`jouer --enregistrer`) replayed and held to approved
// transcripts (`rejouer`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "reader/commands.h"
#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace histo {

struct PlaytestOptions {
  bool json = false;
  int64_t walks = 0;  // 0: no random walk
  uint64_t seed = 1;
  int64_t maxSteps = 1000;
  std::string record;                 // jouer: the file the choices go to
  std::vector<std::string> expected;  // rejouer: one approved transcript per path file
  bool coverage = false;
};

int TestStory(const StoryFile& story, const StoryGraph& graph, const std::string& name, const PlaytestOptions& options,
              const ReaderIo& io);

// Plays as `jouer`, then writes the reader's choices to `options.record`.
int PlayAndRecord(const StoryFile& story, const StoryGraph& graph, const std::string& name,
                  const PlaytestOptions& options, FileSystem& fs, const ReaderIo& io);

// `paths` are the recorded paths' file names, as given.
int ReplayPaths(const StoryFile& story, const StoryGraph& graph, const std::vector<std::string>& paths,
                const PlaytestOptions& options, FileSystem& fs, const ReaderIo& io);

// A recorded path: per line, the number of a choice (from 1) and the
// address of the card it reached.
struct RecordedChoice {
  int line;  // in the file, from 1
  int choice;
  CardKey reached;
};
// `text` is the file, UTF-8. False, with the number of the first line it
// cannot read, on a malformed line.
bool ReadRecordedPath(std::string_view text, std::vector<RecordedChoice>* choices, int* badLine);

// The lines of `expected` and `actual` as one unified diff hunk, from the
// first line that differs to the last, with up to three lines around; empty
// when they are the same.
std::string UnifiedDiff(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                        const std::string& expectedName, const std::string& actualName);

}  // namespace histo
