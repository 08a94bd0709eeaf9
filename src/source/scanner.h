// Cuts one story source file into cards and calls.
#pragma once

#include <cstring>
#include <string>

#include "common/short_string.h"

namespace histo {

class CallIndex;
class InputFile;
class OutputFile;
class Reporter;
class SourceWindowReader;
struct CardTable;

// Reads the line that starts after byte p of window[1..n], at most 255
// characters kept (the rest consumed and dropped). Leaves p on the last byte
// consumed: the line feed after a carriage return, n when no carriage return
// came, n + 1 when the carriage return was the window's last byte.
ShortString<255> ReadBufferLine(const unsigned char* window, int n, int* p);

enum class CardEnd { kNextCard, kEndOfFile, kTooLarge };

// The body scan of one card in window[1..n], whose header line has been read
// with *p left on its last byte (so the line right after the header is never
// a call line or a header). Calls onCall(line, begin, end) for each call
// line, [begin, end) being its 0-based bytes from the "#" through the byte
// after its carriage return. Gives how the card ends; *length is the card's
// text length for kNextCard (up to the byte before the next "@") and
// kEndOfFile (n, when the window reaches the end of the file).
template <typename OnCall>
CardEnd ScanCardBody(const unsigned char* w, int n, bool atEnd, int p, int* length, OnCall&& onCall) {
  for (;;) {
    ++p;
    // Only carriage returns matter: skip to the next one before the last byte.
    if (p < n) {
      const void* cr = std::memchr(w + p - 1, '\r', static_cast<size_t>(n - p));
      p = cr == nullptr ? n : static_cast<int>(static_cast<const unsigned char*>(cr) - w) + 1;
    }
    if (atEnd && p >= n) {
      *length = n;
      return CardEnd::kEndOfFile;
    }
    if (p > n) return CardEnd::kTooLarge;
    // A header or call line must have a byte after its marker in the window.
    if (w[p - 1] == '\r' && p + 2 < n) {
      unsigned char next = w[p + 1];
      if (next == '@') {
        *length = p + 1;
        return CardEnd::kNextCard;
      }
      if (next == '#') {
        ++p;
        const int begin = p;
        ShortString<255> line = ReadBufferLine(w, n, &p);
        onCall(line.view(), begin, p < n ? p : n);
        p -= 2;  // back onto the call line's own carriage return
      }
    }
  }
}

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
};

// Scans one open source; `name` is how lines and messages name it. Appends
// each stored card's text to the story data, adds entries to both tables,
// writes one listing line per call line, and reports malformed addresses,
// cards too large and full tables. `reader` serves the card windows.
void ScanSourceFile(InputFile& source, std::string_view name, SourceWindowReader& reader, ScanOutputs& out);

}  // namespace histo
