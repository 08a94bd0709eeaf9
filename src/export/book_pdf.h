// The book typeset as a PDF.
#pragma once

#include <string>

#include "export/book.h"

namespace histo {

enum class PageFormat { kA5, kA4 };

// Writes `book` as a PDF at `path`, whole or not at all (under a name of its
// own beside it, then renamed); false, with `*error` in French and UTF-8
// (it may name the path), when it cannot.
bool WriteBookPdf(const Book& book, PageFormat format, const std::string& path, std::string* error);

}  // namespace histo
