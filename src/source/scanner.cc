#include "source/scanner.h"

#include <vector>

#include "common/cp437.h"
#include "platform/files.h"
#include "report/diagnostics.h"
#include "report/messages.h"
#include "report/reporter.h"
#include "source/address.h"
#include "source/line_counter.h"
#include "source/source_window.h"
#include "story/story_writer.h"
#include "tables/call_index.h"
#include "tables/card_table.h"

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
  ScanOutputs& out;
  std::string_view name;
  ShortString<81> cardAddress;
  std::string line;  // reused for the listing's lines
  // With out.diagnostics: the lines counted so far in this source.
  LineCounter lines;
};

SourceRange RangeAt(const ScanContext& ctx, TextPlace place, size_t from, size_t to) {
  return {ctx.out.diagnostics->file, place.line, place.column + static_cast<int32_t>(from),
          place.column + static_cast<int32_t>(to)};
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

void Tell(ScanContext& ctx, DiagnosticCode code, const SourceRange& at, std::string_view cp437Message) {
  ctx.out.diagnostics->out.AddCp437(code, at, cp437Message);
}

// A finding that keeps the story file from being made.
void TellBlocking(ScanContext& ctx, DiagnosticCode code, const SourceRange& at, std::string_view what) {
  std::string message("Erreur bloquante : ");
  message += what;
  Tell(ctx, code, at, message);
}

// `place` is where the call line starts, with diagnostics.
void ProcessCall(ScanContext& ctx, std::string_view callLine, TextPlace place) {
  ScanOutputs& out = ctx.out;
  CalledAddress called = ParseCalledAddress(callLine);
  SourceRange at;
  // The address as written: from the byte after the "@" to the line's end
  // (the whole line when it has no "@").
  const size_t marker = out.diagnostics != nullptr ? callLine.find('@') : std::string_view::npos;
  std::string_view written;
  if (out.diagnostics != nullptr) {
    const size_t from = marker == std::string_view::npos ? 0 : marker + 1;
    const size_t to = TrimmedEnd(callLine, from, callLine.size());
    at = RangeAt(ctx, place, from, to);
    written = callLine.substr(from, to - from);
  }
  ctx.line.clear();
  AppendCallListingLine(&ctx.line, ctx.name, ctx.cardAddress.view(), called.text.view(), called.conforms);
  if (!called.conforms) {
    out.reporter.Report(kBadCalledAddress, called.text.view());
    out.listing.WriteLine(ctx.line);
    if (out.diagnostics != nullptr) {
      std::string message;
      AppendMessage(&message, kBadCalledAddress, called.text.view());
      message += marker == std::string_view::npos ? " (pas de « @ » dans la ligne)"_cp : " (écrit « @"_cp;
      if (marker != std::string_view::npos) {
        message += written;
        message += " »)"_cp;
      }
      Tell(ctx, DiagnosticCode::kBadCalledAddress, at, message);
    }
    return;
  }
  out.listing.WriteLine(ctx.line);
  CardKey key = CardKey::Make(called.letter, called.number);
  if (out.diagnostics != nullptr && called.text.at(1) == '0') {
    std::string message;
    message += "« @"_cp;
    message += RemoveBlanks(written).view();
    message += " » appelle la fiche de lettre « 0 » et de numéro "_cp;
    message += std::to_string(called.number);
    message += " : un « 0 » en tête d'un appel est lu comme une lettre (un en-tête « @0"_cp;
    message += std::to_string(called.number);
    message += " » est la fiche sans lettre "_cp;
    message += std::to_string(called.number);
    message += ")";
    Tell(ctx, DiagnosticCode::kZeroCall, at, message);
  }
  CardTable& calls = out.calls;
  if (out.callIndex.Find(calls, key) == 0) {
    if (calls.full()) {
      if (!out.callsFull) {
        out.reporter.Block(BlockingLine(ctx.name, TooManyCalledCards()));
        if (out.diagnostics != nullptr)
          TellBlocking(ctx, DiagnosticCode::kTooManyCalledCards, at, TooManyCalledCards());
      }
      out.callsFull = true;
      return;
    }
    ++calls.count;
    calls.at(calls.count).SetKey(called.letter, called.number);
    out.callIndex.Insert(key, calls.count);
  }
  if (out.diagnostics != nullptr) out.diagnostics->sites.calls.push_back(CallSite{at, key});
}

// The length of the card at `cardStart`, read on past the window: -1 beyond
// `limit` bytes.
int64_t MeasureCard(InputFile& source, int64_t cardStart, size_t limit) {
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

void TellTooLarge(ScanContext& ctx, InputFile& source, int64_t cardStart, const SourceRange& at) {
  constexpr size_t kMeasuredUpTo = size_t{64} << 20;
  const int64_t length = MeasureCard(source, cardStart, kMeasuredUpTo);
  std::string message = CardTooLarge(ctx.cardAddress.view());
  message += length < 0 ? " : plus de " + std::to_string(kMeasuredUpTo) : " : " + std::to_string(length);
  message += " octets ; une fiche suivie d'une autre en a au plus "_cp;
  message += std::to_string(kWindowSize - 2);
  message += ", la dernière d'un fichier au plus "_cp;
  message += std::to_string(kWindowSize);
  TellBlocking(ctx, DiagnosticCode::kCardTooLarge, at, message);
}

// The warnings of a card's header line (`header`, at `place`, the card at
// the window's start) and of the line after it (at `after`).
void TellHeaderTraps(ScanContext& ctx, const SourceWindow& window, int64_t cardStart, std::string_view header,
                     const SourceRange& at, size_t after) {
  const SourceRange lineStart{at.file, at.line, 1, 1};
  if (cardStart == 0) {
    if (header.empty()) {
      Tell(ctx, DiagnosticCode::kBlankFirstLine, lineStart,
           "première ligne vide : la première ligne d'un fichier est l'en-tête de sa première fiche"_cp);
    } else if (header[0] != '@' && header.substr(0, 3) != "\xEF\xBB\xBF") {
      Tell(
          ctx, DiagnosticCode::kTextBeforeHeader,
          SourceRange{at.file, at.line, 1, static_cast<int32_t>(header.size()) + 1},
          "texte avant le premier en-tête : la première ligne d'un fichier est l'en-tête de sa première fiche, quoi qu'elle contienne"_cp);
    }
  }
  if (after + 1 >= static_cast<size_t>(window.length)) return;
  const unsigned char marker = window.data[after];
  if (marker != '#' && marker != '@') return;
  ctx.lines.CountTo(window.data, static_cast<size_t>(window.length), cardStart,
                    cardStart + static_cast<int64_t>(after));
  const TextPlace place = ctx.lines.PlaceOf(cardStart + static_cast<int64_t>(after));
  const SourceRange next{at.file, place.line, place.column, place.column + 1};
  if (marker == '#')
    Tell(
        ctx, DiagnosticCode::kCallUnderHeader, next,
        "ligne d'appel juste sous un en-tête : la ligne qui suit un en-tête est toujours du texte, cet appel n'est pas lu"_cp);
  else
    Tell(
        ctx, DiagnosticCode::kHeaderUnderHeader, next,
        "en-tête juste sous un en-tête : la ligne qui suit un en-tête est toujours du texte, cette fiche n'est pas lue"_cp);
}

void TellFileTraps(ScanContext& ctx) {
  const LineCounter& lines = ctx.lines;
  const int32_t file = ctx.out.diagnostics->file;
  if (lines.oddLineEnd().line != 0) {
    const TextPlace p = lines.oddLineEnd();
    Tell(
        ctx, DiagnosticCode::kLineEnds, SourceRange{file, p.line, p.column, p.column + 1},
        lines.oddLineEndIsLf()
            ? "fin de ligne LF seule : une ligne ne finit qu'à un CR, le fichier entier n'est qu'une ligne s'il n'a que des LF ; convertir en CR LF : sed 's/$/\\r/'"_cp
            : "fin de ligne CR seule : une ligne finit à un CR et au caractère qui le suit, quel qu'il soit ; convertir en CR LF"_cp);
  }
  const TextPlace p = lines.encodingPlace();
  const SourceRange at{file, p.line, p.column, p.column + 1};
  if (lines.encoding() == SourceEncoding::kUtf8)
    Tell(
        ctx, DiagnosticCode::kUtf8, at,
        "fichier en UTF-8 : les sources sont en code page 437 (« é » en UTF-8 s'y lit « ├⌐ ») ; convertir : iconv -f UTF-8 -t CP437//TRANSLIT, avec des fins de ligne CR LF"_cp);
  else if (lines.encoding() == SourceEncoding::kByteOrderMark)
    Tell(
        ctx, DiagnosticCode::kByteOrderMark, at,
        "marque d'ordre des octets UTF-8 en tête du fichier : l'en-tête de la première fiche n'est pas conforme, et les sources sont en code page 437 ; convertir : iconv -f UTF-8 -t CP437//TRANSLIT, avec des fins de ligne CR LF"_cp);
}

}  // namespace

void ScanSourceFile(InputFile& source, std::string_view fileName, SourceWindowReader& reader, ScanOutputs& out) {
  ShortString<255> name(fileName);
  ScanContext ctx{out, name.view(), {}, {}, {}};
  const bool placed = out.diagnostics != nullptr;
  reader.Reset();
  int64_t cardStart = 0;
  for (;;) {
    SourceWindow window = reader.Read(source, cardStart);
    const size_t n = static_cast<size_t>(window.length);
    LineCursor cursor{window.data, n};
    const ShortString<255> headerLine = cursor.NextLine();
    CardHeader header = ParseCardHeader(headerLine.view());
    ctx.cardAddress = header.AddressText();
    SourceRange headerAt;
    TextPlace cardPlace;
    if (placed) {
      ctx.lines.CountTo(window.data, n, cardStart, cardStart);
      cardPlace = ctx.lines.PlaceOf(cardStart);
      const std::string_view h = headerLine.view();
      const size_t slash = h.find('/');
      const size_t from = h.empty() ? 0 : 1;
      headerAt = RangeAt(ctx, cardPlace, from, TrimmedEnd(h, from, slash == std::string_view::npos ? h.size() : slash));
      TellHeaderTraps(ctx, window, cardStart, h, headerAt, cursor.at);
    }
    if (!header.conforms) {
      out.reporter.Report(kBadCardAddress, ctx.cardAddress.view());
      ctx.line.clear();
      AppendBadCardListingLine(&ctx.line, ctx.name, ctx.cardAddress.view());
      out.listing.WriteLine(ctx.line);
      if (placed) {
        std::string message;
        AppendMessage(&message, kBadCardAddress, ctx.cardAddress.view());
        Tell(ctx, DiagnosticCode::kBadCardAddress, headerAt, message);
      }
    }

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
      out.reporter.Block(BlockingLine(ctx.name, CardTooLarge(ctx.cardAddress.view())));
      if (placed) TellTooLarge(ctx, source, cardStart, headerAt);
      return;
    }

    if (header.conforms) {
      CardTable& cards = out.cards;
      if (cards.full()) {
        if (!out.cardsFull) {
          out.reporter.Block(BlockingLine(ctx.name, TooManyCards()));
          if (placed) TellBlocking(ctx, DiagnosticCode::kTooManyCards, headerAt, TooManyCards());
        }
        out.cardsFull = true;
      } else {
        int32_t offset = AppendCardText(out.storyData, window.data, length);
        ++cards.count;
        CardEntry& e = cards.at(cards.count);
        e.SetKey(header.letter, header.number);
        e.SetText(offset, static_cast<uint16_t>(length));
        if (placed) out.diagnostics->sites.cards.push_back(CardSite{headerAt, CardKey::Of(e)});
      }
    }
    if (placed) ctx.lines.CountTo(window.data, n, cardStart, cardStart + static_cast<int64_t>(length));
    if (end == CardEnd::kEndOfFile) {
      if (placed) TellFileTraps(ctx);
      return;
    }
    cardStart += static_cast<int64_t>(length);
  }
}

}  // namespace histo
