// Cuts one story source file into cards and calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "report/diagnostics.h"
#include "source/line_counter.h"

namespace histo {

class ByteSource;
class SourceWindowReader;
struct CalledAddress;
struct CardHeader;

// The offset of the first carriage return in data[from, to), or `to` when
// there is none.
inline size_t FindCarriageReturn(const unsigned char* data, size_t from, size_t to) {
  if (from >= to) return to;
  const void* cr = std::memchr(data + from, '\r', to - from);
  return cr == nullptr ? to : static_cast<size_t>(static_cast<const unsigned char*>(cr) - data);
}

// Reads the lines of a window data[0, size) from offset `at`. A line runs to
// the first carriage return, which ends it together with the byte after it
// (the line feed, or whatever byte stands there), or else to the window's
// end.
struct LineCursor {
  const unsigned char* data;
  size_t size;
  // The offset of the next byte to read: size + 1 when a carriage return was
  // the window's last byte, the byte after it counting as read.
  size_t at = 0;

  // The line at `at`, its first 255 characters (the rest are read and
  // dropped); empty, `at` unchanged, from the window's end.
  ShortString<255> NextLine() {
    return NextLine([this](size_t from, size_t to) { return FindCarriageReturn(data, from, to); });
  }
  // The same, its carriage return found by find(from, to), which gives what
  // FindCarriageReturn(data, from, to) gives.
  template <typename Find>
  ShortString<255> NextLine(Find&& find) {
    ShortString<255> line;
    if (at >= size) return line;
    const size_t cr = find(at, size);
    line.Assign(std::string_view(reinterpret_cast<const char*>(data + at), cr - at));  // keeps the first 255
    at = cr < size ? cr + 2 : size;
    return line;
  }
};

enum class CardEnd { kNextCard, kEndOfFile, kTooLarge };

// The body scan of one card, `afterHeader` having read the card's header
// line. A line that starts two bytes after a carriage return is a header when
// it starts with "@", a call line when it starts with "#", given a byte after
// the marker inside the window. The line right after the header is neither:
// the header's own carriage return is not searched. Calls onCall(line, begin,
// end) for each call line, [begin, end) being its bytes from the "#" through
// the byte after its carriage return. Gives how the card ends: kNextCard,
// *length the offset of the next "@"; with no header after it, kEndOfFile,
// *length the whole window, when the window reaches the end of the file
// (`atEnd`), else kTooLarge, *length left alone.
// `find` as LineCursor::NextLine takes it.
template <typename Find, typename OnCall>
CardEnd ScanCardBody(const LineCursor& afterHeader, bool atEnd, size_t* length, OnCall&& onCall, Find&& find) {
  const unsigned char* w = afterHeader.data;
  const size_t n = afterHeader.size;
  size_t cr = find(afterHeader.at, n);
  while (cr < n) {
    const size_t begin = cr + 2;
    if (begin + 1 < n && w[begin] == '@') {
      *length = begin;
      return CardEnd::kNextCard;
    }
    if (begin + 1 < n && w[begin] == '#') {
      const size_t lineEnd = find(begin, n);
      const ShortString<255> line(std::string_view(reinterpret_cast<const char*>(w + begin), lineEnd - begin));
      onCall(line.view(), begin, lineEnd + 2 < n ? lineEnd + 2 : n);
      cr = lineEnd;  // the call line's own carriage return may start the next line
    } else {
      cr = find(cr + 1, n);
    }
  }
  if (!atEnd) return CardEnd::kTooLarge;
  *length = n;
  return CardEnd::kEndOfFile;
}

template <typename OnCall>
CardEnd ScanCardBody(const LineCursor& afterHeader, bool atEnd, size_t* length, OnCall&& onCall) {
  const unsigned char* w = afterHeader.data;
  return ScanCardBody(afterHeader, atEnd, length, onCall,
                      [w](size_t from, size_t to) { return FindCarriageReturn(w, from, to); });
}

// A place in one source as the scan knows it: columns [from, to) (counted
// in bytes from 0) of the line that starts at byte `offset`. Its line and
// column are counted only where a finding needs them (PlaceOf).
struct ByteSite {
  int64_t offset = 0;
  int32_t from = 0;
  int32_t to = 0;
};

// The site as a place of source `file`, `place` being that of its offset.
inline SourceRange PlaceOf(const ByteSite& at, int32_t file, TextPlace place) {
  return {file, place.line, place.column + at.from, place.column + at.to};
}

// What a scan meets, in the order of the source, told to the one sink that
// makes of it what its user needs: the builder's story data, listing and
// messages, or an editor's sites and findings. Without findings wanted, the
// sites hold their offsets alone.
class ScanSink {
 public:
  virtual ~ScanSink() = default;
  // Whether the warnings are looked for and a card too large measured.
  virtual bool wantsFindings() const = 0;
  // A card's header line, before the card's calls; `at` its address.
  virtual void Header(const CardHeader& header, const ByteSite& at) = 0;
  // A card whose header conforms, its text data[0, length), after its calls.
  virtual void Card(const CardHeader& header, const ByteSite& at, const unsigned char* data, size_t length) = 0;
  // A call line; `at` and `written` the address as written, from the byte
  // after the "@" to the line's end, the whole line when it has none
  // (`marked` false).
  virtual void Call(const CalledAddress& called, const ByteSite& at, std::string_view written, bool marked) = 0;
  // A fault of the source: a card too large (`text` its address; `length`
  // the card's length, -1 past what was measured, when findings are
  // wanted) or a warning (kLineEnds: `text` "\n" for an LF alone). Of a
  // UTF-8 source, a character without equivalent (kNoEquivalent, `text`
  // the character) or the note on those replaced (kReplaced, `text` the
  // first, `length` their count).
  virtual void Fault(DiagnosticCode code, const ByteSite& at, std::string_view text, int64_t length = 0) = 0;
};

// The findings of a scan's events at their places, in `out`, as a batch
// build and an editor tell them.
void TellCall(Diagnostics& out, const CalledAddress& called, const SourceRange& at, std::string_view written,
              bool marked);
void TellFault(Diagnostics& out, DiagnosticCode code, const SourceRange& at, std::string_view text, int64_t length);
// A finding that keeps the story file from being made (`what` in code page 437).
void TellBlocking(Diagnostics& out, DiagnosticCode code, const SourceRange& at, std::string_view what);

// Scans one source, told as events to `sink`, until its end or a card too
// large. `reader` serves the card windows.
void ScanSourceFile(ByteSource& source, SourceWindowReader& reader, ScanSink& sink);

// As ScanSourceFile, from the card that starts at `cardStart` (where a scan
// of the whole source finds one), card after card, until the first card
// after it that `stop` takes (given that card's start), the source's end or
// a card too large: the sink hears what ScanSourceFile tells of those cards,
// nothing of the source as a whole (its line ends, its encoding). Returns
// where the card `stop` took starts, -1 at the end, -2 after a card too
// large.
int64_t ScanSourceCards(ByteSource& source, SourceWindowReader& reader, ScanSink& sink, int64_t cardStart,
                        const std::function<bool(int64_t)>& stop);

}  // namespace histo
