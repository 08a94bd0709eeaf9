// The book's bytes between histo and the book writers' module (book_module.h):
// compiled into both.
#include <utility>

#include "export/book_module.h"

namespace histo {

namespace {

// Always 8 bytes, lowest first, whatever the machine's byte order: 258 becomes 02 01 and six zero
// bytes.
void PutNumber(std::string* out, uint64_t value) {
  char bytes[8];
  for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>((value >> (8 * k)) & 0xff);
  out->append(bytes, 8);
}

// The length goes first, so a text may hold any bytes, NUL included.
void PutText(std::string* out, const std::string& text) {
  PutNumber(out, text.size());
  out->append(text);
}

// Reads front to back over bytes it does not own. After the first failure the rest is emptied, so
// later reads give 0 or an empty text and the caller need check ok() only once, at the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool ok() const { return ok_; }
  bool done() const { return rest_.empty(); }

  uint64_t Number() {
    if (rest_.size() < 8) return Broken();
    uint64_t value = 0;
    // Through unsigned char, as a negative char would spread its sign over the higher bytes.
    for (int k = 0; k < 8; ++k) value |= uint64_t{static_cast<unsigned char>(rest_[k])} << (8 * k);
    rest_.remove_prefix(8);
    return value;
  }
  // A count of things that each take at least `least` bytes: never more than
  // the bytes left could hold.
  size_t Count(size_t least) {
    const uint64_t count = Number();
    // Dividing avoids the overflow that count * least could have. With 100 bytes left and `least`
    // 40, a count of 2 passes and 3 fails.
    if (count > rest_.size() / least) return Broken();
    return static_cast<size_t>(count);
  }
  std::string Text() {
    const size_t size = Count(1);
    if (!ok_) return {};
    std::string text(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return text;
  }

 private:
  uint64_t Broken() {
    ok_ = false;
    rest_ = {};
    return 0;
  }
  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace

// The order of the writes is the format: there are no tags, so DecodeBook must read the same
// fields in the same order, and a change here needs its twin there.
std::string EncodeBook(const Book& book) {
  std::string out;
  for (const std::string* text : {&book.title, &book.author, &book.language, &book.identifier}) PutText(&out, *text);
  PutNumber(&out, book.typography ? 1 : 0);
  PutNumber(&out, static_cast<uint64_t>(book.modified));
  PutNumber(&out, book.sections.size());
  for (const BookSection& section : book.sections) {
    // Widened with its sign, so that a negative number comes back unchanged through the opposite
    // casts.
    PutNumber(&out, static_cast<uint64_t>(static_cast<int64_t>(section.number)));
    PutText(&out, section.address);
    PutText(&out, section.comment);
    PutNumber(&out, section.paragraphs.size());
    for (const std::string& paragraph : section.paragraphs) PutText(&out, paragraph);
    PutNumber(&out, section.choices.size());
    for (const BookChoice& choice : section.choices) {
      PutText(&out, choice.label);
      PutNumber(&out, static_cast<uint64_t>(static_cast<int64_t>(choice.section)));
      PutText(&out, choice.address);
    }
  }
  return out;
}

bool DecodeBook(std::string_view bytes, Book* book) {
  Reader in(bytes);
  Book read;
  for (std::string* text : {&read.title, &read.author, &read.language, &read.identifier}) *text = in.Text();
  read.typography = in.Number() != 0;
  read.modified = static_cast<int64_t>(in.Number());
  // A section takes at least 40 bytes (a number, two texts, two counts), a
  // choice 24, a paragraph 8.
  read.sections.resize(in.Count(40));
  for (BookSection& section : read.sections) {
    section.number = static_cast<int>(static_cast<int64_t>(in.Number()));
    section.address = in.Text();
    section.comment = in.Text();
    section.paragraphs.resize(in.Count(8));
    for (std::string& paragraph : section.paragraphs) paragraph = in.Text();
    section.choices.resize(in.Count(24));
    for (BookChoice& choice : section.choices) {
      choice.label = in.Text();
      choice.section = static_cast<int>(static_cast<int64_t>(in.Number()));
      choice.address = in.Text();
    }
  }
  // Bytes left over are an error too. `*book` is written only after this test, so a failure leaves
  // it as it was.
  if (!in.ok() || !in.done()) return false;
  *book = std::move(read);
  return true;
}

}  // namespace histo
