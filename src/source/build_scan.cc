#include "source/build_scan.h"

#include "platform/files.h"
#include "report/messages.h"
#include "report/reporter.h"
#include "source/address.h"
#include "story/story_writer.h"
#include "tables/call_index.h"
#include "tables/card_table.h"

namespace histo {

void BuildScan::Header(const CardHeader& header, const SourceRange& at) {
  cardAddress_ = header.AddressText();
  if (header.conforms) return;
  reporter_.Report(kBadCardAddress, cardAddress_.view());
  line_.clear();
  AppendBadCardListingLine(&line_, name_.view(), cardAddress_.view());
  listing_.WriteLine(line_);
  if (diagnostics_ != nullptr)
    TellFault(*diagnostics_, DiagnosticCode::kBadCardAddress, In(at), cardAddress_.view(), 0);
}

void BuildScan::Card(const CardHeader& header, const SourceRange& at, const unsigned char* data, size_t length) {
  if (cards_.full()) {
    if (!cardsFull_) {
      reporter_.Block(BlockingLine(name_.view(), TooManyCards()));
      if (diagnostics_ != nullptr) TellBlocking(*diagnostics_, DiagnosticCode::kTooManyCards, In(at), TooManyCards());
    }
    cardsFull_ = true;
    return;
  }
  const int32_t offset = AppendCardText(storyData_, data, length);
  ++cards_.count;
  CardEntry& e = cards_.at(cards_.count);
  e.SetKey(header.letter, header.number);
  e.SetText(offset, static_cast<uint16_t>(length));
  if (sites_ != nullptr) sites_->cards.push_back(CardSite{In(at), CardKey::Of(e)});
}

void BuildScan::Call(const CalledAddress& called, const SourceRange& at, std::string_view written, bool marked) {
  line_.clear();
  AppendCallListingLine(&line_, name_.view(), cardAddress_.view(), called.text.view(), called.conforms);
  if (!called.conforms) reporter_.Report(kBadCalledAddress, called.text.view());
  listing_.WriteLine(line_);
  if (diagnostics_ != nullptr) TellCall(*diagnostics_, called, In(at), written, marked);
  if (!called.conforms) return;
  const CardKey key = CardKey::Make(called.letter, called.number);
  if (callIndex_.Find(calls_, key) == 0) {
    if (calls_.full()) {
      if (!callsFull_) {
        reporter_.Block(BlockingLine(name_.view(), TooManyCalledCards()));
        if (diagnostics_ != nullptr)
          TellBlocking(*diagnostics_, DiagnosticCode::kTooManyCalledCards, In(at), TooManyCalledCards());
      }
      callsFull_ = true;
      return;
    }
    ++calls_.count;
    calls_.at(calls_.count).SetKey(called.letter, called.number);
    callIndex_.Insert(key, calls_.count);
  }
  if (sites_ != nullptr) sites_->calls.push_back(CallSite{In(at), key});
}

void BuildScan::Fault(DiagnosticCode code, const SourceRange& at, std::string_view text, int64_t length) {
  if (code == DiagnosticCode::kCardTooLarge) reporter_.Block(BlockingLine(name_.view(), CardTooLarge(text)));
  if (diagnostics_ != nullptr) TellFault(*diagnostics_, code, In(at), text, length);
}

}  // namespace histo
