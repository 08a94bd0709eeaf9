#include "source/scanner.h"

#include "platform/files.h"
#include "report/messages.h"
#include "report/reporter.h"
#include "source/address.h"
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
};

void ProcessCall(ScanContext& ctx, std::string_view callLine) {
  ScanOutputs& out = ctx.out;
  CalledAddress called = ParseCalledAddress(callLine);
  ctx.line.clear();
  AppendCallListingLine(&ctx.line, ctx.name, ctx.cardAddress.view(), called.text.view(), called.conforms);
  if (!called.conforms) {
    out.reporter.Report(kBadCalledAddress, called.text.view());
    out.listing.WriteLine(ctx.line);
    return;
  }
  out.listing.WriteLine(ctx.line);
  CardKey key = CardKey::Make(called.letter, called.number);
  CardTable& calls = out.calls;
  if (out.callIndex.Find(calls, key) != 0) return;
  if (calls.full()) {
    if (!out.callsFull) out.reporter.Block(BlockingLine(ctx.name, TooManyCalledCards()));
    out.callsFull = true;
    return;
  }
  ++calls.count;
  calls.at(calls.count).SetKey(called.letter, called.number);
  out.callIndex.Insert(key, calls.count);
}

}  // namespace

void ScanSourceFile(InputFile& source, std::string_view fileName, SourceWindowReader& reader, ScanOutputs& out) {
  ShortString<255> name(fileName);
  ScanContext ctx{out, name.view(), {}, {}};
  reader.Reset();
  int64_t cardStart = 0;
  for (;;) {
    SourceWindow window = reader.Read(source, cardStart);
    LineCursor cursor{window.data, static_cast<size_t>(window.length)};
    CardHeader header = ParseCardHeader(cursor.NextLine().view());
    ctx.cardAddress = header.AddressText();
    if (!header.conforms) {
      out.reporter.Report(kBadCardAddress, ctx.cardAddress.view());
      ctx.line.clear();
      AppendBadCardListingLine(&ctx.line, ctx.name, ctx.cardAddress.view());
      out.listing.WriteLine(ctx.line);
    }

    size_t length = 0;
    CardEnd end = ScanCardBody(cursor, window.atEnd, &length,
                               [&ctx](std::string_view line, size_t, size_t) { ProcessCall(ctx, line); });
    if (end == CardEnd::kTooLarge) {
      out.reporter.Block(BlockingLine(ctx.name, CardTooLarge(ctx.cardAddress.view())));
      return;
    }

    if (header.conforms) {
      CardTable& cards = out.cards;
      if (cards.full()) {
        if (!out.cardsFull) out.reporter.Block(BlockingLine(ctx.name, TooManyCards()));
        out.cardsFull = true;
      } else {
        int32_t offset = AppendCardText(out.storyData, window.data, length);
        ++cards.count;
        CardEntry& e = cards.at(cards.count);
        e.SetKey(header.letter, header.number);
        e.SetText(offset, static_cast<uint16_t>(length));
      }
    }
    if (end == CardEnd::kEndOfFile) return;
    cardStart += static_cast<int64_t>(length);
  }
}

}  // namespace histo
