/*
 * Turns a story file's index, call graph and prose into numbered book sections, then supplies the
 * choice wording, the identifier and the writing of a finished file. MakeBook walks the cards by
 * index position, counted from 1, and passes each position through one numbering table, used both
 * for the card's own slot and for the targets of its choices. The identifier comes last, because
 * it reads the filled sections.
 */
#include "export/book_build.h"

#include <cstdio>

#include "common/cp437.h"
#include "export/book_numbers.h"
#include "platform/files.h"
#include "reader/card_text.h"

namespace histo {

std::vector<std::string> CardAddresses(const StoryFile& story) {
  std::vector<std::string> addresses;
  addresses.reserve(story.cardCount);
  for (int p = 1; p <= story.cardCount; ++p) addresses.push_back(Cp437ToUtf8(ShownAddress(story.Entry(p))));
  return addresses;
}

Book MakeBook(const StoryFile& story, const StoryGraph& graph, const ProseSource& prose, const BookOptions& options) {
  const int count = story.cardCount;
  // Each number picks the slot its card fills, so none may repeat or leave 1..count. With {3, 1,
  // 2}, the card at position 1 becomes sections[2].
  const std::vector<int> numbers =
      options.numbers.empty() ? DefaultNumbers(count, story.firstCardIndex, false, options.title) : options.numbers;
  auto typeset = [&](std::string text) { return options.typography ? FrenchSpacing(text) : text; };
  Book book;
  book.title = options.title;
  book.author = options.author;
  book.language = options.language;
  book.typography = options.typography;
  book.sections.resize(static_cast<size_t>(count));
  for (int p = 1; p <= count; ++p) {
    const int number = numbers[static_cast<size_t>(p - 1)];
    BookSection& section = book.sections[static_cast<size_t>(number - 1)];
    const CardProse texts = prose(p);
    const StoryCard& card = graph.card(p);
    section.number = number;
    section.address = Cp437ToUtf8(ShownAddress(story.Entry(p)));
    section.comment = texts.comment;
    for (std::string& paragraph : Paragraphs(texts.text, options.keepLines))
      section.paragraphs.push_back(typeset(std::move(paragraph)));
    for (size_t c = 0; c < card.targets.size(); ++c) {
      BookChoice choice;
      // There may be fewer labels than calls; the label then stays empty and ChoiceText starts
      // with a capital.
      if (c < texts.labels.size()) choice.label = typeset(texts.labels[c]);
      const int target = card.targets[c];
      choice.section = target == 0 ? 0 : numbers[static_cast<size_t>(target - 1)];
      // Target 0 has no index entry to take an address from, so the address comes from the call
      // itself, at the same rank as the target.
      choice.address = target == 0 ? Cp437ToUtf8(MissingCards::Address(card.text.calls[c]))
                                   : Cp437ToUtf8(ShownAddress(story.Entry(target)));
      section.choices.push_back(std::move(choice));
    }
  }
  book.identifier = BookIdentifier(book);
  return book;
}

bool ReplaceFile(FileSystem& fs, const std::string& path, std::string_view bytes, std::string* error) {
  // Declared outside the try so that the handler can remove the work file; still empty if
  // OutputFile's constructor throws.
  std::string work;
  try {
    OutputFile out(fs);
    work = out.path();
    out.Write(bytes);
    out.Close(true);
    const int failed = fs.Rename(work, path);
    if (failed != 0) Fail(FsOp::kRename, path, failed);
    return true;
  } catch (const RunError& e) {
    if (!work.empty()) fs.Remove(work);
    *error = e.message;
    return false;
  }
}

std::string ChoiceText(const Book& book, const BookChoice& choice) {
  std::string text = choice.label;
  if (!text.empty()) text += book.typography ? "\u00A0: " : " : ";
  std::string words = choice.section != 0
                          ? std::string(kBookGoTo)
                          : "la fiche " + choice.address + (book.typography ? " n\u2019existe pas" : " n'existe pas");
  // Without a label these words open the line. Both variants start with an ASCII lowercase letter,
  // as the arithmetic needs: 'r' gives "Rendez-vous au ".
  if (text.empty()) words[0] = static_cast<char>(words[0] - 'a' + 'A');
  return text + words;
}

std::string BookIdentifier(const Book& book) {
  // The line breaks keep title "ab" with author "c" apart from title "a" with author "bc".
  const std::string seed =
      book.title + '\n' + book.author + '\n' + (book.sections.empty() ? std::string() : book.sections.front().address);
  BookShuffle hash(seed);
  const uint64_t high = hash.Next(), low = hash.Next();
  char hex[33];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  std::string h(hex);
  // Version 8 (a name's hash of one's own) and the RFC's variant.
  h[12] = '8';
  // Keeps the digit's low two bits: 'e' is 14, 14 & 3 is 2, which gives 'a'.
  h[16] = "89ab"[(h[16] >= 'a' ? h[16] - 'a' + 10 : h[16] - '0') & 3];
  return "urn:uuid:" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

}  // namespace histo
