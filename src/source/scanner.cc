#include "source/scanner.h"

#include <cstring>

#include "common/cp437.h"
#include "driver/run.h"
#include "report/state_report.h"
#include "source/address.h"
#include "story/story_writer.h"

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
  Run& run;
  std::string_view name;
  ShortString<81> cardAddress;
};

void BlockingLine(Run& run, std::string_view name, std::string_view what) {
  std::string line(name);
  line += " - Erreur bloquante : ";
  line += what;
  run.stateFile->WriteLine(line);
  run.console.WriteLine(line);
  run.state.NoBlockingError = false;
}

void ProcessCall(ScanContext& ctx, std::string_view callLine) {
  Run& run = ctx.run;
  CalledAddress called = ParseCalledAddress(callLine);
  OutputFile& x = *run.crossReference;
  x.Write(ctx.name), x.Write(" => "), x.Write(ctx.cardAddress.view()), x.Write(" => ");
  x.Write(called.text.view());
  if (!called.conforms) {
    ReportMessage(run, kBadCalledAddress, called.text.view());
    x.WriteLine(" $ adresse fiche appelée non conforme"_cp);
    return;
  }
  x.LineEnd();
  CardKey key = CardKey::Make(called.letter, called.number);
  CardTable& calls = *run.callTable;
  if (run.callIndex.Find(calls, key) != 0) return;
  if (calls.full()) {
    if (!run.state.CallTableOverflow) BlockingLine(run, ctx.name, "plus de 5000 fiches appelées"_cp);
    run.state.CallTableOverflow = true;
    return;
  }
  ++calls.count;
  calls.at(calls.count).SetKey(called.letter, called.number);
  run.callIndex.Insert(key, calls.count);
}

}  // namespace

void ScanSourceFile(Run& run, const std::string& path, std::string_view fileName) {
  ShortString<255> name(fileName);
  ScanContext ctx{run, name.view(), {}};
  InputFile source(run.fs, path);
  run.sourceReader.Reset();
  int64_t cardStart = 0;
  for (;;) {
    SourceWindow window = run.sourceReader.Read(source, cardStart);
    const unsigned char* w = window.data;
    const int n = window.length;
    int p = 0;
    CardHeader header = ParseCardHeader(ReadBufferLine(w, n, &p).view());
    ctx.cardAddress = header.AddressText();
    if (!header.conforms) {
      ReportMessage(run, kBadCardAddress, ctx.cardAddress.view());
      OutputFile& x = *run.crossReference;
      x.Write(ctx.name), x.Write(" => "), x.Write(ctx.cardAddress.view());
      x.WriteLine(" $ adresse fiche non conforme");
    }

    int length = 0;
    CardEnd end = ScanCardBody(w, n, window.atEnd, p, &length,
                               [&ctx](std::string_view line, int, int) { ProcessCall(ctx, line); });
    if (end == CardEnd::kTooLarge) {
      std::string what = "Fiche ";
      what += ctx.cardAddress.view();
      what += " trop grande";
      BlockingLine(run, ctx.name, what);
      source.Close();
      return;
    }

    if (header.conforms) {
      CardTable& cards = *run.cardTable;
      if (cards.full()) {
        if (!run.state.CardTableOverflow) BlockingLine(run, ctx.name, "plus de 5000 fiches");
        run.state.CardTableOverflow = true;
      } else {
        int32_t offset = AppendCardText(run, w, static_cast<size_t>(length));
        ++cards.count;
        CardEntry& e = cards.at(cards.count);
        e.SetKey(header.letter, header.number);
        e.SetText(offset, static_cast<uint16_t>(length));
      }
    }
    if (end == CardEnd::kEndOfFile) break;
    cardStart += length;
  }
  source.Close();
}

}  // namespace histo
