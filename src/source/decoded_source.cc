#include "source/decoded_source.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// 32-byte blocks where the processor has AVX2, chosen at run time; not on
// Windows, whose stack GCC does not align for them.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define HISTO_DECODE_AVX2 1
#endif

#include "common/cp437.h"
#include "source/byte_source.h"
#include "source/line_counter.h"
#include "source/source_encoding.h"
#include "source/source_window.h"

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

#if defined(__SSE2__)
// The blocks DecodeBlocks reads: Store copies the block at q to w and gives
// the mask of its bytes beyond ASCII or up to CR, bit 0 at q (one signed
// comparison finds both); Copy copies the block at q to w.
struct NarrowBlock {
  static constexpr size_t kWidth = 16;
  static unsigned Store(const unsigned char* q, char* w) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
  }
  static void Copy(const unsigned char* q, char* w) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
  }
  // The place of the lowest bit of a mask that is not 0.
  static uint64_t Lowest(uint64_t mask) { return static_cast<uint64_t>(__builtin_ctzll(mask)); }
};
#endif

#if defined(HISTO_DECODE_AVX2)
// Not always inlined: they are inlined into DecodeWideBlocks, which has
// AVX2 too.
struct WideBlock {
  static constexpr size_t kWidth = 32;
  __attribute__((target("avx2"))) static unsigned Store(const unsigned char* q, char* w) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), v);
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8('\r' + 1), v)));
  }
  __attribute__((target("avx2"))) static void Copy(const unsigned char* q, char* w) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)));
  }
  // tzcnt as it is: the compiler clears its output before it, against a
  // false dependency of older processors, an instruction at each character.
  // Where there is no BMI it runs as bsf, the same for a mask that is not 0.
  static uint64_t Lowest(uint64_t mask) {
    uint64_t k;
    __asm__("tzcnt %1, %0" : "=r"(k) : "r"(mask) : "cc");
    return k;
  }
};
#endif

// Room kept past the decoded bytes: a run is copied 16 bytes at a time, a
// character becomes at most 8.
constexpr size_t kMargin = 64;

}  // namespace

DecodedSource::DecodedSource(std::string_view original) {
  original_ = original;
  const size_t n = original.size();
  pos_ = original.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  ReserveCheckpoints(n / 32 + 1);  // a line of a French text is about 70 bytes
  DecodeTo(n, true, false);
  Finish();
}

std::unique_ptr<DecodedSource> DecodedSource::Read(ByteSource& source, EncodingChoice choice, uint64_t expectedSize) {
  if (choice == EncodingChoice::kCp437 || expectedSize > kMaxSourceBytes) return nullptr;
  std::unique_ptr<DecodedSource> d(new DecodedSource);
  // The bytes are read into one buffer, of the expected size and one byte
  // more, which tells the end; a source whose encoding its bytes decide is
  // read piece by piece, to stop at its first byte that is not UTF-8.
  constexpr size_t kPiece = size_t{1} << 16;
  size_t allocated = std::max(static_cast<size_t>(expectedSize) + 1, kPiece);
  d->held_.reset(new char[allocated]);
  size_t filled = 0;
  bool strict = choice == EncodingChoice::kAuto;
  bool decoding = !strict;
  bool bomChecked = false;
  size_t asciiTo = 0;  // a strict source's ASCII head, skipped before it decodes
  for (;;) {
    if (filled == allocated) {
      const size_t grown = 2 * allocated;
      std::unique_ptr<char[]> bigger(new char[grown]);
      std::memcpy(bigger.get(), d->held_.get(), filled);
      d->held_ = std::move(bigger);
      allocated = grown;
    }
    const size_t asked = strict ? std::min(kPiece, allocated - filled) : allocated - filled;
    const size_t got = source.ReadAt(static_cast<int64_t>(filled), d->held_.get() + filled, asked);
    filled += got;
    if (filled > kMaxSourceBytes) return nullptr;
    const bool last = got < asked;
    d->original_ = std::string_view(d->held_.get(), filled);
    if (!bomChecked && (filled >= 3 || last)) {
      bomChecked = true;
      if (d->original_.substr(0, 3) == "\xEF\xBB\xBF") {
        d->pos_ = 3;
        strict = false;
        decoding = true;
      }
    }
    if (!decoding && bomChecked) {
      const auto* p = reinterpret_cast<const unsigned char*>(d->held_.get());
      asciiTo += AsciiPrefix(p + asciiTo, filled - asciiTo);
      decoding = asciiTo < filled;
    }
    if (decoding) {
      if (d->capacity_ == 0) {
        d->ReserveCheckpoints(allocated / 32 + 1);
        d->Grow(2 * allocated);
      }
      if (!d->DecodeTo(filled, last, strict)) return nullptr;
    }
    if (last) break;
  }
  // A source whose bytes decide is UTF-8 from its first byte beyond ASCII
  // on, when nothing after refuses it.
  if (!decoding) return nullptr;
  d->Finish();
  return d;
}

void DecodedSource::Grow(size_t room) {
  const size_t wanted = at_ + room + kMargin;
  if (wanted <= capacity_) return;
  const size_t grown = std::max(wanted, 2 * capacity_);
  std::unique_ptr<char[]> bigger(new char[grown]);
  if (at_ > 0) std::memcpy(bigger.get(), out_.get(), at_);
  out_ = std::move(bigger);
  capacity_ = grown;
}

void DecodedSource::Finish() {
  bytes_ = std::string_view(out_.get(), at_);
  originalSize_ = original_.size();
  if (replaced_ > 0) firstReplacedText_ = original_.substr(firstReplacedAt_, firstReplacedLength_);
}

void DecodedSource::ReserveCheckpoints(size_t more) {
  if (checkpointCount_ + more <= checkpointCapacity_) return;
  const size_t grown = std::max(checkpointCount_ + more, 2 * checkpointCapacity_);
  std::unique_ptr<Checkpoint[]> bigger(new Checkpoint[grown]);
  if (checkpointCount_ > 0) std::memcpy(bigger.get(), checkpoints_.get(), checkpointCount_ * sizeof(Checkpoint));
  checkpoints_ = std::move(bigger);
  checkpointCapacity_ = grown;
}

bool DecodedSource::DecodeOne(size_t end, bool strict) {
  const auto* o = reinterpret_cast<const unsigned char*>(original_.data());
  const size_t i = pos_;
  Grow(16);
  ReserveCheckpoints(1);
  char* out = out_.get();
  const unsigned char c = o[i];
  if (c == '\n' || c == '\r') {
    const bool crLf = c == '\r' && i + 1 < end && o[i + 1] == '\n';
    out[at_++] = '\r';
    out[at_++] = '\n';
    pos_ += crLf ? 2 : 1;
    checkpoints_[checkpointCount_++] = {static_cast<uint32_t>(at_), static_cast<uint32_t>(pos_)};
    return true;
  }
  char32_t cp = 0;
  size_t pos = i;
  if (DecodeUtf8(original_.substr(0, end), &pos, &cp) == 0) {
    if (strict) return false;
    out[at_++] = static_cast<char>(c);  // not UTF-8: read as code page 437
    ++pos_;
    return true;
  }
  if (strict && cp < 0xA0) return false;  // a C1 control
  const size_t length = pos - i;
  const size_t lineStart = checkpoints_[checkpointCount_ - 1].decoded;
  auto site = [this, lineStart](size_t decodedLength) {
    return ByteSite{static_cast<int64_t>(lineStart), static_cast<int32_t>(at_ - lineStart),
                    static_cast<int32_t>(at_ - lineStart + decodedLength)};
  };
  std::string_view as;
  const bool found = Cp437Equivalent(cp, &as);
  if (!found) {
    as = "?";
    unmatched_.push_back(site(1));
  }
  if ((!found || as.size() != 1 || Cp437ToUnicode(static_cast<unsigned char>(as[0])) != cp) && replaced_++ == 0) {
    firstReplaced_ = site(as.size());
    firstReplacedAt_ = i;
    firstReplacedLength_ = length;
  }
  std::memcpy(out + at_, as.data(), as.size());  // a few bytes
  at_ += as.size();
  pos_ += length;
  return true;
}

#if defined(__SSE2__)
template <class Block>
inline __attribute__((always_inline)) bool DecodedSource::DecodeBlocks(size_t end, bool strict) {
  const auto* o = reinterpret_cast<const unsigned char*>(original_.data());
  // A block at a time while what is found in it is whole before
  // `end`: the block is stored as it is, then each line end and character
  // beyond ASCII that its mask shows is decoded in turn, the rest of the
  // block stored again behind it (a letter of Latin-1 by kFastLetter, LF
  // alone, the others from the tables, FastStep, or by DecodeOne). The
  // state is kept in locals (the decoded bytes are chars, which may alias
  // anything). A byte of the original becomes at most two here, for which
  // room is made first; a block reads up to kBlockReach - 1 bytes of the
  // original.
  constexpr size_t kBlockReach = 2 * Block::kWidth;
  if (pos_ + kBlockReach <= end) {
    Grow(2 * (end - pos_));
    char* out = out_.get();
    // The places are offsets from o and out, which a checkpoint takes as
    // they are; the line's start is the last checkpoint's.
    Checkpoint* next = checkpoints_.get() + checkpointCount_;  // and the room up to full
    Checkpoint* full = checkpoints_.get() + checkpointCapacity_;
    int64_t replaced = replaced_;
    size_t i = pos_;  // decoded to at
    size_t at = at_;
    const size_t last = end - kBlockReach;
    while (i <= last) {
      // The bytes of the block from i on beyond ASCII or up to CR (a line
      // end, or another control character, which stays as it is), bit 0 at
      // i; in 64 bits, to be shifted past a character at once.
      uint64_t special = Block::Store(o + i, out + at);
      if (special == 0) {
        i += Block::kWidth;
        at += Block::kWidth;
        continue;
      }
      // Each in turn, the plain bytes after it stored again, up to the next.
      for (;;) {
        const uint64_t k = Block::Lowest(special);
        i += k;
        at += k;
        special >>= k;  // bit 0 at i
        const unsigned char* const q = o + i;
        uint16_t pair;  // q[0] | q[1] << 8: SSE2 is little-endian
        std::memcpy(&pair, q, sizeof pair);
        const uint8_t letter = kFastLetter[pair];
        if (letter > kFastLineFeed) {
          out[at++] = static_cast<char>(letter);
          i += 2;
          special >>= 2;
          if (special == 0) break;
          Block::Copy(o + i, out + at);
          continue;
        }
        if (letter == kFastLineFeed) {
          std::memcpy(out + at, "\r\n", 2);
          at += 2;
          ++i;
          if (next == full) {
            checkpointCount_ = static_cast<size_t>(next - checkpoints_.get());
            ReserveCheckpoints(1024);
            next = checkpoints_.get() + checkpointCount_, full = checkpoints_.get() + checkpointCapacity_;
          }
          *next++ = {static_cast<uint32_t>(at), static_cast<uint32_t>(i)};
          special >>= 1;
          if (special == 0) break;
          Block::Copy(o + i, out + at);
          continue;
        }
        // The bytes read again: the pair kept in a register would cost a
        // copy at each letter.
        __asm__("" ::: "memory");
        const FastStep* step;
        if (q[0] == 0xE2 && q[1] == 0x80) {  // ’ … – —: the commonest of the rest
          step = &kFastPunctuation[q[2]];
        } else {
          step = &FastStepAt(q[0], q[1]);
          if ((step->flags & kStepPunctuation) != 0) step = &FastPunctuationStep(q[1], q[2]);
        }
        if (step->length == 0 && *q < '\r') {
          out[at++] = static_cast<char>(*q);
          ++i;
          special >>= 1;
          if (special == 0) break;
          Block::Copy(o + i, out + at);
          continue;
        }
        if (step->length == 0) {
          pos_ = i, at_ = at;
          checkpointCount_ = static_cast<size_t>(next - checkpoints_.get()), replaced_ = replaced;
          if (!DecodeOne(end, strict)) return false;
          Grow(2 * (end - pos_));
          out = out_.get(), replaced = replaced_;
          next = checkpoints_.get() + checkpointCount_, full = checkpoints_.get() + checkpointCapacity_;
          i = pos_, at = at_;
          break;
        }
        std::memcpy(out + at, step->bytes, sizeof step->bytes);
        const bool replacing = (step->flags & kStepReplaced) != 0;
        if (replaced == 0 && replacing) {
          const size_t lineStart = next[-1].decoded;
          firstReplaced_ = ByteSite{static_cast<int64_t>(lineStart), static_cast<int32_t>(at - lineStart),
                                    static_cast<int32_t>(at - lineStart + step->decodedLength)};
          firstReplacedAt_ = i;
          firstReplacedLength_ = step->length;
        }
        replaced += replacing;
        at += step->decodedLength;
        const unsigned length = step->length;
        i += length;
        if ((step->flags & kStepLineEnd) != 0) {
          if (next == full) {
            checkpointCount_ = static_cast<size_t>(next - checkpoints_.get());
            ReserveCheckpoints(1024);
            next = checkpoints_.get() + checkpointCount_, full = checkpoints_.get() + checkpointCapacity_;
          }
          *next++ = {static_cast<uint32_t>(at), static_cast<uint32_t>(i)};
        }
        special >>= length;
        if (special == 0) break;
        Block::Copy(o + i, out + at);
      }
    }
    pos_ = i, at_ = at;
    checkpointCount_ = static_cast<size_t>(next - checkpoints_.get()), replaced_ = replaced;
  }
  return true;
}
#endif

#if defined(HISTO_DECODE_AVX2)
__attribute__((target("avx2"))) bool DecodedSource::DecodeWideBlocks(size_t end, bool strict) {
  return DecodeBlocks<WideBlock>(end, strict);
}
#endif

bool DecodedSource::DecodeTo(size_t end, bool last, bool strict) {
  const auto* o = reinterpret_cast<const unsigned char*>(original_.data());
  if (checkpointCount_ == 0) {
    ReserveCheckpoints(1);
    checkpoints_[checkpointCount_++] = {0, static_cast<uint32_t>(pos_)};  // after the byte-order mark, if any
  }
#if defined(HISTO_DECODE_AVX2)
  if (WideVectors() && !DecodeWideBlocks(end, strict)) return false;
#endif
#if defined(__SSE2__)
  if (!DecodeBlocks<NarrowBlock>(end, strict)) return false;
#endif
  // The rest, a run then a line end or a character at a time.
  while (pos_ < end) {
    Grow(end - pos_);
    size_t i = pos_, at = at_;
    CopyRun(o, i, end, out_.get(), at);
    pos_ = i, at_ = at;
    if (i == end || (!last && i + 4 > end)) break;  // the character may go on in the next piece
    if (!DecodeOne(end, strict)) return false;
  }
  return true;
}

DecodedSource::Unit DecodedSource::UnitFrom(int64_t decoded, int64_t original) const {
  const size_t i = static_cast<size_t>(original);
  const auto c = static_cast<unsigned char>(original_[i]);
  if (c == '\r' && i + 1 < original_.size() && original_[i + 1] == '\n') return {decoded, original, 2, 2, false};
  if (c == '\r' || c == '\n') return {decoded, original, 1, 2, true};
  size_t pos = i;
  char32_t cp = 0;
  if (c < 0x80 || DecodeUtf8(original_, &pos, &cp) == 0) return {decoded, original, 1, 1, false};
  std::string_view as;
  const int32_t decodedLength = Cp437Equivalent(cp, &as) ? static_cast<int32_t>(as.size()) : 1;
  return {decoded, original, static_cast<int32_t>(pos - i), decodedLength, true};
}

DecodedSource::Unit DecodedSource::UnitAt(int64_t at) const {
  const Checkpoint* c = std::upper_bound(checkpoints_.get(), checkpoints_.get() + checkpointCount_, at,
                                         [](int64_t a, const Checkpoint& p) { return a < int64_t{p.decoded}; });
  --c;  // the first is at 0
  int64_t decoded = c->decoded;
  int64_t original = c->original;
  const auto size = static_cast<int64_t>(original_.size());
  while (original < size) {
    const Unit u = UnitFrom(decoded, original);
    if (at < decoded + u.decodedLength) return u;
    decoded += u.decodedLength;
    original += u.length;
  }
  return {decoded, original, 0, 0, false};
}

int32_t DecodedSource::LineOf(int64_t at) const {
  const Checkpoint* c = std::upper_bound(checkpoints_.get(), checkpoints_.get() + checkpointCount_, at,
                                         [](int64_t a, const Checkpoint& p) { return a < int64_t{p.decoded}; });
  return static_cast<int32_t>(c - checkpoints_.get());
}

std::unique_ptr<const DecodedSource> DecodedSource::Map() const {
  std::unique_ptr<DecodedSource> map(new DecodedSource);
  map->checkpoints_ = checkpoints_;
  map->checkpointCount_ = map->checkpointCapacity_ = checkpointCount_;
  map->originalSize_ = originalSize_;
  return map;
}

std::unique_ptr<const DecodedSource> DecodedSource::Over(std::string_view original, const DecodedSource& map) {
  std::unique_ptr<DecodedSource> d(new DecodedSource);
  d->original_ = original;
  d->checkpoints_ = map.checkpoints_;
  d->checkpointCount_ = d->checkpointCapacity_ = map.checkpointCount_;
  d->originalSize_ = map.originalSize_;
  return d;
}

int64_t DecodedSource::OriginalOffset(int64_t at) const {
  const Unit u = UnitAt(at);
  return u.changed ? u.original : u.original + (at - u.decoded);
}

int64_t DecodedSource::OriginalEnd(int64_t to) const {
  const Unit u = UnitAt(to);
  if (u.changed && u.decoded < to) return u.original + u.length;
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
