#include "source/scanner.h"

#include <cstring>

#include "platform/files.h"
#include "report/messages.h"
#include "report/reporter.h"
#include "source/address.h"
#include "source/source_window.h"
#include "story/story_writer.h"
#include "tables/call_index.h"
#include "tables/card_table.h"

namespace histo {

ShortString<255> ReadBufferLine(const unsigned char* window, int n, int* p) {
  // window is 0-based in memory; positions are 1-based, so byte *p + 1 is
  // window[*p]. The line runs to the first carriage return, which is
  // consumed with the byte after it, or to the window's end.
  ShortString<255> line;
  int q = *p;
  if (q >= n) return line;
  const unsigned char* from = window + q;
  const size_t left = static_cast<size_t>(n - q);
  const void* cr = std::memchr(from, '\r', left);
  const size_t length = cr == nullptr ? left : static_cast<size_t>(static_cast<const unsigned char*>(cr) - from);
  line.Assign(std::string_view(reinterpret_cast<const char*>(from), length));  // keeps the first 255
  *p = cr == nullptr ? n : q + static_cast<int>(length) + 2;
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
    const unsigned char* w = window.data;
    const int n = window.length;
    int p = 0;
    CardHeader header = ParseCardHeader(ReadBufferLine(w, n, &p).view());
    ctx.cardAddress = header.AddressText();
    if (!header.conforms) {
      out.reporter.Report(kBadCardAddress, ctx.cardAddress.view());
      ctx.line.clear();
      AppendBadCardListingLine(&ctx.line, ctx.name, ctx.cardAddress.view());
      out.listing.WriteLine(ctx.line);
    }

    int length = 0;
    CardEnd end = ScanCardBody(w, n, window.atEnd, p, &length,
                               [&ctx](std::string_view line, int, int) { ProcessCall(ctx, line); });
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
        int32_t offset = AppendCardText(out.storyData, w, static_cast<size_t>(length));
        ++cards.count;
        CardEntry& e = cards.at(cards.count);
        e.SetKey(header.letter, header.number);
        e.SetText(offset, static_cast<uint16_t>(length));
      }
    }
    if (end == CardEnd::kEndOfFile) return;
    cardStart += length;
  }
}

}  // namespace histo
