/*
 * Tells UTF-8 sources from code page 437 ones and finds what a UTF-8 character becomes in code
 * page 437. ReadUtf8Source passes the bytes in order, piece by piece, to a Utf8Detector, which
 * keeps its state between calls; its verdict decides whether the bytes read are kept or dropped.
 * The equivalents come from one sorted table, kEquivalents, from which the compiler derives the
 * direct index and the fast tables, so nothing is built at start-up. DisplayWidth stands apart,
 * with two range tables of its own.
 */
#include "source/source_encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/cp437.h"
#include "source/byte_source.h"
#include "source/source_window.h"

namespace histo {

namespace {

// Only `length` says how many of the bytes count. Length 0 is a real entry: the character becomes
// nothing, which is not the same as having no entry.
struct Equivalent {
  char32_t cp;
  uint8_t length;
  char bytes[8];
};

// Entries must rise by cp without duplicates: the searches below are binary, and with two entries
// for one cp they would find the first where kDirect keeps the last.
constexpr Equivalent kEquivalents[] = {
#include "source/translit_table.inc"
};

struct Range {
  char32_t first, last;
};

// Combining marks and format characters.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},   {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC},   {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},   {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948},   {0x094D, 0x094D},   {0x0951, 0x0957},   {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},   {0x302A, 0x302D},   {0x3099, 0x309A},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x3029},   {0x302E, 0x303E},   {0x3041, 0x3098},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

constexpr int kEquivalentCount = static_cast<int>(std::size(kEquivalents));

// The equivalents of U+0080 to U+00FF and of General Punctuation, the
// characters a French text has most, by index into kEquivalents: -1 for
// none.
constexpr char32_t kPunctuation = 0x2000;
struct DirectIndex {
  std::array<int16_t, 0x80> latin1;
  std::array<int16_t, 0x70> punctuation;
};
// Filled with -1 first, since 0 is a valid index. An index must fit an int16_t.
constexpr DirectIndex kDirect = [] {
  DirectIndex d{};
  d.latin1.fill(-1);
  d.punctuation.fill(-1);
  for (int k = 0; k < kEquivalentCount; ++k) {
    const char32_t cp = kEquivalents[k].cp;
    if (cp >= 0x80 && cp < 0x100) d.latin1[cp - 0x80] = static_cast<int16_t>(k);
    if (cp >= kPunctuation && cp < kPunctuation + 0x70) d.punctuation[cp - kPunctuation] = static_cast<int16_t>(k);
  }
  return d;
}();

constexpr const Equivalent* FindEquivalent(char32_t cp) {
  const Equivalent* e = std::lower_bound(std::begin(kEquivalents), std::end(kEquivalents), cp,
                                         [](const Equivalent& x, char32_t c) { return x.cp < c; });
  return e == std::end(kEquivalents) || e->cp != cp ? nullptr : e;
}

// The step stays all zero, so of length 0, for a C1 control, a character without equivalent or one
// that needs more than the four bytes a step holds. A valid step may still have decodedLength 0,
// for a character that becomes nothing.
constexpr FastStep MakeStep(char32_t cp, uint8_t length) {
  FastStep f{};
  const Equivalent* e = cp >= 0xA0 ? FindEquivalent(cp) : nullptr;
  if (e == nullptr || e->length > sizeof f.bytes) return f;
  for (int k = 0; k < e->length; ++k) f.bytes[k] = e->bytes[k];
  f.decodedLength = e->length;
  f.length = length;
  // The byte is turned back into a character to see whether it is the same one: U+00E9 has its own
  // byte 0x82 and gets no flag, while U+00C0 becomes "A", which reads back as U+0041, and is
  // flagged.
  if (e->length != 1 || Cp437ToUnicode(static_cast<unsigned char>(e->bytes[0])) != cp) f.flags = kStepReplaced;
  return f;
}

// The rows of kFastSteps: none, LF, CR, the leads C2 to DF, E2.
constexpr uint8_t kRowLf = 1, kRowCr = 2, kRowTwo = 3, kRowE2 = kRowTwo + 0x1E;
// C2 to DF are 0x1E leads, in rows 3 to 32, so E2 has row 33 and row 0 makes 34.
static_assert(kRowE2 + 1 == kFastRows);

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t cp) {
  // The range before the first one that starts past cp is the only one that can hold it. For
  // U+0400 that is 0300 to 036F, which ends too early, so the answer is no.
  const Range* r = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                    [](char32_t c, const Range& range) { return c < range.first; });
  return r != std::begin(ranges) && cp <= (r - 1)->last;
}

}  // namespace

constexpr std::array<uint8_t, 256> kFastRow = [] {
  std::array<uint8_t, 256> row{};
  row['\n'] = kRowLf;
  row['\r'] = kRowCr;
  for (int c = 0xC2; c <= 0xDF; ++c) row[static_cast<size_t>(c)] = static_cast<uint8_t>(kRowTwo + (c - 0xC2));
  row[0xE2] = kRowE2;
  return row;
}();

constexpr std::array<FastStep, kFastRows* 256> kFastSteps = [] {
  std::array<FastStep, kFastRows * 256> t{};
  for (size_t b1 = 0; b1 < 256; ++b1) {
    // An LF is a line end whatever follows and consumes one byte; a CR needs the LF after it, and
    // both are consumed.
    t[kRowLf * 256 + b1] = FastStep{{'\r', '\n'}, 2, 1, kStepLineEnd, 0};
    if (b1 == '\n') t[kRowCr * 256 + b1] = FastStep{{'\r', '\n'}, 2, 2, kStepLineEnd, 0};
    if ((b1 & 0xC0) != 0x80) continue;
    for (size_t c = 0xC2; c <= 0xDF; ++c) {
      const auto cp = static_cast<char32_t>(((c & 0x1F) << 6) | (b1 & 0x3F));
      t[(kRowTwo + c - 0xC2) * 256 + b1] = MakeStep(cp, 2);
    }
    if (b1 == 0x80 || b1 == 0x81) t[kRowE2 * 256 + b1].flags = kStepPunctuation;
  }
  return t;
}();

constexpr std::array<FastStep, 0x200> kFastPunctuation = [] {
  std::array<FastStep, 0x200> t{};
  // The index is the low bit of the second byte, then the whole third byte: U+2044 is E2 81 84, k
  // is 0x44, and its step goes to 0x184. From U+2070 on the steps stay empty.
  for (char32_t k = 0; k < 0x70; ++k) t[(k >> 6) << 8 | 0x80 | (k & 0x3F)] = MakeStep(0x2000 + k, 3);
  return t;
}();

constexpr std::array<uint8_t, 0x10000> kFastLetter = [] {
  std::array<uint8_t, 0x10000> t{};
  for (size_t b0 = 0xC2; b0 <= 0xDF; ++b0) {
    for (size_t b1 = 0x80; b1 <= 0xBF; ++b1) {
      const FastStep& step = kFastSteps[(kRowTwo + b0 - 0xC2) * 256 + b1];
      if (step.length == 2 && step.flags == 0) {
        const auto letter = static_cast<uint8_t>(step.bytes[0]);
        if (letter <= kFastLineFeed) throw "a letter taken for a line end";  // not a constant: does not compile
        t[b0 | b1 << 8] = letter;
      }
    }
  }
  for (size_t b1 = 0; b1 < 256; ++b1) t['\n' | b1 << 8] = kFastLineFeed;
  return t;
}();

size_t AsciiPrefix(const unsigned char* data, size_t size) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
    // The mask has one bit for the top bit of each byte, the first byte lowest: a mask of 8 means
    // that byte i + 3 is the first beyond ASCII.
    if (high != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < size && data[i] < 0x80) ++i;
  return i;
}

bool ParseEncodingChoice(std::string_view name, EncodingChoice* choice) {
  if (name == "auto") {
    *choice = EncodingChoice::kAuto;
  } else if (name == "cp437") {
    *choice = EncodingChoice::kCp437;
  } else if (name == "utf-8") {
    *choice = EncodingChoice::kUtf8;
  } else {
    return false;
  }
  return true;
}

void Utf8Detector::Feed(const unsigned char* data, size_t size) {
  // The first three bytes are gathered across calls, so a mark split between two pieces is still
  // seen. bom_ outweighs refused_ in IsUtf8.
  for (size_t i = 0; i < size && fed_ < 3; ++i) {
    head_[fed_++] = data[i];
    if (fed_ == 3) bom_ = std::memcmp(head_, "\xEF\xBB\xBF", 3) == 0;
  }
  size_t i = 0;
  while (i < size && !refused_) {
    if (need_ == 0) {
      i += AsciiPrefix(data + i, size - i);
      if (i == size) break;
      beyondAscii_ = true;
      // The letters of Latin-1 past C1 and the characters of three bytes
      // but surrogates, whole in this piece: the most of a French text.
      const unsigned char c = data[i];
      // C2 followed by 80 to 9F is left to the slower path, which refuses it as a C1 control; so
      // is a lead whose next byte comes in the next piece, to be completed there.
      if (c >= 0xC2 && c <= 0xDF && i + 1 < size && (data[i + 1] & 0xC0) == 0x80 && (c > 0xC2 || data[i + 1] >= 0xA0)) {
        i += 2;
        continue;
      }
      // E0 may begin an overlong form and ED a surrogate, so both go through the checks at the end
      // of the loop.
      if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < size && (data[i + 1] & 0xC0) == 0x80 &&
          (data[i + 2] & 0xC0) == 0x80) {
        i += 3;
        continue;
      }
      ++i;
      if (c >= 0xC2 && c <= 0xDF) {
        need_ = 1, cp_ = c & 0x1F;
      } else if (c >= 0xE0 && c <= 0xEF) {
        need_ = 2, cp_ = c & 0x0F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        need_ = 3, cp_ = c & 0x07;
      } else {
        refused_ = true;
        break;
      }
      length_ = need_ + 1;
      continue;
    }
    const unsigned char c = data[i++];
    if ((c & 0xC0) != 0x80) {
      refused_ = true;
      break;
    }
    cp_ = (cp_ << 6) | (c & 0x3F);
    if (--need_ > 0) continue;
    constexpr char32_t kLeast[] = {0, 0, 0xA0, 0x800, 0x10000};  // U+0080 to U+009F are C1 controls
    // E0 80 AF gives 0x2F, below the 0x800 that three bytes must reach; F4 90 80 80 gives
    // 0x110000, past the end.
    if (cp_ < kLeast[length_] || cp_ > 0x10FFFF || (cp_ >= 0xD800 && cp_ <= 0xDFFF)) refused_ = true;
  }
}

bool IsUtf8Source(std::string_view bytes) {
  Utf8Detector detector;
  detector.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return detector.IsUtf8();
}

bool ReadUtf8Source(ByteSource& source, EncodingChoice choice, std::string* bytes) {
  bytes->clear();
  if (choice == EncodingChoice::kCp437) return false;
  Utf8Detector detector;
  constexpr size_t kPiece = size_t{1} << 16;
  std::unique_ptr<unsigned char[]> piece(new unsigned char[kPiece]);
  for (;;) {
    const size_t got = source.ReadAt(static_cast<int64_t>(bytes->size()), piece.get(), kPiece);
    detector.Feed(piece.get(), got);
    // Refusal is final, so reading stops at once, unless the source began with a byte-order mark.
    // Under kUtf8 the detector's verdict is ignored and only the size limit applies.
    const bool lost = choice == EncodingChoice::kAuto && detector.refused() && !detector.IsUtf8();
    if (lost || bytes->size() + got > kMaxSourceBytes) {
      bytes->clear();
      bytes->shrink_to_fit();
      return false;
    }
    bytes->append(reinterpret_cast<const char*>(piece.get()), got);
    // A short piece is taken for the end of the source. One whose size is a multiple of 65536
    // takes one more read, which gets 0 bytes.
    if (got < kPiece) break;
  }
  // Under kAuto, plain ASCII or a last character cut short was not refused earlier but fails here.
  if (choice == EncodingChoice::kUtf8 || detector.IsUtf8()) return true;
  bytes->clear();
  bytes->shrink_to_fit();
  return false;
}

bool Cp437Equivalent(char32_t cp, std::string_view* bytes) {
  // -2 means outside both direct tables, so search; -1 means inside one but without equivalent;
  // from 0 up it is the entry. The view given back points into kEquivalents, so it stays valid for
  // the whole run.
  int direct = -2;
  if (cp >= 0x80 && cp < 0x100) direct = kDirect.latin1[cp - 0x80];
  if (cp >= kPunctuation && cp < kPunctuation + 0x70) direct = kDirect.punctuation[cp - kPunctuation];
  if (direct >= 0) {
    *bytes = std::string_view(kEquivalents[direct].bytes, kEquivalents[direct].length);
    return true;
  }
  if (direct == -1) return false;
  const Equivalent* e = std::lower_bound(std::begin(kEquivalents), std::end(kEquivalents), cp,
                                         [](const Equivalent& x, char32_t c) { return x.cp < c; });
  if (e == std::end(kEquivalents) || e->cp != cp) return false;
  *bytes = std::string_view(e->bytes, e->length);
  return true;
}

int DisplayWidth(char32_t cp) {
  // Neither table has anything below U+0300, so Latin letters are answered without a search.
  if (cp < 0x300) return 1;
  if (InRanges(kZeroWidth, cp)) return 0;
  return InRanges(kWide, cp) ? 2 : 1;
}

}  // namespace histo
