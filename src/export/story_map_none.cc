// The map where histo-lire is built without Graphviz's library (the Windows
// build): `carte` says so, and the web page comes without its map.
#include "common/cp437.h"
#include "export/story_map.h"

namespace histo {

bool MapTooDense(const StoryGraph&, std::string*) { return false; }

bool StoryMapSvg(const StoryFile&, const StoryGraph&, std::string* svg, std::string* reason) {
  svg->clear();
  *reason = "cet histo-lire est construit sans la bibliothèque de Graphviz"_cp;
  return false;
}

}  // namespace histo
