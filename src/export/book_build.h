// A story file's cards as the gamebook's numbered sections.
#pragma once

#include <string>
#include <vector>

#include "export/book.h"
#include "export/prose.h"
#include "platform/file_system.h"
#include "reader/story_file.h"
#include "reader/story_graph.h"

namespace histo {

struct BookOptions {
  std::string title, author, language = "fr";
  bool typography = true;  // FrenchSpacing on every text
  bool keepLines = false;  // the author's line breaks kept in each paragraph
  // The section of each card, by index position - 1 (a permutation of
  // 1..count); empty: DefaultNumbers in index order.
  std::vector<int> numbers;
};

// The addresses of the cards as an author writes them (UTF-8), by index
// position - 1: what a numbers file names.
std::vector<std::string> CardAddresses(const StoryFile& story);

// Each card a section: its number, its text as paragraphs, each call a
// choice leading to its card's section (0 for a missing card).
Book MakeBook(const StoryFile& story, const StoryGraph& graph, const ProseSource& prose, const BookOptions& options);

// A choice as the book shows it: for a choice to a section, the words
// before its number ("label : rendez-vous au "), the number being the link;
// for a missing card, the whole line ("label : la fiche X n'existe pas").
std::string ChoiceText(const Book& book, const BookChoice& choice);

// The book's identifier, "urn:uuid:…", from the title, the author and the
// first card's address: the same for every build of one story.
std::string BookIdentifier(const Book& book);

// Puts `bytes` at `path`: written to a work file, synced, then renamed over
// it, never in place. False, with `*error` in French, when it cannot.
bool ReplaceFile(FileSystem& fs, const std::string& path, std::string_view bytes, std::string* error);

}  // namespace histo
