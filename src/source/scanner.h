// Cuts one story source file into cards and calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/short_string.h"

namespace histo {

class CallIndex;
class Diagnostics;
class InputFile;
class OutputFile;
class Reporter;
class SourceWindowReader;
struct CardTable;
struct StorySites;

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
  ShortString<255> NextLine();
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
template <typename OnCall>
CardEnd ScanCardBody(const LineCursor& afterHeader, bool atEnd, size_t* length, OnCall&& onCall) {
  const unsigned char* w = afterHeader.data;
  const size_t n = afterHeader.size;
  size_t cr = FindCarriageReturn(w, afterHeader.at, n);
  while (cr < n) {
    const size_t begin = cr + 2;
    if (begin + 1 < n && w[begin] == '@') {
      *length = begin;
      return CardEnd::kNextCard;
    }
    if (begin + 1 < n && w[begin] == '#') {
      const size_t lineEnd = FindCarriageReturn(w, begin, n);
      const ShortString<255> line(std::string_view(reinterpret_cast<const char*>(w + begin), lineEnd - begin));
      onCall(line.view(), begin, lineEnd + 2 < n ? lineEnd + 2 : n);
      cr = lineEnd;  // the call line's own carriage return may start the next line
    } else {
      cr = FindCarriageReturn(w, cr + 1, n);
    }
  }
  if (!atEnd) return CardEnd::kTooLarge;
  *length = n;
  return CardEnd::kEndOfFile;
}

// Where a scan tells what it finds at its place, when someone asks: the
// findings of the source and the sites of its stored cards and counted
// calls, which the checks over the whole story use.
struct ScanDiagnostics {
  Diagnostics& out;
  StorySites& sites;
  int32_t file = -1;  // the source being scanned, as `out` names it
};

// Where a scan's results go, for all the sources of one build.
struct ScanOutputs {
  CardTable& cards;
  CardTable& calls;  // each called address once, in the order first called
  CallIndex& callIndex;
  OutputFile& storyData;
  OutputFile& listing;
  Reporter& reporter;
  // A full table is reported once per build.
  bool cardsFull = false;
  bool callsFull = false;
  ScanDiagnostics* diagnostics = nullptr;  // none: no place is counted
};

// Scans one open source; `name` is how lines and messages name it. Appends
// each stored card's text to the story data, adds entries to both tables,
// writes one listing line per call line, and reports malformed addresses,
// cards too large and full tables. `reader` serves the card windows.
void ScanSourceFile(InputFile& source, std::string_view name, SourceWindowReader& reader, ScanOutputs& out);

}  // namespace histo
