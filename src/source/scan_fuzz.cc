// Fuzzes a whole build of one source: the input is HIS1.TXT in an in-memory
// file system, built with the defaults and "/T". Checks, against a plain
// reference reading that cuts the source byte by byte, each card from a fresh
// 20000-byte window:
// - the source is untouched and only the state file and, on success, the
//   story file remain;
// - the story file's layout: texts, 0x1A, N sorted entries, N, the first card
//   index, 1; the texts cover the data area without gap or overlap, and are
//   exactly the reference's cards;
// - the state file is exactly the reference's messages, then the listing's
//   heading, then one listing line per call line and per malformed card
//   address;
// - ErrorCount equals the number of report messages;
// - the same build with a window buffer of another capacity gives the same
//   files byte for byte, whenever the source is larger than a window (a
//   source smaller than the buffer is read in one load, whatever its
//   capacity);
// - the same build keeping the findings with their places (as the batch
//   build does) gives the same files byte for byte, and every place lies
//   inside the source, its end column not before its column.
// The reference reads code page 437, as those builds do (-E cp437). A
// source that is UTF-8 by the rule is also built as it comes (-E auto): its
// files must be those of its decoding built as code page 437.
// One input in eight is also stretched to a source of about one or two
// windows (see Stretch), so that cards near the 20000-byte limit are reached.
//
// The reference and the checks are left out of the coverage that guides the
// fuzzer, which is the product's own: they cost a byte-by-byte reading of
// every source, and their branches would only echo the product's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "form/run_parameters.h"
#include "platform/console.h"
#include "platform/files.h"
#include "report/diagnostics.h"
#include "source/address.h"
#include "source/decoded_source.h"
#include "source/source_encoding.h"
#include "source/source_window.h"
#include "testing/test_run.h"

// For the target's own functions: no coverage counters nor comparison traces.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {

NO_COVERAGE void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "scan_fuzz: %s\n", what);
  std::abort();
}

constexpr size_t kWindow = 20000;
constexpr size_t kCapacity = 5000;
const std::string kName = "HIS1.TXT";
const std::string kCrLf = "\r\n";
constexpr size_t kDefaultCapacity = size_t{1} << 20;  // SourceWindowReader's

// Letter and the number's four bytes, least significant first: the byte-wise
// order of these five bytes is the index order. They are held as one integer,
// from the most significant byte down, whose order is theirs.
using Key = uint64_t;
NO_COVERAGE Key KeyOfBytes(const unsigned char bytes[5]) {
  Key k = 0;
  for (int i = 0; i < 5; ++i) k = k << 8 | bytes[i];
  return k;
}
NO_COVERAGE Key MakeKey(char letter, int32_t number) {
  uint32_t u = static_cast<uint32_t>(number);
  const unsigned char bytes[5] = {static_cast<unsigned char>(letter), static_cast<unsigned char>(u),
                                  static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u >> 16),
                                  static_cast<unsigned char>(u >> 24)};
  return KeyOfBytes(bytes);
}
NO_COVERAGE std::string KeyAddressText(Key k) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(k >> (24 - 8 * i) & 0xFF) << (8 * i);
  return std::string(1, static_cast<char>(k >> 32)) + std::to_string(static_cast<int32_t>(u));
}

struct RefCard {
  Key key;
  size_t start;  // in the source
  size_t length;
};

// Lines ended by CR LF, as one text: the state file is compared whole.
struct Lines {
  std::string text;
  NO_COVERAGE void Add(std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) text += part;
    text += kCrLf;
  }
};

struct Reference {
  std::vector<RefCard> cards;
  std::vector<Key> calls;  // distinct, in order of insertion
  std::set<Key> called;    // the same, to look them up
  Lines messages;          // state file lines before the listing
  Lines listing;
  int errors = 0;
  bool blocking = false;
  bool cardsFull = false, callsFull = false;
  int callLines = 0, badHeaders = 0;
};

// The line after position p of w[1..n], first 255 characters kept; p ends on
// the last byte consumed. Valid up to the next call (one buffer, reused).
NO_COVERAGE const std::string& RefLine(const unsigned char* w, size_t n, size_t& p) {
  static std::string line;
  line.clear();
  while (p < n) {
    ++p;
    if (w[p - 1] == '\r') {
      ++p;
      break;
    }
    if (line.size() < 255) line += static_cast<char>(w[p - 1]);
  }
  return line;
}

NO_COVERAGE void RefCall(Reference& r, const std::string& card, const std::string& callLine) {
  ++r.callLines;
  std::string called(histo::ParseCallLine(callLine).view());
  char letter = called.empty() ? ' ' : called[0];
  histo::AddressNumber number = histo::ParseAddressNumber(std::string_view(called).substr(called.empty() ? 0 : 1));
  if (!number.conforms) {
    ++r.errors;
    r.messages.Add({" Appel de la fiche ", called, " non conforme."});
    r.listing.Add({kName, " => ", card, " => ", called,
                   " $ adresse fiche appel\x82"
                   "e non conforme"});
    return;
  }
  r.listing.Add({kName, " => ", card, " => ", called});
  Key key = MakeKey(letter, number.value);
  if (r.called.count(key)) return;
  if (r.calls.size() == kCapacity) {
    if (!r.callsFull)
      r.messages.Add({kName,
                      " - Erreur bloquante : plus de 5000 fiches appel\x82"
                      "es"});
    r.callsFull = r.blocking = true;
    return;
  }
  r.calls.push_back(key);
  r.called.insert(key);
}

NO_COVERAGE void RefScan(Reference& r, const std::string& source) {
  size_t cardStart = 0;
  for (;;) {
    const unsigned char* w = reinterpret_cast<const unsigned char*>(source.data()) + cardStart;
    size_t n = std::min(kWindow, source.size() - cardStart);
    bool atEnd = cardStart + n == source.size();
    size_t p = 0;
    histo::CardHeader header = histo::ParseCardHeader(RefLine(w, n, p));
    std::string card(header.AddressText().view());
    if (!header.conforms) {
      ++r.errors;
      ++r.badHeaders;
      r.messages.Add({" Adresse de fiche ", card, " non conforme."});
      r.listing.Add({kName, " => ", card, " $ adresse fiche non conforme"});
    }
    size_t length = 0;
    bool endOfFile = false;
    for (;;) {
      ++p;
      if (atEnd && p >= n) {
        length = n;
        endOfFile = true;
        break;
      }
      if (p > n) {
        r.messages.Add({kName, " - Erreur bloquante : Fiche ", card, " trop grande"});
        r.blocking = true;
        return;
      }
      if (w[p - 1] == '\r' && p + 2 < n) {
        if (w[p + 1] == '@') {
          ++p;
          length = p;
          break;
        }
        if (w[p + 1] == '#') {
          ++p;
          RefCall(r, card, RefLine(w, n, p));
          p -= 2;
        }
      }
    }
    if (header.conforms) {
      if (r.cards.size() == kCapacity) {
        if (!r.cardsFull) r.messages.Add({kName, " - Erreur bloquante : plus de 5000 fiches"});
        r.cardsFull = r.blocking = true;
      } else {
        r.cards.push_back(RefCard{MakeKey(header.letter, header.number), cardStart, length});
      }
    }
    if (endOfFile) return;
    cardStart += length;
  }
}

// The finishing steps for the first card « 1» (no letter, number 1).
NO_COVERAGE void RefFinish(Reference& r) {
  Key first = MakeKey(' ', 1);
  std::vector<Key> cardKeys, callKeys = r.calls;
  for (const RefCard& c : r.cards) cardKeys.push_back(c.key);
  std::sort(cardKeys.begin(), cardKeys.end());
  std::sort(callKeys.begin(), callKeys.end());
  if (!std::binary_search(cardKeys.begin(), cardKeys.end(), first)) {
    ++r.errors;
    r.messages.Add({" premi\x8Are fiche  1 n'existe pas - Erreur bloquante."});
    r.blocking = true;
  }
  if (r.blocking) return;
  for (size_t i = 0; i < cardKeys.size();) {
    size_t j = i;
    while (j < cardKeys.size() && cardKeys[j] == cardKeys[i]) ++j;
    if (j - i > 1) {
      ++r.errors;
      r.messages.Add({std::to_string(j - i), " exemplaires de la fiche ", KeyAddressText(cardKeys[i]), "."});
    }
    i = j;
  }
  for (const Key& k : cardKeys) {
    if (k == first || r.called.count(k)) continue;
    ++r.errors;
    r.messages.Add({" Fiche ", KeyAddressText(k),
                    " non appel\x82"
                    "e."});
  }
  for (const Key& k : callKeys) {
    if (std::binary_search(cardKeys.begin(), cardKeys.end(), k)) continue;
    ++r.errors;
    r.messages.Add(
        {" Fiche appel\x82"
         "e ",
         KeyAddressText(k), " n'existe pas."});
  }
}

struct Outcome {
  std::string state;
  bool storyMade;
  std::string story;
  int32_t errorCount;
};

NO_COVERAGE size_t EditorLines(const std::string& source) {
  size_t lines = 1;
  for (size_t i = 0; i < source.size(); ++i)
    lines += source[i] == '\n' || (source[i] == '\r' && (i + 1 == source.size() || source[i + 1] != '\n'));
  return lines;
}

NO_COVERAGE void CheckPlaces(const histo::Diagnostics& found, const std::string& source) {
  const size_t lines = EditorLines(source);
  auto check = [&](const histo::Diagnostic& d) {
    if (d.at.file < 0) return;
    Check(d.at.file == 0, "a finding names another source");
    Check(d.at.line >= 1 && static_cast<size_t>(d.at.line) <= lines, "a finding's line is outside the source");
    Check(d.at.column >= 1 && d.at.endColumn >= d.at.column, "a finding's columns");
    Check(static_cast<size_t>(d.at.endColumn) <= source.size() + 1, "a finding's end column past the source");
  };
  for (const histo::Diagnostic& d : found.items()) {
    check(d);
    for (const histo::Diagnostic& note : d.notes) check(note);
  }
}

Outcome Build(const std::string& source, size_t capacity, bool placed = false,
              histo::EncodingChoice encoding = histo::EncodingChoice::kCp437) {
  histo::TestRun t;
  t.encoding = encoding;
  histo::Diagnostics found;
  if (placed) t.diagnostics = &found;
  histo::MemoryFileSystem& fs = t.fs;
  fs.AddFile(kName, source);
  if (t.Build(capacity == kDefaultCapacity ? 0 : capacity) != 0) {
    std::fprintf(stderr, "scan_fuzz: %s\n", t.failure.c_str());
    std::abort();
  }
  const histo::Run& run = *t.run;
  Check(fs.OpenHandles() == 0, "a file was left open");
  Check(fs.Contents(kName) == source, "the source was changed");
  // Whatever the build's work files were called, none remains.
  for (const std::string& file : fs.Files())
    Check(file == kName || file == "ETAT.TXT" || file == "HISTO.HIS", "a work file left after the run");
  Check(fs.Exists("ETAT.TXT"), "no state file");
  bool story = fs.Exists("HISTO.HIS");
  if (placed) CheckPlaces(found, source);
  return Outcome{fs.Contents("ETAT.TXT"), story, fs.Contents("HISTO.HIS"), run.state.ErrorCount};
}

NO_COVERAGE uint16_t Word(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
NO_COVERAGE uint32_t Long(const std::string& s, size_t at) {
  return Word(s, at) | static_cast<uint32_t>(Word(s, at + 2)) << 16;
}

NO_COVERAGE void CheckStory(const std::string& story, const Reference& r, const std::string& source) {
  Check(story.size() >= 7 + 11, "story file too short");
  size_t size = story.size();
  size_t n = Word(story, size - 6);
  Check(n == r.cards.size(), "story file: card count");
  Check(Word(story, size - 2) == 1, "story file: closing word");
  Check(size >= 7 + 11 * n, "story file: index larger than the file");
  size_t d = size - 7 - 11 * n;
  Check(story[d] == '\x1A', "story file: no end mark after the data");
  size_t firstIndex = Word(story, size - 4);
  Check(firstIndex >= 1 && firstIndex <= n, "story file: first card index out of range");

  struct Entry {
    Key key;
    uint32_t offset, length;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < n; ++i) {
    size_t at = d + 1 + 11 * i;
    entries.push_back(Entry{KeyOfBytes(reinterpret_cast<const unsigned char*>(story.data() + at)), Long(story, at + 5),
                            Word(story, at + 9)});
  }
  for (size_t i = 1; i < n; ++i) Check(entries[i - 1].key <= entries[i].key, "story file: index not sorted");
  Check(entries[firstIndex - 1].key == MakeKey(' ', 1), "story file: first card index names another card");

  // In offset order the texts tile [0, D) exactly, and the tiling is the
  // reference's cards, in source order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  uint64_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    const Entry& e = entries[i];
    Check(e.offset == next, "story file: gap or overlap between texts");
    Check(e.length >= 1 && e.length <= kWindow, "story file: text length");
    Check(e.offset + e.length <= d, "story file: text past the data area");
    next = e.offset + e.length;
    const RefCard& c = r.cards[i];
    Check(e.key == c.key && e.length == c.length, "story file: entry differs from the reference card");
    Check(story.compare(e.offset, e.length, source, c.start, c.length) == 0,
          "story file: text differs from the source");
  }
  Check(next == d, "story file: texts do not reach the end mark");
}

NO_COVERAGE void CheckState(const std::string& state, const Reference& r) {
  std::string want;
  want += r.messages.text;
  want += kCrLf + std::string(43, '*') + kCrLf +
          " Fichier => Adr Fiche => Adr Fiche appel\x82"
          "e" +
          kCrLf;
  want += r.listing.text;
  Check(state == want, "state file differs from the reference");
  // Said on its own, as it is the listing's contract: one line per call line
  // and per malformed card address, nothing else after the heading.
  size_t heading = state.find(kCrLf + std::string(43, '*') + kCrLf);
  size_t headerEnd = state.find(kCrLf, heading + 2 + 43 + 2);
  size_t lines = 0;
  for (size_t at = state.find(kCrLf, headerEnd + 2); at != std::string::npos; at = state.find(kCrLf, at + 2)) ++lines;
  Check(lines == static_cast<size_t>(r.callLines + r.badHeaders), "listing: not one line per call line and bad header");
}

// Report messages are the lines before the listing's heading, less the
// blocking lines, which are not counted.
NO_COVERAGE int CountMessages(const std::string& state) {
  int count = 0;
  size_t at = 0;
  for (;;) {
    size_t end = state.find(kCrLf, at);
    Check(end != std::string::npos, "state file: no listing heading");
    std::string_view line(state.data() + at, end - at);
    if (line.empty()) break;
    if (line.substr(0, kName.size() + 22) != kName + " - Erreur bloquante : ") ++count;
    at = end + 2;
  }
  return count;
}

void CheckBuild(const std::string& source, unsigned salt) {
  Reference r;
  RefScan(r, source);
  RefFinish(r);

  Outcome a = Build(source, kDefaultCapacity);
  Check(a.errorCount == r.errors, "ErrorCount differs from the reference");
  Check(a.errorCount == CountMessages(a.state), "ErrorCount differs from the report messages");
  CheckState(a.state, r);
  Check(a.storyMade != r.blocking, "story file made after a blocking error, or missing");
  if (a.storyMade) CheckStory(a.story, r, source);
  Outcome placed = Build(source, kDefaultCapacity, true);
  Check(placed.state == a.state && placed.storyMade == a.storyMade && placed.story == a.story &&
            placed.errorCount == a.errorCount,
        "keeping the places gives other files");
  if (histo::IsUtf8Source(source)) {
    const histo::DecodedSource decoded(source);
    const Outcome utf8 = Build(source, kDefaultCapacity, true, histo::EncodingChoice::kAuto);
    const Outcome twin = Build(std::string(decoded.bytes()), kDefaultCapacity);
    Check(utf8.state == twin.state && utf8.storyMade == twin.storyMade && utf8.story == twin.story &&
              utf8.errorCount == twin.errorCount,
          "a UTF-8 source gives other files than its decoding");
  }

  // A buffer that holds the whole source is filled by one read, as the
  // default one is: only a smaller one, refilled on the way, can differ. It
  // ends at or just before the source's end, or anywhere from just over one
  // window on.
  if (source.size() <= kWindow) return;
  size_t span = source.size() - kWindow;  // capacities kWindow + 1 to the source's size
  size_t capacity = salt % 2 ? source.size() - std::min<size_t>(salt / 2 % 3, span - 1)
                             : kWindow + 1 + (source.size() * 7919 + salt) % span;
  Outcome b = Build(source, capacity);
  Check(b.state == a.state && b.storyMade == a.storyMade && b.story == a.story && b.errorCount == a.errorCount,
        "another window buffer capacity gives other files");
}

// Cards near the window's limits need sources past 20000 bytes, which plain
// mutation seldom grows. So one input in eight is also read as three control
// bytes, then a head, a filler and a tail: the source is the head, the filler
// repeated, and the tail, to a length just around one or two windows.
//
// A stretched source, thousands of cards and calls, costs a hundred short
// ones. The inputs kept for what their stretched source reached would soon
// make most of the corpus, and their mutations keep any byte that chose to
// stretch; so a hash of the whole input chooses, and the share stays one in
// eight whatever the corpus holds.
NO_COVERAGE bool Stretches(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return size > 3 && h >> 29 == 0;
}

NO_COVERAGE std::string Stretch(const uint8_t* data, size_t size) {
  static constexpr size_t kLengths[] = {kWindow - 3, kWindow - 2, kWindow - 1,     kWindow,     kWindow + 1,
                                        kWindow + 2, kWindow + 3, 2 * kWindow - 2, 2 * kWindow, 2 * kWindow + 3};
  size_t rest = size - 3;
  size_t headEnd = data[0] % (rest + 1);
  size_t fillEnd = headEnd + data[1] % (rest - headEnd + 1);
  std::string_view all(reinterpret_cast<const char*>(data + 3), rest);
  std::string_view head = all.substr(0, headEnd), fill = all.substr(headEnd, fillEnd - headEnd),
                   tail = all.substr(fillEnd);
  size_t length = kLengths[data[2] % std::size(kLengths)] + data[2] / std::size(kLengths) % 4;
  if (fill.empty() || head.size() + tail.size() >= length) return {};
  std::string out(head);
  while (out.size() + tail.size() < length) out += fill;
  out.resize(length - tail.size());
  out += tail;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckBuild(std::string(reinterpret_cast<const char*>(data), size), size > 0 ? data[0] : 0);
  if (Stretches(data, size)) {
    std::string stretched = Stretch(data, size);
    if (!stretched.empty()) CheckBuild(stretched, data[2]);
  }
  return 0;
}
