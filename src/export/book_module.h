// The book writers' module (histo-livre.so, histo-livre.dll): the EPUB's zip
// and the PDF, with libzip, cairo, Pango and libhyphen, in a library that
// histo opens only to write a book. Across it go C types alone: the
// program and the module may each carry their own C++ runtime, so neither
// frees, throws or keeps what the other made. The book goes as bytes
// (EncodeBook), the archive and the errors come back through a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/book.h"

extern "C" {

// Called with bytes that live only for the call.
using HistoLivreSink = void (*)(void* context, const char* data, size_t size);

struct HistoLivreZipMember {
  const char* name;
  size_t nameSize;
  const char* bytes;
  size_t size;
  int stored;  // kept uncompressed
};

// The module's version and that of its seam, kBookModuleVersion: a module
// from another build is not used.
using HistoLivreVersion = const char* (*)();
// ZipArchive: 1 with the archive given to `archive`; 0 with the error
// (French, UTF-8) given to `error`.
using HistoLivreZip = int (*)(const HistoLivreZipMember* members, size_t count, int64_t modified,
                              HistoLivreSink archive, HistoLivreSink error, void* context);
// WriteBookPdf of the book that EncodeBook gave (`format` 0 for A5, 1 for
// A4): 1 once written at `path`, else 0 with the error given to `error`.
using HistoLivrePdf = int (*)(const char* book, size_t size, int format, const char* path, HistoLivreSink error,
                              void* context);
}

namespace histo {

// The module's file name and the names of its entries.
#ifdef _WIN32
inline constexpr const char* kBookModuleFile = "histo-livre.dll";
#else
inline constexpr const char* kBookModuleFile = "histo-livre.so";
#endif
inline constexpr const char* kBookModuleVersionEntry = "histo_livre_version";
inline constexpr const char* kBookModuleZipEntry = "histo_livre_zip";
inline constexpr const char* kBookModulePdfEntry = "histo_livre_pdf";
// The program's version and the seam's: the encoding of the book and the
// entries' types. Raise the number when either changes.
inline constexpr const char* kBookModuleVersion = HISTO_VERSION "/1";

// The book as bytes for the module: every field, lengths before texts.
std::string EncodeBook(const Book& book);
// The book EncodeBook gave; false when the bytes are not such a book.
bool DecodeBook(std::string_view bytes, Book* book);

}  // namespace histo
