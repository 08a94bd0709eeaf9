// libFuzzer target: the story file checker and every command of histo-lire
// on arbitrary bytes. Besides crashes and out-of-bounds reads, it stops on a
// checker that passes a file the builder could not have written, or faults
// one it could, on a command whose exit status disagrees with the checker,
// and on an outline reading (the map's) that finds other faults or other
// header and call lines than the whole reading.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "platform/console.h"
#include "reader/card_text.h"
#include "reader/commands.h"
#include "reader/story_file.h"
#include "reader/story_outline.h"
#include "testing/test_run.h"

// For the target's own functions: no coverage counters nor comparison
// traces. The fuzzer is guided by the product's coverage; the checks read
// every byte of every output, and their branches would only echo it.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {

using histo::CardEntry;

#define FUZZ_CHECK(condition, what)                        \
  do {                                                     \
    if (!(condition)) {                                    \
      std::fprintf(stderr, "story_file_fuzz: %s\n", what); \
      std::abort();                                        \
    }                                                      \
  } while (0)

// Texts checked against the builder itself; files with more cards are
// checked for the layout only.
constexpr int kBuiltTexts = 64;

NO_COVERAGE unsigned Word(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// Whether the builder, given `text` as the whole of a source file, stores it
// as one card with the address of `entry`. It reads the text as code page
// 437 (-E cp437): a story file holds code page 437 bytes, whatever a source
// was written in.
NO_COVERAGE bool BuilderStoresAsOneCard(std::string_view text, const CardEntry& entry) {
  histo::TestRun t;
  t.encoding = histo::EncodingChoice::kCp437;
  t.fs.AddFile("HIS1.TXT", std::string(text));
  t.Build(0, histo::EntryAddressText(entry), /*finish=*/false);
  const histo::Run& run = *t.run;
  const histo::CardTable& cards = *run.cardTable;
  return run.state.NoBlockingError && cards.count == 1 && histo::CompareKeys(cards.at(1), entry) == 0 &&
         cards.at(1).textOffset() == 0 && cards.at(1).textLength() == text.size();
}

// The layout rules read plainly from the bytes, without the checker's code.
// Gives 1 for a story file the builder could write, 0 for one it could not,
// -1 when the answer would need more than kBuiltTexts builds.
NO_COVERAGE int WellFormed(const std::string& b) {
  const int64_t size = static_cast<int64_t>(b.size());
  if (size < 7 || size > histo::kMaxStoryFileSize) return 0;
  const unsigned count = Word(b, b.size() - 6), first = Word(b, b.size() - 4), closing = Word(b, b.size() - 2);
  if (closing != 1 || count == 0 || count > 5000 || first == 0 || first > count) return 0;
  const int64_t data = size - 7 - 11 * int64_t{count};
  if (data < 0 || b[static_cast<size_t>(data)] != '\x1A') return 0;
  std::vector<CardEntry> entries(count);
  std::memcpy(entries.data(), b.data() + data + 1, 11 * size_t{count});
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (unsigned i = 0; i < count; ++i) {
    if (i > 0 && std::memcmp(entries[i - 1].bytes, entries[i].bytes, 5) > 0) return 0;
    const int64_t offset = entries[i].textOffset(), length = entries[i].textLength();
    if (length < 1 || length > 20000 || offset < 0 || offset + length > data) return 0;
    spans.emplace_back(offset, length);
  }
  std::sort(spans.begin(), spans.end());
  int64_t next = 0;
  for (const auto& [offset, length] : spans) {
    if (offset != next) return 0;
    next += length;
  }
  if (next != data) return 0;
  if (count > kBuiltTexts) return -1;
  for (const CardEntry& e : entries) {
    std::string_view text(b.data() + e.textOffset(), e.textLength());
    if (!BuilderStoresAsOneCard(text, e)) return 0;
  }
  return 1;
}

NO_COVERAGE int Lire(histo::MemoryFileSystem& fs, std::vector<std::string> args, std::string* out = nullptr) {
  // The same streams for every command, emptied, rewound and given back
  // their first format: making streams is a good part of a short command.
  static const std::istringstream kFreshIn;
  static const std::ostringstream kFreshOut;
  static std::istringstream in;
  static std::ostringstream o, e;
  in.str("1\n2\n1\nr\n3\n1\nx\n1\n2\nr\nr\n1\n");
  in.clear(), in.copyfmt(kFreshIn);
  o.str(""), o.clear(), o.copyfmt(kFreshOut);
  e.str(""), e.clear(), e.copyfmt(kFreshOut);
  int status = histo::HistoLireMain(args, fs, {in, o, e, true});
  if (out != nullptr) *out = o.str();
  for (std::string_view all : {o.view(), e.view()})
    for (char c : all) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n', "control byte in the output");
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  histo::StoryFile story = histo::ReadStoryBytes(bytes);
  FUZZ_CHECK(story.ok() || !story.faults.empty(), "a file refused without a fault");
  const int wellFormed = WellFormed(bytes);
  if (wellFormed >= 0) FUZZ_CHECK(story.ok() == (wellFormed == 1), "checker and layout rules disagree");

  histo::MemoryFileSystem fs;
  fs.AddFile("S.HIS", bytes);
  {
    // The outline reads what the whole reading reads.
    histo::StoryFile outline;
    std::vector<histo::CardText> cards;
    std::string reason;
    FUZZ_CHECK(histo::LoadStoryOutline(fs, "S.HIS", &outline, &cards, &reason), "outline not read");
    FUZZ_CHECK(outline.faults == story.faults, "outline faults differ");
    for (int i = 1; i <= story.cardCount && story.ok(); ++i) {
      const histo::CardText whole = histo::ReadCardText(story.Text(i));
      const histo::CardText& kept = cards[static_cast<size_t>(i - 1)];
      FUZZ_CHECK(kept.headerLine.view() == whole.headerLine.view() && kept.calls.size() == whole.calls.size(),
                 "outline card differs");
      for (size_t c = 0; c < whole.calls.size(); ++c)
        FUZZ_CHECK(kept.calls[c].line.view() == whole.calls[c].line.view(), "outline call differs");
    }
  }
  const int expected = story.ok() ? 0 : 1;
  for (const char* command : {"verifier", "liste", "jouer", "graphe", "stats"}) {
    FUZZ_CHECK(Lire(fs, {command, "S.HIS"}) == expected, command);
  }
  if (!story.ok()) {
    FUZZ_CHECK(Lire(fs, {"fiche", "S.HIS", "1"}) == 1, "fiche on a faulty file");
    return 0;
  }
  for (int i = 1; i <= story.cardCount && i <= kBuiltTexts; ++i) {
    const CardEntry& e = story.Entry(i);
    if (e.letter() == '\0') continue;  // no command line can carry it
    // The address as a call writes it: "@" first for the letter "@".
    std::string address = (e.letter() == '@' ? "@" : "") + histo::ShownAddress(e);
    histo::CardKey key{};
    if (!histo::ReadAddressArgument(address, &key) || histo::CompareKeys(key, e) != 0) continue;  // no call names it
    std::string out;
    FUZZ_CHECK(Lire(fs, {"fiche", "S.HIS", histo::Cp437ToUtf8(address)}, &out) == 0, "fiche misses");
    FUZZ_CHECK(out.find(histo::TerminalText(story.Text(i))) != std::string::npos, "fiche shows another text");
  }
  return 0;
}
