#include "driver/clash_check.h"

#include <cerrno>
#include <memory>

#include "common/cp437.h"
#include "driver/run.h"
#include "report/messages.h"
#include "source/build_files.h"

namespace histo {

namespace {

// The listing's heading as it stands in a state file: its last two lines.
std::string Heading() {
  const auto& heading = ListingHeading();
  return std::string(heading[1]) + "\r\n" + std::string(heading[2]);
}

// One of the two named outputs of a build, as it stands before the build;
// its name as the file system takes it (code page 437 bytes).
struct Output : BuildFile {
  // For messages: UTF-8, control bytes shown as "?".
  std::string Shown() const { return PrintableName(Cp437ToUtf8(name)); }
};

Output LookAt(FileSystem& fs, std::string name) {
  Output out;
  const std::string path = name;
  if (int e = LookAtBuildFile(fs, std::move(name), path, &out)) Fail(FsOp::kStat, path, e);
  return out;
}

// Reads the file in blocks, keeping enough of the last block to find a
// heading that straddles two. Not a regular file: not a state file.
bool IsEmptyOrStateFile(FileSystem& fs, const std::string& name) {
  const std::string heading = Heading();
  static constexpr size_t kBlock = 1 << 16;
  std::unique_ptr<char[]> block(new char[kBlock]);
  std::string window;
  window.reserve(kBlock + heading.size());
  int handle;
  int e = fs.OpenRead(name, &handle);
  if (e == kErrNotRegularFile || e == EISDIR) return false;
  if (e != 0) Fail(FsOp::kOpenRead, name, e);
  int64_t at = 0;
  bool found = false;
  while (!found) {
    size_t got = 0;
    e = fs.ReadAt(handle, at, block.get(), kBlock, &got);
    if (e != 0 || got == 0) break;
    at += static_cast<int64_t>(got);
    window.erase(0, window.size() - std::min(window.size(), heading.size() - 1));
    window.append(block.get(), got);
    found = window.find(heading) != std::string::npos;
  }
  int closed = fs.Close(handle);
  if (e != 0) Fail(FsOp::kReadAt, name, e);
  if (closed != 0) Fail(FsOp::kClose, name, closed);
  return found || at == 0;
}

[[noreturn]] void Refuse(std::string line) { throw RunError{kRefusedClash, std::move(line), true}; }

}  // namespace

std::vector<SourceEntry> CheckBuildFiles(Run& run, std::vector<SourceEntry> found) {
  FileSystem& fs = run.fs;
  const Output state = LookAt(fs, run.params.StateFileName.str());
  const Output story = LookAt(fs, run.params.TargetName.str());
  if (state.name == story.name || (state.exists && story.exists && state.id == story.id))
    Refuse(SameFileRefusal(state.Shown(), story.Shown()));

  // The page and the books: names of the command line, in UTF-8; a book is
  // not the page either.
  struct Written {
    const std::string* name;
    Output file;
    bool book;
    std::string Refusal(std::string_view other) const {
      const std::string shown = PrintableName(*name);
      return book ? BookIsOtherFileRefusal(shown, other) : PageIsOtherFileRefusal(shown, other);
    }
  };
  std::vector<Written> written;
  if (!run.pageName.empty()) written.push_back({&run.pageName, LookAt(fs, run.pageName), false});
  for (const std::string& book : run.bookNames) written.push_back({&book, LookAt(fs, book), true});
  for (size_t i = 0; i < written.size(); ++i) {
    const Output& mine = written[i].file;
    auto clashes = [&mine](const Output& other) {
      return mine.name == other.name || (mine.exists && other.exists && mine.id == other.id);
    };
    for (const Output* own : {&state, &story})
      if (clashes(*own)) Refuse(written[i].Refusal(own->Shown()));
    for (size_t j = 0; j < i; ++j)
      if (clashes(written[j].file)) Refuse(written[i].Refusal(PrintableName(*written[j].name)));
  }

  std::vector<SourceEntry> sources;
  for (SourceEntry& entry : found) {
    bool skip = false;
    for (const Written& w : written) {
      switch (MatchBuildFile(w.file, entry.name, entry.known, entry.id)) {
        case BuildFileMatch::kOther: break;
        case BuildFileMatch::kOwnName: skip = true; break;
        case BuildFileMatch::kOtherName: Refuse(w.Refusal(PrintableName(entry.path)));
      }
    }
    for (const Output* own : {&state, &story}) {
      switch (MatchBuildFile(*own, entry.name, entry.known, entry.id)) {
        case BuildFileMatch::kOther: break;
        case BuildFileMatch::kOwnName: skip = true; break;
        case BuildFileMatch::kOtherName:
          Refuse(SourceIsOutputRefusal(PrintableName(entry.path), own == &state, own->Shown()));
      }
    }
    if (!skip) sources.push_back(std::move(entry));
  }

  if (state.exists) {
    if (!IsEmptyOrStateFile(fs, state.name))
      Refuse(NotAStateFileRefusal(state.Shown()));
    if (int e = fs.CheckWritable(state.name)) Fail(FsOp::kRemove, state.name, e);
  }
  return sources;
}

}  // namespace histo
