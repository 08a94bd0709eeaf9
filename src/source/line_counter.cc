#include "source/line_counter.h"

#include <string_view>

#include "common/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace histo {

void LineCounter::CountByte(const unsigned char* data, size_t size, int64_t base, size_t i) {
  const unsigned char c = data[i];
  const unsigned char before = i > 0 ? data[i - 1] : previous_;
  if (c == '\n' || c == '\r') {
    const bool lf = c == '\n';
    const bool odd = lf ? before != '\r' : i + 1 >= size || data[i + 1] != '\n';
    if (odd && oddLineEnd_.line == 0) {
      oddLineEnd_ = PlaceOf(base + static_cast<int64_t>(i));
      oddIsLf_ = lf;
    }
    if (lf || odd) {
      ++line_;
      lineStart_ = base + static_cast<int64_t>(i) + 1;
    }
  } else if (c >= 0x80 && encoding_ == SourceEncoding::kUndecided) {
    encodingPlace_ = PlaceOf(base + static_cast<int64_t>(i));
    const std::string_view rest(reinterpret_cast<const char*>(data + i), size - i < 4 ? size - i : 4);
    size_t pos = 0;
    char32_t cp = 0;
    if (base + static_cast<int64_t>(i) == 0 && rest.substr(0, 3) == "\xEF\xBB\xBF")
      encoding_ = SourceEncoding::kByteOrderMark;
    else
      encoding_ = DecodeUtf8(rest, &pos, &cp) > 1 ? SourceEncoding::kUtf8 : SourceEncoding::kCp437;
  }
}

void LineCounter::CountTo(const unsigned char* data, size_t size, int64_t base, int64_t to) {
  size_t i = static_cast<size_t>(at_ - base);
  const size_t end = static_cast<size_t>(to - base);
#if defined(__SSE2__)
  // Sixteen bytes at a time while a block holds nothing to note: only line
  // ends to count. The byte before and the byte after each block are read
  // with it.
  if (i == 0 && i < end) CountByte(data, size, base, i++);
  const __m128i kLf = _mm_set1_epi8('\n');
  const __m128i kCr = _mm_set1_epi8('\r');
  while (i + 16 <= end && i + 17 <= size) {
    const unsigned char* p = data + i;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kLf)));
    const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kCr)));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if ((lf | cr | high) == 0) {
      i += 16;
      continue;
    }
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    const unsigned lfAfter = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, kLf)));
    const unsigned crBefore = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(prev, kCr)));
    const unsigned odd = (lf & ~crBefore) | (cr & ~lfAfter);
    if ((odd != 0 && oddLineEnd_.line == 0) || (high != 0 && encoding_ == SourceEncoding::kUndecided)) {
      for (size_t k = 0; k < 16; ++k) CountByte(data, size, base, i + k);
    } else {
      const unsigned ends = lf | (cr & ~lfAfter);
      if (ends != 0) {
        line_ += __builtin_popcount(ends);
        lineStart_ = base + static_cast<int64_t>(i) + (31 - __builtin_clz(ends)) + 1;
      }
    }
    i += 16;
  }
#endif
  for (; i < end; ++i) CountByte(data, size, base, i);
  if (end > 0) previous_ = data[end - 1];
  at_ = to;
}

}  // namespace histo
