// Hyphenation points for the typeset book, from libhyphen's patterns.
#pragma once

#include <string>
#include <string_view>

struct _HyphenDict;

namespace histo {

// Debian's French patterns (hyphen-fr), in UTF-8.
inline constexpr const char* kFrenchPatterns = "/usr/share/hyphen/hyph_fr.dic";

class Hyphenator {
 public:
  // Loads the patterns at `path`; Loaded() tells whether it could.
  explicit Hyphenator(const std::string& path);
  ~Hyphenator();
  Hyphenator(const Hyphenator&) = delete;
  Hyphenator& operator=(const Hyphenator&) = delete;

  bool Loaded() const { return dict_ != nullptr; }
  // `utf8` with a soft hyphen (U+00AD) at each point where a word may be
  // broken: at least two letters before and three after, never in a word
  // that already holds one. Everything but the soft hyphens is kept.
  std::string Hyphenate(std::string_view utf8) const;

 private:
  _HyphenDict* dict_;
};

}  // namespace histo
