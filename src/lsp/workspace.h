// The sources of one story as an editor's server holds them: read from the
// folder the editor opened, overridden by its open buffers, each scanned on
// its own by the builder's scanner, and checked together as a batch build
// checks them. Nothing is written to disk.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lsp/file_scan.h"
#include "lsp/source_text.h"
#include "platform/file_system.h"
#include "report/diagnostics.h"
#include "source/build_files.h"
#include "source/source_encoding.h"
#include "source/proofing.h"
#include "source/source_window.h"
#include "source/speller.h"
#include "tables/card_table.h"

namespace histo {

struct WorkspaceOptions {
  std::string root = ".";             // the folder, as the file system opens it
  std::string filter = "HIS*.TXT";    // code page 437, as the form takes it
  std::string firstCard = "1";        // an address as a header writes it
  // The build's own files, from the root (UTF-8): never sources.
  std::string target = "HISTO.HIS";
  std::string state = "ETAT.TXT";
  // A larger source is told too large and held empty.
  size_t maxSourceBytes = kMaxSourceBytes;
  // How the sources are read, as a build reads them (-E).
  EncodingChoice encoding = EncodingChoice::kAuto;
  // The proofreading, all of it unless the editor's settings say less.
  ProofSettings proof = ProofSettings::All();
  std::string affix = kFrenchAffix;  // the dictionary's files
  std::string dictionary = kFrenchWords;
};

struct SourceFile {
  std::string name;  // bare name (UTF-8): the order of the sources
  std::string path;  // as the file system opens it
  std::string uri;   // as the editor names it
  SourceText text;
  bool open = false;    // the editor's buffer, not the disk, holds it
  // Read as UTF-8 (the disk's copy by the workspace's encoding; a new file
  // is): scanned as a build scans it, the characters the code page lacks
  // no fault.
  bool utf8 = false;
  bool diskRead = false;  // the disk's copy was read, and decided `utf8`
  bool dirty = true;    // to scan again
  bool fresh = false;   // scanned since the last check
  // Larger than the bound: held empty, a blocking finding at line 1.
  bool tooLarge = false;
  // The editor's version of its buffer while open, when it gave one.
  std::optional<int64_t> version;
  // The disk's copy as last read, to tell that it changed.
  FileInfo disk;
  FileScan scan;
  // Its sites changed since the story was last checked.
  bool sitesChanged = true;
  // To be proofread whole at its next scan (the dictionary's words changed).
  bool proofWhole = true;
  uint64_t scans = 0;   // how many times it was scanned
  // Bumped each time the findings of this source, or their places in the
  // editor's text, may have changed.
  uint64_t findingsVersion = 0;
  // The proofreading's findings, as of the last scan (at.file unset), by line.
  std::vector<Diagnostic> proof;
  // The one-based lines [from, to) whose findings the last scan made again,
  // those after moved by `moved` lines; `whole`: all of them.
  struct Redone {
    bool whole = true;
    int32_t from = 0, to = 0, moved = 0;
  } redone, proofRedone;
  // Its index in Workspace::findings() as of the last check (-1: none),
  // whether its characters that code page 437 lacks were told then, and
  // its decoding's note on the characters written otherwise.
  int32_t listed = -1;
  bool foreignTold = false;
  bool replacedTold = false;
};

// A card header or a call line, by the source that holds it.
struct SiteRef {
  int32_t file;      // index in Workspace::files()
  SourceRange at;    // at.file is `file`
  CardKey key;
  bool isCard;
};

class Workspace {
 public:
  Workspace(FileSystem& fs, WorkspaceOptions options);
  // The same sources, findings and tables, over the same file system: it
  // answers as `other` would from here on, and neither sees the other's
  // changes. The dictionary is opened again when first asked for.
  Workspace(const Workspace& other);
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace();

  // Lists the folder and reads the sources the filter selects that are new
  // or whose file changed (identity, size, last write), and those named in
  // `reread` (an empty name: every one); open buffers stay as the editor
  // holds them. Only regular files are sources, and never the build's own
  // files; a source larger than the bound is not read past it. True when a
  // source came, went or was read again.
  bool LoadFromDisk(const std::vector<std::string>& reread = {});
  // The name of `path` in the folder when the filter selects it as a
  // source; empty when it does not.
  std::string SourceNameOf(std::string_view path) const;
  // Where the sources are, as the file system opens it.
  const std::string& folder() const { return dir_; }
  // An editor's buffer, for a source: nullptr when `path` is not one.
  SourceFile* Open(const std::string& path, const std::string& uri, std::string_view utf8);
  // Back to the disk's copy, or gone when the disk has none.
  void Close(const std::string& path);
  // The disk's copy changed (or appeared, or went).
  void DiskChanged(const std::string& path);
  void MarkDirty(SourceFile& file) { file.dirty = true; stale_ = true; }
  // An editor's whole text for an open source (didOpen, a whole didChange,
  // didSave): held again even after a text past the bound.
  void TakeEditorText(SourceFile& file, std::string_view utf8);

  // Scans what changed and checks the story again; cheap when nothing did.
  void Refresh();
  // Lets go again the texts of the unopened sources that were read back
  // since (a feature's answer needed their bytes): only the editor's
  // buffers stay held.
  void LetGo();

  // By path; nullptr when not a source.
  SourceFile* Find(std::string_view path);
  const std::vector<SourceFile*>& files() const { return order_; }
  int32_t IndexOf(const SourceFile* file) const;
  // The findings of each source, after Refresh, in files() order, as the
  // editor shows them (at.line 0: the file as a whole); a finding's notes
  // are the places it refers to (a duplicate's first copy, the copy a first
  // copy stands for).
  const std::vector<std::vector<Diagnostic>>& findings() const { return findings_; }
  // The findings of the build as a whole that no source holds (no source
  // at all), UTF-8.
  const std::vector<std::string>& buildFindings() const { return buildFindings_; }

  // The site whose address holds the one-based code page 437 column (its
  // end included), if any.
  std::optional<SiteRef> SiteAt(int32_t file, int32_t line1, int32_t column1) const;
  std::vector<SiteRef> CardsOf(const CardKey& key) const;
  std::vector<SiteRef> CallsOf(const CardKey& key) const;
  // Every stored card, in the order of the sources.
  std::vector<SiteRef> AllCards() const;
  std::vector<SiteRef> CardsIn(int32_t file) const;

  // A card header's comment (after "/"), trimmed, UTF-8.
  std::string Comment(const SiteRef& card) const;
  // Up to `lines` lines of a card's text (UTF-8), from the line after its
  // header to the next header.
  std::string TextStart(const SiteRef& card, int lines) const;
  // The last line of a card (one-based): the one before the next header.
  int32_t LastLine(const SiteRef& card) const;

  const CardKey& firstCard() const { return firstCard_; }

  // The proofreading's findings of a zero-based line of a source, with
  // their fixes.
  std::vector<ProofFinding> ProofAt(int32_t file, int32_t line);
  // The spelling's dictionary when the settings ask for it.
  Speller* speller();
  // Why the spelling asked for is not checked (UTF-8); empty when it is.
  std::string SpellingProblem();
  // Where the project's word list is, as the file system opens it.
  std::string WordsPath() const { return PathOf(kProjectWordsName); }
  // The word list's text (UTF-8), when there is one.
  std::optional<std::string> WordsText() const;

 private:
  // The proofreading of one source, each line's findings kept by its text.
  // One line's proofreading: the code page 437 line, or with `utf8Source`
  // the author's UTF-8 line.
  std::vector<ProofFinding> ProofOf(std::string_view cp437, std::string_view utf8, bool utf8Source, LineRole role,
                                    Speller* spell) const;
  std::vector<Diagnostic> Proofread(const SourceFile& file);
  // Lines [from, to), `roles` as of the line before `from`.
  std::vector<Diagnostic> Proofread(const SourceFile& file, int32_t from, int32_t to, LineRoles roles);
  // Of an open source, the lines its changes since its last scan touch
  // proofread again, the findings after them moved by the lines added
  // (file.proofRedone).
  void ProofreadChanges(SourceFile& file);
  // The findings of source `i`, from its scan, its proofreading and the
  // story's, in the order of their places.
  std::vector<Diagnostic> Gather(int32_t i);
  // Of an open source whose last scan made only some lines' findings
  // again, its list of the last check with those lines gathered again and
  // the findings after them moved: false when that cannot tell.
  bool Respliced(int32_t i, std::vector<Diagnostic>* list);
  // Whether the project's word list changed since it was last read; if so,
  // it is read again.
  bool LookAtWords();

  std::string PathOf(std::string_view name) const;
  void Order();
  void Check();
  // The story's findings from every source's sites, by source, into story_
  // (and the build's, without a source); `blocking`: a source's own
  // findings keep the story from being checked.
  void CheckSites(bool blocking);
  SourceFile& Add(const std::string& name);
  // The build's own files as they stand now.
  void LookAtBuildFiles();
  // Whether the file of the folder named `name` is one of the build's own
  // files: by its path, or by its identity when known. One reached under
  // another name than its own is told (as the build refuses it).
  bool IsBuildFile(std::string_view name, bool known, const FileId& id);
  // Reads a source's disk copy, `info` its look just before; false, with a
  // line in unread_, when it cannot be read.
  bool ReadSource(SourceFile& file, const FileInfo& info);
  // Scans an unopened source now and lets its text go, to be read again
  // from its file when asked for.
  void ScanAndLetGo(SourceFile& file);
  std::function<std::string()> Reader(const SourceFile& file) const;
  // Whether a source of these bytes is read as UTF-8.
  bool UsesUtf8(std::string_view bytes) const;

  FileSystem& fs_;
  WorkspaceOptions options_;
  std::string dir_;  // where the sources are, as opened
  std::string pattern_;
  CardKey firstCard_;
  std::map<std::string, std::unique_ptr<SourceFile>> byName_;  // byte order, as the build takes them
  std::vector<SourceFile*> order_;
  bool stale_ = true;
  FileScanner scanner_;

  // The builder's tables, filled again from the sites at each check.
  struct Tables;
  std::unique_ptr<Tables> tables_;
  std::vector<std::vector<Diagnostic>> findings_;
  // The story's findings as of the last CheckSites, of those sources in
  // that order, and whether a source's own findings blocked it then.
  std::vector<std::vector<Diagnostic>> story_;
  std::vector<SourceFile*> storyOrder_;
  bool storyBlocking_ = false;
  bool storyKnown_ = false;
  std::vector<std::string> buildFindings_;
  std::array<BuildFile, 2> buildFiles_;
  std::array<std::string, 2> buildPaths_;  // normalized
  // Files the last look at the disk could not take (UTF-8 lines), by name.
  std::map<std::string, std::string> unread_;
  std::map<std::string, std::string> told_;  // unread_ as the last check told it
  uint64_t nextVersion_ = 1;
  std::unordered_map<uint64_t, std::vector<SiteRef>> cardsByKey_;
  std::unordered_map<uint64_t, std::vector<SiteRef>> callsByKey_;
  std::unique_ptr<Speller> speller_;
  std::optional<FileInfo> words_;                                          // the word list's look when last read
  std::unordered_map<std::string, std::vector<ProofFinding>> proofCache_;  // by role and line
};

// "A12", "7": a card's address as a header writes it.
std::string AddressText(const CardKey& key);

// The key of an address as the author types it after "@" (code page 437),
// when both a header and a call read it as that same address.
std::optional<CardKey> ParseNewAddress(std::string_view cp437);

}  // namespace histo
