/*
 * Cuts one stored card text into its header line and call lines, and derives from that cut what a
 * reader is shown. ReadCardText comes first: it records byte offsets, and AppendReaderText needs
 * the same text again to copy what lies between the call lines. Addresses and labels stay in code
 * page 437; TerminalText is the step that makes UTF-8.
 */
#include "reader/card_text.h"

#include <algorithm>
#include <climits>

#include "common/cp437.h"
#include "source/scanner.h"

namespace histo {

std::string_view CallLine::Label() const {
  std::string_view v = line.view();
  // The min covers a default CallLine, whose line is empty: remove_prefix past the end is
  // undefined.
  v.remove_prefix(std::min<size_t>(1, v.size()));
  return v.substr(0, v.find('@'));
}

CardText ReadCardText(std::string_view text) {
  // The text is the whole window and runs to the end of its file.
  CardText card;
  const unsigned char* w = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = std::min<size_t>(text.size(), INT_MAX / 2);
  LineCursor cursor{w, n};
  card.headerLine = cursor.NextLine();
  card.header = ParseCardHeader(card.headerLine.view());
  card.headerEnd = std::min(cursor.at, n);
  // The text runs to the end of its file: the scanner's window ends there.
  size_t length = n;
  ScanCardBody(cursor, /*atEnd=*/true, &length, [&card](std::string_view line, size_t begin, size_t end) {
    CallLine call;
    call.begin = begin;
    call.end = end;
    call.line = line;
    CalledAddress called = ParseCalledAddress(line);
    call.called = called.text;
    call.conforms = called.conforms;
    if (called.conforms) call.key = CardKey::Make(called.letter, called.number);
    card.calls.push_back(call);
  });
  card.cut = length;
  return card;
}

std::string_view HeaderComment(std::string_view headerLine) {
  size_t slash = headerLine.find('/');
  if (slash == std::string_view::npos) return {};
  std::string_view c = headerLine.substr(slash + 1);
  while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
  while (!c.empty() && c.back() == ' ') c.remove_suffix(1);
  return c;
}

std::string ShownAddress(const CardEntry& entry) {
  std::string out = EntryAddressText(entry);
  // A blank stands in the letter's place when there is none: " 2" becomes "2".
  if (out[0] == ' ') out.erase(0, 1);  // no letter
  return out;
}

std::string ShownAddress(const CardKey& key) {
  CardEntry e{};
  std::copy(key.bytes, key.bytes + kKeySize, e.bytes);
  return ShownAddress(e);
}

std::string_view ShownLabel(const CallLine& call) { return Trim(call.Label(), " \t\r"); }

std::string CalledName(const CallLine& call) {
  return call.conforms ? ShownAddress(call.key) : std::string(Trim(call.called.view(), " \t\r"));
}

std::string ReaderText(std::string_view text, const CardText& card) {
  std::string out;
  AppendReaderText(text, card, &out);
  return out;
}

// Copies the gaps between call lines. In "@1\r\nx\r\n#a@2\r\nfin" the header ends at 4 and the
// call spans 7 to 13, so bytes 4 to 7 and 13 to 16 are kept.
void AppendReaderText(std::string_view text, const CardText& card, std::string* out) {
  size_t at = std::min(card.headerEnd, text.size());
  size_t stop = std::min(text.find('\x1A', at), text.size());
  for (const CallLine& call : card.calls) {
    if (call.begin >= stop) break;
    out->append(text.substr(at, call.begin - at));
    at = call.end;
  }
  // A call line that holds the end mark leaves `at` beyond `stop`; without the test, stop - at
  // would wrap round.
  if (at < stop) out->append(text.substr(at, stop - at));
}

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\n';
      ++i;
    } else {
      AppendCp437AsUtf8(static_cast<unsigned char>(text[i]), &out);
    }
  }
  return out;
}

}  // namespace histo
