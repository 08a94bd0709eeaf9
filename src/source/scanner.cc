#include "source/scanner.h"

#include <algorithm>
#include <vector>

#include "common/cp437.h"
#include "report/diagnostics.h"
#include "report/messages.h"
#include "source/address.h"
#include "source/line_counter.h"
#include "source/source_window.h"

namespace histo {

namespace {

struct ScanContext {
  ScanSink& sink;
  bool findings;
  // With findings: the line ends and the encoding checked so far.
  LineEndCheck check;
};

ByteSite SiteAt(int64_t offset, size_t from, size_t to) {
  return {offset, static_cast<int32_t>(from), static_cast<int32_t>(to)};
}

// The end of text[from, to) without its trailing blanks, and within the
// line an editor shows (a line the scan reads may hold LF alone). `plain`:
// the line is known to hold no LF.
size_t TrimmedEnd(std::string_view text, size_t from, size_t to, bool plain) {
  if (to < from) return from;  // a header whose marker is the "/" of its comment
  if (!plain) {
    // The texts are a few bytes long: no call to memchr.
    for (size_t i = from; i < to; ++i) {
      if (text[i] == '\n') {
        to = i;
        break;
      }
    }
  }
  while (to > from && text[to - 1] == ' ') --to;
  return to;
}

// Whether the check has read past `end` and met no line end but CR LF: the
// bytes before `end` hold no LF alone.
bool PlainBefore(const ScanContext& ctx, int64_t end) {
  return ctx.check.oddLineEnd() < 0 && ctx.check.at() >= end;
}

// `lineStart` is the offset where the call line starts. Inline in both of
// the scan's searches, the mapped one and memchr's.
inline void ProcessCall(ScanContext& ctx, std::string_view callLine, int64_t lineStart) {
  const CalledAddress called = ParseCalledAddress(callLine);
  if (!ctx.findings) {
    ctx.sink.Call(called, SiteAt(lineStart, 0, 0), {}, true);
    return;
  }
  // The address as written: from the byte after the "@" to the line's end
  // (the whole line when it has no "@").
  const size_t marker = called.marker;
  const size_t from = marker == std::string_view::npos ? 0 : marker + 1;
  const size_t to =
      TrimmedEnd(callLine, from, callLine.size(), PlainBefore(ctx, lineStart + static_cast<int64_t>(callLine.size())));
  ctx.sink.Call(called, SiteAt(lineStart, from, to), callLine.substr(from, to - from),
                marker != std::string_view::npos);
}

// The length of the card at `cardStart`, read on past the window: -1 beyond
// `limit` bytes.
int64_t MeasureCard(ByteSource& source, int64_t cardStart, size_t limit) {
  std::vector<unsigned char> bytes;
  for (size_t size = 2 * kWindowSize; size <= 2 * limit; size *= 2) {
    bytes.resize(size);
    const size_t got = source.ReadAt(cardStart, bytes.data(), size);
    LineCursor cursor{bytes.data(), got};
    cursor.NextLine();
    size_t length = 0;
    if (ScanCardBody(cursor, got < size, &length, [](std::string_view, size_t, size_t) {}) != CardEnd::kTooLarge)
      return static_cast<int64_t>(length);
  }
  return -1;
}

// The longest UTF-8 sequence.
constexpr size_t kUtf8SequenceMax = 4;

constexpr size_t kMeasuredUpTo = size_t{64} << 20;

// The warnings of a card's header line (`header`, the card at the window's
// start) and of the line after it (at `after`).
void TellHeaderTraps(ScanContext& ctx, const SourceWindow& window, int64_t cardStart, std::string_view header,
                     size_t after) {
  if (cardStart == 0) {
    if (header.empty())
      ctx.sink.Fault(DiagnosticCode::kBlankFirstLine, SiteAt(0, 0, 0), {});
    else if (header[0] != '@' && header.substr(0, 3) != "\xEF\xBB\xBF")
      ctx.sink.Fault(DiagnosticCode::kTextBeforeHeader, SiteAt(0, 0, header.size()), {});
  }
  if (after + 1 >= static_cast<size_t>(window.length)) return;
  const unsigned char marker = window.data[after];
  if (marker != '#' && marker != '@') return;
  ctx.sink.Fault(marker == '#' ? DiagnosticCode::kCallUnderHeader : DiagnosticCode::kHeaderUnderHeader,
                 SiteAt(cardStart + static_cast<int64_t>(after), 0, 1), {});
}

void TellFileTraps(ScanContext& ctx) {
  const LineEndCheck& check = ctx.check;
  if (check.oddLineEnd() >= 0)
    ctx.sink.Fault(DiagnosticCode::kLineEnds, SiteAt(check.oddLineEnd(), 0, 1), check.oddLineEndIsLf() ? "\n" : "\r");
  const ByteSite at = SiteAt(check.encodingOffset(), 0, 1);
  if (check.encoding() == SourceEncoding::kUtf8)
    ctx.sink.Fault(DiagnosticCode::kUtf8, at, {});
  else if (check.encoding() == SourceEncoding::kByteOrderMark)
    ctx.sink.Fault(DiagnosticCode::kByteOrderMark, at, {});
}

}  // namespace

void TellBlocking(Diagnostics& out, DiagnosticCode code, const SourceRange& at, std::string_view what) {
  out.AddCp437(code, at, BlockingFinding(what));
}

void TellCall(Diagnostics& out, const CalledAddress& called, const SourceRange& at, std::string_view written,
              bool marked) {
  std::string message;
  if (!called.conforms) {
    AppendMessage(&message, kBadCalledAddress, called.text.view());
    message += marked ? " (écrit « @"_cp : " (pas de « @ » dans la ligne)"_cp;
    if (marked) {
      message += written;
      message += " »)"_cp;
    }
    out.AddCp437(DiagnosticCode::kBadCalledAddress, at, message);
    return;
  }
  if (called.text.at(1) != '0') return;
  message += "« @"_cp;
  message += RemoveBlanks(written).view();
  message += " » appelle la fiche de lettre « 0 » et de numéro "_cp;
  message += std::to_string(called.number);
  message += " : un « 0 » en tête d'un appel est lu comme une lettre (un en-tête « @0"_cp;
  message += std::to_string(called.number);
  message += " » est la fiche sans lettre "_cp;
  message += std::to_string(called.number);
  message += ")";
  out.AddCp437(DiagnosticCode::kZeroCall, at, message);
}

void TellFault(Diagnostics& out, DiagnosticCode code, const SourceRange& at, std::string_view text, int64_t length) {
  std::string message;
  switch (code) {
    case DiagnosticCode::kBadCardAddress:
      AppendMessage(&message, kBadCardAddress, text);
      out.AddCp437(code, at, message);
      return;
    case DiagnosticCode::kCardTooLarge:
      message = CardTooLarge(text);
      message += length < 0 ? " : plus de " + std::to_string(kMeasuredUpTo) : " : " + std::to_string(length);
      message += " octets ; une fiche suivie d'une autre en a au plus "_cp;
      message += std::to_string(kWindowSize - 2);
      message += ", la dernière d'un fichier au plus "_cp;
      message += std::to_string(kWindowSize);
      TellBlocking(out, code, at, message);
      return;
    case DiagnosticCode::kBlankFirstLine:
      out.AddCp437(code, at,
                   "première ligne vide : la première ligne d'un fichier est l'en-tête de sa première fiche"_cp);
      return;
    case DiagnosticCode::kTextBeforeHeader:
      out.AddCp437(
          code, at,
          "texte avant le premier en-tête : la première ligne d'un fichier est l'en-tête de sa première fiche, quoi qu'elle contienne"_cp);
      return;
    case DiagnosticCode::kCallUnderHeader:
      out.AddCp437(
          code, at,
          "ligne d'appel juste sous un en-tête : la ligne qui suit un en-tête est toujours du texte, cet appel n'est pas lu"_cp);
      return;
    case DiagnosticCode::kHeaderUnderHeader:
      out.AddCp437(
          code, at,
          "en-tête juste sous un en-tête : la ligne qui suit un en-tête est toujours du texte, cette fiche n'est pas lue"_cp);
      return;
    case DiagnosticCode::kLineEnds:
      out.AddCp437(
          code, at,
          text == "\n"
              ? "fin de ligne LF seule : une ligne ne finit qu'à un CR, le fichier entier n'est qu'une ligne s'il n'a que des LF ; convertir en CR LF : sed 's/$/\\r/'"_cp
              : "fin de ligne CR seule : une ligne finit à un CR et au caractère qui le suit, quel qu'il soit ; convertir en CR LF"_cp);
      return;
    case DiagnosticCode::kUtf8:
      out.AddCp437(
          code, at,
          "fichier en UTF-8 : les sources sont en code page 437 (« é » en UTF-8 s'y lit « ├⌐ ») ; convertir : iconv -f UTF-8 -t CP437//TRANSLIT, avec des fins de ligne CR LF"_cp);
      return;
    case DiagnosticCode::kByteOrderMark:
      out.AddCp437(
          code, at,
          "marque d'ordre des octets UTF-8 en tête du fichier : l'en-tête de la première fiche n'est pas conforme, et les sources sont en code page 437 ; convertir : iconv -f UTF-8 -t CP437//TRANSLIT, avec des fins de ligne CR LF"_cp);
      return;
    case DiagnosticCode::kNoEquivalent:
      out.Add({code,
               at,
               "caractère « " + std::string(text) +
                   " » sans équivalent en code page 437 : le fichier d'histoire a « ? » à sa place",
               {}});
      return;
    case DiagnosticCode::kReplaced:
      out.Add({code,
               at,
               std::to_string(length) + (length == 1 ? " caractère écrit" : " caractères écrits") +
                   " autrement dans le fichier d'histoire, qui est en code page 437 (le premier : « " +
                   std::string(text) + " ») ; la page et le livre les gardent tels quels",
               {}});
      return;
    default: return;
  }
}

namespace {

// The cards from `cardStart` on; `stop` given, the source as a whole is
// not checked.
int64_t ScanCards(ByteSource& source, SourceWindowReader& reader, ScanSink& sink, int64_t cardStart,
                  const std::function<bool(int64_t)>* stop) {
  ScanContext ctx{sink, sink.wantsFindings(), {}};
  const bool findings = ctx.findings;
  const bool whole = stop == nullptr;
  reader.Reset();
  for (bool first = true;; first = false) {
    if (!first && !whole && (*stop)(cardStart)) return cardStart;
    SourceWindow window = reader.Read(source, cardStart);
    const size_t n = static_cast<size_t>(window.length);
    LineCursor cursor{window.data, n};
    // With findings, over a whole source, the check runs ahead of the card,
    // over what the buffer holds past it, so that it reads long runs of
    // bytes and the card's sites know whether their lines are plain; it
    // maps the CRs on the way,
    // and the scan finds its line ends in that map instead of reading the
    // bytes again. The last bytes held wait for those after them, but at
    // the file's end: a CR for the byte after it, a byte beyond ASCII for
    // the rest of its UTF-8 sequence.
    const size_t checkedBytes = window.heldToEnd                 ? window.held
                                : window.held > kUtf8SequenceMax ? window.held - kUtf8SequenceMax
                                                                 : 0;
    const int64_t checkTo = cardStart + static_cast<int64_t>(checkedBytes);
    if (findings && whole && ctx.check.at() < checkTo) ctx.check.MapTo(window.data, window.held, cardStart, checkTo);
    const bool mapped = findings && whole && ctx.check.SetWindow(cardStart, n);
    const auto checked = [&ctx](size_t from, size_t to) { return ctx.check.FindCarriageReturn(from, to); };
    const auto plain = [&window](size_t from, size_t to) { return FindCarriageReturn(window.data, from, to); };
    const ShortString<255> headerLine = mapped ? cursor.NextLine(checked) : cursor.NextLine(plain);
    const CardHeader header = ParseCardHeader(headerLine.view());
    ByteSite headerAt = SiteAt(cardStart, 0, 0);
    if (findings) {
      const std::string_view h = headerLine.view();
      const size_t from = h.empty() ? 0 : 1;
      headerAt = SiteAt(cardStart, from,
                        TrimmedEnd(h, from, std::min(header.slash, h.size()),
                                   PlainBefore(ctx, cardStart + static_cast<int64_t>(h.size()))));
      TellHeaderTraps(ctx, window, cardStart, h, cursor.at);
    }
    sink.Header(header, headerAt);

    size_t length = 0;
    const auto onCall = [&](std::string_view line, size_t begin, size_t) {
      ProcessCall(ctx, line, cardStart + static_cast<int64_t>(begin));
    };
    const CardEnd end = mapped ? ScanCardBody(cursor, window.atEnd, &length, onCall, checked)
                               : ScanCardBody(cursor, window.atEnd, &length, onCall, plain);
    if (end == CardEnd::kTooLarge) {
      sink.Fault(DiagnosticCode::kCardTooLarge, headerAt, header.AddressText().view(),
                 findings ? MeasureCard(source, cardStart, kMeasuredUpTo) : 0);
      return -2;
    }
    if (header.conforms) sink.Card(header, headerAt, window.data, length);
    if (end == CardEnd::kEndOfFile) {
      if (findings && whole) TellFileTraps(ctx);
      return -1;
    }
    cardStart += static_cast<int64_t>(length);
  }
}

}  // namespace

void ScanSourceFile(ByteSource& source, SourceWindowReader& reader, ScanSink& sink) {
  ScanCards(source, reader, sink, 0, nullptr);
}

int64_t ScanSourceCards(ByteSource& source, SourceWindowReader& reader, ScanSink& sink, int64_t cardStart,
                        const std::function<bool(int64_t)>& stop) {
  return ScanCards(source, reader, sink, cardStart, &stop);
}

}  // namespace histo
