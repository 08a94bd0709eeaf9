#include "lsp/source_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/cp437.h"
#include "common/splice.h"
#include "source/line_counter.h"

namespace histo {

namespace {

// The byte of a character beyond ASCII in the code page, -1 when it has
// none. An editor reads a byte below 0x80 as that very character (0x01 as
// U+0001), so the PC glyphs of those bytes (☺, §, ⌂…) have none here.
int ByteOf(char32_t cp) {
  const int b = UnicodeToCp437(cp);
  return b >= 0x80 ? b : -1;
}

// The editor's text as bytes, with the characters the code page lacks put
// aside at their offsets counted from `base`.
void Convert(std::string_view text, uint32_t base, std::string* bytes, std::vector<ForeignChar>* foreign) {
  bytes->reserve(bytes->size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    char32_t cp = 0xFFFD;
    if (DecodeUtf8(text, &i, &cp) == 0) ++i;  // not UTF-8: a foreign U+FFFD
    const int b = ByteOf(cp);
    if (b < 0) {
      foreign->push_back({base + static_cast<uint32_t>(bytes->size()), cp});
      bytes->push_back('?');
    } else {
      bytes->push_back(static_cast<char>(b));
    }
  }
}

// Up to this many changes are made in place, one after the other.
constexpr size_t kInPlace = 4;

int WidthOf(char32_t cp, PositionEncoding enc) {
  if (enc == PositionEncoding::kUtf16) return cp > 0xFFFF ? 2 : 1;
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace

SourceText SourceText::FromCp437(std::string bytes) {
  SourceText t;
  t.bytes_ = std::move(bytes);
  t.Index();
  return t;
}

SourceText SourceText::FromUtf8(std::string_view text) {
  SourceText t;
  Convert(text, 0, &t.bytes_, &t.foreign_);
  t.Index();
  return t;
}

void SourceText::Index() {
  lineStarts_.assign(1, 0);
  size_ = bytes_.size();
  gap_ = static_cast<uint32_t>(size_);
  gapLength_ = 0;
  shiftFrom_ = 0;
  shift_ = 0;
  const bool high =
      AppendLineStarts(reinterpret_cast<const unsigned char*>(bytes_.data()), bytes_.size(), 0, &lineStarts_);
  ascii_ = !high && foreign_.empty();
}

const std::string& SourceText::Held() const {
  if (released_ && !loaded_) {
    bytes_ = reload_ ? reload_() : std::string();
    bytes_.resize(size_, ' ');
    gap_ = static_cast<uint32_t>(size_);
    gapLength_ = 0;
    loaded_ = true;
  }
  return bytes_;
}

const std::string& SourceText::bytes() const {
  Held();
  if (gapLength_ > 0) {
    MoveGap(static_cast<uint32_t>(size_));
    bytes_.resize(size_);
    gapLength_ = 0;
  }
  return bytes_;
}

std::pair<std::string_view, std::string_view> SourceText::Parts() const {
  const std::string_view all = Held();
  return {all.substr(0, gap_), all.substr(gap_ + gapLength_)};
}

void SourceText::MoveGap(uint32_t offset) const {
  if (gapLength_ > 0 && offset != gap_) {
    char* b = bytes_.data();
    if (offset < gap_)
      std::memmove(b + offset + gapLength_, b + offset, gap_ - offset);
    else
      std::memmove(b + gap_, b + gap_ + gapLength_, offset - gap_);
  }
  gap_ = offset;
}

void SourceText::ShiftFrom(size_t index) const {
  if (shift_ != 0) {
    if (index > shiftFrom_)
      for (size_t i = shiftFrom_; i < index; ++i) lineStarts_[i] += shift_;
    else
      for (size_t i = index; i < shiftFrom_; ++i) lineStarts_[i] -= shift_;
  }
  shiftFrom_ = index;
}

void SourceText::Flatten() const {
  bytes();
  ShiftFrom(lineStarts_.size());
  shift_ = 0;
}

void SourceText::Release(std::function<std::string()> reload) {
  if (!released_) fingerprint_ = FingerprintOf(bytes());
  released_ = true;
  loaded_ = false;
  reload_ = std::move(reload);
  std::string().swap(bytes_);
  gap_ = gapLength_ = 0;
  lineStarts_.shrink_to_fit();
}

uint64_t SourceText::Fingerprint() const { return released_ ? fingerprint_ : FingerprintOf(bytes()); }

uint64_t SourceText::FingerprintOf(std::string_view bytes) {
  // Four lanes of 8 bytes, multiplied apart, so that the products overlap.
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15u;
  std::array<uint64_t, 4> lane = {1, 2, 3, 4};
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (size_t k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, bytes.data() + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * kMul;
      lane[k] ^= lane[k] >> 29;
    }
  }
  uint64_t h = n;
  for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * kMul;
  for (uint64_t l : lane) h = (h ^ l) * kMul ^ ((h ^ l) >> 31);
  return h;
}

std::string_view SourceText::Line(int32_t line) const {
  if (line < 0 || line >= LineCount()) return {};
  const std::string& bytes = Held();
  const uint32_t from = LineStart(line);
  uint32_t to = line + 1 < LineCount() ? LineStart(line + 1) : static_cast<uint32_t>(size_);
  // A line is read in one run: the gap goes to its nearer end.
  if (gapLength_ > 0 && gap_ > from && gap_ < to) MoveGap(gap_ - from < to - gap_ ? from : to);
  // One line end at most: CR LF, CR or LF.
  if (to > from && ByteAt(to - 1) == '\n') --to;
  if (to > from && ByteAt(to - 1) == '\r') --to;
  return std::string_view(bytes).substr(from < gap_ ? from : from + gapLength_, to - from);
}

int32_t SourceText::LineOf(uint32_t offset) const {
  // The last line start at or before the offset, the starts read shifted.
  int32_t lo = 0, hi = LineCount();
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (LineStart(mid) <= offset)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

char32_t SourceText::CharAt(uint32_t offset) const {
  Held();
  const unsigned char b = ByteAt(offset);
  if (b == '?' && !foreign_.empty()) {
    auto it = std::lower_bound(foreign_.begin(), foreign_.end(), offset,
                               [](const ForeignChar& f, uint32_t o) { return f.offset < o; });
    if (it != foreign_.end() && it->offset == offset) return it->cp;
  }
  return b < 0x80 ? b : Cp437ToUnicode(b);
}

int SourceText::Width(uint32_t offset, PositionEncoding enc) const { return WidthOf(CharAt(offset), enc); }

int32_t SourceText::Character(int32_t line1, int32_t column1, PositionEncoding enc) const {
  if (column1 <= 1) return 0;
  if (ascii_) return column1 - 1;
  const int32_t line = std::clamp(line1 - 1, 0, LineCount() - 1);
  if (enc == PositionEncoding::kUtf16 && !resident()) {
    // Every code page 437 character is one unit; only what it lacks may be
    // two. A foreign character is never a line end.
    const uint32_t start = LineStart(line);
    const uint32_t end = start + static_cast<uint32_t>(column1 - 1);
    int32_t units = column1 - 1;
    for (auto it = std::lower_bound(foreign_.begin(), foreign_.end(), start,
                                    [](const ForeignChar&f, uint32_t o) { return f.offset < o; });
         it != foreign_.end() && it->offset < end; ++it)
      if (it->cp > 0xFFFF && (line + 1 >= LineCount() || it->offset < LineStart(line + 1))) ++units;
    return units;
  }
  const std::string_view text = Line(line);
  const uint32_t start = LineStart(line);
  const size_t columns = static_cast<size_t>(column1 - 1);
  int32_t units = 0;
  for (size_t i = 0; i < columns; ++i) units += i < text.size() ? Width(start + static_cast<uint32_t>(i), enc) : 1;
  return units;
}

uint32_t SourceText::Offset(LspPosition at, PositionEncoding enc) const {
  if (at.line < 0) return 0;
  if (at.line >= LineCount()) return static_cast<uint32_t>(size_);
  const std::string_view text = Line(at.line);
  const uint32_t start = LineStart(at.line);
  if (at.character <= 0) return start;
  if (ascii_) return start + static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(at.character), text.size()));
  int32_t units = 0;
  uint32_t i = 0;
  while (i < text.size() && units < at.character) units += Width(start + i++, enc);
  return start + i;
}

int32_t SourceText::Column(LspPosition at, PositionEncoding enc) const {
  at.line = std::clamp(at.line, 0, LineCount() - 1);
  return static_cast<int32_t>(Offset(at, enc) - LineStart(at.line)) + 1;
}

LspPosition SourceText::End(PositionEncoding enc) const {
  const int32_t last = LineCount() - 1;
  return {last, Character(last + 1, static_cast<int32_t>(Line(last).size()) + 1, enc)};
}

// The text being edited, as a sequence of pieces, each a range of the text
// as it was or of the changes' text, in a tree ordered by offset (a treap:
// random priorities keep it shallow) that sums their lengths and line
// starts. A change costs its own size and the tree's depth, wherever it is;
// Finish copies the text once.
class SourceText::Editor {
 public:
  explicit Editor(SourceText& text) : text_(text), ascii_(text.ascii_) {
    if (!text.bytes_.empty()) root_ = NewPiece(kOld, 0, static_cast<uint32_t>(text.bytes_.size()), false);
  }

  size_t size() const { return Length(root_); }

  // As SourceText::Offset, on the text as edited so far.
  uint32_t OffsetOf(LspPosition at, PositionEncoding enc) const {
    if (at.line < 0) return 0;
    const size_t lines = 1 + Breaks(root_);
    if (static_cast<size_t>(at.line) >= lines) return static_cast<uint32_t>(size());
    const size_t start = at.line == 0 ? 0 : LineStart(static_cast<size_t>(at.line));
    if (at.character <= 0) return static_cast<uint32_t>(start);
    const size_t want = static_cast<size_t>(at.character);
    size_t end = static_cast<size_t>(at.line) + 1 < lines ? LineStart(static_cast<size_t>(at.line) + 1) : size();
    if (end > start && ByteAt(end - 1) == '\n') --end;
    if (end > start && ByteAt(end - 1) == '\r') --end;
    if (ascii_) return static_cast<uint32_t>(start + std::min(want, end - start));
    // No character is more than 4 units: past those of the whole line, its end.
    if (want / 4 >= end - start) return static_cast<uint32_t>(end);
    // Each character is one byte here, so the walk stops within the line
    // and within `want` bytes.
    size_t units = 0;
    size_t at1 = start;
    const size_t total = size();
    while (at1 < total && units < want) {
      size_t inner = 0;
      const int node = Find(at1, &inner);
      const Piece& p = nodes_[static_cast<size_t>(node)];
      for (; inner < p.length && units < want; ++inner, ++at1) {
        const uint32_t from = p.start + static_cast<uint32_t>(inner);
        const unsigned char b = static_cast<unsigned char>(Bytes(p.added)[from]);
        if (b == '\r' || b == '\n') return static_cast<uint32_t>(at1);
        units += static_cast<size_t>(WidthOf(CharOf(p.added, from), enc));
      }
    }
    return static_cast<uint32_t>(at1);
  }

  void Replace(size_t from, size_t to, std::string_view utf8) {
    to = std::min(to, size());
    from = std::min(from, to);
    int before = -1, middle = -1, after = -1;
    Split(root_, from, &before, &middle);
    Split(middle, to - from, &middle, &after);
    int added = -1;
    if (!utf8.empty()) {
      const uint32_t base = static_cast<uint32_t>(added_.size());
      Convert(utf8, 0, &added_, &addedForeign_);  // foreign characters at their offsets in added_
      const size_t end = added_.size();
      const unsigned char* b = reinterpret_cast<const unsigned char*>(added_.data());
      for (size_t i = base; i + 1 < end; ++i) {
        if (b[i] >= 0x80) ascii_ = false;
        if (b[i] == '\n' || (b[i] == '\r' && b[i + 1] != '\n')) addedStarts_.push_back(static_cast<uint32_t>(i + 1));
      }
      if (b[end - 1] >= 0x80) ascii_ = false;
      if (addedForeign_.size() > 0 && addedForeign_.back().offset >= base) ascii_ = false;
      if (end > base)
        added = NewPiece(kAdded, base, static_cast<uint32_t>(end - base), after >= 0 && First(after) == '\n');
    }
    const int next = added >= 0 ? added : after;
    FixLast(before, next >= 0 && First(next) == '\n');
    root_ = Merge(Merge(before, added), after);
  }

  // Writes the text as edited back: its bytes, foreign characters and line
  // starts, in one pass.
  void Finish() {
    std::string bytes;
    bytes.reserve(size());
    std::vector<ForeignChar> foreign;
    std::vector<uint32_t> starts;
    starts.reserve(1 + Breaks(root_));
    starts.push_back(0);
    Emit(root_, &bytes, &foreign, &starts);
    text_.bytes_ = std::move(bytes);
    text_.size_ = text_.bytes_.size();
    text_.foreign_ = std::move(foreign);
    text_.lineStarts_ = std::move(starts);
    text_.gap_ = static_cast<uint32_t>(text_.size_);
    text_.gapLength_ = 0;
    text_.shiftFrom_ = 0;
    text_.shift_ = 0;
    text_.changed_ = Changed{};
    text_.ascii_ = ascii_ && text_.foreign_.empty();
  }

 private:
  static constexpr bool kOld = false, kAdded = true;

  struct Piece {
    bool added;         // of the changes' text, else of the text as it was
    bool endBreak;      // a line starts just after it
    uint32_t start;     // in its bytes
    uint32_t length;    // never 0
    uint32_t interior;  // line starts strictly inside it
    uint32_t priority;
    int left = -1, right = -1;
    size_t sumLength = 0, sumBreaks = 0;  // of its subtree
  };

  const std::string& Bytes(bool added) const { return added ? added_ : text_.bytes_; }
  const std::vector<uint32_t>& Starts(bool added) const { return added ? addedStarts_ : text_.lineStarts_; }
  const std::vector<ForeignChar>& Foreign(bool added) const { return added ? addedForeign_ : text_.foreign_; }

  char32_t CharOf(bool added, uint32_t offset) const {
    const unsigned char b = static_cast<unsigned char>(Bytes(added)[offset]);
    const std::vector<ForeignChar>& foreign = Foreign(added);
    if (b == '?' && !foreign.empty()) {
      auto it = std::lower_bound(foreign.begin(), foreign.end(), offset,
                                 [](const ForeignChar& f, uint32_t o) { return f.offset < o; });
      if (it != foreign.end() && it->offset == offset) return it->cp;
    }
    return b < 0x80 ? b : Cp437ToUnicode(b);
  }

  size_t Length(int t) const { return t < 0 ? 0 : nodes_[static_cast<size_t>(t)].sumLength; }
  size_t Breaks(int t) const { return t < 0 ? 0 : nodes_[static_cast<size_t>(t)].sumBreaks; }

  void Update(int t) {
    Piece& p = nodes_[static_cast<size_t>(t)];
    p.sumLength = Length(p.left) + p.length + Length(p.right);
    p.sumBreaks = Breaks(p.left) + p.interior + (p.endBreak ? 1 : 0) + Breaks(p.right);
  }

  // Sets a piece's range: its inner line starts from its bytes' own, its
  // end's from its last byte and whether the next piece starts with LF.
  void SetRange(int t, uint32_t start, uint32_t length, bool nextIsLf) {
    Piece& p = nodes_[static_cast<size_t>(t)];
    p.start = start;
    p.length = length;
    const std::vector<uint32_t>& starts = Starts(p.added);
    p.interior = static_cast<uint32_t>(std::lower_bound(starts.begin(), starts.end(), start + length) -
                                       std::upper_bound(starts.begin(), starts.end(), start));
    const char last = Bytes(p.added)[start + length - 1];
    p.endBreak = last == '\n' || (last == '\r' && !nextIsLf);
    Update(t);
  }

  int NewPiece(bool added, uint32_t start, uint32_t length, bool nextIsLf) {
    seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
    Piece p;
    p.added = added;
    p.priority = static_cast<uint32_t>(seed_ >> 33);
    nodes_.push_back(p);
    const int t = static_cast<int>(nodes_.size() - 1);
    SetRange(t, start, length, nextIsLf);
    return t;
  }

  unsigned char First(int t) const {
    while (nodes_[static_cast<size_t>(t)].left >= 0) t = nodes_[static_cast<size_t>(t)].left;
    const Piece& p = nodes_[static_cast<size_t>(t)];
    return static_cast<unsigned char>(Bytes(p.added)[p.start]);
  }

  // The line start of the last piece's end, now that `nextIsLf` tells what
  // follows it.
  void FixLast(int t, bool nextIsLf) {
    if (t < 0) return;
    Piece& p = nodes_[static_cast<size_t>(t)];
    if (p.right >= 0) {
      FixLast(p.right, nextIsLf);
    } else {
      const char last = Bytes(p.added)[p.start + p.length - 1];
      p.endBreak = last == '\n' || (last == '\r' && !nextIsLf);
    }
    Update(t);
  }

  // Splits tree t into its first n bytes and the rest, cutting a piece in
  // two where needed.
  void Split(int t, size_t n, int* left, int* right) {
    if (t < 0) {
      *left = *right = -1;
      return;
    }
    const size_t before = Length(nodes_[static_cast<size_t>(t)].left);
    const size_t length = nodes_[static_cast<size_t>(t)].length;
    if (n <= before) {
      int l = -1;
      Split(nodes_[static_cast<size_t>(t)].left, n, left, &l);
      nodes_[static_cast<size_t>(t)].left = l;
      Update(t);
      *right = t;
    } else if (n >= before + length) {
      int r = -1;
      Split(nodes_[static_cast<size_t>(t)].right, n - before - length, &r, right);
      nodes_[static_cast<size_t>(t)].right = r;
      Update(t);
      *left = t;
    } else {
      // The tail keeps the piece's priority, above every node of its
      // right subtree, which becomes the tail's.
      const uint32_t cut = static_cast<uint32_t>(n - before);
      const Piece whole = nodes_[static_cast<size_t>(t)];
      const int tail = NewPiece(whole.added, whole.start + cut, whole.length - cut, false);
      Piece& tp = nodes_[static_cast<size_t>(tail)];
      tp.endBreak = whole.endBreak;
      tp.priority = whole.priority;
      tp.right = whole.right;
      Update(tail);
      nodes_[static_cast<size_t>(t)].right = -1;
      SetRange(t, whole.start, cut, First(tail) == '\n');
      *left = t;
      *right = tail;
    }
  }

  int Merge(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    if (nodes_[static_cast<size_t>(a)].priority >= nodes_[static_cast<size_t>(b)].priority) {
      const int r = Merge(nodes_[static_cast<size_t>(a)].right, b);
      nodes_[static_cast<size_t>(a)].right = r;
      Update(a);
      return a;
    }
    const int l = Merge(a, nodes_[static_cast<size_t>(b)].left);
    nodes_[static_cast<size_t>(b)].left = l;
    Update(b);
    return b;
  }

  // The piece that holds a byte offset below size(), and the offset in it.
  int Find(size_t offset, size_t* inner) const {
    int t = root_;
    for (;;) {
      const Piece& p = nodes_[static_cast<size_t>(t)];
      const size_t before = Length(p.left);
      if (offset < before) {
        t = p.left;
      } else if (offset < before + p.length) {
        *inner = offset - before;
        return t;
      } else {
        offset -= before + p.length;
        t = p.right;
      }
    }
  }

  unsigned char ByteAt(size_t offset) const {
    size_t inner = 0;
    const Piece& p = nodes_[static_cast<size_t>(Find(offset, &inner))];
    return static_cast<unsigned char>(Bytes(p.added)[p.start + inner]);
  }

  // The offset of line start k, from 1 to Breaks(root_).
  size_t LineStart(size_t k) const {
    int t = root_;
    size_t base = 0;
    for (;;) {
      const Piece& p = nodes_[static_cast<size_t>(t)];
      const size_t before = Breaks(p.left);
      if (k <= before) {
        t = p.left;
        continue;
      }
      k -= before;
      base += Length(p.left);
      if (k <= p.interior) {
        const std::vector<uint32_t>& starts = Starts(p.added);
        const size_t first =
            static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), p.start) - starts.begin());
        return base + (starts[first + k - 1] - p.start);
      }
      k -= p.interior;
      if (p.endBreak && k == 1) return base + p.length;
      if (p.endBreak) --k;
      base += p.length;
      t = p.right;
    }
  }

  void Emit(int t, std::string* bytes, std::vector<ForeignChar>* foreign, std::vector<uint32_t>* starts) const {
    if (t < 0) return;
    const Piece& p = nodes_[static_cast<size_t>(t)];
    Emit(p.left, bytes, foreign, starts);
    const uint32_t base = static_cast<uint32_t>(bytes->size());
    bytes->append(Bytes(p.added), p.start, p.length);
    const std::vector<ForeignChar>& from = Foreign(p.added);
    for (auto it = std::lower_bound(from.begin(), from.end(), p.start,
                                    [](const ForeignChar&f, uint32_t o) { return f.offset < o; });
         it != from.end() && it->offset < p.start + p.length; ++it)
      foreign->push_back({base + (it->offset - p.start), it->cp});
    const std::vector<uint32_t>& lines = Starts(p.added);
    for (auto it = std::upper_bound(lines.begin(), lines.end(), p.start); it != lines.end() && *it < p.start + p.length;
         ++it)
      starts->push_back(base + (*it - p.start));
    if (p.endBreak) starts->push_back(base + p.length);
    Emit(p.right, bytes, foreign, starts);
  }

  SourceText& text_;
  std::vector<Piece> nodes_;
  int root_ = -1;
  std::string added_;  // every change's text, one after the other
  std::vector<ForeignChar> addedForeign_;
  std::vector<uint32_t> addedStarts_;  // line starts inside each change's text
  bool ascii_;
  uint64_t seed_ = 0x9E3779B97F4A7C15u;
};

void SourceText::Own() {
  Held();
  released_ = loaded_ = false;
  reload_ = nullptr;
}

void SourceText::Splice(uint32_t from, uint32_t to, std::string_view utf8) {
  to = std::min(to, static_cast<uint32_t>(size_));
  from = std::min(from, to);
  std::string added;
  std::vector<ForeignChar> addedForeign;
  Convert(utf8, from, &added, &addedForeign);
  // The lines are found again from the start of the line before the one of
  // `from` (the line end before that start stays as it was) to the end of
  // the line of `to` (a line end after the change, followed by what was).
  const int32_t first = std::max(LineOf(from) - 1, 0);
  const int32_t last = LineOf(to);
  const uint32_t a = LineStart(first);
  const uint32_t b = last + 1 < LineCount() ? LineStart(last + 1) : static_cast<uint32_t>(size_);
  const uint32_t removed = to - from;
  const uint32_t shift = static_cast<uint32_t>(added.size()) - removed;  // modulo 2^32, as the offsets
  // The removed bytes join the gap, the added ones fill it from its start;
  // a gap too small for them grows by a share of the text, so that its
  // copies are few.
  MoveGap(from);
  gapLength_ += removed;
  if (gapLength_ < added.size()) {
    const size_t more = added.size() - gapLength_ + std::max<size_t>(size_t{4096}, size_ / 32);
    bytes_.insert(static_cast<size_t>(gap_), more, ' ');
    gapLength_ += static_cast<uint32_t>(more);
  }
  std::memcpy(bytes_.data() + gap_, added.data(), added.size());
  gap_ += static_cast<uint32_t>(added.size());
  gapLength_ -= static_cast<uint32_t>(added.size());
  size_ = size_ + added.size() - removed;
  // The change joins those since the text was scanned: from the first
  // byte any of them changed to the last, the bytes after alike.
  const uint32_t end = from + static_cast<uint32_t>(added.size());
  if (!changed_.whole && !changed_.any) {
    changed_.any = true;
    changed_.from = from;
    changed_.to = end;
  } else if (!changed_.whole) {
    changed_.from = std::min(changed_.from, from);
    changed_.to = std::max(changed_.to < from ? changed_.to : changed_.to >= to ? changed_.to + shift : end, end);
  }

  auto byOffset = [](const ForeignChar& f, uint32_t o) { return f.offset < o; };
  auto lo = std::lower_bound(foreign_.begin(), foreign_.end(), from, byOffset);
  auto hi = std::lower_bound(lo, foreign_.end(), to, byOffset);
  for (auto it = hi; it != foreign_.end(); ++it) it->offset += shift;
  SpliceRun(foreign_, lo, hi, addedForeign.begin(), addedForeign.end());

  // The region's bytes in one run, wherever the gap is.
  const size_t length = static_cast<size_t>(b + shift - a);
  const auto [head, tail] = Parts();
  std::string region;
  region.reserve(length);
  if (a < head.size()) region.append(head.substr(a, length));
  if (region.size() < length) region.append(tail.substr(a + region.size() - head.size(), length - region.size()));
  std::vector<uint32_t> starts;
  const bool high = AppendLineStarts(reinterpret_cast<const unsigned char*>(region.data()), length, a, &starts);
  // The starts in (a, b] become those of the region; the ones after, left
  // where they are, take the change's shift.
  const size_t s0 = static_cast<size_t>(first) + 1;
  const size_t s1 = std::min(static_cast<size_t>(last) + 2, lineStarts_.size());
  ShiftFrom(s1);
  shift_ += shift;
  SpliceRun(lineStarts_, lineStarts_.begin() + static_cast<std::ptrdiff_t>(s0),
            lineStarts_.begin() + static_cast<std::ptrdiff_t>(s1), starts.begin(), starts.end());
  shiftFrom_ = s0 + starts.size();
  // Kept false once a byte beyond ASCII was met: every width is then counted.
  ascii_ = ascii_ && !high && foreign_.empty();
}

void SourceText::Replace(uint32_t from, uint32_t to, std::string_view utf8) {
  Own();
  Flatten();
  Editor editor(*this);
  editor.Replace(from, to, utf8);
  editor.Finish();
}

void SourceText::Apply(const std::vector<TextChange>& changes, PositionEncoding enc) {
  if (changes.empty()) return;
  Own();
  if (changes.size() <= kInPlace) {
    for (const TextChange& c : changes) {
      const uint32_t from = Offset(c.from, enc);
      Splice(from, std::max(from, Offset(c.to, enc)), c.utf8);
    }
    return;
  }
  Flatten();
  Editor editor(*this);
  for (const TextChange& c : changes) {
    const uint32_t from = editor.OffsetOf(c.from, enc);
    const uint32_t to = editor.OffsetOf(c.to, enc);
    editor.Replace(from, std::max(from, to), c.utf8);
  }
  editor.Finish();
}

std::string SourceText::Utf8(uint32_t from, uint32_t to) const {
  std::string out;
  to = std::min<uint32_t>(to, static_cast<uint32_t>(size_));
  for (uint32_t i = from; i < to; ++i) AppendUtf8(CharAt(i), &out);
  return out;
}

}  // namespace histo
