// The book as an EPUB 3: a package document, a navigation document, the
// sections in XHTML files of kEpubSectionsPerFile sections each, a style
// sheet; zipped with the mimetype first and stored.
#pragma once

#include <cstddef>
#include <string>

#include "export/book.h"
#include "platform/file_system.h"

namespace histo {

inline constexpr int kEpubSectionsPerFile = 100;
// The most sections the navigation document lists one by one; a longer
// book's table lists its files' groups ("101 à 200").
inline constexpr size_t kEpubTocSections = 1000;

// The EPUB's bytes; false, with `*error` in French, when it cannot be made.
bool BookEpub(const Book& book, std::string* bytes, std::string* error);

// Writes the EPUB at `path` through a work file renamed into place.
bool WriteBookEpub(const Book& book, FileSystem& fs, const std::string& path, std::string* error);

}  // namespace histo
