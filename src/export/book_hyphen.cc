#include "export/book_hyphen.h"

#include <hyphen.h>

#include <cstdlib>
#include <vector>

namespace histo {

namespace {

constexpr std::string_view kSoftHyphen = "\u00AD";
// Words shorter than this (in letters) are never broken.
constexpr int kShortestBroken = 5;

// The length of the letter that starts `s` (UTF-8), or 0 when it is not a
// letter. A letter's lower case, written into `lower`, has the same length:
// the patterns are in lower case, and the points found in it are those of
// the word as written.
size_t LetterAt(std::string_view s, std::string* lower) {
  const auto c = static_cast<unsigned char>(s[0]);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    lower->push_back(static_cast<char>(c | 0x20));
    return 1;
  }
  if (s.size() < 2 || (static_cast<unsigned char>(s[1]) & 0xC0) != 0x80) return 0;
  const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[1]) & 0x3Fu);
  if ((c & 0xE0) != 0xC0 || code < 0xC0 || code > 0x17F || code == 0xD7 || code == 0xF7) return 0;
  unsigned low = code;
  if (code < 0xDF) {
    low = code + 0x20;  // Latin-1's capitals
  } else if (code == 0x178) {
    low = 0xFF;
  } else if (code >= 0x100 && code != 0x130 && code != 0x138 && code != 0x149 && code != 0x17F) {
    // Latin Extended-A: capital then small, the pairs shifted by one from
    // U+0139 to U+0148 and after U+0178.
    const bool shifted = (code >= 0x139 && code <= 0x148) || code >= 0x179;
    if ((code % 2 == 1) == shifted) low = code + 1;
  }
  lower->push_back(static_cast<char>(0xC0 | (low >> 6)));
  lower->push_back(static_cast<char>(0x80 | (low & 0x3F)));
  return 2;
}

}  // namespace

Hyphenator::Hyphenator(const std::string& path) : dict_(hnj_hyphen_load(path.c_str())) {}

Hyphenator::~Hyphenator() {
  if (dict_ != nullptr) hnj_hyphen_free(dict_);
}

std::string Hyphenator::Hyphenate(std::string_view utf8) const {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 8);
  std::string lower;
  std::vector<char> hyphens;
  size_t i = 0;
  while (i < utf8.size()) {
    lower.clear();
    size_t end = i;
    int letters = 0;
    while (end < utf8.size()) {
      const size_t n = LetterAt(utf8.substr(end), &lower);
      if (n == 0) break;
      end += n;
      ++letters;
    }
    if (end == i) {
      out += utf8[i++];
      continue;
    }
    const std::string_view word = utf8.substr(i, end - i);
    const bool joined =
        utf8.substr(end, kSoftHyphen.size()) == kSoftHyphen ||
        (i >= kSoftHyphen.size() && utf8.substr(i - kSoftHyphen.size(), kSoftHyphen.size()) == kSoftHyphen);
    if (dict_ == nullptr || letters < kShortestBroken || joined) {
      out += word;
      i = end;
      continue;
    }
    hyphens.assign(lower.size() + 5, '0');
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    const bool found = hnj_hyphen_hyphenate3(dict_, lower.data(), static_cast<int>(lower.size()), hyphens.data(),
                                             nullptr, &rep, &pos, &cut, 2, 3, 2, 3) == 0;
    // For UTF-8 patterns, libhyphen gives the points by letter, not byte.
    int letter = 0;
    for (size_t k = 0; k < word.size(); ++k) {
      out += word[k];
      if (k + 1 < word.size() && (static_cast<unsigned char>(word[k + 1]) & 0xC0) == 0x80) continue;
      // A non-standard point (one that changes letters) is not taken.
      if (found && k + 1 < word.size() && (hyphens[static_cast<size_t>(letter)] & 1) != 0 &&
          (rep == nullptr || rep[letter] == nullptr))
        out += kSoftHyphen;
      ++letter;
    }
    if (rep != nullptr) {
      // libhyphen allocates them with malloc.
      for (int k = 0; k < letters; ++k) std::free(rep[k]);
      std::free(rep);
      std::free(pos);
      std::free(cut);
    }
    i = end;
  }
  return out;
}

}  // namespace histo
