// The server's findings are the batch build's, source by source, whatever
// the story; an edit rescans its own source alone.
#include "lsp/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "testing/test_run.h"

namespace histo {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Told = std::tuple<std::string, int32_t, int32_t, int32_t, std::string, std::string>;

std::vector<Told> Batch(const Files& files, const std::string& firstCard) {
  TestRun t;
  Diagnostics found;
  t.diagnostics = &found;
  for (const auto& [name, bytes] : files) t.fs.AddFile(name, bytes);
  EXPECT_EQ(t.Build(0, firstCard), 0) << t.failure;
  std::vector<Told> out;
  auto add = [&](const Diagnostic& d) {
    const std::string name = d.at.file < 0 ? files.front().first : found.FileName(d.at.file);
    out.emplace_back(name, d.at.line, d.at.column, d.at.endColumn, std::string(CodeName(d.code)), d.message);
  };
  for (const Diagnostic& d : found.items()) {
    add(d);
    for (const Diagnostic& note : d.notes) add(note);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Told> Served(const Files& files, const std::string& firstCard) {
  MemoryFileSystem fs;
  for (const auto& [name, bytes] : files) fs.AddFile(name, bytes);
  WorkspaceOptions options;
  if (!firstCard.empty()) options.firstCard = firstCard;
  Workspace ws(fs, options);
  ws.LoadFromDisk();
  ws.Refresh();
  std::vector<Told> out;
  for (size_t i = 0; i < ws.files().size(); ++i)
    for (const Finding& f : ws.findings()[i])
      out.emplace_back(ws.files()[i]->name, f.at.line, f.at.column, f.at.endColumn, std::string(CodeName(f.code)),
                       f.message);
  std::sort(out.begin(), out.end());
  return out;
}

std::string Cards(int from, int to, const std::string& call = "1") {
  std::string s;
  for (int i = from; i <= to; ++i) s += "@" + std::to_string(i) + "\r\nt\r\n#@" + call + "\r\n";
  return s;
}

std::string Calls(int from, int to) {
  std::string s = "@" + std::to_string(from) + "\r\nt\r\n";
  for (int i = from; i <= to; ++i) s += "#@" + std::to_string(i) + "\r\n";
  return s;
}

Files Folder(const std::string& relative) {
  Files files;
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(std::string(HISTO_SOURCE_DIR) + "/" + relative))
    paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files.emplace_back(p.filename().string(), bytes.str());
  }
  return files;
}

TEST(Workspace, FindsWhatTheBatchBuildFinds) {
  const std::string big = "@1\r\n" + std::string(25000, 'x') + "\r\n";
  struct Case {
    const char* what;
    Files files;
    std::string firstCard;  // as the form leaves it, and as the server's setting
  };
  const Case cases[] = {
      {"every trap", Folder("testdata/diagnostics/pieges"), ""},
      {"every error", Folder("examples/erreurs"), ""},
      {"a clean story", Folder("examples/aventure"), ""},
      {"duplicates and calls across files",
       {{"HIS1.TXT", "@1\r\nt\r\n#@2\r\n#@7\r\n@2\r\nx\r\n"}, {"HIS2.TXT", "@2 / encore\r\ny\r\n@3\r\nz\r\n#@ 7\r\n"}},
       ""},
      {"more than 5000 cards over two files", {{"HIS1.TXT", Cards(1, 3000)}, {"HIS2.TXT", Cards(3001, 6000)}}, ""},
      {"more than 5000 cards in the second file", {{"HIS1.TXT", Cards(1, 10)}, {"HIS2.TXT", Cards(11, 5200)}}, ""},
      {"more than 5000 called cards over two files",
       {{"HIS1.TXT", Calls(1, 3000)}, {"HIS2.TXT", Calls(2500, 5600)}},
       ""},
      {"a card too large in the second file", {{"HIS1.TXT", "@1\r\nt\r\n"}, {"HIS2.TXT", big}}, ""},
      {"the first card missing", {{"HIS1.TXT", "@2\r\nt\r\n#@2\r\n"}}, ""},
      {"another first card", {{"HIS1.TXT", "@A1\r\nt\r\n#@2\r\n@2\r\n#@1\r\n"}}, "A1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Served(c.files, c.firstCard), Batch(c.files, c.firstCard)) << c.what;
}

TEST(Workspace, AnEditRescansItsSourceAlone) {
  MemoryFileSystem fs;
  fs.AddFile("HIS1.TXT", "@1\r\nt\r\n#@2\r\n");
  fs.AddFile("HIS2.TXT", "@2\r\nu\r\n@3\r\nv\r\n");
  fs.AddFile("NOTES.TXT", "@9\r\n");
  Workspace ws(fs, {});
  ws.LoadFromDisk();
  ws.Refresh();
  ASSERT_EQ(ws.files().size(), 2u);
  SourceFile* his1 = ws.Open("./HIS1.TXT", "file:///HIS1.TXT", "@1\r\nt\r\n#@2\r\n#@3\r\n");
  SourceFile* his2 = ws.Find("HIS2.TXT");
  ASSERT_NE(his1, nullptr);
  EXPECT_EQ(ws.Open("./NOTES.TXT", "file:///NOTES.TXT", "x"), nullptr);
  const uint64_t before = his2->findingsVersion;
  EXPECT_EQ(ws.findings()[1].size(), 1u);  // card 3, uncalled
  ws.Refresh();
  EXPECT_EQ(his1->scans, 2u);
  EXPECT_EQ(his2->scans, 1u);
  EXPECT_TRUE(ws.findings()[1].empty());  // called from the other source now
  EXPECT_NE(his2->findingsVersion, before);
  his1->text.Replace(0, 0, "");
  ws.MarkDirty(*his1);
  ws.Refresh();
  EXPECT_EQ(his2->scans, 1u);
}

// The filter's folder is where the build in the root finds it: from the
// root, or where it says when it is absolute.
TEST(Workspace, FilterFolderFromTheRootOrAbsolute) {
  const struct {
    const char* filter;
    std::vector<std::string> folders;
  } cases[] = {
      {"src/HIS*.TXT", {"histoire", "histoire/src"}},
      {"/ailleurs/HIS*.TXT", {"histoire", "/ailleurs"}},
  };
  for (const auto& [filter, folders] : cases) {
    SCOPED_TRACE(filter);
    MemoryFileSystem fs;
    for (const std::string& folder : folders) fs.AddDirectory(folder);
    fs.AddFile(folders.back() + "/HIS1.TXT", "@1\r\n\r\n#@2\r\n");
    WorkspaceOptions options;
    options.root = "histoire";
    options.filter = filter;
    Workspace ws(fs, options);
    ws.LoadFromDisk();
    ws.Refresh();
    ASSERT_EQ(ws.files().size(), 1u);
    EXPECT_EQ(ws.files()[0]->name, "HIS1.TXT");
    ASSERT_EQ(ws.findings()[0].size(), 1u);
    EXPECT_EQ(ws.findings()[0][0].code, DiagnosticCode::kMissingCalledCard);
  }
}

TEST(Workspace, NewAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"12", "12"}, {"a7", "A7"}, {"B$10", "B16"}, {"05", "5"}, {"-3", "-3"},
      {"", nullptr}, {"A", nullptr}, {"1 2", nullptr}, {"3/x", nullptr}, {"@4", nullptr}, {"Z99999999999", nullptr},
  };
  for (const auto& [typed, want] : cases) {
    std::optional<CardKey> key = ParseNewAddress(typed);
    if (want == nullptr) {
      EXPECT_FALSE(key) << typed;
    } else {
      ASSERT_TRUE(key) << typed;
      EXPECT_EQ(AddressText(*key), want) << typed;
    }
  }
}

}  // namespace
}  // namespace histo
