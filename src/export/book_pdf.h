// The book typeset as a PDF.
#pragma once

#include <string>

#include "export/book.h"

namespace histo {

enum class PageFormat { kA5, kA4 };

// Writes `book` as a PDF at `path`; false, with `*error` in French, when it
// cannot.
bool WriteBookPdf(const Book& book, PageFormat format, const std::string& path, std::string* error);

}  // namespace histo
