#include "source/scanner.h"

#include <vector>

#include "common/cp437.h"
#include "report/diagnostics.h"
#include "report/messages.h"
#include "source/address.h"
#include "source/line_counter.h"
#include "source/source_window.h"

namespace histo {

ShortString<255> LineCursor::NextLine() {
  ShortString<255> line;
  if (at >= size) return line;
  const size_t cr = FindCarriageReturn(data, at, size);
  line.Assign(std::string_view(reinterpret_cast<const char*>(data + at), cr - at));  // keeps the first 255
  at = cr < size ? cr + 2 : size;
  return line;
}

namespace {

struct ScanContext {
  ScanSink& sink;
  bool placed;
  int32_t file = 0;  // not known here: the sink's user names the source
  // With places: the lines counted so far in this source.
  LineCounter lines;
};

SourceRange RangeAt(TextPlace place, size_t from, size_t to) {
  return {-1, place.line, place.column + static_cast<int32_t>(from), place.column + static_cast<int32_t>(to)};
}

// The end of text[from, to) without its trailing blanks, and within the
// line an editor shows (a line the scan reads may hold LF alone).
size_t TrimmedEnd(std::string_view text, size_t from, size_t to) {
  if (to < from) return from;  // a header whose marker is the "/" of its comment
  const size_t lf = text.find('\n', from);
  if (lf < to) to = lf;
  while (to > from && text[to - 1] == ' ') --to;
  return to;
}

// `place` is where the call line starts, with places.
void ProcessCall(ScanContext& ctx, std::string_view callLine, TextPlace place) {
  const CalledAddress called = ParseCalledAddress(callLine);
  if (!ctx.placed) {
    ctx.sink.Call(called, SourceRange{}, {}, true);
    return;
  }
  // The address as written: from the byte after the "@" to the line's end
  // (the whole line when it has no "@").
  const size_t marker = callLine.find('@');
  const size_t from = marker == std::string_view::npos ? 0 : marker + 1;
  const size_t to = TrimmedEnd(callLine, from, callLine.size());
  ctx.sink.Call(called, RangeAt(place, from, to), callLine.substr(from, to - from), marker != std::string_view::npos);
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

constexpr size_t kMeasuredUpTo = size_t{64} << 20;

// The warnings of a card's header line (`header`, at `at`, the card at the
// window's start) and of the line after it (at `after`).
void TellHeaderTraps(ScanContext& ctx, const SourceWindow& window, int64_t cardStart, std::string_view header,
                     const SourceRange& at, size_t after) {
  if (cardStart == 0) {
    if (header.empty())
      ctx.sink.Fault(DiagnosticCode::kBlankFirstLine, SourceRange{at.file, at.line, 1, 1}, {});
    else if (header[0] != '@' && header.substr(0, 3) != "\xEF\xBB\xBF")
      ctx.sink.Fault(DiagnosticCode::kTextBeforeHeader,
                     SourceRange{at.file, at.line, 1, static_cast<int32_t>(header.size()) + 1}, {});
  }
  if (after + 1 >= static_cast<size_t>(window.length)) return;
  const unsigned char marker = window.data[after];
  if (marker != '#' && marker != '@') return;
  ctx.lines.CountTo(window.data, static_cast<size_t>(window.length), cardStart,
                    cardStart + static_cast<int64_t>(after));
  const TextPlace place = ctx.lines.PlaceOf(cardStart + static_cast<int64_t>(after));
  ctx.sink.Fault(marker == '#' ? DiagnosticCode::kCallUnderHeader : DiagnosticCode::kHeaderUnderHeader,
                 SourceRange{at.file, place.line, place.column, place.column + 1}, {});
}

void TellFileTraps(ScanContext& ctx) {
  const LineCounter& lines = ctx.lines;
  if (lines.oddLineEnd().line != 0) {
    const TextPlace p = lines.oddLineEnd();
    ctx.sink.Fault(DiagnosticCode::kLineEnds, SourceRange{-1, p.line, p.column, p.column + 1},
                   lines.oddLineEndIsLf() ? "\n" : "\r");
  }
  const TextPlace p = lines.encodingPlace();
  const SourceRange at{-1, p.line, p.column, p.column + 1};
  if (lines.encoding() == SourceEncoding::kUtf8)
    ctx.sink.Fault(DiagnosticCode::kUtf8, at, {});
  else if (lines.encoding() == SourceEncoding::kByteOrderMark)
    ctx.sink.Fault(DiagnosticCode::kByteOrderMark, at, {});
}

}  // namespace

void TellBlocking(Diagnostics& out, DiagnosticCode code, const SourceRange& at, std::string_view what) {
  std::string message("Erreur bloquante : ");
  message += what;
  out.AddCp437(code, at, message);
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
    default: return;
  }
}

void ScanSourceFile(ByteSource& source, SourceWindowReader& reader, ScanSink& sink) {
  ScanContext ctx{sink, sink.placed(), 0, {}};
  const bool placed = ctx.placed;
  reader.Reset();
  int64_t cardStart = 0;
  for (;;) {
    SourceWindow window = reader.Read(source, cardStart);
    const size_t n = static_cast<size_t>(window.length);
    LineCursor cursor{window.data, n};
    const ShortString<255> headerLine = cursor.NextLine();
    const CardHeader header = ParseCardHeader(headerLine.view());
    SourceRange headerAt;
    if (placed) {
      ctx.lines.CountTo(window.data, n, cardStart, cardStart);
      const TextPlace cardPlace = ctx.lines.PlaceOf(cardStart);
      const std::string_view h = headerLine.view();
      const size_t slash = h.find('/');
      const size_t from = h.empty() ? 0 : 1;
      headerAt = RangeAt(cardPlace, from, TrimmedEnd(h, from, slash == std::string_view::npos ? h.size() : slash));
      TellHeaderTraps(ctx, window, cardStart, h, headerAt, cursor.at);
    }
    sink.Header(header, headerAt);

    size_t length = 0;
    CardEnd end = ScanCardBody(cursor, window.atEnd, &length, [&](std::string_view line, size_t begin, size_t) {
      TextPlace place;
      if (placed) {
        ctx.lines.CountTo(window.data, n, cardStart, cardStart + static_cast<int64_t>(begin));
        place = ctx.lines.PlaceOf(cardStart + static_cast<int64_t>(begin));
      }
      ProcessCall(ctx, line, place);
    });
    if (end == CardEnd::kTooLarge) {
      sink.Fault(DiagnosticCode::kCardTooLarge, headerAt, header.AddressText().view(),
                 placed ? MeasureCard(source, cardStart, kMeasuredUpTo) : 0);
      return;
    }
    if (header.conforms) sink.Card(header, headerAt, window.data, length);
    if (placed) ctx.lines.CountTo(window.data, n, cardStart, cardStart + static_cast<int64_t>(length));
    if (end == CardEnd::kEndOfFile) {
      if (placed) TellFileTraps(ctx);
      return;
    }
    cardStart += static_cast<int64_t>(length);
  }
}

}  // namespace histo
