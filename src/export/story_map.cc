/*
 * Draws a story with Graphviz as an SVG map: a box for each card, an arrow for each call and a red
 * octagon for each missing card. StoryMapSvg builds the graph, has it laid out by the engine that
 * MapEngine picks for the number of calls, then renders it to memory and copies the result. It
 * does not refuse a dense story itself, so callers ask MapTooDense first. The graph is closed at
 * each return, while the Graphviz context is shared by all calls.
 */
#include "export/story_map.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <memory>
#include <vector>

#include "common/cp437.h"
#include "common/short_string.h"
#include "reader/card_text.h"

namespace histo {

namespace {

// Graphviz reads entities and backslash escapes in labels ("\N" is the
// node's name): "&" and "\" are written so that they stand for themselves.
std::string Label(std::string_view cp437) {
  // The callback returns true for a character it has written itself; false leaves it to
  // DrawnLabel. "R&D" becomes "R&amp;D".
  return DrawnLabel(cp437, [](unsigned char c, std::string* out) {
    if (c == '&') {
      *out += "&amp;";
    } else if (c == '\\') {
      *out += "\\\\";
    } else {
      return false;
    }
    return true;
  });
}

// cgraph's functions take char* for text they only read.
char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }

// agsafeset declares an attribute the graph does not have yet, with the empty default, so that
// setting it on one node leaves the others as they were.
void Set(void* object, const std::string& name, const std::string& value) {
  agsafeset(object, C(name), C(value), C(std::string()));
}

// One Graphviz context for the life of the process, never freed: the text
// layout plugin (pango) keeps a pointer to the last font name it measured,
// a string the context owns; a second context would have it read freed
// memory.
GVC_t* Context() {
  static GVC_t* const context = gvContext();
  return context;
}
struct GraphClose {
  void operator()(Agraph_t* g) const { agclose(g); }
};

}  // namespace

bool MapTooDense(const StoryGraph& graph, std::string* reason) {
  const int calls = MapCalls(graph);
  // A story with exactly kMapMostCalls calls still gets its map.
  if (calls <= kMapMostCalls) return false;
  *reason = std::string("l'histoire a "_cp) + std::to_string(calls) + std::string(" appels, plus que les "_cp) +
            std::to_string(kMapMostCalls) + std::string(" qu'une carte lisible peut montrer"_cp);
  return true;
}

bool StoryMapSvg(const StoryFile& story, const StoryGraph& graph, std::string* svg, std::string* reason) {
  const int count = static_cast<int>(graph.cards.size());
  const int calls = MapCalls(graph);
  const char* const engine = MapEngine(calls);
  const bool ranked = std::string_view(engine) == "dot";
  agseterr(AGERR);  // Graphviz's warnings are no concern of the reader
  GVC_t* gvc = Context();
  std::unique_ptr<Agraph_t, GraphClose> g(agopen(C("histoire"), Agdirected, nullptr));
  if (gvc == nullptr || !g) {
    *reason = "Graphviz n'a pas pu démarrer"_cp;
    return false;
  }
  Set(g.get(), "fontname", "sans-serif");
  if (!ranked) {
    // Scaling apart: removing overlaps node by node (prism) takes tens of
    // seconds on a ring of 5000 cards.
    Set(g.get(), "overlap", "scale");
    Set(g.get(), "outputorder", "edgesfirst");
  }
  // Defaults for the nodes and edges to come; an object's own Set overrides them, as the octagons
  // do for "shape".
  agattr(g.get(), AGNODE, C("shape"), C("box"));
  agattr(g.get(), AGNODE, C("fontname"), C("sans-serif"));
  agattr(g.get(), AGEDGE, C("fontname"), C("sans-serif"));
  agattr(g.get(), AGEDGE, C("fontsize"), C("10"));

  // Cards count from 1, so slot 0 stays unused; among the targets, 0 means a missing card.
  std::vector<Agnode_t*> nodes(static_cast<size_t>(count) + 1, nullptr);
  // All the boxes are made before any arrow, as a call may lead to a later card.
  for (int i = 1; i <= count; ++i) {
    // The name is a temporary that lasts only for this call; cgraph keeps its own copy.
    Agnode_t* n = agnode(g.get(), C("f" + std::to_string(i)), 1);
    nodes[static_cast<size_t>(i)] = n;
    std::string label = Label(ShownAddress(story.Entry(i)));
    std::string_view comment = HeaderComment(graph.card(i).text.headerLine.view());
    if (!comment.empty()) label += "\n" + Label(comment);
    Set(n, "label", label);
    Set(n, "id", "fiche-" + std::to_string(i));
    std::string classes = "fiche";
    std::string style = "filled";
    std::string fill = "white";
    // The tests from here on add up in `classes`, but the last fill set wins: a first card that is
    // also an ending is "fiche premiere fin", with the blue fill and still the double border.
    if (i == story.firstCardIndex) {
      classes += " premiere";
      Set(n, "peripheries", "2");
      Set(n, "penwidth", "2");
      fill = "#d3f9d8";
    }
    if (graph.IsEnding(i)) {
      classes += " fin";
      style += ",rounded";
      fill = "#d0ebff";
    }
    if (graph.NoWayOut(i)) {
      classes += " sans-issue";
      fill = "#ffd8a8";
    }
    // A negative distance marks a card that cannot be reached; it keeps its fill and gets a
    // dashed, grey outline.
    if (graph.Distance(i) < 0) {
      classes += " inaccessible";
      style += ",dashed";
      Set(n, "color", "gray50");
      Set(n, "fontcolor", "gray40");
    }
    Set(n, "class", classes);
    Set(n, "style", style);
    Set(n, "fillcolor", fill);
  }
  // The null in slot 0 makes the first missing card's number, 1, its index too.
  std::vector<Agnode_t*> missing(1, nullptr);  // by MissingCards' number
  MissingCards missingCards;
  for (int i = 1; i <= count; ++i) {
    const StoryCard& card = graph.card(i);
    for (size_t c = 0; c < card.targets.size(); ++c) {
      // `targets` and `calls` run side by side: the same index is the same call.
      const CallLine& call = card.text.calls[c];
      Agnode_t* to = nullptr;
      if (card.targets[c] != 0) {
        to = nodes[static_cast<size_t>(card.targets[c])];
      } else {
        bool added = false;
        const int k = missingCards.Of(call, &added);
        // Only the first call to a missing card makes its octagon; later ones find it by number.
        if (added) {
          Agnode_t* node = agnode(g.get(), C("absente" + std::to_string(k)), 1);
          Set(node, "label", Label(MissingCards::Address(call)) + "\n" + std::string(MissingCards::Fault(call)));
          Set(node, "id", "absente-" + std::to_string(k));
          Set(node, "class", "absente");
          Set(node, "shape", "octagon");
          Set(node, "color", "red");
          Set(node, "fontcolor", "red");
          missing.push_back(node);
        }
        to = missing[static_cast<size_t>(k)];
      }
      // Without a name, each edge is a new one: two calls from a card to the same card give two
      // arrows.
      Agedge_t* e = agedge(g.get(), nodes[static_cast<size_t>(i)], to, nullptr, 1);
      // Only the maps that "dot" lays out have labels on their arrows.
      if (ranked) Set(e, "label", Label(Trim(call.Label())));
      // Tested before the distance, so a call to a missing card is red even from a card that
      // cannot be reached.
      if (card.targets[c] == 0) {
        Set(e, "color", "red");
        Set(e, "fontcolor", "red");
        Set(e, "style", "dashed");
      } else if (graph.Distance(i) < 0) {
        Set(e, "color", "gray60");
        Set(e, "fontcolor", "gray50");
      }
    }
  }
  if (gvLayout(gvc, g.get(), engine) != 0) {
    *reason = std::string("Graphviz n'a pas pu disposer la carte (moteur "_cp) + engine + ")";
    return false;
  }
  char* data = nullptr;
  unsigned int length = 0;
  int rendered = gvRenderData(gvc, g.get(), "svg", &data, &length);
  // The bytes belong to Graphviz and are freed just below, hence the copy.
  if (rendered == 0 && data != nullptr) svg->assign(data, length);
  gvFreeRenderData(data);
  // Done before the result is looked at, so that both outcomes free the layout, and before `g`
  // closes the graph it belongs to.
  gvFreeLayout(gvc, g.get());
  if (rendered != 0) {
    *reason = "Graphviz n'a pas pu dessiner la carte en SVG"_cp;
    return false;
  }
  return true;
}

}  // namespace histo
