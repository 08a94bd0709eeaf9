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

#include <nlohmann/json.hpp>

#include "common/cp437.h"
#include "lsp/server.h"
#include "testing/test_run.h"

namespace histo {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Told = std::tuple<std::string, int32_t, int32_t, int32_t, std::string, std::string>;

std::vector<Told> Batch(const Files& files, const std::string& firstCard) {
  TestRun t;
  Diagnostics found;
  t.diagnostics = &found;
  t.silentSort = false;  // histo-lsp tells the copies of a duplicate as histo --lot keeps them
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

std::vector<Told> ServedFindings(const Files& files, const std::string& firstCard) {
  MemoryFileSystem fs;
  for (const auto& [name, bytes] : files) fs.AddFile(name, bytes);
  WorkspaceOptions options;
  options.proof = {};  // as the batch build without --relecture
  if (!firstCard.empty()) options.firstCard = firstCard;
  Workspace ws(fs, options);
  ws.LoadFromDisk();
  ws.Refresh();
  std::vector<Told> out;
  for (size_t i = 0; i < ws.files().size(); ++i)
    for (const Diagnostic& f : ws.findings()[i])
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
  for (const Case& c : cases) EXPECT_EQ(ServedFindings(c.files, c.firstCard), Batch(c.files, c.firstCard)) << c.what;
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

// Only the editor's buffers are held: an unopened source's text is read
// again from its file for an answer, then let go; a file written again with
// the same bytes is not scanned again, one with other bytes of the same
// size is.
TEST(Workspace, UnopenedTextsAreNotHeld) {
  MemoryFileSystem fs;
  fs.AddFile("HIS1.TXT", "@1 / D\x82part\r\n#@2\r\n");
  fs.AddFile("HIS2.TXT", "@2 / Fin\r\nu\r\n");
  Workspace ws(fs, {});
  ws.LoadFromDisk();
  ws.Refresh();
  ASSERT_EQ(ws.files().size(), 2u);
  SourceFile* his1 = ws.Find("HIS1.TXT");
  SourceFile* his2 = ws.Find("HIS2.TXT");
  EXPECT_FALSE(his1->text.resident());
  EXPECT_FALSE(his2->text.resident());
  EXPECT_EQ(ws.Comment(ws.CardsIn(0).at(0)), "Départ");
  EXPECT_TRUE(his1->text.resident());
  ws.LetGo();
  EXPECT_FALSE(his1->text.resident());

  ws.Open("./HIS2.TXT", "file:///HIS2.TXT", "@2 / Fin\r\nu\r\n");
  ws.LetGo();
  EXPECT_TRUE(his2->text.resident());

  fs.AddFile("HIS1.TXT", "@1 / D\x82part\r\n#@2\r\n");
  ws.LoadFromDisk({"HIS1.TXT"});
  ws.Refresh();
  EXPECT_EQ(his1->scans, 1u);
  fs.AddFile("HIS1.TXT", "@1 / D\x82part\r\n#@3\r\n");
  ws.LoadFromDisk({"HIS1.TXT"});
  ws.Refresh();
  EXPECT_EQ(his1->scans, 2u);
  EXPECT_FALSE(his1->text.resident());
  ASSERT_EQ(ws.findings()[0].size(), 1u);  // card 3 is missing
  EXPECT_EQ(ws.findings()[0][0].at.line, 2);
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
    options.proof = {};  // the builder's findings alone
    Workspace ws(fs, options);
    ws.LoadFromDisk();
    ws.Refresh();
    ASSERT_EQ(ws.files().size(), 1u);
    EXPECT_EQ(ws.files()[0]->name, "HIS1.TXT");
    ASSERT_EQ(ws.findings()[0].size(), 1u);
    EXPECT_EQ(ws.findings()[0][0].code, DiagnosticCode::kMissingCalledCard);
  }
}

// The server over the fake disk, spoken to as an editor would.
struct Served {
  MemoryFileSystem fs;
  Server server{fs};
  int nextId = 1;

  nlohmann::json Say(const std::string& method, nlohmann::json params, bool request = true) {
    nlohmann::json m = {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    const int id = nextId++;
    if (request) m["id"] = id;
    server.Handle(m.dump());
    nlohmann::json reply;
    for (const std::string& body : server.TakeOutput()) {
      nlohmann::json out = nlohmann::json::parse(body);
      if (out.contains("id") && out["id"] == id) reply = out;
    }
    return reply;
  }
};

// A source rewritten on disk after the start, with no word from the
// editor: the rename edits it where its sites are now, and gives the open
// buffer's version when the client takes versions.
TEST(Workspace, ARenameEditsTheDiskAsItStands) {
  for (const bool versions : {false, true}) {
    SCOPED_TRACE(versions ? "documentChanges" : "changes");
    Served s;
    s.fs.AddFile("HIS1.TXT", "@1\r\nt\r\n#@2\r\n#@3\r\n");
    s.fs.AddFile("HIS2.TXT", "@3 / Trois\r\nv\r\n");
    nlohmann::json caps = nlohmann::json::object();
    if (versions) caps["workspace"] = {{"workspaceEdit", {{"documentChanges", true}}}};
    s.Say("initialize", {{"rootUri", "file:///."}, {"rootPath", "."}, {"capabilities", caps}});
    s.Say("initialized", nlohmann::json::object(), false);
    s.Say("textDocument/didOpen",
          {{"textDocument", {{"uri", "file:///HIS1.TXT"}, {"version", 4}, {"text", "@1\r\nt\r\n#@2\r\n#@3\r\n"}}}},
          false);
    s.fs.AddFile("HIS2.TXT", "@2\r\nu\r\n@3 / Trois\r\nv\r\n");
    const nlohmann::json reply = s.Say("textDocument/rename", {{"textDocument", {{"uri", "file:///HIS1.TXT"}}},
                                                               {"position", {{"line", 3}, {"character", 2}}},
                                                               {"newName", "30"}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    std::map<std::string, std::pair<nlohmann::json, nlohmann::json>> edits;  // URI: version, edits
    if (versions) {
      for (const nlohmann::json& change : reply["result"]["documentChanges"])
        edits[change["textDocument"]["uri"]] = {change["textDocument"]["version"], change["edits"]};
    } else {
      for (const auto& [uri, list] : reply["result"]["changes"].items()) edits[uri] = {nullptr, list};
    }
    ASSERT_EQ(edits.size(), 2u);
    const auto line = [](const nlohmann::json& list) { return list.at(0)["range"]["start"]["line"].get<int>(); };
    const auto& [his1Version, his1] = edits.begin()->second;
    const auto& [his2Version, his2] = edits.rbegin()->second;
    EXPECT_EQ(line(his1), 3);
    EXPECT_EQ(line(his2), 2);  // not line 0, now card 2's header
    EXPECT_EQ(his2[0]["range"]["start"]["character"], 1);
    EXPECT_EQ(his1Version, versions ? nlohmann::json(4) : nlohmann::json(nullptr));
    EXPECT_TRUE(his2Version.is_null());
  }
}

// What the folder holds against what the server takes as sources: regular
// files the filter selects, not the build's own files, each read up to the
// bound.
TEST(Workspace, WhatIsASource) {
  struct Case {
    const char* what;
    const char* filter;
    std::vector<std::string> files;  // besides HIS1.TXT
    std::vector<std::string> sources;
    const char* tooLarge;  // the source told too large, if any
    std::string target = "HISTO.HIS";
    std::string state = "ETAT.TXT";
  };
  const std::string big(100, 'x');
  const Case cases[] = {
      {"a source past the bound", "HIS*.TXT", {"HIS2.TXT"}, {"HIS1.TXT", "HIS2.TXT"}, "HIS2.TXT"},
      {"a FIFO and a directory", "HIS*.TXT", {"HIS3.TXT|fifo", "HIS4.TXT|dir"}, {"HIS1.TXT"}, nullptr},
      {"the build's files and a work file", "*.*", {"HISTO.HIS", "ETAT.TXT", "histo-a1b2c3.tmp", "NOTES"},
       {"HIS1.TXT", "NOTES"}, nullptr},
      {"the build's files as set", "*.*", {"CONTE.HIS", "RAPPORT.TXT", "HISTO.HIS"}, {"HIS1.TXT", "HISTO.HIS"},
       nullptr, "CONTE.HIS", "RAPPORT.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    fs.AddFile("HIS1.TXT", "@1\r\nt\r\n");
    for (const std::string& f : c.files) {
      const std::string name = f.substr(0, f.find('|'));
      if (f.ends_with("|fifo")) {
        fs.AddFifo(name);
      } else if (f.ends_with("|dir")) {
        fs.AddDirectory(name);
      } else {
        fs.AddFile(name, c.tooLarge != nullptr && name == c.tooLarge ? "@1\r\n" + big : "@2\r\n#@1\r\n");
      }
    }
    WorkspaceOptions options;
    options.filter = c.filter;
    options.target = c.target;
    options.state = c.state;
    options.maxSourceBytes = 64;
    Workspace ws(fs, options);
    ws.LoadFromDisk();
    ws.Refresh();
    std::vector<std::string> names;
    for (const SourceFile* f : ws.files()) names.push_back(f->name);
    EXPECT_EQ(names, c.sources);
    for (size_t i = 0; i < ws.files().size(); ++i) {
      const bool tooLarge = c.tooLarge != nullptr && ws.files()[i]->name == c.tooLarge;
      EXPECT_EQ(ws.files()[i]->tooLarge, tooLarge) << ws.files()[i]->name;
      if (!tooLarge) continue;
      EXPECT_TRUE(ws.files()[i]->text.bytes().empty());
      ASSERT_FALSE(ws.findings()[i].empty());
      EXPECT_EQ(ws.findings()[i][0].code, DiagnosticCode::kCardTooLarge);
      EXPECT_EQ(ws.findings()[i][0].at.line, 1);
      EXPECT_NE(ws.findings()[i][0].message.find("trop grand"), std::string::npos);
    }
    EXPECT_EQ(ws.buildFindings(), std::vector<std::string>{});
    EXPECT_EQ(fs.OpenHandles(), 0);
    // Nothing changed: nothing read again.
    EXPECT_FALSE(ws.LoadFromDisk());
    EXPECT_EQ(ws.Open("./HISTO.HIS", "file:///HISTO.HIS", "@1\r\n") != nullptr,
              std::find(c.sources.begin(), c.sources.end(), "HISTO.HIS") != c.sources.end());
  }
}

// An editor's buffer past the bound is held empty and told too large, and
// a whole text within it is taken again.
TEST(Workspace, AnOpenBufferPastTheBound) {
  MemoryFileSystem fs;
  fs.AddFile("HIS1.TXT", "@1\r\nt\r\n");
  WorkspaceOptions options;
  options.maxSourceBytes = 64;
  Workspace ws(fs, options);
  ws.LoadFromDisk();
  SourceFile* f = ws.Open("HIS1.TXT", "file:///HIS1.TXT", "@1\r\n" + std::string(100, 'x'));
  ASSERT_NE(f, nullptr);
  ws.Refresh();
  EXPECT_TRUE(f->tooLarge);
  EXPECT_TRUE(f->text.bytes().empty());
  ASSERT_EQ(ws.findings()[0].size(), 1u);
  EXPECT_EQ(ws.findings()[0][0].code, DiagnosticCode::kCardTooLarge);
  ws.Open("HIS1.TXT", "file:///HIS1.TXT", "@1\r\nt\r\n");
  ws.Refresh();
  EXPECT_FALSE(f->tooLarge);
  EXPECT_TRUE(ws.findings()[0].empty());
  // A text saved within the bound after one past it (didSave with its text).
  ws.TakeEditorText(*f, "@1\r\n" + std::string(100, 'x'));
  ws.Refresh();
  EXPECT_TRUE(f->tooLarge);
  ws.TakeEditorText(*f, "@1\r\nt\r\n");
  ws.Refresh();
  EXPECT_FALSE(f->tooLarge);
  EXPECT_EQ(f->text.bytes(), "@1\r\nt\r\n");
  EXPECT_TRUE(ws.findings()[0].empty());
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

// Every finding of a workspace, with its notes, and every site, one line
// each; or the findings of its source `only` alone.
std::string Everything(const Workspace& ws, int32_t only = -1) {
  std::string out;
  auto place = [&out](const SourceRange& at) {
    out += std::to_string(at.file) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + "-" +
           std::to_string(at.endColumn) + " ";
  };
  for (size_t i = 0; i < ws.files().size(); ++i) {
    if (only >= 0 && i != static_cast<size_t>(only)) continue;
    for (const Diagnostic& d : ws.findings()[i]) {
      place(d.at);
      out += std::string(CodeName(d.code)) + " " + d.message + "\n";
      for (const Diagnostic& note : d.notes) {
        out += "  ";
        place(note.at);
        out += note.message + "\n";
      }
    }
  }
  if (only >= 0) return out;
  for (const SiteRef& card : ws.AllCards()) {
    place(card.at);
    out += "card " + AddressText(card.key) + " " + std::to_string(ws.CallsOf(card.key).size()) + " calls\n";
  }
  for (const std::string& line : ws.buildFindings()) out += line + "\n";
  return out;
}

// Everything of a workspace over `disk` that opens the text of `open`
// afresh, as HIS1.TXT.
std::string EverythingOpenedAfresh(MemoryFileSystem& disk, const WorkspaceOptions& options, const SourceFile& open) {
  Workspace again(disk, options);
  again.LoadFromDisk();
  if (again.Open("./HIS1.TXT", "file:///HIS1.TXT", open.text.Utf8(0, static_cast<uint32_t>(open.text.size()))) ==
      nullptr)
    return "not opened";
  again.Refresh();
  return Everything(again);
}

void KeystrokesFindWhatAFreshOpenFinds(EncodingChoice encoding);

// Keystrokes in an open source, each rescanning the cards it touches,
// proofreading again the lines it touches and checking the story again from
// its sites when they changed: the findings of every source, the story's
// and the proofreading's with them, and the sites are those of a workspace
// that opens the edited text afresh. Read as UTF-8, the source has
// characters written otherwise and ones without an equivalent, and its
// lines end at CR LF or LF.
TEST(Workspace, KeystrokesFindWhatAFreshOpenFinds) {
  for (const EncodingChoice encoding : {EncodingChoice::kCp437, EncodingChoice::kUtf8}) {
    KeystrokesFindWhatAFreshOpenFinds(encoding);
    if (HasFatalFailure()) return;
  }
}

void KeystrokesFindWhatAFreshOpenFinds(EncodingChoice encoding) {
  const bool utf8 = encoding == EncodingChoice::kUtf8;
  std::vector<std::string> pieces = {"x", " ", "\r\n", "\r\n@", "\r\n#@", "@", "#",   "1",
                                     "2", "3", "é",    "  ",    " !",     ",", "...", "'"};
  if (utf8) pieces.insert(pieces.end(), {"œ", "’", "…", "☃", "\n", "\n@", "ï"});
  uint64_t seed = utf8 ? 78 : 77;
  auto next = [&seed](uint64_t n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>((seed >> 33) % n);
  };
  WorkspaceOptions options;
  options.encoding = encoding;
  options.proof.spelling = false;
  const std::string other = "@5 / autre\r\nTexte\r\n#@1\r\n#@2\r\n";
  for (int sequence = 0; sequence < 100; ++sequence) {
    MemoryFileSystem fs;
    fs.AddFile("HIS2.TXT", other);
    Workspace ws(fs, options);
    ws.LoadFromDisk();
    std::string text = "@1 / début\r\nTexte.\r\n#@2\r\n@2\r\nFin\r\n#@5\r\n#@3\r\n@3\r\n\r\n";
    if (utf8) {
      text = "@1 / début\r\nL’œil… ☃\r\n#@2\r\n@2\r\nFin\r\n#@5\r\n#@3\r\n@3 / « là »\r\nÇa\r\n";
      if (sequence % 2 == 1)
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
    }
    SourceFile* file = ws.Open("./HIS1.TXT", "file:///HIS1.TXT", text);
    ASSERT_NE(file, nullptr);
    ws.Refresh();
    for (int step = 0; step < 20; ++step) {
      std::string typed;
      for (uint32_t n = next(3); n > 0; --n) typed += pieces[next(pieces.size())];
      const LspPosition from{static_cast<int32_t>(next(static_cast<uint64_t>(file->text.LineCount()))),
                             static_cast<int32_t>(next(8))};
      const LspPosition to =
          next(3) == 0 ? LspPosition{from.line + static_cast<int32_t>(next(2)), static_cast<int32_t>(next(8))} : from;
      // The other source's findings are told again (a new version) only
      // when they changed.
      const SourceFile* two = ws.Find("./HIS2.TXT");
      ASSERT_NE(two, nullptr);
      const uint64_t version = two->findingsVersion;
      const std::string told = Everything(ws, ws.IndexOf(two));
      file->text.Apply({{from, to, typed}}, PositionEncoding::kUtf16);
      ws.MarkDirty(*file);
      ws.Refresh();
      ASSERT_EQ(file->utf8, utf8);
      ASSERT_EQ(two->findingsVersion == version, Everything(ws, ws.IndexOf(two)) == told)
          << "sequence " << sequence << ", step " << step;
      MemoryFileSystem fresh;
      fresh.AddFile("HIS2.TXT", other);
      ASSERT_EQ(Everything(ws), EverythingOpenedAfresh(fresh, options, *file))
          << "sequence " << sequence << ", step " << step;
    }
  }
}

// The decoding's note on the characters written otherwise follows each
// keystroke of a UTF-8 source: its count, its first moved, gone with the
// last, back with a new one, beside a finding of the same place.
TEST(Workspace, TheNoteOnCharactersWrittenOtherwiseFollowsKeystrokes) {
  struct Step {
    LspPosition from, to;
    std::string typed;
  };
  const std::vector<Step> steps = {{{1, 1}, {1, 2}, ""},              // the first, ’, taken: œ is the first
                                   {{3, 0}, {3, 0}, "\xE2\x80\xA6"},  // a third, in the last card
                                   {{1, 0}, {1, 0}, "\r\n"},          // its line moves down
                                   {{2, 0}, {2, 1}, ""},              // the œ taken
                                   {{4, 0}, {4, 3}, ""},              // the last: no note
                                   {{0, 0}, {0, 0}, "\xE2\x80\x99"},  // one again, on the first header
                                   {{2, 0}, {2, 0}, "#@9 \xE2\x98\x83"}};
  WorkspaceOptions options;
  options.encoding = EncodingChoice::kUtf8;
  options.proof.spelling = false;
  MemoryFileSystem fs;
  Workspace ws(fs, options);
  ws.LoadFromDisk();
  SourceFile* file = ws.Open("./HIS1.TXT", "file:///HIS1.TXT", "@1 / un\nL\xE2\x80\x99\xC5\x93il\n#@2\n@2\nFin\n");
  ASSERT_NE(file, nullptr);
  ws.Refresh();
  for (size_t k = 0; k < steps.size(); ++k) {
    file->text.Apply({{steps[k].from, steps[k].to, steps[k].typed}}, PositionEncoding::kUtf16);
    ws.MarkDirty(*file);
    ws.Refresh();
    MemoryFileSystem fresh;
    ASSERT_EQ(Everything(ws), EverythingOpenedAfresh(fresh, options, *file)) << "step " << k;
  }
}

}  // namespace
}  // namespace histo
