/*
 * Carries each card and call of the sources into the listing, the tables and the story data, and
 * notes findings along the way. Header must come before the Card and Call of its card, because it
 * sets the address that listing lines show. During the scan a finding or site has only a byte
 * place. Lines and columns are counted later: TellDecoding does it for a decoded source's own
 * findings while the decoded text is at hand, and PlaceFindings reads the sources again for the
 * rest. Diagnostics, sites and original texts are optional, each skipped when its pointer is null.
 */
#include "source/build_scan.h"

#include <algorithm>
#include <map>

#include "platform/files.h"
#include "report/checks.h"
#include "report/messages.h"
#include "report/reporter.h"
#include "source/address.h"
#include "source/byte_source.h"
#include "source/decoded_source.h"
#include "source/line_counter.h"
#include "source/source_encoding.h"
#include "story/story_writer.h"
#include "tables/card_table.h"

namespace histo {

// Links the diagnostics added since `before` to one byte place, whether the telling call added
// none, one or several. They are held by index, which stays good while the list grows.
void BuildScan::Placed(size_t before, const ByteSite& at) {
  for (size_t i = before; i < diagnostics_->items().size(); ++i) places_->findings.push_back({i, file_, at});
}

void BuildScan::Header(const CardHeader& header, const ByteSite& at) {
  // Set before the early return, since the call lines under a good header need the address too.
  cardAddress_ = header.AddressText();
  if (header.conforms) return;
  reporter_.Report(kBadCardAddress, cardAddress_.view());
  line_.clear();
  AppendBadCardListingLine(&line_, name_.view(), cardAddress_.view());
  listing_.WriteLine(line_);
  if (diagnostics_ == nullptr) return;
  const size_t before = diagnostics_->items().size();
  TellFault(*diagnostics_, DiagnosticCode::kBadCardAddress, Unplaced(), cardAddress_.view(), 0);
  Placed(before, at);
}

// Card and Call come here only on kFirstPast, so a full table is told at the first entry that does
// not fit and later ones pass in silence.
void BuildScan::TellTableFull(DiagnosticCode code, std::string_view message, const ByteSite& at) {
  reporter_.Block(BlockingLine(name_.view(), message));
  if (diagnostics_ == nullptr) return;
  const size_t before = diagnostics_->items().size();
  TellBlocking(*diagnostics_, code, Unplaced(), message);
  Placed(before, at);
}

// The binary search needs `texts_` in ascending order of offset. Only an exact start matches: with
// texts at 0 and 40, 40 finds the second and 20 gives null.
const std::string* OriginalTexts::Find(int32_t offset) const {
  const auto it = std::lower_bound(texts_.begin(), texts_.end(), offset,
                                   [](const std::pair<int32_t, std::string>& t, int32_t o) { return t.first < o; });
  return it != texts_.end() && it->first == offset ? &it->second : nullptr;
}

void BuildScan::Card(const CardHeader& header, const ByteSite& at, const unsigned char* data, size_t length) {
  const CardKey key = CardKey::Make(header.letter, header.number);
  // Comes before the text is stored, so a card the table refuses adds nothing to the story data
  // and leaves no site.
  switch (tables_.AddCard(key)) {
    case StoryTables::Taken::kKept: break;
    case StoryTables::Taken::kFirstPast: TellTableFull(DiagnosticCode::kTooManyCards, TooManyCards(), at); return;
    case StoryTables::Taken::kPast: return;
  }
  const int32_t offset = AppendCardText(storyData_, data, length);
  // Positions start from 1, so `count` is the card just added. `length` must be at most 65535 to
  // pass the cast whole.
  cards_.at(cards_.count).SetText(offset, static_cast<uint16_t>(length));
  if (originals_ != nullptr && decoded_ != nullptr)
    originals_->Add(offset, decoded_->OriginalText(at.offset, at.offset + static_cast<int64_t>(length)));
  if (sites_ != nullptr) {
    // The two lists grow together: index i in the sites and in the places is the same card, and
    // PlaceFindings depends on it.
    sites_->cards.push_back(CardSite{Unplaced(), key});
    places_->cards.push_back(at);
  }
}

// Each call gets its listing line, even one that does not conform or that the table refuses; only
// a call that conforms and is kept becomes a site. A text that conforms is never empty, so reading
// its first character is in range.
void BuildScan::Call(const CalledAddress& called, const ByteSite& at, std::string_view written, bool marked) {
  line_.clear();
  AppendCallListingLine(&line_, name_.view(), cardAddress_.view(), called.text.view(), called.conforms);
  if (!called.conforms) reporter_.Report(kBadCalledAddress, called.text.view());
  listing_.WriteLine(line_);
  // Only a call that does not conform or that starts with "0" is told.
  if (diagnostics_ != nullptr && (!called.conforms || called.text.at(1) == '0')) {
    const size_t before = diagnostics_->items().size();
    TellCall(*diagnostics_, called, Unplaced(), written, marked);
    Placed(before, at);
  }
  if (!called.conforms) return;
  const CardKey key = CardKey::Make(called.letter, called.number);
  switch (tables_.AddCall(key)) {
    case StoryTables::Taken::kKept: break;
    case StoryTables::Taken::kFirstPast:
      TellTableFull(DiagnosticCode::kTooManyCalledCards, TooManyCalledCards(), at);
      return;
    case StoryTables::Taken::kPast: return;
  }
  if (sites_ != nullptr) {
    sites_->calls.push_back(CallSite{Unplaced(), key});
    places_->calls.push_back(at);
  }
}

// A card that is too large blocks the build through the reporter whether or not diagnostics are
// kept; the other codes matter only to the diagnostics.
void BuildScan::Fault(DiagnosticCode code, const ByteSite& at, std::string_view text, int64_t length) {
  if (code == DiagnosticCode::kCardTooLarge) reporter_.Block(BlockingLine(name_.view(), CardTooLarge(text)));
  if (diagnostics_ == nullptr) return;
  // With `decoded_` set the source is already being read as UTF-8, so these two have nothing to
  // tell.
  if (decoded_ != nullptr && (code == DiagnosticCode::kUtf8 || code == DiagnosticCode::kByteOrderMark)) return;
  const size_t before = diagnostics_->items().size();
  TellFault(*diagnostics_, code, Unplaced(), text, length);
  Placed(before, at);
}

namespace {

// A place to count: of a scan's finding, a card site or a call site.
struct Request {
  // Both pointers lead into lists owned elsewhere, so those lists must not grow or shrink between
  // gathering the requests and placing them.
  int64_t offset;
  SourceRange* range;
  const ByteSite* at;
};

// Sets the range of each request of source `file` (by offset, in file
// order), counted in `source`, or through `decoded` when the source is
// UTF-8 (`source` its decoded bytes).
void PlaceRequests(int32_t file, std::vector<Request>& requests, ByteSource& source, const DecodedSource* decoded) {
  std::stable_sort(requests.begin(), requests.end(),
                   [](const Request& a, const Request& b) { return a.offset < b.offset; });
  if (decoded != nullptr) {
    for (Request& r : requests) {
      // `from` and `to` count from the site's offset: with offset 100, from 4 and to 7, the
      // columns are those of bytes 104 and 107.
      const ByteSite& site = *r.at;
      *r.range = {file, decoded->LineOf(r.offset), decoded->ColumnOf(site.offset, site.offset + site.from),
                  decoded->EndColumnOf(site.offset, site.offset + site.to)};
    }
    return;
  }
  std::vector<int64_t> offsets;
  offsets.reserve(requests.size());
  for (const Request& r : requests) offsets.push_back(r.offset);
  const std::vector<TextPlace> at = PlacesOf(source, offsets);
  // Places come back in the order of the offsets, so index i still pairs each with its request
  // after the sort.
  for (size_t i = 0; i < requests.size(); ++i) *requests[i].range = PlaceOf(*requests[i].at, file, at[i]);
}

}  // namespace

// Must run while `decoded_` still holds the source `file_` names, and after the scan of it has
// added its findings.
void BuildScan::TellDecoding() {
  if (diagnostics_ == nullptr || decoded_ == nullptr) return;
  const DecodedSource& d = *decoded_;
  // Kept even when this source has no finding, because a later finding on the whole story may
  // point into it.
  if (places_ != nullptr) places_->utf8Maps.emplace_back(file_, d.Map());
  for (const ByteSite& at : d.unmatched())
    Fault(DiagnosticCode::kNoEquivalent, at, d.OriginalText(at.offset + at.from, at.offset + at.to), 0);
  if (d.replaced() > 0) Fault(DiagnosticCode::kReplaced, d.firstReplaced(), d.firstReplacedText(), d.replaced());
  // The source's own findings are placed now, while it is decoded; only the
  // story's findings at its sites may need it decoded again.
  std::vector<Request> requests;
  // Gathered only after the Fault calls above: they add to both lists, which could move the
  // elements the requests point to.
  auto& findings = places_->findings;
  for (BytePlaces::Finding& f : findings)
    if (f.file == file_) requests.push_back({f.at.offset, &diagnostics_->item(f.item).at, &f.at});
  if (requests.empty()) return;
  ByteView bytes(d.bytes());
  PlaceRequests(file_, requests, bytes, &d);
  // Done after placing, as the requests point into this list. What is removed here PlaceFindings
  // will not place a second time.
  std::erase_if(findings, [this](const BytePlaces::Finding& f) { return f.file == file_; });
}

void PlaceFindings(FileSystem& fs, const BytePlaces& places, const std::vector<StoryFinding>& found, StorySites& sites,
                   Diagnostics& out, std::span<const uint32_t> moreCards) {
  // Grouped by source so that each file is opened once, however many findings it has, and a source
  // without requests is not opened.
  std::map<int32_t, std::vector<Request>> bySource;
  for (const BytePlaces::Finding& f : places.findings)
    bySource[f.file].push_back({f.at.offset, &out.item(f.item).at, &f.at});
  for (const StoryFinding& f : found) {
    for (uint32_t i : f.sites) {
      const bool call = f.kind == kMissingCalledCard;
      SourceRange* range = call ? &sites.calls[i].at : &sites.cards[i].at;
      const ByteSite& at = call ? places.calls[i] : places.cards[i];
      // The range has no line or column yet but already names its source, which is what chooses
      // the group.
      bySource[range->file].push_back({at.offset, range, &at});
    }
  }
  for (uint32_t i : moreCards)
    bySource[sites.cards[i].at.file].push_back({places.cards[i].offset, &sites.cards[i].at, &places.cards[i]});
  for (auto& [file, requests] : bySource) {
    InputFile input(fs, out.FileName(file));
    FileByteSource source(input);
    if (std::find(places.utf8Files.begin(), places.utf8Files.end(), file) != places.utf8Files.end()) {
      // The source read again through the map its decoding left, while it
      // has the size it had; else decoded again.
      const DecodedSource* map = nullptr;
      for (const auto& [mapped, kept] : places.utf8Maps)
        if (mapped == file) map = kept.get();
      std::unique_ptr<const DecodedSource> decoded;
      // Declared outside the `if` because `decoded` is made over a view of these bytes, which must
      // last until the requests are placed.
      std::unique_ptr<char[]> original;
      if (map != nullptr) {
        const auto size = static_cast<size_t>(map->originalSize());
        original.reset(new char[size + 1]);
        // One byte more than the old size is asked for, so growth shows as well: for a map of 500
        // bytes, 501 are asked and only a result of exactly 500 lets the map be used.
        if (source.ReadAt(0, original.get(), size + 1) == size)
          decoded = DecodedSource::Over(std::string_view(original.get(), size), *map);
      }
      if (decoded == nullptr) decoded = DecodedSource::Read(source, EncodingChoice::kUtf8);
      // The whole source is in memory by now, so the file can be closed before either `continue`.
      input.Close();
      if (decoded == nullptr) continue;  // grown past what a source may hold since
      ByteView bytes(decoded->bytes());
      PlaceRequests(file, requests, bytes, decoded.get());
      continue;
    }
    // Here the counting reads through the open file, so the close has to follow it.
    PlaceRequests(file, requests, source, nullptr);
    input.Close();
  }
}

}  // namespace histo
