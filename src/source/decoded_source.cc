#include "source/decoded_source.h"

#include <algorithm>

#include "common/cp437.h"
#include "source/source_encoding.h"

namespace histo {

DecodedSource::DecodedSource(std::string_view original) : original_(original) {
  const size_t n = original.size();
  const auto* o = reinterpret_cast<const unsigned char*>(original.data());
  size_t i = original.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  bytes_.reserve(n + n / 16);
  marks_.push_back({0, static_cast<int64_t>(i), 0});
  int64_t lineStart = 0;
  auto site = [&](int64_t at, size_t length) {
    return ByteSite{lineStart, static_cast<int32_t>(at - lineStart), static_cast<int32_t>(at - lineStart + length)};
  };
  // One character of `length` original bytes at i, written as `as`.
  auto character = [&](size_t length, std::string_view as) {
    const auto at = static_cast<int64_t>(bytes_.size());
    const Mark mark{at, static_cast<int64_t>(i), static_cast<int32_t>(length)};
    if (marks_.back().length == 0 && marks_.back().decoded == at)
      marks_.back() = mark;  // an empty run
    else
      marks_.push_back(mark);
    bytes_ += as;
    i += length;
    marks_.push_back({static_cast<int64_t>(bytes_.size()), static_cast<int64_t>(i), 0});
  };
  while (i < n) {
    size_t run = i;
    while (run < n && o[run] < 0x80 && o[run] != '\r' && o[run] != '\n') ++run;
    bytes_.append(original.data() + i, run - i);
    i = run;
    if (i == n) break;
    const unsigned char c = o[i];
    if (c == '\r' && i + 1 < n && o[i + 1] == '\n') {
      bytes_ += "\r\n";
      i += 2;
      lineStart = static_cast<int64_t>(bytes_.size());
      continue;
    }
    if (c == '\r' || c == '\n') {
      character(1, "\r\n");
      lineStart = static_cast<int64_t>(bytes_.size());
      continue;
    }
    size_t pos = i;
    char32_t cp = 0;
    if (DecodeUtf8(original, &pos, &cp) == 0) {
      bytes_ += static_cast<char>(c);  // not UTF-8: read as code page 437
      ++i;
      continue;
    }
    std::string_view as;
    const bool found = Cp437Equivalent(cp, &as);
    const auto at = static_cast<int64_t>(bytes_.size());
    if (!found) {
      as = "?";
      unmatched_.push_back(site(at, 1));
    }
    if (!found || as.size() != 1 || Cp437ToUnicode(static_cast<unsigned char>(as[0])) != cp) {
      if (replaced_++ == 0) {
        firstReplaced_ = site(at, as.size());
        firstReplacedText_ = original.substr(i, pos - i);
      }
    }
    character(pos - i, as);
  }
}

const DecodedSource::Mark& DecodedSource::MarkAt(int64_t at) const {
  auto m = std::upper_bound(marks_.begin(), marks_.end(), at,
                            [](int64_t a, const Mark& mark) { return a < mark.decoded; });
  return *(m - 1);  // the first mark is at 0
}

int64_t DecodedSource::OriginalOffset(int64_t at) const {
  const Mark& m = MarkAt(at);
  return m.length > 0 ? m.original : m.original + (at - m.decoded);
}

int64_t DecodedSource::OriginalEnd(int64_t to) const {
  const Mark& m = MarkAt(to);
  if (m.length > 0 && m.decoded < to) return m.original + m.length;
  return OriginalOffset(to);
}

std::string DecodedSource::OriginalText(int64_t from, int64_t to) const {
  const int64_t begin = OriginalOffset(from);
  const int64_t end = std::max(begin, OriginalEnd(to));
  const std::string_view text = original_.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
      out += "\r\n";
      ++k;
    } else if (c == '\r' || c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

int32_t DecodedSource::WidthTo(int64_t lineStart, int64_t originalAt) const {
  const std::string_view line = original_.substr(0, static_cast<size_t>(originalAt));
  size_t k = static_cast<size_t>(std::min(OriginalOffset(lineStart), originalAt));
  int32_t width = 0;
  while (k < line.size()) {
    char32_t cp = 0;
    if (DecodeUtf8(line, &k, &cp) == 0) {
      ++k;  // a byte that is not UTF-8 is one character
      ++width;
      continue;
    }
    width += DisplayWidth(cp);
  }
  return width;
}

int32_t DecodedSource::ColumnOf(int64_t lineStart, int64_t at) const {
  return 1 + WidthTo(lineStart, OriginalOffset(at));
}

int32_t DecodedSource::EndColumnOf(int64_t lineStart, int64_t to) const {
  return 1 + WidthTo(lineStart, OriginalEnd(to));
}

}  // namespace histo
