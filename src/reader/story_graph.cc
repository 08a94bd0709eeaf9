/*
 * Turns a checked story file into a graph of cards and calls, and writes that graph as DOT text.
 * Each call is looked up in the sorted index and becomes an index position, or 0 when no card
 * answers it; the distances and reachable endings are then computed from these lists. The drawing
 * walks the same lists beside the call lines, so both must stay the same length and in the same
 * order.
 */
#include "reader/story_graph.h"

#include <map>

#include "common/cp437.h"
#include "common/short_string.h"

namespace histo {

StoryGraph BuildStoryGraph(const StoryFile& story) {
  std::vector<CardText> texts;
  texts.reserve(story.cardCount);
  for (int i = 1; i <= story.cardCount; ++i) texts.push_back(ReadCardText(story.Text(i)));
  return BuildStoryGraph(story, std::move(texts));
}

// `texts` must hold one text per card in index order; they are moved into the graph, not copied.
StoryGraph BuildStoryGraph(const StoryFile& story, std::vector<CardText> texts) {
  StoryGraph g;
  const int count = story.cardCount;
  g.cards.resize(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    StoryCard& card = g.cards[static_cast<size_t>(i - 1)];
    card.text = std::move(texts[static_cast<size_t>(i - 1)]);
    for (const CallLine& call : card.text.calls) {
      uint16_t position = 0;
      // A call that does not conform is never looked up, and a failed search is set back to 0
      // whatever it left in `position`.
      if (!call.conforms || !FindKey(*story.index, call.key, &position)) position = 0;
      // Zeros are stored too, so that `targets[c]` stays the target of `calls[c]`.
      card.targets.push_back(position);
    }
  }
  g.calls.resize(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) g.calls[static_cast<size_t>(i - 1)] = g.card(i).targets;
  g.reach = ReachOf(g.calls, story.firstCardIndex);
  g.distance = g.reach.distance;
  g.endingReachable = g.reach.endingReachable;
  return g;
}

int MissingCards::Of(const CallLine& call, bool* added) {
  // The prefixes keep a key's raw bytes from matching an address text with the same bytes. The
  // explicit size keeps zero bytes in the key.
  std::string id = call.conforms ? "k" + std::string(reinterpret_cast<const char*>(call.key.bytes), kKeySize)
                                 : "t" + call.called.str();
  // For a new id the number is the map's size plus 1; for a known one `emplace` changes nothing
  // and the old number stands. Two calls to one missing card both give 1, and the next missing
  // card gets 2.
  auto [it, isNew] = numbers_.emplace(id, static_cast<int>(numbers_.size()) + 1);
  *added = isNew;
  return it->second;
}

std::string MissingCards::Address(const CallLine& call) {
  return call.conforms ? ShownAddress(call.key) : call.called.str();
}

std::string_view MissingCards::Fault(const CallLine& call) { return call.conforms ? "n'existe pas" : "non conforme"; }

// The limit counts source bytes, each one character, so an escape adds nothing to the count and is
// never cut in half. A text of 41 bytes gives 40 characters and "…".
std::string DrawnLabel(std::string_view cp437, bool (*special)(unsigned char c, std::string* out)) {
  constexpr size_t kLabelChars = 40;
  std::string out;
  for (size_t i = 0; i < cp437.size() && i < kLabelChars; ++i) {
    unsigned char c = static_cast<unsigned char>(cp437[i]);
    if (!special(c, &out)) AppendCp437AsUtf8(c, &out);
  }
  if (cp437.size() > kLabelChars) out += "…";
  return out;
}

namespace {

// A DOT string literal's text.
std::string DotText(std::string_view cp437) {
  return DrawnLabel(cp437, [](unsigned char c, std::string* out) {
    if (c != '"' && c != '\\') return false;
    *out += '\\';
    *out += static_cast<char>(c);
    return true;
  });
}

}  // namespace

// In a story where A1 calls A2 and a missing 3, and A2 calls A1, the edges are f1 -> f2, f1 ->
// absente1 in red, and f2 -> f1.
std::string DotGraph(const StoryFile& story, const StoryGraph& graph) {
  const std::string grey = "color=gray60, fontcolor=gray60";
  const std::string red = "color=red, fontcolor=red";
  std::string out = "digraph histoire {\n  node [shape=box];\n";
  const int count = static_cast<int>(graph.cards.size());
  for (int i = 1; i <= count; ++i) {
    out += "  f" + std::to_string(i) + " [label=\"" + DotText(ShownAddress(story.Entry(i)));
    std::string_view comment = HeaderComment(graph.card(i).text.headerLine.view());
    // The line break is added outside `DotText`, which would double its backslash.
    if (!comment.empty()) out += "\\n" + DotText(comment);
    out += "\"";
    if (i == story.firstCardIndex) out += ", peripheries=2";
    if (graph.Distance(i) < 0) out += ", " + grey;
    out += "];\n";
  }
  MissingCards missing;
  std::string missingNodes, edges;
  for (int i = 1; i <= count; ++i) {
    const StoryCard& card = graph.card(i);
    for (size_t c = 0; c < card.targets.size(); ++c) {
      const CallLine& call = card.text.calls[c];
      std::string to;
      if (card.targets[c] != 0) {
        to = "f" + std::to_string(card.targets[c]);
      } else {
        bool added = false;
        to = "absente" + std::to_string(missing.Of(call, &added));
        // Only the first call to a missing card declares its node; later ones just add an edge to
        // it.
        if (added) {
          missingNodes += "  " + to + " [label=\"" + DotText(MissingCards::Address(call)) + "\\n" +
                          std::string(MissingCards::Fault(call)) + "\", " + red + "];\n";
        }
      }
      edges += "  f" + std::to_string(i) + " -> " + to + " [label=\"" + DotText(Trim(call.Label())) + "\"";
      // Grey wins over red: a call from an unreachable card is grey even when its target is
      // missing, though the missing node itself stays red.
      if (graph.Distance(i) < 0) {
        edges += ", " + grey;
      } else if (card.targets[c] == 0) {
        edges += ", " + red;
      }
      edges += "];\n";
    }
  }
  return out + missingNodes + edges + "}\n";
}

}  // namespace histo
