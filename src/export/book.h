// A story as a gamebook: numbered sections, each ending in its choices
// («… : rendez-vous au N»), for the EPUB and the PDF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace histo {

// The book's own words, written once.
inline constexpr std::string_view kBookGoTo = "rendez-vous au ";  // before a section's number
inline constexpr std::string_view kBookEnding = "Fin";            // under an ending section

struct BookChoice {
  std::string label;    // UTF-8, as the reader sees it (may be empty)
  int section = 0;      // the section it leads to; 0 when no card has the address
  std::string address;  // the called address as an author writes it (shown for a missing card)
};

struct BookSection {
  int number = 0;       // 1 is the first card
  std::string address;  // the card's address as an author writes it
  std::string comment;  // its header's comment, UTF-8
  // UTF-8, typography applied as asked; a paragraph holds "\n" where the
  // author's line breaks are kept.
  std::vector<std::string> paragraphs;
  std::vector<BookChoice> choices;  // in the card's order
  bool Ending() const { return choices.empty(); }
};

struct Book {
  std::string title;  // UTF-8
  std::string author;
  std::string language = "fr";
  bool typography = true;  // French spacing applied (the choices' " : " too)
  std::string identifier;  // stable for the same story: "urn:uuid:…"
  int64_t modified = 0;    // seconds since 1970 UTC
  // In number order: sections[k].number == k + 1.
  std::vector<BookSection> sections;
};

}  // namespace histo
