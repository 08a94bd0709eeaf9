#include "report/diagnostics.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <tuple>
#include <utility>

#include "common/cp437.h"
#include "report/messages.h"

namespace histo {

std::string_view CodeName(DiagnosticCode code) {
  switch (code) {
    case DiagnosticCode::kDuplicateCard: return "fiche-en-double";
    case DiagnosticCode::kUncalledCard: return "fiche-non-appelee";
    case DiagnosticCode::kMissingCalledCard: return "fiche-appelee-absente";
    case DiagnosticCode::kBadCalledAddress: return "appel-non-conforme";
    case DiagnosticCode::kBadCardAddress: return "adresse-non-conforme";
    case DiagnosticCode::kMissingFirstCard: return "premiere-fiche-absente";
    case DiagnosticCode::kNoSource: return "aucune-source";
    case DiagnosticCode::kCardTooLarge: return "fiche-trop-grande";
    case DiagnosticCode::kTooManyCards: return "trop-de-fiches";
    case DiagnosticCode::kTooManyCalledCards: return "trop-de-fiches-appelees";
    case DiagnosticCode::kLineEnds: return "fins-de-ligne";
    case DiagnosticCode::kUtf8: return "utf-8";
    case DiagnosticCode::kByteOrderMark: return "bom-utf-8";
    case DiagnosticCode::kCallUnderHeader: return "appel-sous-en-tete";
    case DiagnosticCode::kHeaderUnderHeader: return "en-tete-sous-en-tete";
    case DiagnosticCode::kTextBeforeHeader: return "texte-avant-en-tete";
    case DiagnosticCode::kZeroCall: return "appel-commencant-par-zero";
    case DiagnosticCode::kBlankFirstLine: return "premiere-ligne-vide";
    case DiagnosticCode::kNotCp437: return "caractere-hors-cp437";
    case DiagnosticCode::kFirstCopy: return "premier-exemplaire";
  }
  return "?";
}

Severity SeverityOf(DiagnosticCode code) {
  if (code == DiagnosticCode::kFirstCopy) return Severity::kNote;
  return code >= DiagnosticCode::kLineEnds ? Severity::kWarning : Severity::kError;
}

int32_t Diagnostics::AddFile(std::string name) {
  files_.push_back(std::move(name));
  return static_cast<int32_t>(files_.size()) - 1;
}

namespace {

// A message as the state file writes it (code page 437, a leading blank) as
// a finding says it.
std::string FindingText(std::string_view cp437) {
  if (!cp437.empty() && cp437.front() == ' ') cp437.remove_prefix(1);
  return Cp437ToUtf8(cp437);
}

}  // namespace

void Diagnostics::AddCp437(DiagnosticCode code, SourceRange at, std::string_view message) {
  items_.push_back(Diagnostic{code, at, FindingText(message), {}});
}

void Diagnostics::Sort() {
  auto rank = [](const Diagnostic& d) {
    return std::make_tuple(d.at.file < 0 ? INT32_MAX : d.at.file, d.at.line, d.at.column);
  };
  std::stable_sort(items_.begin(), items_.end(),
                   [&](const Diagnostic& a, const Diagnostic& b) { return rank(a) < rank(b); });
}

int Diagnostics::Count(Severity severity) const {
  int n = 0;
  for (const Diagnostic& d : items_) {
    n += d.severity() == severity;
    for (const Diagnostic& note : d.notes) n += note.severity() == severity;
  }
  return n;
}

std::string KeyAddressText(const CardKey& key) {
  CardEntry entry{};
  std::copy(key.bytes, key.bytes + kKeySize, entry.bytes);
  return EntryAddressText(entry);
}

std::string MissingFirstCardFinding(std::string_view firstCard, std::string_view filter) {
  std::string message;
  AppendMessage(&message, kMissingFirstCard, firstCard);
  message.pop_back();  // its full stop
  message += " : aucune source du filtre « "_cp;
  message += filter;
  message += " » n'a de fiche "_cp;
  message += firstCard;
  message += '.';
  return FindingText(message);
}

std::string JoinedLinesFinding(std::span<const std::string> lines) {
  std::string message;
  for (std::string_view line : lines) {
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (!message.empty()) message += ' ';
    message += line;
  }
  return Cp437ToUtf8(message);
}

namespace {

std::string Message(MessageKind kind, const CardKey& key, int copies = 0) {
  std::string line;
  AppendMessage(&line, kind, KeyAddressText(key), copies);
  return FindingText(line);
}

}  // namespace

void DiagnoseStory(const StorySites& sites, const CardKey& firstCard, Diagnostics& out) {
  const std::vector<CardSite>& cards = sites.cards;
  // The copies of each address, in the order of the sources.
  std::vector<uint32_t> order(cards.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return KeyRank(cards[a].key.bytes) < KeyRank(cards[b].key.bytes); });
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && CompareKeys(cards[order[j]].key, cards[order[i]].key) == 0) ++j;
    const int copies = static_cast<int>(j - i);
    if (copies > 1) {
      const CardSite& first = cards[order[i]];
      for (size_t k = i + 1; k < j; ++k) {
        Diagnostic d{
            DiagnosticCode::kDuplicateCard, cards[order[k]].at, Message(kDuplicateCard, first.key, copies), {}};
        d.notes.push_back(Diagnostic{DiagnosticCode::kFirstCopy,
                                     first.at,
                                     "premier exemplaire de la fiche " + Cp437ToUtf8(KeyAddressText(first.key)),
                                     {}});
        out.Add(std::move(d));
      }
    }
    i = j;
  }

  // The calls in key order too; then one walk through both in step, a run
  // of equal keys at a time, tells each card whether a call names it and
  // each call whether a card answers it.
  const std::vector<CallSite>& calls = sites.calls;
  std::vector<std::pair<uint64_t, uint32_t>> called(calls.size());  // key rank, call
  for (uint32_t i = 0; i < calls.size(); ++i) called[i] = {KeyRank(calls[i].key.bytes), i};
  std::sort(called.begin(), called.end());
  std::vector<char> named(cards.size(), 0);
  std::vector<char> answered(calls.size(), 0);
  for (size_t i = 0, j = 0; i < order.size() && j < called.size();) {
    const uint64_t card = KeyRank(cards[order[i]].key.bytes);
    if (card < called[j].first) {
      ++i;
    } else if (called[j].first < card) {
      ++j;
    } else {
      for (; i < order.size() && KeyRank(cards[order[i]].key.bytes) == card; ++i) named[order[i]] = 1;
      for (; j < called.size() && called[j].first == card; ++j) answered[called[j].second] = 1;
    }
  }

  for (size_t i = 0; i < cards.size(); ++i) {
    if (named[i] || CompareKeys(cards[i].key, firstCard) == 0) continue;
    out.Add(Diagnostic{DiagnosticCode::kUncalledCard, cards[i].at, Message(kUncalledCard, cards[i].key), {}});
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    if (answered[i]) continue;
    out.Add(Diagnostic{DiagnosticCode::kMissingCalledCard, calls[i].at, Message(kMissingCalledCard, calls[i].key), {}});
  }
}

}  // namespace histo
