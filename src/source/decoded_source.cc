#include "source/decoded_source.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/cp437.h"
#include "source/source_encoding.h"

namespace histo {

namespace {

// Copies from p[i] on to out[at] up to the first byte beyond ASCII, CR or LF
// (or p[n]), advancing i and at past it. Writes up to 15 bytes past what it
// advances over: out has that room.
inline void CopyRun(const unsigned char* p, size_t& i, size_t n, char* out, size_t& at) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
    const int special = _mm_movemask_epi8(_mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    if (special != 0) {
      const size_t k = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(special)));
      i += k;
      at += k;
      return;
    }
    i += 16;
    at += 16;
  }
#endif
  while (i < n && p[i] < 0x80 && p[i] != '\n' && p[i] != '\r') out[at++] = static_cast<char>(p[i++]);
}

}  // namespace

DecodedSource::DecodedSource(std::string_view original) : original_(original) {
  const size_t n = original.size();
  const auto* o = reinterpret_cast<const unsigned char*>(original.data());
  size_t i = original.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  marks_.reserve(n / 8 + 1);  // a French text changes about one byte in ten
  marks_.push_back({0, 0, static_cast<uint8_t>(i), 0});  // the byte-order mark, or nothing
  // Written through a pointer, with room for the rest of the original and a
  // margin kept ahead: a run is copied 16 bytes at a time, a line end grows
  // by one byte, a character by a few.
  constexpr size_t kMargin = 64;
  bytes_.resize(n + n / 16 + kMargin);
  char* out = bytes_.data();
  size_t at = 0;
  size_t lineStart = 0;
  auto site = [&](size_t length) {
    return ByteSite{static_cast<int64_t>(lineStart), static_cast<int32_t>(at - lineStart),
                    static_cast<int32_t>(at - lineStart + length)};
  };
  auto mark = [&](size_t length, size_t decodedLength) {
    marks_.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(i), static_cast<uint8_t>(length),
                      static_cast<uint8_t>(decodedLength)});
  };
  while (i < n) {
    if (at + (n - i) + kMargin > bytes_.size()) {
      bytes_.resize(2 * bytes_.size() + kMargin);
      out = bytes_.data();
    }
    CopyRun(o, i, n, out, at);
    if (i == n) break;
    const unsigned char c = o[i];
    if (c == '\r' || c == '\n') {
      const bool crLf = c == '\r' && i + 1 < n && o[i + 1] == '\n';
      if (!crLf) mark(1, 2);
      out[at++] = '\r';
      out[at++] = '\n';
      i += crLf ? 2 : 1;
      lineStart = at;
      continue;
    }
    char32_t cp = 0;
    size_t length = 2;
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (o[i + 1] & 0xC0) == 0x80) {
      cp = static_cast<char32_t>(((c & 0x1F) << 6) | (o[i + 1] & 0x3F));
    } else {
      size_t pos = i;
      if (DecodeUtf8(original, &pos, &cp) == 0) {
        out[at++] = static_cast<char>(c);  // not UTF-8: read as code page 437
        ++i;
        continue;
      }
      length = pos - i;
    }
    std::string_view as;
    const bool found = Cp437Equivalent(cp, &as);
    if (!found) {
      as = "?";
      unmatched_.push_back(site(1));
    }
    if (!found || as.size() != 1 || Cp437ToUnicode(static_cast<unsigned char>(as[0])) != cp) {
      if (replaced_++ == 0) {
        firstReplaced_ = site(as.size());
        firstReplacedText_ = original.substr(i, length);
      }
    }
    mark(length, as.size());
    for (char b : as) out[at++] = b;  // a few bytes
    i += length;
  }
  bytes_.resize(at);
}

const DecodedSource::Mark& DecodedSource::MarkAt(int64_t at) const {
  auto m = std::upper_bound(marks_.begin(), marks_.end(), at,
                            [](int64_t a, const Mark& mark) { return a < int64_t{mark.decoded}; });
  return *(m - 1);  // the first mark is at 0
}

int64_t DecodedSource::OriginalOffset(int64_t at) const {
  const Mark& m = MarkAt(at);
  if (at < int64_t{m.decoded} + m.decodedLength) return m.original;
  return int64_t{m.original} + m.length + (at - m.decoded - m.decodedLength);
}

int64_t DecodedSource::OriginalEnd(int64_t to) const {
  const Mark& m = MarkAt(to);
  if (int64_t{m.decoded} < to && to < int64_t{m.decoded} + m.decodedLength) return int64_t{m.original} + m.length;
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
