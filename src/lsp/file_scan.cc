#include "lsp/file_scan.h"

#include <cerrno>
#include <cstring>

#include "common/cp437.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "source/scanner.h"
#include "source/source_window.h"
#include "tables/call_index.h"
#include "tables/card_table.h"

namespace histo {

namespace {

// One source to read, and work files whose writes go nowhere.
class BufferFileSystem final : public FileSystem {
 public:
  explicit BufferFileSystem(std::string_view source) : source_(source) {}

  int OpenRead(const std::string&, int* handle) override {
    *handle = kSource;
    return 0;
  }
  int CreateWork(std::string* path, int* handle) override {
    *path = "histo-000000.tmp";
    *handle = kSink;
    return 0;
  }
  int ReadAt(int handle, int64_t offset, void* buffer, size_t len, size_t* got) override {
    *got = 0;
    if (handle != kSource || offset < 0) return EBADF;
    if (static_cast<uint64_t>(offset) >= source_.size()) return 0;
    *got = std::min(len, source_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, source_.data() + offset, *got);
    return 0;
  }
  int Write(int, const void*, size_t len, size_t* written) override {
    *written = len;
    return 0;
  }
  int Sync(int) override { return 0; }
  int Close(int) override { return 0; }
  int Remove(const std::string&) override { return 0; }
  int Rename(const std::string&, const std::string&) override { return ENOSYS; }
  int Stat(const std::string&, FileInfo*) override { return ENOSYS; }
  int CheckWritable(const std::string&) override { return 0; }
  int ListDirectory(const std::string&, std::vector<DirEntry>*) override { return ENOSYS; }

 private:
  static constexpr int kSource = 3;
  static constexpr int kSink = 4;
  std::string_view source_;
};

// The findings are kept at their places; the state file's lines are not
// needed.
class NullReporter final : public Reporter {
 public:
  void Report(MessageKind, std::string_view, int) override {}
  void Block(std::string_view) override {}
};

}  // namespace

struct FileScanner::Tables {
  CardTable cards;
  CardTable calls;
  CallIndex callIndex;
  SourceWindowReader reader;
};

FileScanner::FileScanner() : tables_(std::make_unique<Tables>()) {}
FileScanner::~FileScanner() = default;

FileScan FileScanner::Scan(std::string_view name, std::string_view bytes) {
  FileScan scan;
  Tables& t = *tables_;
  t.cards.count = 0;
  t.calls.count = 0;
  t.callIndex.Clear();
  BufferFileSystem fs(bytes);
  OutputFile storyData(fs);
  OutputFile listing(fs);
  NullReporter reporter;
  ScanOutputs outputs{t.cards, t.calls, t.callIndex, storyData, listing, reporter};
  ScanDiagnostics placed{scan.found, scan.sites, scan.found.AddFile(std::string(name))};
  outputs.diagnostics = &placed;
  InputFile source(fs, std::string(name));
  ScanSourceFile(source, Utf8ToCp437(name), t.reader, outputs);
  source.Close();
  storyData.Close();
  listing.Close();
  return scan;
}

}  // namespace histo
