#include "lsp/workspace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <unordered_set>

#include "common/cp437.h"
#include "common/splice.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "report/checks.h"
#include "report/messages.h"
#include "report/reach_report.h"
#include "source/address.h"
#include "source/source_filter.h"
#include "source/story_tables.h"
#include "tables/call_index.h"
#include "tables/sort.h"

namespace histo {

namespace {

constexpr size_t kMaxPerFileForeign = 100;

bool SameForeign(const SourceText& a, const SourceText& b) {
  return std::equal(a.foreign().begin(), a.foreign().end(), b.foreign().begin(), b.foreign().end(),
                    [](const ForeignChar& x, const ForeignChar& y) { return x.offset == y.offset && x.cp == y.cp; });
}

uint64_t Rank(const CardKey& key) { return KeyRank(key.bytes); }

bool Before(const SourceRange& a, const SourceRange& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}
bool PlacedBefore(const Diagnostic& a, const Diagnostic& b) { return Before(a.at, b.at); }
const SourceRange& PlaceIn(const SourceRange& at) { return at; }
const SourceRange& PlaceIn(const Diagnostic& d) { return d.at; }

// "a/./b//c/" as "a/b/c" (on Windows, "a\\b" as "a/b" too).
std::string Normalized(std::string_view path) {
  std::string out;
  size_t i = 0;
  const bool absolute = !path.empty() && kPathSeparators.find(path[0]) != std::string_view::npos;
  while (i <= path.size()) {
    size_t j = path.find_first_of(kPathSeparators, i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty() || absolute) out += '/';
      out += part;
    }
    i = j + 1;
  }
  if (out.empty()) return absolute ? "/" : ".";
  return out;
}

// Whether two lists tell the same findings at the same places, notes
// included.
bool SameFindings(const std::vector<Diagnostic>& a, const std::vector<Diagnostic>& b) {
  auto same = [](const Diagnostic& x, const Diagnostic& y) {
    return x.code == y.code && x.at.line == y.at.line && x.at.column == y.at.column &&
           x.at.endColumn == y.at.endColumn && x.message == y.message;
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&same](const Diagnostic& x, const Diagnostic& y) {
    return same(x, y) && std::equal(x.notes.begin(), x.notes.end(), y.notes.begin(), y.notes.end(),
                                    [&same](const Diagnostic& r, const Diagnostic& q) {
                                      return r.at.file == q.at.file && same(r, q);
                                    });
  });
}

bool LineBelow(const Diagnostic& d, int32_t line) { return d.at.line < line; }

std::string ForeignMessage(char32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  std::string shown;
  AppendUtf8(cp, &shown);
  return "caractère « " + shown + " » (" + code +
         ") absent du code page 437 : le fichier ne peut pas l'écrire, la construction lit « ? » à sa place";
}

bool SameLook(const FileInfo& a, const FileInfo& b) {
  return a.id == b.id && a.size == b.size && a.modified == b.modified && a.isRegular == b.isRegular;
}

// A failed file operation as the build's runtime error tells it.
std::string FailureLine(FsOp op, const std::string& path, int error) {
  try {
    Fail(op, path, error);
  } catch (const RunError& e) {
    return e.Line();
  }
}

std::string TooLargeMessage(size_t bound) {
  return BlockingFinding("fichier trop grand, plus de " + std::to_string(bound >> 20) + " Mio (" +
                         std::to_string(bound) +
                         " octets) : le serveur ne le lit pas, et une histoire de 5000 fiches de 20000 "
                         "octets au plus n'en demande pas tant");
}

// As ReadWholeFile, into one buffer of the size the file was just seen to
// have and a word more (a file of /proc is read by words): read again whole
// when it has grown since, or tells no size.
int ReadSeenFile(FileSystem& fs, const std::string& path, size_t seen, size_t limit, std::string* bytes, FsOp* op) {
  if (seen == 0 || seen >= limit) return ReadWholeFile(fs, path, limit, bytes, op);
  int handle = -1;
  if (int e = fs.OpenRead(path, &handle)) {
    *op = FsOp::kOpenRead;
    return e;
  }
  bytes->resize(seen + 8);
  size_t got = 0;
  const int e = fs.ReadAt(handle, 0, bytes->data(), seen + 8, &got);
  fs.Close(handle);
  if (e != 0) {
    bytes->clear();
    *op = FsOp::kReadAt;
    return e;
  }
  if (got > seen) return ReadWholeFile(fs, path, limit, bytes, op);
  bytes->resize(got);
  return 0;
}

}  // namespace

std::string AddressText(const CardKey& key) { return std::string(Trim(KeyAddressText(key))); }

std::optional<CardKey> ParseNewAddress(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  for (char c : text)
    if (c == '/' || c == '@' || c == '\r' || c == '\n' || c == ' ' || static_cast<unsigned char>(c) < 0x20)
      return std::nullopt;
  const CardHeader header = ParseCardHeader("@" + std::string(text));
  if (!header.conforms) return std::nullopt;
  const CardKey key = CardKey::Make(header.letter, header.number);
  // Written back as AddressText, a header and a call must both read it so.
  const std::string canonical = AddressText(key);
  const CardHeader again = ParseCardHeader("@" + canonical);
  const CalledAddress called = ParseCalledAddress("#@" + canonical);
  if (!again.conforms || !called.conforms) return std::nullopt;
  if (CompareKeys(CardKey::Make(again.letter, again.number), key) != 0 ||
      CompareKeys(CardKey::Make(called.letter, called.number), key) != 0)
    return std::nullopt;
  return key;
}

struct Workspace::Tables {
  CardTable cards;
  CardTable calls;
  CallIndex callIndex;
};

Workspace::Workspace(FileSystem& fs, WorkspaceOptions options)
    : fs_(fs), options_(std::move(options)), tables_(std::make_unique<Tables>()) {
  options_.root = Normalized(options_.root);
  const SplitFilter split = SplitSourceFilter(options_.filter);
  // The filter's folder is the root's, or one from it, as the build in the
  // root would see it.
  dir_ = split.dir == "."                ? options_.root
         : IsAbsolutePath(split.prefix) ? Normalized(split.prefix)
                                         : Normalized(options_.root + "/" + split.prefix);
  pattern_ = split.pattern;
  buildPaths_ = {Normalized(IsAbsolutePath(options_.target) ? options_.target : options_.root + "/" + options_.target),
                 Normalized(IsAbsolutePath(options_.state) ? options_.state : options_.root + "/" + options_.state)};
  const CardHeader first = ParseCardHeader("@" + options_.firstCard);
  firstCard_ = CardKey::Make(first.letter, first.number);
}

Workspace::Workspace(const Workspace& other)
    : fs_(other.fs_),
      options_(other.options_),
      dir_(other.dir_),
      pattern_(other.pattern_),
      firstCard_(other.firstCard_),
      stale_(other.stale_),
      // The scanner's window holds nothing from one scan to the next, the
      // builder's tables nothing from one check to the next: the copy's
      // are made at its first.
      findings_(other.findings_),
      story_(other.story_),
      storyBlocking_(other.storyBlocking_),
      storyKnown_(other.storyKnown_),
      buildFindings_(other.buildFindings_),
      buildFiles_(other.buildFiles_),
      buildPaths_(other.buildPaths_),
      unread_(other.unread_),
      told_(other.told_),
      nextVersion_(other.nextVersion_),
      cardsByKey_(other.cardsByKey_),
      callsByKey_(other.callsByKey_),
      words_(other.words_),
      proofCache_(other.proofCache_) {
  std::unordered_map<const SourceFile*, SourceFile*> copyOf;
  for (const auto& [name, file] : other.byName_) {
    auto& slot = byName_[name];
    slot = std::make_unique<SourceFile>(*file);
    copyOf[file.get()] = slot.get();
  }
  // A source erased since the last check is out of the order already
  // (the next check orders them again).
  for (const SourceFile* file : other.order_) {
    auto it = copyOf.find(file);
    if (it != copyOf.end()) order_.push_back(it->second);
  }
  // The story's findings hold for the copy's own sources, or for none.
  for (const SourceFile* file : other.storyOrder_) {
    auto it = copyOf.find(file);
    if (it == copyOf.end()) {
      storyKnown_ = false;
      storyOrder_.clear();
      break;
    }
    storyOrder_.push_back(it->second);
  }
}

Workspace::~Workspace() = default;

std::string Workspace::PathOf(std::string_view name) const {
  std::string path = dir_ == "/" ? std::string() : dir_;
  path += '/';
  path += name;
  return path;
}

std::string Workspace::SourceNameOf(std::string_view path) const {
  const std::string p = Normalized(path);
  const size_t slash = p.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string name = p.substr(slash == std::string::npos ? 0 : slash + 1);
  if (dir != dir_ || !IsCandidateSource(SplitFilter{dir_, "", pattern_}, name)) return {};
  if (std::find(buildPaths_.begin(), buildPaths_.end(), PathOf(name)) != buildPaths_.end()) return {};
  return name;
}

void Workspace::LookAtBuildFiles() {
  const std::array<const std::string*, 2> names = {&options_.target, &options_.state};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = *names[i];
    const std::string path = IsAbsolutePath(name) ? name : options_.root + "/" + name;
    // Not to be looked at: nothing to find by its identity, its name stays.
    if (LookAtBuildFile(fs_, name, path, &buildFiles_[i]) != 0) buildFiles_[i] = BuildFile{name, false, {}};
  }
}

bool Workspace::IsBuildFile(std::string_view name, bool known, const FileId& id) {
  const std::string path = PathOf(name);
  if (std::find(buildPaths_.begin(), buildPaths_.end(), path) != buildPaths_.end()) return true;
  for (size_t i = 0; i < buildFiles_.size(); ++i) {
    switch (MatchBuildFile(buildFiles_[i], name, known, id)) {
      case BuildFileMatch::kOther: break;
      case BuildFileMatch::kOwnName: return true;
      case BuildFileMatch::kOtherName:
        // The build's refusal, in UTF-8.
        unread_[std::string(name)] =
            SourceIsOutputRefusal(PrintableName(path), i == 1, PrintableName(buildFiles_[i].name));
        return true;
    }
  }
  return false;
}

bool Workspace::UsesUtf8(std::string_view bytes) const {
  switch (options_.encoding) {
    case EncodingChoice::kCp437: return false;
    case EncodingChoice::kUtf8: return true;
    case EncodingChoice::kAuto: break;
  }
  return IsUtf8Source(bytes);
}

bool Workspace::ReadSource(SourceFile& f, const FileInfo& info) {
  const size_t bound = options_.maxSourceBytes;
  std::string bytes;
  bool tooLarge = info.size > bound;
  if (!tooLarge) {
    // A word past the bound tells a file that grew, or that tells no size
    // (a file of /proc, which some read by words only).
    FsOp op = FsOp::kOpenRead;
    if (int e = ReadSeenFile(fs_, f.path, static_cast<size_t>(info.size), bound + 8, &bytes, &op)) {
      unread_[f.name] = FailureLine(op, f.path, e);
      return false;
    }
    tooLarge = bytes.size() > bound;
  }
  if (tooLarge) std::string().swap(bytes);
  f.disk = info;
  const bool utf8 = UsesUtf8(bytes);
  f.diskRead = true;
  // A text let go is known by its size and digest.
  auto same = [&f](const std::string& b) {
    return f.text.size() == b.size() &&
           (f.text.resident() ? f.text.bytes() == b : f.text.Fingerprint() == SourceText::FingerprintOf(b));
  };
  if (!utf8) {
    if (f.tooLarge == tooLarge && !f.utf8 && same(bytes) && !f.dirty) return true;
    f.text = SourceText::FromCp437(std::move(bytes));
  } else {
    SourceText text = SourceText::FromUtf8(bytes);
    if (f.tooLarge == tooLarge && f.utf8 && same(text.bytes()) && SameForeign(f.text, text) && !f.dirty) return true;
    f.text = std::move(text);
  }
  f.tooLarge = tooLarge;
  f.utf8 = utf8;
  MarkDirty(f);
  if (!f.open) ScanAndLetGo(f);
  return true;
}

std::function<std::string()> Workspace::Reader(const SourceFile& file) const {
  return [&fs = fs_, path = file.path, utf8 = file.utf8, bound = options_.maxSourceBytes] {
    std::string bytes;
    FsOp op = FsOp::kOpenRead;
    // What cannot be read back is read as spaces (SourceText::Release).
    if (ReadWholeFile(fs, path, bound + 8, &bytes, &op) != 0) return std::string();
    if (!utf8) return bytes;
    return SourceText::FromUtf8(bytes).bytes();
  };
}

void Workspace::ScanAndLetGo(SourceFile& f) {
  if (f.dirty) {
    f.scan = f.tooLarge ? FileScan{} : scanner_.Scan(f.name, f.text, f.utf8);
    f.redone = SourceFile::Redone{};
    f.sitesChanged = true;
    f.proof = Proofread(f);
    ++f.scans;
    f.dirty = false;
    f.fresh = true;
  }
  if (f.text.size() > 0) f.text.Release(Reader(f));
}

void Workspace::LetGo() {
  for (auto& [name, f] : byName_)
    if (!f->open && f->text.resident() && f->text.size() > 0) f->text.Release(Reader(*f));
}

SourceFile& Workspace::Add(const std::string& name) {
  std::unique_ptr<SourceFile>& slot = byName_[name];
  if (!slot) {
    slot = std::make_unique<SourceFile>();
    slot->name = name;
    slot->path = PathOf(name);
    stale_ = true;
  }
  return *slot;
}

bool Workspace::LoadFromDisk(const std::vector<std::string>& reread) {
  const bool all = std::find(reread.begin(), reread.end(), std::string()) != reread.end();
  const bool wasStale = stale_;
  stale_ = false;
  unread_.clear();
  LookAtBuildFiles();
  std::vector<DirEntry> entries;
  if (int e = fs_.ListDirectory(dir_, &entries)) {
    if (e != ENOENT && e != ENOTDIR) unread_[""] = FailureLine(FsOp::kListDirectory, dir_, e);
    entries.clear();
  }
  std::unordered_set<std::string> seen;
  const SplitFilter split{dir_, "", pattern_};
  for (const DirEntry& e : entries) {
    if (!IsCandidateSource(split, e.name) || (e.known && e.isDirectory)) continue;
    if (IsBuildFile(e.name, e.known, e.id)) continue;
    SourceFile* existing = Find(PathOf(e.name));
    if (existing != nullptr && existing->open) {
      seen.insert(e.name);
      continue;
    }
    // One file's fault never fails the others.
    try {
      FileInfo info;
      if (int err = fs_.Stat(PathOf(e.name), &info)) {
        if (err != ENOENT) unread_[e.name] = FailureLine(FsOp::kStat, PathOf(e.name), err);
        continue;
      }
      if (!info.isRegular) continue;  // a FIFO, a device: never read
      if (IsBuildFile(e.name, true, info.id)) continue;
      const bool forced = all || std::find(reread.begin(), reread.end(), e.name) != reread.end();
      if (existing != nullptr && !forced && !existing->dirty && SameLook(existing->disk, info)) {
        seen.insert(e.name);
        continue;
      }
      SourceFile& f = Add(e.name);
      if (ReadSource(f, info)) seen.insert(e.name);
    } catch (const std::bad_alloc&) {
      unread_[e.name] = FailureLine(FsOp::kReadAt, PathOf(e.name), ENOMEM);
    } catch (const std::exception& x) {
      unread_[e.name] = PrintableName(PathOf(e.name)) + ": " + x.what();
    }
  }
  for (auto it = byName_.begin(); it != byName_.end();) {
    if (!it->second->open && seen.count(it->first) == 0) {
      it = byName_.erase(it);
      stale_ = true;
    } else {
      ++it;
    }
  }
  // The lines told change with what could not be read.
  if (unread_ != told_) stale_ = true;
  if (LookAtWords()) stale_ = true;
  const bool changed = stale_;
  stale_ = stale_ || wasStale;
  return changed;
}

SourceFile* Workspace::Open(const std::string& path, const std::string& uri, std::string_view utf8) {
  const std::string name = SourceNameOf(path);
  if (name.empty()) return nullptr;
  FileInfo info;
  if (fs_.Stat(path, &info) == 0) {
    LookAtBuildFiles();
    if (IsBuildFile(name, true, info.id)) return nullptr;
  }
  SourceFile& f = Add(name);
  if (!f.diskRead) {
    // The encoding of its file on disk, as a build would read it; a new
    // file is written in UTF-8.
    std::string bytes;
    FsOp op = FsOp::kOpenRead;
    f.utf8 = ReadWholeFile(fs_, path, options_.maxSourceBytes + 8, &bytes, &op) != 0 || UsesUtf8(bytes);
    if (options_.encoding == EncodingChoice::kCp437) f.utf8 = false;
    f.diskRead = true;
  }
  f.uri = uri;
  f.open = true;
  TakeEditorText(f, utf8);
  return &f;
}

void Workspace::TakeEditorText(SourceFile& file, std::string_view utf8) {
  file.tooLarge = false;
  file.text = SourceText::FromUtf8(utf8);
  MarkDirty(file);
}

void Workspace::Close(const std::string& path) {
  SourceFile* f = Find(path);
  if (f == nullptr) return;
  f->open = false;
  f->version.reset();
  f->disk = FileInfo{};
  DiskChanged(path);
}

void Workspace::DiskChanged(const std::string& path) {
  const std::string name = SourceNameOf(path);
  // Another name may still change what is a source (a build file that came).
  LoadFromDisk(name.empty() ? std::vector<std::string>{} : std::vector<std::string>{name});
}

SourceFile* Workspace::Find(std::string_view path) {
  auto it = byName_.find(SourceNameOf(path));
  return it == byName_.end() ? nullptr : it->second.get();
}

int32_t Workspace::IndexOf(const SourceFile* file) const {
  auto it = std::find(order_.begin(), order_.end(), file);
  return it == order_.end() ? -1 : static_cast<int32_t>(it - order_.begin());
}

void Workspace::Refresh() {
  if (!stale_) return;
  stale_ = false;
  order_.clear();
  for (auto& [name, file] : byName_) order_.push_back(file.get());
  Check();
}

void Workspace::Check() {
  const int32_t n = static_cast<int32_t>(order_.size());
  std::vector<bool> rescanned(static_cast<size_t>(n), false);
  for (int32_t i = 0; i < n; ++i) {
    SourceFile& f = *order_[static_cast<size_t>(i)];
    rescanned[static_cast<size_t>(i)] = f.fresh;
    f.fresh = false;
    if (!f.dirty) continue;
    if (f.text.size() > options_.maxSourceBytes) {
      // An editor's buffer past the bound: held no more.
      f.tooLarge = true;
      f.text = SourceText();
    }
    if (!f.open) {
      ScanAndLetGo(f);
      f.fresh = false;
    } else {
      // An editor's changes rescan the cards they touch, when that tells
      // what a scan of the whole text would.
      bool moved = true;
      bool rescanned = false;
      if (f.tooLarge)
        f.scan = FileScan{};
      else if (f.scan.utf8 == f.utf8 && scanner_.Rescan(f.name, f.text, &f.scan, &moved))
        rescanned = true;
      else
        f.scan = scanner_.Scan(f.name, f.text, f.utf8);
      f.sitesChanged = f.sitesChanged || moved;
      ProofreadChanges(f);
      // The lines whose findings were made again: those the scan read
      // again and those proofread again.
      const SourceFile::Redone& p = f.proofRedone;
      SourceFile::Redone r{!rescanned || p.whole, 0, 0, f.text.LineCount() - f.text.changed().lines};
      for (const auto& [from, to] : {std::pair{f.scan.againFrom, f.scan.againTo}, std::pair{p.from, p.to}}) {
        if (from >= to) continue;
        r.from = r.from < r.to ? std::min(r.from, from) : from;
        r.to = std::max(r.to, to);
      }
      f.redone = r;
      f.text.MarkScanned();
      ++f.scans;
      f.dirty = false;
    }
    rescanned[static_cast<size_t>(i)] = true;
  }

  std::vector<std::vector<Diagnostic>> before = std::move(findings_);
  findings_.assign(static_cast<size_t>(n), {});
  buildFindings_.clear();
  bool blocking = false;
  told_ = unread_;
  for (const auto& [name, line] : unread_) buildFindings_.push_back(line);
  for (const SourceFile* f : order_) {
    if (f->tooLarge) blocking = true;
    for (const Diagnostic& d : f->scan.found.items())
      if (d.code == DiagnosticCode::kCardTooLarge) blocking = true;
  }

  // The story's findings come of its sites alone: those of the last check
  // stand while no source's sites changed (a keystroke in a card's text).
  const bool sameSites =
      storyKnown_ && n > 0 && storyOrder_ == order_ && storyBlocking_ == blocking &&
      std::none_of(order_.begin(), order_.end(), [](const SourceFile* f) { return f->sitesChanged; });
  if (!sameSites) CheckSites(blocking);

  for (int32_t i = 0; i < n; ++i) {
    SourceFile& f = *order_[static_cast<size_t>(i)];
    const size_t at = static_cast<size_t>(i);
    std::vector<Diagnostic>* last = f.listed >= 0 && static_cast<size_t>(f.listed) < before.size()
                                        ? &before[static_cast<size_t>(f.listed)]
                                        : nullptr;
    const bool kept = sameSites && f.listed == i && last != nullptr;
    f.listed = i;
    // Nothing it is told from changed: its list stands, and so does its
    // version. A keystroke's source gathers again the lines it made again.
    if (kept && !rescanned[at]) {
      findings_[at] = std::move(*last);
      continue;
    }
    if (kept && Respliced(i, last)) {
      findings_[at] = std::move(*last);
    } else {
      findings_[at] = Gather(i);
      if (!rescanned[at] && f.findingsVersion != 0 && last != nullptr && SameFindings(findings_[at], *last)) continue;
    }
    f.findingsVersion = nextVersion_++;
  }
}

std::vector<Diagnostic> Workspace::Gather(int32_t i) {
  SourceFile& f = *order_[static_cast<size_t>(i)];
  std::vector<Diagnostic> list;
  if (f.tooLarge)
    list.push_back(Diagnostic{
        DiagnosticCode::kCardTooLarge, SourceRange{i, 1, 1, 1}, TooLargeMessage(options_.maxSourceBytes), {}});
  f.replacedTold = false;
  for (const Diagnostic& d : f.scan.found.items()) {
    f.replacedTold = f.replacedTold || d.code == DiagnosticCode::kReplaced;
    Diagnostic placed{d.code, d.at, d.message, {}};
    placed.at.file = i;
    list.push_back(std::move(placed));
  }
  size_t told = 0;
  // A UTF-8 source has room for every character; its decoding tells the
  // ones the story file holds otherwise.
  for (const ForeignChar& c : f.text.foreign()) {
    if (f.utf8 || ++told > kMaxPerFileForeign) break;
    const int32_t line = f.text.LineOf(c.offset);
    const int32_t column = static_cast<int32_t>(c.offset - f.text.LineStart(line)) + 1;
    list.push_back(
        Diagnostic{DiagnosticCode::kNotCp437, SourceRange{i, line + 1, column, column + 1}, ForeignMessage(c.cp), {}});
  }
  f.foreignTold = told > 0;
  for (Diagnostic d : f.proof) {
    d.at.file = i;
    list.push_back(std::move(d));
  }
  const std::vector<Diagnostic>& story = story_[static_cast<size_t>(i)];
  list.insert(list.end(), story.begin(), story.end());
  std::stable_sort(list.begin(), list.end(), PlacedBefore);
  return list;
}

bool Workspace::Respliced(int32_t i, std::vector<Diagnostic>* list) {
  SourceFile& f = *order_[static_cast<size_t>(i)];
  const SourceFile::Redone& r = f.redone;
  // The characters the code page lacks are told by offset, the first ones
  // alone: a source that has none is spliced. A UTF-8 source tells them in
  // its decoding's note alone, put back as its scan has it.
  if (r.whole || f.tooLarge || f.foreignTold || (!f.utf8 && !f.text.foreign().empty())) return false;
  if (r.from >= r.to) return r.moved == 0;
  // The lines made again, [from, to) now, stood at [from, to - moved)
  // before; the story's findings stand (its sites did not change), those
  // of these lines among them.
  const int64_t oldTo = static_cast<int64_t>(r.to) - r.moved;
  auto lo = std::lower_bound(list->begin(), list->end(), r.from, LineBelow);
  auto hi = oldTo > std::numeric_limits<int32_t>::max()
                ? list->end()
                : std::lower_bound(lo, list->end(), static_cast<int32_t>(std::max<int64_t>(oldTo, r.from)), LineBelow);
  std::vector<Diagnostic> again;
  auto inside = [&r](const Diagnostic& d) { return d.at.line >= r.from && d.at.line < r.to; };
  const Diagnostic* note = nullptr;
  for (const Diagnostic& d : f.scan.found.items()) {
    if (d.code == DiagnosticCode::kReplaced)
      note = &d;
    else if (inside(d))
      again.push_back(Diagnostic{d.code, SourceRange{i, d.at.line, d.at.column, d.at.endColumn}, d.message, {}});
  }
  for (auto it = std::lower_bound(f.proof.begin(), f.proof.end(), r.from, LineBelow);
       it != f.proof.end() && it->at.line < r.to; ++it) {
    again.push_back(*it);
    again.back().at.file = i;
  }
  for (const Diagnostic& d : story_[static_cast<size_t>(i)])
    if (inside(d)) again.push_back(d);
  std::stable_sort(again.begin(), again.end(), PlacedBefore);
  if (note != nullptr) {
    // The note comes after its place's other scan findings and before the
    // proofreading's and the story's: only those of its decoding may share
    // its place here.
    const auto below = [](const Diagnostic& d, const SourceRange& p) { return Before(d.at, p); };
    auto shares = [&](auto from, auto to, int32_t line) {
      const SourceRange place{i, line, note->at.column, note->at.column};
      for (auto it = std::lower_bound(from, to, place, below); it != to && !Before(place, it->at); ++it)
        if (it->code != DiagnosticCode::kReplaced && it->code != DiagnosticCode::kNoEquivalent) return true;
      return false;
    };
    const int32_t line = note->at.line;
    if (line < r.from  ? shares(list->begin(), lo, line)
        : line >= r.to ? shares(hi, list->end(), line - r.moved)
                       : shares(again.begin(), again.end(), line))
      return false;
  }
  if (r.moved != 0)
    for (auto it = hi; it != list->end(); ++it) it->at.line += r.moved;
  SpliceRun(*list, lo, hi, std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
  if (f.utf8) {
    // The last note, where it stood unless its lines were made again:
    // looked for at the new one's place first.
    auto isNote = [](const Diagnostic& d) { return d.code == DiagnosticCode::kReplaced; };
    auto old = list->end();
    if (note != nullptr) {
      const auto [a, b] = std::equal_range(list->begin(), list->end(), note->at,
                                           [](const auto& x, const auto& y) { return Before(PlaceIn(x), PlaceIn(y)); });
      old = std::find_if(a, b, isNote);
      if (old == b) old = list->end();
    }
    if (old == list->end() && f.replacedTold) old = std::find_if(list->begin(), list->end(), isNote);
    f.replacedTold = note != nullptr;
    if (note == nullptr) {
      if (old != list->end()) list->erase(old);
      return true;
    }
    Diagnostic placed{
        note->code, SourceRange{i, note->at.line, note->at.column, note->at.endColumn}, note->message, {}};
    if (old != list->end() && old->at.line == placed.at.line && old->at.column == placed.at.column) {
      *old = std::move(placed);
      return true;
    }
    if (old != list->end()) list->erase(old);
    // After the decoding's findings of its place.
    auto to = std::upper_bound(list->begin(), list->end(), placed.at,
                               [](const SourceRange& a, const Diagnostic& d) { return Before(a, d.at); });
    list->insert(to, std::move(placed));
  }
  return true;
}

void Workspace::CheckSites(bool blocking) {
  const int32_t n = static_cast<int32_t>(order_.size());
  story_.assign(static_cast<size_t>(n), {});
  storyKnown_ = true;
  storyOrder_ = order_;
  storyBlocking_ = blocking;
  for (SourceFile* f : order_) f->sitesChanged = false;

  // Every site of the story through the builder's tables, by the index of
  // its source: those the tables keep are the story's.
  if (!tables_) tables_ = std::make_unique<Tables>();
  tables_->cards.count = 0;
  tables_->calls.count = 0;
  tables_->callIndex.Clear();
  StoryTables fill(tables_->cards, tables_->calls, tables_->callIndex);
  StorySites all;
  cardsByKey_.clear();
  callsByKey_.clear();
  auto tellFull = [&](DiagnosticCode code, const SourceRange& at, std::string_view what) {
    blocking = true;
    story_[static_cast<size_t>(at.file)].push_back(Diagnostic{code, at, Cp437ToUtf8(BlockingFinding(what)), {}});
  };
  for (int32_t i = 0; i < n; ++i) {
    const StorySites& s = order_[static_cast<size_t>(i)]->scan.sites;
    for (CardSite c : s.cards) {
      c.at.file = i;
      cardsByKey_[Rank(c.key)].push_back(SiteRef{i, c.at, c.key, true});
      switch (fill.AddCard(c.key)) {
        case StoryTables::Taken::kKept: all.cards.push_back(c); break;
        case StoryTables::Taken::kFirstPast: tellFull(DiagnosticCode::kTooManyCards, c.at, TooManyCards()); break;
        case StoryTables::Taken::kPast: break;
      }
    }
    for (CallSite c : s.calls) {
      c.at.file = i;
      callsByKey_[Rank(c.key)].push_back(SiteRef{i, c.at, c.key, false});
      switch (fill.AddCall(c.key)) {
        case StoryTables::Taken::kKept: all.calls.push_back(c); break;
        case StoryTables::Taken::kFirstPast:
          tellFull(DiagnosticCode::kTooManyCalledCards, c.at, TooManyCalledCards());
          break;
        case StoryTables::Taken::kPast: break;
      }
    }
  }

  // The tables sorted as the build sorts them (silently), the first card
  // looked for as it looks for it.
  QuickSortTable(tables_->cards, 1, tables_->cards.count);
  QuickSortTable(tables_->calls, 1, tables_->calls.count);
  uint16_t position = 0;
  const bool firstFound = FindKey(tables_->cards, firstCard_, &position);
  // A source not read may hold the first card.
  const bool someTooLarge = std::any_of(order_.begin(), order_.end(), [](const SourceFile* f) { return f->tooLarge; });
  if (n == 0) {
    // What the console says, but that no story file is made: nothing is.
    const std::array<std::string, 3> lines = NoSourceLines(options_.filter, "");
    buildFindings_.push_back(JoinedLinesFinding(std::span(lines).first(2)));
  } else if (!firstFound && !someTooLarge) {
    story_[0].push_back(Diagnostic{DiagnosticCode::kMissingFirstCard,
                                   SourceRange{0, 0, 0, 0},
                                   MissingFirstCardFinding(KeyAddressText(firstCard_), options_.filter),
                                   {}});
    blocking = true;
  }

  if (!blocking) {
    Diagnostics story;
    const std::vector<StoryFinding> found =
        CheckStory(TableRanks(tables_->cards), TableRanks(tables_->calls), firstCard_, &all);
    DiagnoseStoryFindings(found, all, story);
    // Told as the form's build and histo --lot keep them (without /T).
    TellKeptCopies(found, all, {false, [this](int32_t file) { return order_[static_cast<size_t>(file)]->name; }},
                   story);
    for (const Diagnostic& d : story.items()) {
      for (const Diagnostic& note : d.notes) {
        // The first copy is marked too, pointing at the copy it stands for.
        story_[static_cast<size_t>(note.at.file)].push_back(
            Diagnostic{note.code, note.at, note.message, {Diagnostic{d.code, d.at, d.message, {}}}});
      }
      story_[static_cast<size_t>(d.at.file)].push_back(d);
    }
    if (options_.proof.shape.any()) {
      // Within a source, a header and a call are never on one line.
      std::vector<int64_t> cardAt, callAt;
      for (const CardSite& c : all.cards) cardAt.push_back(c.at.line);
      for (const CallSite& c : all.calls) callAt.push_back(c.at.line);
      Diagnostics shape;
      DiagnoseShape(CheckShape(all, cardAt, callAt, firstCard_, options_.proof.shape), all, shape);
      for (const Diagnostic& d : shape.items()) story_[static_cast<size_t>(d.at.file)].push_back(d);
    }
  }
}

std::optional<SiteRef> Workspace::SiteAt(int32_t file, int32_t line1, int32_t column1) const {
  if (file < 0 || file >= static_cast<int32_t>(order_.size())) return std::nullopt;
  const StorySites& s = order_[static_cast<size_t>(file)]->scan.sites;
  auto inside = [&](const SourceRange& at) {
    return at.line == line1 && column1 >= at.column && column1 <= at.endColumn;
  };
  auto byLine = [](const auto& site, int32_t line) { return site.at.line < line; };
  for (auto it = std::lower_bound(s.calls.begin(), s.calls.end(), line1, byLine);
       it != s.calls.end() && it->at.line == line1; ++it)
    if (inside(it->at)) return SiteRef{file, {file, it->at.line, it->at.column, it->at.endColumn}, it->key, false};
  for (auto it = std::lower_bound(s.cards.begin(), s.cards.end(), line1, byLine);
       it != s.cards.end() && it->at.line == line1; ++it)
    if (inside(it->at)) return SiteRef{file, {file, it->at.line, it->at.column, it->at.endColumn}, it->key, true};
  return std::nullopt;
}

std::vector<SiteRef> Workspace::CardsOf(const CardKey& key) const {
  auto it = cardsByKey_.find(Rank(key));
  return it == cardsByKey_.end() ? std::vector<SiteRef>{} : it->second;
}

std::vector<SiteRef> Workspace::CallsOf(const CardKey& key) const {
  auto it = callsByKey_.find(Rank(key));
  return it == callsByKey_.end() ? std::vector<SiteRef>{} : it->second;
}

std::vector<SiteRef> Workspace::CardsIn(int32_t file) const {
  std::vector<SiteRef> out;
  if (file < 0 || file >= static_cast<int32_t>(order_.size())) return out;
  for (const CardSite& c : order_[static_cast<size_t>(file)]->scan.sites.cards)
    out.push_back(SiteRef{file, {file, c.at.line, c.at.column, c.at.endColumn}, c.key, true});
  return out;
}

std::vector<SiteRef> Workspace::AllCards() const {
  std::vector<SiteRef> out;
  for (int32_t i = 0; i < static_cast<int32_t>(order_.size()); ++i) {
    std::vector<SiteRef> some = CardsIn(i);
    out.insert(out.end(), some.begin(), some.end());
  }
  return out;
}

std::string Workspace::Comment(const SiteRef& card) const {
  const SourceText& text = order_[static_cast<size_t>(card.file)]->text;
  const std::string_view line = text.Line(card.at.line - 1);
  const size_t slash = line.find('/');
  if (slash == std::string_view::npos) return {};
  size_t from = slash + 1, to = line.size();
  while (from < to && line[from] == ' ') ++from;
  while (to > from && line[to - 1] == ' ') --to;
  const uint32_t start = text.LineStart(card.at.line - 1);
  return text.Utf8(start + static_cast<uint32_t>(from), start + static_cast<uint32_t>(to));
}

std::string Workspace::TextStart(const SiteRef& card, int lines) const {
  const SourceText& text = order_[static_cast<size_t>(card.file)]->text;
  std::vector<std::string> kept;
  for (int32_t l = card.at.line; l < text.LineCount() && static_cast<int>(kept.size()) < lines; ++l) {
    const std::string_view line = text.Line(l);
    if (l > card.at.line && !line.empty() && line[0] == '@') break;
    if (!line.empty() && line[0] == '#') continue;
    const uint32_t start = text.LineStart(l);
    kept.push_back(text.Utf8(start, start + static_cast<uint32_t>(line.size())));
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  std::string out;
  for (const std::string& k : kept) out += k + "\n";
  return out;
}

int32_t Workspace::LastLine(const SiteRef& card) const {
  const SourceText& text = order_[static_cast<size_t>(card.file)]->text;
  for (int32_t l = card.at.line + 1; l < text.LineCount(); ++l) {
    const std::string_view line = text.Line(l);
    if (!line.empty() && line[0] == '@') return l;  // one-based: the line before
  }
  return text.LineCount();
}

std::string Workspace::SpellingProblem() {
  Speller* s = speller();
  return s == nullptr || s->available() ? std::string() : s->problem();
}

Speller* Workspace::speller() {
  if (!options_.proof.spelling) return nullptr;
  if (!speller_) {
    speller_ = std::make_unique<Speller>(options_.affix, options_.dictionary);
    std::string words;
    if (words_ && ReadWholeFile(fs_, WordsPath(), kMaxSourceBytes, &words) == 0) speller_->AddWords(words);
  }
  return speller_.get();
}

std::optional<std::string> Workspace::WordsText() const {
  std::string words;
  if (ReadWholeFile(fs_, WordsPath(), kMaxSourceBytes, &words) != 0) return std::nullopt;
  return words;
}

bool Workspace::LookAtWords() {
  FileInfo info;
  std::optional<FileInfo> now;
  if (fs_.Stat(WordsPath(), &info) == 0 && info.isRegular) now = info;
  if (now.has_value() == words_.has_value() && (!now || SameLook(*now, *words_))) return false;
  words_ = now;
  // Words are read again with the dictionary, and every line spelled again.
  speller_.reset();
  proofCache_.clear();
  for (auto& [name, file] : byName_) file->dirty = file->proofWhole = true;
  return true;
}

std::vector<Diagnostic> Workspace::Proofread(const SourceFile& file) {
  return Proofread(file, 0, file.text.LineCount(), LineRoles());
}

void Workspace::ProofreadChanges(SourceFile& f) {
  const SourceText::Changed& c = f.text.changed();
  const SourceText& t = f.text;
  f.proofRedone = SourceFile::Redone{false, 0, 0, t.LineCount() - c.lines};
  if (!options_.proof.any() || f.tooLarge) {
    f.proof.clear();
    f.proofWhole = false;
    return;
  }
  if (c.whole || f.proofWhole) {
    f.proof = Proofread(f);
    f.proofWhole = false;
    f.proofRedone.whole = true;
    return;
  }
  if (!c.any) return;
  auto header = [&t](int32_t line) {
    const std::string_view text = t.Line(line);
    return !text.empty() && text[0] == '@';
  };
  // From the line before the change's (its line end may be the change's)
  // to the line after it, and on over lines that begin with "@": a line's
  // role follows from the one before it only through a header.
  const int32_t from = std::max(t.LineOf(c.from) - 1, 0);
  int32_t to = t.LineOf(c.to) + 1;
  while (to < t.LineCount() && header(to)) ++to;
  to = std::min(to + 1, t.LineCount());
  // The roles as of the line before `from`: from the last line before it
  // that is no header, known to be none unless first.
  int32_t known = from - 1;
  while (known > 0 && header(known)) --known;
  LineRoles roles;
  if (known > 0) {
    roles.Next("");  // the first line, then one under it: no header before
    roles.Next("");
  }
  for (int32_t line = std::max(known, 0); line < from; ++line) roles.Next(t.Line(line));
  const int32_t moved = t.LineCount() - c.lines;
  std::vector<Diagnostic> again = Proofread(f, from, to, roles);
  // Spliced in place, by line (one-based: the lines [from + 1, to + 1)
  // now, [from + 1, to + 1 - moved) before), those after moved.
  auto lo = std::lower_bound(f.proof.begin(), f.proof.end(), from + 1, LineBelow);
  auto hi = std::lower_bound(lo, f.proof.end(), std::max(to + 1 - moved, from + 1), LineBelow);
  if (moved != 0)
    for (auto it = hi; it != f.proof.end(); ++it) it->at.line += moved;
  SpliceRun(f.proof, lo, hi, std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
  f.proofRedone.from = from + 1;
  f.proofRedone.to = to + 1;
}

std::vector<Diagnostic> Workspace::Proofread(const SourceFile& file, int32_t from, int32_t to, LineRoles roles) {
  std::vector<Diagnostic> out;
  if (!options_.proof.any() || file.tooLarge) return out;
  Speller* spell = speller();
  // A story's lines change a few at a time: the others are known by their text.
  if (proofCache_.size() > (size_t{1} << 18)) proofCache_.clear();
  std::string key;
  for (int32_t line = from; line < to; ++line) {
    const std::string_view text = file.text.Line(line);
    const LineRole role = roles.Next(text);
    // A UTF-8 source's line is known by the author's characters.
    const std::string utf8 = file.utf8 ? file.text.Utf8(file.text.LineStart(line),
                                                        file.text.LineStart(line) + static_cast<uint32_t>(text.size()))
                                       : std::string();
    key.assign(1, static_cast<char>(role));
    key += file.utf8 ? 'u' : 'c';
    key += file.utf8 ? std::string_view(utf8) : text;
    auto it = proofCache_.find(key);
    if (it == proofCache_.end())
      it = proofCache_.emplace(key, ProofOf(text, utf8, file.utf8, role, spell)).first;
    for (const ProofFinding& f : it->second)
      out.push_back(Diagnostic{f.code, SourceRange{-1, line + 1, f.from + 1, f.to + 1}, f.message, {}});
  }
  return out;
}

std::vector<ProofFinding> Workspace::ProofAt(int32_t file, int32_t line) {
  if (file < 0 || file >= static_cast<int32_t>(order_.size())) return {};
  const SourceFile& f = *order_[static_cast<size_t>(file)];
  if (line < 0 || line >= f.text.LineCount()) return {};
  LineRoles roles;
  LineRole role = LineRole::kText;
  for (int32_t i = 0; i <= line; ++i) role = roles.Next(f.text.Line(i));
  const std::string_view text = f.text.Line(line);
  const std::string utf8 =
      f.utf8 ? f.text.Utf8(f.text.LineStart(line), f.text.LineStart(line) + static_cast<uint32_t>(text.size()))
             : std::string();
  return ProofOf(text, utf8, f.utf8, role, speller());
}

std::vector<ProofFinding> Workspace::ProofOf(std::string_view cp437, std::string_view utf8, bool utf8Source,
                                             LineRole role, Speller* spell) const {
  if (!utf8Source) return ProofLine(cp437, role, false, options_.proof, spell);
  // The editor's line holds one byte a character: its columns are the
  // characters' numbers.
  std::vector<int32_t> columnOf(utf8.size() + 1, 0);
  int32_t column = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && i > 0) ++column;
    columnOf[i] = column;
  }
  columnOf[utf8.size()] = utf8.empty() ? 0 : column + 1;
  return ProofUtf8Line(utf8, columnOf, role, true, options_.proof, spell);
}

}  // namespace histo
