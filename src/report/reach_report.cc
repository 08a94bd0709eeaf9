/*
 * Looks at a story as a graph of cards and calls, and tells what can be reached. CheckShape builds
 * the graph from the places found in the sources, and DiagnoseShape turns its results into
 * findings. The other half takes calls already in graph form and reports reach answers or random
 * walk counts, as text lines in code page 437 or as JSON in UTF-8. Cards are numbered from 1
 * throughout, so their data sits at index number - 1; 0 means no such card, and a negative
 * distance means out of reach.
 */
#include "report/reach_report.h"

#include <algorithm>
#include <cstdio>

#include "common/cp437.h"
#include "report/messages.h"

namespace histo {

namespace {

using Json = nlohmann::ordered_json;

std::string N(int64_t v) { return std::to_string(v); }
// "choix" is the same in singular and plural, so 1 needs no case of its own.
std::string Choices(int64_t n) { return N(n) + " choix"; }

// "choix 2 « Ouvrir la porte » → A12": the number as the reader types it.
std::string StepText(const Step& s, const ReachNames& names) {
  // Where the choices have no numbers, only the card arrived at is told. Otherwise s.call counts
  // from 0 and is shown plus one: call 1 to A12 without a label reads "choix 2 -> A12".
  if (!names.numbered) return "-> " + names.card(s.to);
  std::string text = "choix " + N(s.call + 1);
  const std::string label = names.label(s.from, s.call);
  if (!label.empty()) text += std::string(" « "_cp) + label + std::string(" »"_cp);
  return text + " -> " + names.card(s.to);
}

std::string CardList(const std::vector<int>& cards, const ReachNames& names) {
  std::string text;
  for (int c : cards) text += (text.empty() ? "" : ", ") + names.card(c);
  return text;
}

// The card farthest from the first card, the first of them by position;
// 0 when none is in reach.
int Farthest(const StoryReach& reach) {
  // `best` is a card number, not an index. The strict comparison below keeps the earlier card on a
  // tie: distances 0, 2, 2 give card 2.
  int best = 0;
  for (size_t i = 0; i < reach.distance.size(); ++i)
    if (reach.distance[i] >= 0 && (best == 0 || reach.distance[i] > reach.distance[static_cast<size_t>(best - 1)]))
      best = static_cast<int>(i) + 1;
  return best;
}

// Each inner list of string and value pairs becomes a JSON object, and ordered_json keeps its keys
// in the order written here.
Json PathJson(const std::vector<Step>& steps, const ReachNames& names) {
  Json path = Json::array();
  for (const Step& s : steps) {
    path.push_back({{"from", Cp437ToUtf8(names.card(s.from))},
                    {"choice", s.call + 1},
                    {"label", Cp437ToUtf8(names.label(s.from, s.call))},
                    {"to", Cp437ToUtf8(names.card(s.to))}});
  }
  return path;
}

Json Cards(const std::vector<int>& cards, const ReachNames& names) {
  Json list = Json::array();
  for (int c : cards) list.push_back(Cp437ToUtf8(names.card(c)));
  return list;
}

}  // namespace

namespace {

// The graph and, for CheckShape, each site's node and whether any call line
// names each node. Nodes are the distinct card keys in the index's order,
// numbered from 1; a key's node is found by a search of the sorted ranks.
struct GraphParts {
  SiteGraph graph;
  // Indexed by the position in sites.cards; copies of one card share a node.
  std::vector<int> nodeOfSite;
  // Indexed by node - 1.
  std::vector<bool> called;
};

// Rank -> node, by open addressing: a call's card is found in a few steps
// where a search of the sorted ranks takes a dozen.
class NodeIndex {
 public:
  // `sorted` must hold no duplicates: insertion does not look for an equal rank, and a second copy
  // would take a slot that Find never gets to.
  explicit NodeIndex(const std::vector<uint64_t>& sorted) {
    // A power of two, so that the mask can stand for a modulo, and at least twice the number of
    // ranks: 100 ranks give 256 slots. Free slots therefore always remain, which is what ends the
    // probing loops.
    size_t size = 16;
    while (size < 2 * sorted.size()) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, {kEmpty, 0});
    for (size_t i = 0; i < sorted.size(); ++i) {
      // On a collision the rank goes to the next free slot, wrapping round at the end of the
      // table. Find must walk the same way.
      size_t at = Hash(sorted[i]);
      while (slots_[at].first != kEmpty) at = (at + 1) & mask_;
      slots_[at] = {sorted[i], static_cast<int>(i) + 1};
    }
  }
  // The node of `rank`, 0 when no card has it.
  int Find(uint64_t rank) const {
    // Has no bound of its own; it stops at the rank or at the first empty slot. Nothing is ever
    // removed, so an empty slot proves that the rank is absent.
    for (size_t at = Hash(rank);; at = (at + 1) & mask_) {
      if (slots_[at].first == rank) return slots_[at].second;
      if (slots_[at].first == kEmpty) return 0;
    }
  }

 private:
  // Ranks hold 40 bits: this one is never a key's.
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  // The multiplication spreads ranks that lie close together, and the shift takes the better mixed
  // high bits before the mask keeps the low ones of those.
  size_t Hash(uint64_t rank) const { return static_cast<size_t>((rank * 0x9E3779B97F4A7C15ull) >> 32) & mask_; }
  size_t mask_ = 0;
  std::vector<std::pair<uint64_t, int>> slots_;
};

// cardAt and callAt run parallel to sites.cards and sites.calls and give each one's position
// within its file. Both site lists must be in source order, because the walk below never goes
// back.
GraphParts BuildGraph(const StorySites& sites, std::span<const int64_t> cardAt, std::span<const int64_t> callAt,
                      const CardKey& first) {
  GraphParts parts;
  SiteGraph& g = parts.graph;
  const size_t siteCount = sites.cards.size();
  std::vector<uint64_t> ranks(siteCount);
  for (size_t i = 0; i < siteCount; ++i) ranks[i] = KeyRank(sites.cards[i].key.bytes);
  std::vector<uint64_t> sorted(ranks);
  std::sort(sorted.begin(), sorted.end());
  // unique drops only neighbours that are equal, so the sort must come first.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const NodeIndex index(sorted);
  auto nodeOf = [&](uint64_t rank) { return index.Find(rank); };
  g.cards.resize(sorted.size());
  parts.nodeOfSite.resize(siteCount);
  for (size_t i = 0; i < siteCount; ++i) {
    const int node = nodeOf(ranks[i]);
    parts.nodeOfSite[i] = node;
    // Copies of a card write the same slot; their keys have the same rank, so it does not matter
    // which comes last.
    g.cards[static_cast<size_t>(node - 1)] = sites.cards[i].key;
  }
  parts.called.assign(sorted.size(), false);
  // Each call's card and target, in source order; then each card's list,
  // allocated once at its size.
  std::vector<std::pair<int, int>> edges;
  edges.reserve(sites.calls.size());
  std::vector<int> callsOf(sorted.size(), 0);
  // Both lists are in source order: walk them side by side.
  size_t card = 0;
  bool inCard = false;
  for (size_t c = 0; c < sites.calls.size(); ++c) {
    const CallSite& call = sites.calls[c];
    const int to = nodeOf(KeyRank(call.key.bytes));
    // Called is as the call table has it: a call above every header names
    // its card too.
    if (to != 0) parts.called[static_cast<size_t>(to - 1)] = true;
    // True when header k stands at or before the call. Positions are compared only within one
    // file; between files the file number decides.
    auto before = [&](size_t k) {
      const SourceRange& at = sites.cards[k].at;
      return at.file < call.at.file || (at.file == call.at.file && cardAt[k] <= callAt[c]);
    };
    // Leaves `card` one past the last header at or before the call. With headers at 0 and 50 of
    // one file, a call at 20 stops with card 1 and belongs to site 0; a call at 70 moves on to
    // card 2 and site 1.
    while (card < siteCount && before(card)) {
      ++card;
      inCard = true;
    }
    // A call above the first header of its file belongs to no card, even when an earlier file has
    // headers, and makes no edge.
    if (!inCard || sites.cards[card - 1].at.file != call.at.file) continue;
    const int from = parts.nodeOfSite[card - 1];
    // A call to a missing card is kept with target 0. This holds the numbering of the later
    // choices, and a card whose only call leads nowhere does not pass for an ending. Calls under
    // several copies of a card all go to the one node.
    edges.emplace_back(from, to);
    ++callsOf[static_cast<size_t>(from - 1)];
  }
  g.calls.resize(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) g.calls[i].reserve(static_cast<size_t>(callsOf[i]));
  for (const auto& [from, to] : edges) g.calls[static_cast<size_t>(from - 1)].push_back(to);
  // 0 when no source has the first card; CheckShape then gives up.
  g.first = nodeOf(KeyRank(first.bytes));
  return parts;
}

}  // namespace

SiteGraph GraphOfSites(const StorySites& sites, std::span<const int64_t> cardAt, std::span<const int64_t> callAt,
                       const CardKey& first) {
  return BuildGraph(sites, cardAt, callAt, first).graph;
}

// Returns at most one finding of each kind per card, placed at its first copy in the sources.
// ShapeFinding holds only an index into sites.cards, so the same sites must be given to
// DiagnoseShape.
std::vector<ShapeFinding> CheckShape(const StorySites& sites, std::span<const int64_t> cardAt,
                                     std::span<const int64_t> callAt, const CardKey& first, const ShapeChecks& checks) {
  std::vector<ShapeFinding> out;
  if (!checks.any()) return out;
  const GraphParts parts = BuildGraph(sites, cardAt, callAt, first);
  const SiteGraph& g = parts.graph;
  // Without a first card there is nowhere to measure from, and every card would seem out of reach.
  if (g.first == 0) return out;
  const StoryReach reach = ReachOf(g.calls, g.first);
  std::vector<bool> told(g.cards.size(), false);
  for (size_t s = 0; s < sites.cards.size(); ++s) {
    const auto i = static_cast<size_t>(parts.nodeOfSite[s] - 1);
    if (told[i]) continue;
    told[i] = true;
    const auto site = static_cast<uint32_t>(s);
    if (checks.noWayOut && !reach.endingReachable[i]) out.push_back({DiagnosticCode::kNoWayOut, site});
    // A card that no call names is left out here, since this finding is about cards that are
    // called, but only from places out of reach.
    if (checks.unreachable && reach.distance[i] < 0 && parts.called[i])
      out.push_back({DiagnosticCode::kUnreachable, site});
  }
  return out;
}

void DiagnoseShape(const std::vector<ShapeFinding>& findings, const StorySites& sites, Diagnostics& out) {
  for (const ShapeFinding& f : findings) {
    const CardSite& c = sites.cards[f.site];
    const std::string address = KeyAddressText(c.key);
    out.Add(Diagnostic{
        f.code,
        c.at,
        Cp437ToUtf8(f.code == DiagnosticCode::kNoWayOut ? NoWayOutFinding(address) : UnreachableFinding(address)),
        {}});
  }
}

// Works the answers out once for ReachLines and ReachJson, which must then be given the same calls
// and the same first card.
ReachAnswers AnswersOf(const StoryCalls& calls, int first) { return {ReachOf(calls, first), Loops(calls)}; }

// Writes the distances first, then the endings with a shortest path to each, the farthest card,
// the cards without a way out and the loops.
std::vector<std::string> ReachLines(const StoryCalls& calls, int first, const ReachAnswers& answers,
                                    const ReachNames& names) {
  const StoryReach& r = answers.reach;
  const int count = static_cast<int>(calls.size());
  std::vector<std::string> lines;
  lines.push_back(std::string("Choix depuis la première fiche "_cp) + names.card(first) + " :");
  for (int i = 1; i <= count; ++i) {
    const int d = r.distance[static_cast<size_t>(i - 1)];
    lines.push_back("  " + names.card(i) + " : " + (d < 0 ? std::string("inaccessible") : Choices(d)));
  }
  std::vector<int> endings, noWayOut;
  for (int i = 1; i <= count; ++i) {
    // An ending is a card without calls, whether or not it can be reached; unreachable ones are
    // counted and listed too.
    if (calls[static_cast<size_t>(i - 1)].empty()) endings.push_back(i);
    if (!r.endingReachable[static_cast<size_t>(i - 1)]) noWayOut.push_back(i);
  }
  lines.push_back("Fins : " + N(static_cast<int64_t>(endings.size())));
  for (int e : endings) {
    const int d = r.distance[static_cast<size_t>(e - 1)];
    if (d < 0) {
      lines.push_back("  " + names.card(e) + " : inaccessible");
      continue;
    }
    // The colon announces the steps below, so it is dropped at distance 0, when the first card is
    // itself an ending.
    lines.push_back("  " + names.card(e) + " en " + Choices(d) + (d == 0 ? "" : " :"));
    for (const Step& s : ShortestPath(r, calls, e)) lines.push_back("    " + StepText(s, names));
  }
  const int far = Farthest(r);
  if (far != 0)
    lines.push_back("Plus long des plus courts chemins : " + Choices(r.distance[static_cast<size_t>(far - 1)]) +
                    std::string(", jusqu'à "_cp) + names.card(far));
  lines.push_back("Fiches sans chemin vers une fin : " + N(static_cast<int64_t>(noWayOut.size())));
  if (!noWayOut.empty()) lines.push_back("  " + CardList(noWayOut, names));
  lines.push_back("Boucles : " + N(static_cast<int64_t>(answers.loops.size())));
  for (const std::vector<int>& loop : answers.loops) {
    // Only the loop's first card is looked at, and its answer is given for the whole loop; the
    // list must not be empty.
    const bool trap = !r.endingReachable[static_cast<size_t>(loop.front() - 1)];
    lines.push_back("  " + CardList(loop, names) + (trap ? " (sans issue)" : ""));
  }
  return lines;
}

// Holds the same facts as ReachLines. A card out of reach has null for its choices, which keeps it
// apart from the first card's 0.
Json ReachJson(const StoryCalls& calls, int first, const ReachAnswers& answers, const ReachNames& names) {
  const StoryReach& r = answers.reach;
  const int count = static_cast<int>(calls.size());
  Json cards = Json::array(), endings = Json::array();
  std::vector<int> noWayOut;
  for (int i = 1; i <= count; ++i) {
    const int d = r.distance[static_cast<size_t>(i - 1)];
    const bool out = r.endingReachable[static_cast<size_t>(i - 1)];
    if (!out) noWayOut.push_back(i);
    cards.push_back(
        {{"card", Cp437ToUtf8(names.card(i))}, {"choices", d < 0 ? Json(nullptr) : Json(d)}, {"endingReachable", out}});
    if (!calls[static_cast<size_t>(i - 1)].empty()) continue;
    // The path is asked for only when the ending is in reach; otherwise it is null, not an empty
    // list.
    endings.push_back({{"card", Cp437ToUtf8(names.card(i))},
                       {"choices", d < 0 ? Json(nullptr) : Json(d)},
                       {"path", d < 0 ? Json(nullptr) : PathJson(ShortestPath(r, calls, i), names)}});
  }
  const int far = Farthest(r);
  Json loops = Json::array();
  for (const std::vector<int>& loop : answers.loops)
    loops.push_back(
        {{"cards", Cards(loop, names)}, {"noWayOut", !r.endingReachable[static_cast<size_t>(loop.front() - 1)]}});
  Json j;
  j["first"] = Cp437ToUtf8(names.card(first));
  j["cards"] = std::move(cards);
  j["endings"] = std::move(endings);
  j["longest"] =
      far == 0 ? Json(nullptr)
               : Json{{"card", Cp437ToUtf8(names.card(far))}, {"choices", r.distance[static_cast<size_t>(far - 1)]}};
  j["noWayOut"] = Cards(noWayOut, names);
  j["loops"] = std::move(loops);
  return j;
}

// The counts in `w` must come from walks over these same calls, as they are read with the same
// card and call indices.
std::vector<std::string> WalkLines(const StoryCalls& calls, const WalkCounts& w, uint64_t seed, int64_t maxSteps,
                                   const ReachNames& names) {
  std::vector<std::string> lines;
  lines.push_back("Parcours au hasard : " + N(w.walks) + ", graine " + std::to_string(seed) + ", au plus " +
                  Choices(maxSteps) + " chacun");
  // No walks give a mean of 0 instead of a division by zero. 7 steps over 2 walks print as "3.50".
  const double mean = w.walks == 0 ? 0.0 : static_cast<double>(w.totalSteps) / static_cast<double>(w.walks);
  char meanText[32];
  std::snprintf(meanText, sizeof meanText, "%.2f", mean);
  lines.push_back("Longueur : moyenne " + std::string(meanText) + ", maximum " + Choices(w.longest));
  lines.push_back(std::string("Arrêts : "_cp) + N(w.endedAtEnding) + std::string(" à une fin, "_cp) +
                  N(w.endedAtMissing) + " sur une fiche absente, " + N(w.endedAtBound) +
                  std::string(" à la limite"_cp));
  lines.push_back("Fins atteintes :");
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].empty()) lines.push_back("  " + names.card(static_cast<int>(i) + 1) + " : " + N(w.endingsReached[i]));
  lines.push_back("Passages par fiche et par appel :");
  for (size_t i = 0; i < calls.size(); ++i) {
    const int card = static_cast<int>(i) + 1;
    lines.push_back("  " + names.card(card) + " : " + N(w.cardVisits[i]));
    for (size_t c = 0; c < calls[i].size(); ++c) {
      // Target 0 has no name to look up, so it is tested before names.card is called.
      std::string to = calls[i][c] == 0 ? std::string("(absente)") : names.card(calls[i][c]);
      lines.push_back("    choix " + N(static_cast<int64_t>(c) + 1) + " -> " + to + " : " + N(w.callsTaken[i][c]));
    }
  }
  return lines;
}

// The counterpart of WalkLines: the mean is not rounded here, and a missing target is null where
// the text says "(absente)".
Json WalkJson(const StoryCalls& calls, const WalkCounts& w, uint64_t seed, int64_t maxSteps, const ReachNames& names) {
  Json cards = Json::array(), endings = Json::array();
  for (size_t i = 0; i < calls.size(); ++i) {
    const int card = static_cast<int>(i) + 1;
    Json taken = Json::array();
    for (size_t c = 0; c < calls[i].size(); ++c)
      taken.push_back({{"choice", c + 1},
                       {"to", calls[i][c] == 0 ? Json(nullptr) : Json(Cp437ToUtf8(names.card(calls[i][c])))},
                       {"taken", w.callsTaken[i][c]}});
    cards.push_back(
        {{"card", Cp437ToUtf8(names.card(card))}, {"visits", w.cardVisits[i]}, {"calls", std::move(taken)}});
    // Only endings have an entry here; one that no walk reached is still listed, with its count of
    // 0.
    if (calls[i].empty())
      endings.push_back({{"card", Cp437ToUtf8(names.card(card))}, {"reached", w.endingsReached[i]}});
  }
  Json j;
  j["walks"] = w.walks;
  j["seed"] = seed;
  j["maxSteps"] = maxSteps;
  j["meanLength"] = w.walks == 0 ? 0.0 : static_cast<double>(w.totalSteps) / static_cast<double>(w.walks);
  j["maxLength"] = w.longest;
  j["endedAtEnding"] = w.endedAtEnding;
  j["endedAtMissing"] = w.endedAtMissing;
  j["endedAtBound"] = w.endedAtBound;
  j["endings"] = std::move(endings);
  j["cards"] = std::move(cards);
  return j;
}

}  // namespace histo
