#include "source/line_counter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/cp437.h"
#include "source/byte_source.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define HISTO_LINE_COUNTER_AVX2 1
#endif

namespace histo {

namespace {

// The encoding a file's first byte beyond ASCII, at data[i] (offset `at` in
// the file), tells.
SourceEncoding EncodingAt(const unsigned char* data, size_t size, size_t i, int64_t at) {
  const std::string_view rest(reinterpret_cast<const char*>(data + i), size - i < 4 ? size - i : 4);
  size_t pos = 0;
  char32_t cp = 0;
  if (at == 0 && rest.substr(0, 3) == "\xEF\xBB\xBF") return SourceEncoding::kByteOrderMark;
  return DecodeUtf8(rest, &pos, &cp) > 1 ? SourceEncoding::kUtf8 : SourceEncoding::kCp437;
}

}  // namespace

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
    encoding_ = EncodingAt(data, size, i, base + static_cast<int64_t>(i));
  }
}

#if defined(__SSE2__)
namespace {

struct Masks {
  uint64_t lf, cr, high;  // bit k: p[k] is an LF, a CR, beyond ASCII
};

inline uint64_t Bits(__m128i v, int k) {
  return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * k);
}

// The 64 bytes at p, each loaded once.
inline Masks Classify64(const unsigned char* p) {
  const __m128i kLf = _mm_set1_epi8('\n');
  const __m128i kCr = _mm_set1_epi8('\r');
  Masks m{0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    m.lf |= Bits(_mm_cmpeq_epi8(v, kLf), k);
    m.cr |= Bits(_mm_cmpeq_epi8(v, kCr), k);
    m.high |= Bits(v, k);
  }
  return m;
}

}  // namespace
#endif

#if defined(HISTO_LINE_COUNTER_AVX2)
namespace {

// The clean blocks of 64 bytes from data[i] on, 32 bytes at a time: blocks
// whose every CR has an LF after it and every LF a CR before it, and with
// nothing beyond ASCII when `checkHigh`. Adds their LFs to *lines; gives the
// offset of the first block that is not clean, or where no whole block is
// left (i + 64 > end or i + 65 > size).
__attribute__((target("avx2"))) size_t CountCleanBlocks(const unsigned char* data, size_t size, size_t i, size_t end,
                                                        bool checkHigh, int32_t* lines) {
  const __m256i kLf = _mm256_set1_epi8('\n');
  const __m256i kCr = _mm256_set1_epi8('\r');
  const __m256i kZero = _mm256_setzero_si256();
  const __m256i highMask = checkHigh ? _mm256_set1_epi8(static_cast<char>(0x80)) : kZero;
  int64_t count = 0;
  for (; i + 64 <= end && i + 65 <= size; i += 64) {
    const unsigned char* p = data + i;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
    const __m256i lfA = _mm256_cmpeq_epi8(a, kLf), lfB = _mm256_cmpeq_epi8(b, kLf);
    __m256i odd = _mm256_or_si256(_mm256_xor_si256(_mm256_cmpeq_epi8(a, kCr), _mm256_cmpeq_epi8(a1, kLf)),
                                  _mm256_xor_si256(_mm256_cmpeq_epi8(b, kCr), _mm256_cmpeq_epi8(b1, kLf)));
    odd = _mm256_or_si256(odd, _mm256_and_si256(_mm256_or_si256(a, b), highMask));
    if (_mm256_movemask_epi8(odd) != 0 || (p[0] == '\n' && p[-1] != '\r')) break;
    const __m256i sums = _mm256_sad_epu8(_mm256_sub_epi8(kZero, _mm256_add_epi8(lfA, lfB)), kZero);
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    count += _mm_cvtsi128_si64(half) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half));
  }
  *lines += static_cast<int32_t>(count);
  return i;
}

__attribute__((target("avx2"))) inline __m256i Load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Whole blocks from data[i] on (i > 0) whose every CR has an LF after it
// and every LF a CR before it (with kOdd), and with nothing beyond ASCII
// (with kHigh): gives the offset of the first block that is not so, or
// where no whole block is left (i + 128 > end or i + 129 > size).
template <bool kOdd, bool kHigh>
__attribute__((target("avx2"))) size_t SkipCleanBlocks(const unsigned char* data, size_t size, size_t i, size_t end) {
  const __m256i kLf = _mm256_set1_epi8('\n');
  const __m256i kCr = _mm256_set1_epi8('\r');
  // An LF at a block's first byte is checked with the block before it (or
  // here, for the first).
  if (kOdd && data[i] == '\n' && data[i - 1] != '\r') return i;
  for (; i + 128 <= end && i + 129 <= size; i += 128) {
    const unsigned char* p = data + i;
    __m256i flags = _mm256_setzero_si256();
    for (int k = 0; k < 128; k += 32) {
      const __m256i v = Load32(p + k);
      if (kOdd)
        flags = _mm256_or_si256(flags,
                                _mm256_xor_si256(_mm256_cmpeq_epi8(v, kCr), _mm256_cmpeq_epi8(Load32(p + k + 1), kLf)));
      if (kHigh) flags = _mm256_or_si256(flags, v);
    }
    if (_mm256_movemask_epi8(flags) != 0) break;
  }
  return i;
}

// One block of MapBlocks32, 32 bytes at p: stores its CRs' bits in *half
// and gives whether it holds anything to note.
template <bool kOdd, bool kHigh>
__attribute__((target("avx2"))) inline __m256i MapHalf(const unsigned char* p, uint32_t* half) {
  const __m256i v = Load32(p);
  const __m256i cr = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'));
  *half = static_cast<uint32_t>(_mm256_movemask_epi8(cr));
  __m256i flags = _mm256_setzero_si256();
  if (kOdd) flags = _mm256_xor_si256(cr, _mm256_cmpeq_epi8(Load32(p + 1), _mm256_set1_epi8('\n')));
  if (kHigh) flags = _mm256_or_si256(flags, v);
  return flags;
}

// MapTo's blocks of 64 bytes from data[i] on (i > 0, at a multiple of 64
// in the file): stores each block's CRs in *words, one word a block, while
// the block holds no line end but CR LF (with kOdd) and nothing beyond
// ASCII (with kHigh). Gives the offset of the first block that does, its
// word stored, or where no whole block is left (i + 64 > end or
// i + 65 > size).
template <bool kOdd, bool kHigh>
__attribute__((target("avx2"))) size_t MapBlocks32(const unsigned char* data, size_t size, size_t i, size_t end,
                                                   uint64_t* words) {
  // An LF at a block's first byte is checked with the block before it (or
  // here, for the first).
  if (kOdd && data[i] == '\n' && data[i - 1] != '\r') return i;
  // Blocks end by `end`, and the byte after each is held.
  const size_t last = std::min(end, size - 1);
  uint32_t halves[4];
  for (; i + 128 <= last; i += 128, words += 2) {
    const unsigned char* p = data + i;
    const __m256i flags = _mm256_or_si256(
        _mm256_or_si256(MapHalf<kOdd, kHigh>(p, &halves[0]), MapHalf<kOdd, kHigh>(p + 32, &halves[1])),
        _mm256_or_si256(MapHalf<kOdd, kHigh>(p + 64, &halves[2]), MapHalf<kOdd, kHigh>(p + 96, &halves[3])));
    std::memcpy(words, halves, sizeof(halves));  // x86 is little-endian: low halves first
    if ((kOdd || kHigh) && _mm256_movemask_epi8(flags) != 0) break;
  }
  // The first block of 64 of the 128 that holds something to note, or the
  // last whole block.
  for (; i + 64 <= last; i += 64, ++words) {
    const unsigned char* p = data + i;
    const __m256i flags =
        _mm256_or_si256(MapHalf<kOdd, kHigh>(p, &halves[0]), MapHalf<kOdd, kHigh>(p + 32, &halves[1]));
    std::memcpy(words, halves, 2 * sizeof(uint32_t));
    if ((kOdd || kHigh) && _mm256_movemask_epi8(flags) != 0) break;
  }
  return i;
}

bool useAvx2 = __builtin_cpu_supports("avx2");

}  // namespace
#endif

bool UseWideVectors(bool on) {
#if defined(HISTO_LINE_COUNTER_AVX2)
  const bool was = useAvx2;
  useAvx2 = on && __builtin_cpu_supports("avx2");
  return was;
#else
  (void)on;
  return false;
#endif
}

bool WideVectors() {
#if defined(HISTO_LINE_COUNTER_AVX2)
  return useAvx2;
#else
  return false;
#endif
}

void LineCounter::CountTo(const unsigned char* data, size_t size, int64_t base, int64_t to) {
  size_t i = static_cast<size_t>(at_ - base);
  const size_t end = static_cast<size_t>(to - base);
#if defined(__SSE2__)
  // Sixty-four bytes at a time while a block holds nothing to note. Until a
  // line end other than CR LF turns up, every line end is an LF: the LFs
  // are counted, and each CR is checked to have an LF right after it. The
  // byte before and the byte after each block are read with it.
  if (i == 0 && i < end) CountByte(data, size, base, i++);
  const __m128i kLf = _mm_set1_epi8('\n');
  const __m128i kCr = _mm_set1_epi8('\r');
  const __m128i kZero = _mm_setzero_si128();
  size_t plainFrom = i;  // blocks counted from here on leave lineStart_ to be found
  while (i + 64 <= end && i + 65 <= size) {
#if defined(HISTO_LINE_COUNTER_AVX2)
    if (useAvx2 && oddLineEnd_.line == 0 && i > 0) {
      i = CountCleanBlocks(data, size, i, end, encoding_ == SourceEncoding::kUndecided, &line_);
      if (i + 64 > end || i + 65 > size) break;
    }
#endif
    const unsigned char* p = data + i;
    bool note;
    if (oddLineEnd_.line == 0) {
      __m128i lfs = kZero, odd = kZero, high = kZero;
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
        lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(v, kLf));
        odd = _mm_or_si128(odd, _mm_xor_si128(_mm_cmpeq_epi8(v, kCr), _mm_cmpeq_epi8(after, kLf)));
        high = _mm_or_si128(high, v);
      }
      if (encoding_ != SourceEncoding::kUndecided) high = kZero;
      note = _mm_movemask_epi8(_mm_or_si128(odd, high)) != 0 || (p[0] == '\n' && p[-1] != '\r');
      if (!note) {
        const __m128i sums = _mm_sad_epu8(lfs, kZero);
        line_ += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
      }
    } else {
      // A file with odd line ends: each one counted where it stands.
      const Masks m = Classify64(p);
      const uint64_t lfAfter = m.lf >> 1 | static_cast<uint64_t>(p[64] == '\n') << 63;
      note = encoding_ == SourceEncoding::kUndecided && m.high != 0;
      if (!note) {
        uint64_t ends = m.lf | (m.cr & ~lfAfter);
        if (ends != 0) {
          plainFrom = i + 64;  // lineStart_ is set here
          lineStart_ = base + static_cast<int64_t>(i) + (63 - __builtin_clzll(ends)) + 1;
        }
        for (; ends != 0; ends &= ends - 1) ++line_;
      }
    }
    if (note) {
      for (size_t k = 0; k < 64; ++k) CountByte(data, size, base, i + k);
      plainFrom = i + 64;
    }
    i += 64;
  }
  // In blocks counted by their LFs alone, the last line starts after the
  // last LF.
  for (size_t k = i; k > plainFrom; --k) {
    if (data[k - 1] == '\n') {
      lineStart_ = base + static_cast<int64_t>(k);
      break;
    }
  }
#endif
  for (; i < end; ++i) CountByte(data, size, base, i);
  if (end > 0) previous_ = data[end - 1];
  at_ = to;
}

void LineEndCheck::CheckByte(const unsigned char* data, size_t size, int64_t base, size_t i) {
  const unsigned char c = data[i];
  if (c == '\n' || c == '\r') {
    if (oddLineEnd_ >= 0) return;
    const unsigned char before = i > 0 ? data[i - 1] : previous_;
    const bool lf = c == '\n';
    if (lf ? before != '\r' : i + 1 >= size || data[i + 1] != '\n') {
      oddLineEnd_ = base + static_cast<int64_t>(i);
      oddIsLf_ = lf;
    }
  } else if (c >= 0x80 && encoding_ == SourceEncoding::kUndecided) {
    encodingAt_ = base + static_cast<int64_t>(i);
    encoding_ = EncodingAt(data, size, i, encodingAt_);
  }
}

void LineEndCheck::CheckTo(const unsigned char* data, size_t size, int64_t base, int64_t to) {
  size_t i = static_cast<size_t>(at_ - base);
  const size_t end = static_cast<size_t>(to - base);
  if (i == 0 && i < end) CheckByte(data, size, base, i++);
  while (i < end && (oddLineEnd_ < 0 || encoding_ == SourceEncoding::kUndecided)) {
#if defined(HISTO_LINE_COUNTER_AVX2)
    if (useAvx2) {
      const bool odd = oddLineEnd_ < 0;
      const bool high = encoding_ == SourceEncoding::kUndecided;
      i = odd && high ? SkipCleanBlocks<true, true>(data, size, i, end)
          : odd       ? SkipCleanBlocks<true, false>(data, size, i, end)
                      : SkipCleanBlocks<false, true>(data, size, i, end);
      if (i + 128 <= end && i + 129 <= size) {
        for (const size_t blockEnd = i + 128; i < blockEnd; ++i) CheckByte(data, size, base, i);
        continue;
      }
    }
#endif
    CheckByte(data, size, base, i++);
  }
  if (end > 0) previous_ = data[end - 1];
  at_ = to;
}

namespace {

#if defined(__SSE2__)
// MapBlocks32 sixteen bytes at a time.
template <bool kOdd, bool kHigh>
size_t MapBlocks16(const unsigned char* data, size_t size, size_t i, size_t end, uint64_t* words) {
  for (; i + 64 <= end && i + 65 <= size; i += 64, ++words) {
    const unsigned char* p = data + i;
    const Masks m = Classify64(p);
    *words = m.cr;
    if (kOdd) {
      const uint64_t crBefore = m.cr << 1 | static_cast<uint64_t>(p[-1] == '\r');
      const uint64_t lfAfter = m.lf >> 1 | static_cast<uint64_t>(p[64] == '\n') << 63;
      if (((m.lf & ~crBefore) | (m.cr & ~lfAfter)) != 0) break;
    }
    if (kHigh && m.high != 0) break;
  }
  return i;
}
#endif

size_t MapBlocks(bool odd, bool high, const unsigned char* data, size_t size, size_t i, size_t end, uint64_t* words) {
#if defined(HISTO_LINE_COUNTER_AVX2)
  if (useAvx2) {
    return odd && high ? MapBlocks32<true, true>(data, size, i, end, words)
           : odd       ? MapBlocks32<true, false>(data, size, i, end, words)
           : high      ? MapBlocks32<false, true>(data, size, i, end, words)
                       : MapBlocks32<false, false>(data, size, i, end, words);
  }
#endif
#if defined(__SSE2__)
  return odd && high ? MapBlocks16<true, true>(data, size, i, end, words)
         : odd       ? MapBlocks16<true, false>(data, size, i, end, words)
         : high      ? MapBlocks16<false, true>(data, size, i, end, words)
                     : MapBlocks16<false, false>(data, size, i, end, words);
#else
  (void)odd, (void)high, (void)data, (void)size, (void)end, (void)words;
  return i;
#endif
}

}  // namespace

bool LineEndCheck::SetWindow(int64_t base, size_t size) {
  if (base < mapFrom_ || base + static_cast<int64_t>(size) > mapEnd_) return false;
  windowShift_ = static_cast<size_t>(base - mapBase_);
  return true;
}

void LineEndCheck::MapTo(const unsigned char* data, size_t size, int64_t base, int64_t to) {
  size_t i = static_cast<size_t>(at_ - base);
  const size_t end = static_cast<size_t>(to - base);
  // The map starts again at the word of `base`, keeping what it knew from
  // there on.
  const int64_t mapBase = base & ~int64_t{63};
  if (mapEnd_ == at_ && mapBase >= mapBase_ && mapFrom_ <= mapBase) {
    const size_t drop = static_cast<size_t>(mapBase - mapBase_) >> 6;
    const size_t kept = (static_cast<size_t>(at_ - mapBase) + 63) >> 6;
    if (drop > 0 && kept > 0) std::memmove(crs_.data(), crs_.data() + drop, kept * sizeof(uint64_t));
    mapFrom_ = std::min(mapBase, at_);
  } else {
    mapFrom_ = at_;
  }
  mapBase_ = mapBase;
  const size_t atWord = static_cast<size_t>(at_ - mapBase) >> 6;
  crs_.resize((static_cast<size_t>(to - mapBase) >> 6) + 1);
  crs_[atWord] &= (uint64_t{1} << ((at_ - mapBase) & 63)) - 1;  // the CRs before at_ stay
  // Each word after is cleared at its first byte read one by one, or
  // stored whole by a block.
  const auto byte = [&](size_t k) {
    const size_t bit = static_cast<size_t>(base - mapBase) + k;
    if ((bit & 63) == 0) crs_[bit >> 6] = 0;
    if (data[k] == '\r') crs_[bit >> 6] |= uint64_t{1} << (bit & 63);
    CheckByte(data, size, base, k);
  };
  if (i == 0 && i < end) byte(i++);
  for (;;) {
    while (i < end && ((base + static_cast<int64_t>(i)) & 63) != 0) byte(i++);
    if (i >= end) break;
    i = MapBlocks(oddLineEnd_ < 0, encoding_ == SourceEncoding::kUndecided, data, size, i, end,
                  crs_.data() + ((static_cast<size_t>(base - mapBase) + i) >> 6));
    // A block that holds something to note is read byte by byte; so is
    // what is left past the last whole block.
    const size_t stop = i + 64 <= end && i + 65 <= size ? i + 64 : end;
    while (i < stop) byte(i++);
  }
  if (end > 0) previous_ = data[end - 1];
  at_ = to;
  mapEnd_ = to;
}

bool AppendLineStarts(const unsigned char* data, size_t size, uint32_t base, std::vector<uint32_t>* starts) {
  size_t i = 0;
  bool high = false;
#if defined(__SSE2__)
  uint64_t highBits = 0;
  for (; i + 65 <= size; i += 64) {
    const Masks m = Classify64(data + i);
    highBits |= m.high;
    const uint64_t lfAfter = m.lf >> 1 | static_cast<uint64_t>(data[i + 64] == '\n') << 63;
    for (uint64_t ends = m.lf | (m.cr & ~lfAfter); ends != 0; ends &= ends - 1)
      starts->push_back(base + static_cast<uint32_t>(i + static_cast<size_t>(__builtin_ctzll(ends)) + 1));
  }
  high = highBits != 0;
#endif
  for (; i < size; ++i) {
    const unsigned char c = data[i];
    if (c >= 0x80) high = true;
    if (c == '\n' || (c == '\r' && (i + 1 >= size || data[i + 1] != '\n')))
      starts->push_back(base + static_cast<uint32_t>(i + 1));
  }
  return high;
}

std::vector<TextPlace> PlacesOf(ByteSource& source, const std::vector<int64_t>& offsets) {
  std::vector<TextPlace> places;
  places.reserve(offsets.size());
  if (offsets.empty()) return places;
  static constexpr size_t kBlock = size_t{1} << 16;
  std::vector<unsigned char> block(kBlock);
  LineCounter lines;
  int64_t base = 0;
  size_t held = source.ReadAt(0, block.data(), kBlock);
  for (const int64_t offset : offsets) {
    // A block's last byte is counted only from the next block, which tells
    // what follows it, or at the source's end.
    while (offset > base + static_cast<int64_t>(held) - 1 && held == kBlock) {
      const int64_t last = base + static_cast<int64_t>(held) - 1;
      lines.CountTo(block.data(), held, base, last);
      block[0] = block[held - 1];
      base = last;
      held = 1 + source.ReadAt(base + 1, block.data() + 1, kBlock - 1);
    }
    lines.CountTo(block.data(), held, base, std::min(offset, base + static_cast<int64_t>(held)));
    places.push_back(lines.PlaceOf(offset));
  }
  return places;
}

}  // namespace histo
