#include "source/source_filter.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "common/cp437.h"
#include "platform/file_system.h"

namespace histo {

namespace {

char32_t Folded(char32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Characters as code points, a-z folded to capitals; a byte that is not
// UTF-8 stands for itself.
std::vector<char32_t> Characters(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    if (DecodeUtf8(text, &i, &cp) == 0) cp = static_cast<unsigned char>(text[i++]);
    out.push_back(Folded(cp));
  }
  return out;
}

// A text's Characters, read from its bytes when they are all ASCII (most
// names and patterns), without decoding them into a vector.
class FoldedText {
 public:
  explicit FoldedText(std::string_view text) : text_(text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      wide_ = Characters(text);
      decoded_ = true;
    }
  }
  size_t size() const { return decoded_ ? wide_.size() : text_.size(); }
  char32_t operator[](size_t i) const {
    if (decoded_) return wide_[i];
    return Folded(static_cast<char32_t>(text_[i]));
  }

 private:
  std::string_view text_;
  std::vector<char32_t> wide_;
  bool decoded_ = false;
};

bool Match(const FoldedText& p, const FoldedText& n) {
  // Iterative glob with backtracking to the last "*".
  size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool MatchesFilter(std::string_view pattern, std::string_view name) {
  const FoldedText n(name);
  if (Match(FoldedText(pattern), n)) return true;
  if (pattern.size() < 2 || pattern.substr(pattern.size() - 2) != ".*") return false;
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i] == U'.') return false;
  return Match(FoldedText(pattern.substr(0, pattern.size() - 2)), n);
}

SplitFilter SplitSourceFilter(std::string_view cp437Filter) {
  // The filter is typed in code page 437; names on disk are UTF-8.
  std::string filter = Cp437ToUtf8(cp437Filter);
  size_t slash = filter.find_last_of(kPathSeparators);
  if (slash == std::string::npos) return {".", "", filter};
  return {filter.substr(0, slash + 1), filter.substr(0, slash + 1), filter.substr(slash + 1)};
}

bool IsCandidateSource(const SplitFilter& filter, std::string_view name) {
  // The project's word list sits beside the sources and is never one.
  return MatchesFilter(filter.pattern, name) && !IsWorkFileName(name) && !MatchesFilter("histo.dic", name) &&
         std::find(std::begin(kOldWorkFileNames), std::end(kOldWorkFileNames), name) == std::end(kOldWorkFileNames);
}

}  // namespace histo
