// Test program: typesets a book as a PDF, the book given as JSON (the
// book's model field by field) or as a story file, whose cards are numbered
// from its first card on in the index's order.
//
// Usage: book_pdf_probe BOOK.json|STORY.HIS OUT.pdf [A4] [TITLE AUTHOR]
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "common/cp437.h"
#include "export/book_pdf.h"
#include "export/prose.h"
#include "platform/file_system.h"
#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace {

using histo::Book;
using histo::BookChoice;
using histo::BookSection;

// Absent fields take the defaults given here, but a missing "sections" or a file that does not
// parse throws, which main turns into exit status 1. Sections are numbered from 1 by their place
// in the array.
Book FromJson(const std::string& path) {
  std::ifstream in(path);
  const nlohmann::json json = nlohmann::json::parse(in);
  Book book;
  book.title = json.value("title", "");
  book.author = json.value("author", "");
  book.language = json.value("language", "fr");
  int number = 0;
  for (const auto& s : json.at("sections")) {
    BookSection section;
    section.number = ++number;
    section.paragraphs = s.value("paragraphs", std::vector<std::string>{});
    for (const auto& c : s.value("choices", nlohmann::json::array())) {
      section.choices.push_back(
          BookChoice{c.value("label", ""), c.value("section", 0), c.value("address", std::string())});
    }
    book.sections.push_back(std::move(section));
  }
  return book;
}

Book FromStory(const std::string& path) {
  histo::StoryFile story;
  std::string reason;
  if (!histo::LoadStoryFile(histo::RealFileSystem(), path, &story, &reason) || !story.ok()) {
    throw std::runtime_error(path + ": not a story file");
  }
  const histo::StoryGraph graph = histo::BuildStoryGraph(story);
  const int first = story.firstCardIndex;
  const int count = story.cardCount;
  // Gives the first card number 1 and moves those before it up by one. With first at 3 and 5
  // cards, positions 1 to 5 become 2, 3, 1, 4, 5, so each number is used once.
  auto numberOf = [first](int position) { return position == first ? 1 : position < first ? position + 1 : position; };
  const histo::ProseSource prose = histo::StoryFileProse(story, graph);
  Book book;
  // Sized beforehand, because the loop fills the sections out of number order.
  book.sections.resize(static_cast<size_t>(count));
  for (int position = 1; position <= count; ++position) {
    const histo::CardProse card = prose(position);
    BookSection& section = book.sections[static_cast<size_t>(numberOf(position) - 1)];
    section.number = numberOf(position);
    section.comment = card.comment;
    for (const std::string& paragraph : histo::Paragraphs(card.text, false)) {
      section.paragraphs.push_back(histo::FrenchSpacing(paragraph));
    }
    const histo::StoryCard& node = graph.card(position);
    // One index reads targets, labels and calls, so the three must run in parallel.
    for (size_t k = 0; k < node.targets.size(); ++k) {
      const int target = node.targets[k];
      // A target of 0 has to bypass numberOf, which would turn it into 1, the first card's number.
      section.choices.push_back(BookChoice{histo::FrenchSpacing(card.labels[k]), target == 0 ? 0 : numberOf(target),
                                           histo::Cp437ToUtf8(histo::MissingCards::Address(node.text.calls[k]))});
    }
  }
  return book;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: book_pdf_probe BOOK.json|STORY.HIS OUT.pdf [A4] [TITLE AUTHOR]\n";
    return 2;
  }
  const std::string in = argv[1];
  try {
    // The length test keeps size() - 5 from wrapping on short names. The match is case-sensitive,
    // and any other name is read as a story file.
    Book book = in.size() > 5 && in.substr(in.size() - 5) == ".json" ? FromJson(in) : FromStory(in);
    int next = 3;
    histo::PageFormat format = histo::PageFormat::kA5;
    if (argc > next && std::string(argv[next]) == "A4") {
      format = histo::PageFormat::kA4;
      ++next;
    }
    // Title and author are taken as a pair and replace those of the book; a lone argument left
    // over is ignored. After A4 they are argv[4] and argv[5], otherwise argv[3] and argv[4].
    if (argc > next + 1) {
      book.title = argv[next];
      book.author = argv[next + 1];
    }
    std::string error;
    if (!histo::WriteBookPdf(book, format, argv[2], &error)) {
      std::cerr << "book_pdf_probe: " << error << '\n';
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "book_pdf_probe: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
