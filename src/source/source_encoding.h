// The encoding of a source, found by itself: UTF-8 or code page 437.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace histo {

class ByteSource;

// What a build is told to read its sources as (-E/--encodage).
enum class EncodingChoice : uint8_t {
  kAuto,   // each source's bytes decide (IsUtf8Source)
  kCp437,  // every source is code page 437, as it always was
  kUtf8,   // every source is UTF-8
};

// The names the option takes ("auto", "cp437", "utf-8"); false for another.
bool ParseEncodingChoice(std::string_view name, EncodingChoice* choice);

// Finds a source's encoding over its bytes given in order, piece by piece.
// A source is UTF-8 when it begins with UTF-8's byte-order mark, or when all
// its bytes are valid UTF-8 (no overlong form, no surrogate, nothing past
// U+10FFFF), at least one character is beyond ASCII and none is a C1 control
// (U+0080 to U+009F); else it is code page 437.
class Utf8Detector {
 public:
  void Feed(const unsigned char* data, size_t size);
  // Whether the bytes fed so far can no longer make a UTF-8 source.
  bool refused() const { return refused_; }
  // Whether the bytes fed, as a whole source, are one.
  bool IsUtf8() const { return bom_ || (!refused_ && need_ == 0 && beyondAscii_); }

 private:
  int64_t fed_ = 0;
  unsigned char head_[3] = {};
  bool bom_ = false;
  bool refused_ = false;
  bool beyondAscii_ = false;
  int need_ = 0;  // continuation bytes still expected
  int length_ = 0;
  char32_t cp_ = 0;
};

bool IsUtf8Source(std::string_view bytes);

// The length of the run of ASCII bytes that data[0, size) starts with, read
// 16 or 8 bytes at a time.
size_t AsciiPrefix(const unsigned char* data, size_t size);

// Whether `source` is to be read as UTF-8 under `choice`; when it is, its
// bytes are in *bytes (a source of more than kMaxSourceBytes is read as code
// page 437). Reads no further than it needs to decide otherwise.
bool ReadUtf8Source(ByteSource& source, EncodingChoice choice, std::string* bytes);

// What a character beyond ASCII becomes in code page 437: its byte when the
// code page has it, else what glibc's iconv writes for it under a UTF-8
// locale (iconv -f UTF-8 -t CP437//TRANSLIT: "A" for "À", "oe" for "œ",
// "..." for "…"; nothing for a combining mark). False when it has no
// equivalent at all (iconv writes "?").
bool Cp437Equivalent(char32_t cp, std::string_view* bytes);

// A step of the decoding's inner loop: a line end, or a character beyond
// ASCII found by its first two bytes, with what it becomes in code page 437
// (Cp437Equivalent; CR LF for a line end). `length` 0: the step is not in
// the tables (a C1 control, a character of four bytes or more, one of three
// bytes outside General Punctuation, no equivalent, a longer one, bytes
// that are not UTF-8, a CR alone).
struct FastStep {
  char bytes[4];
  uint8_t decodedLength;
  uint8_t length;  // of the original
  uint8_t flags;
  uint8_t unused;
};
enum : uint8_t {
  kStepReplaced = 1,  // not the character's own byte
  kStepLineEnd = 2,
  kStepPunctuation = 4,  // E2 80 or E2 81: the third byte says (FastPunctuationStep)
};
inline constexpr size_t kFastRows = 34;
extern const std::array<uint8_t, 256> kFastRow;
extern const std::array<FastStep, kFastRows * 256> kFastSteps;
// The steps of E2 80 b2 at b2 and of E2 81 b2 at 0x100 | b2; none (length
// 0) where b2 is not a continuation byte.
extern const std::array<FastStep, 0x200> kFastPunctuation;

// The code page 437 byte of the two-byte character b0 b1 that is its own
// byte (a step of length 2 without flags), at b0 | b1 << 8, always above
// kFastLineFeed; kFastLineFeed for a pair whose b0 is LF; 0 for any other
// pair. One load finds and checks the commonest character of a French text,
// and tells a line end from the rest.
inline constexpr uint8_t kFastLineFeed = '\n';
extern const std::array<uint8_t, 0x10000> kFastLetter;

// The step at bytes b0 b1; with kStepPunctuation, FastPunctuationStep.
inline const FastStep& FastStepAt(unsigned char b0, unsigned char b1) {
  return kFastSteps[size_t{kFastRow[b0]} * 256 + b1];
}
// The step of the character E2 b1 b2, for a step flagged kStepPunctuation.
inline const FastStep& FastPunctuationStep(unsigned char b1, unsigned char b2) {
  return kFastPunctuation[((b1 & 1u) << 8) | b2];
}

// The columns a character takes on a terminal, as the GNU Coding Standards
// count them: 0 for a combining mark or a format character, 2 for an East
// Asian wide or full-width one, else 1 (a control character too). It
// depends on no locale.
int DisplayWidth(char32_t cp);

}  // namespace histo
