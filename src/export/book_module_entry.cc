// The book writers' module's entries (book_module.h): what histo calls to
// zip an EPUB or typeset a PDF. Nothing thrown leaves them.
#include <exception>
#include <new>
#include <vector>

#include "export/book_module.h"
#include "export/book_pdf.h"
#include "export/book_zip.h"

#if defined(_WIN32)
// C linkage keeps the entry's name unmangled, so that it can be looked up by the names in
// book_module.h.
#define HISTO_LIVRE_ENTRY extern "C" __declspec(dllexport)
#else
#define HISTO_LIVRE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The length goes with the pointer, so the text may hold null bytes.
void Tell(HistoLivreSink sink, void* context, const std::string& text) { sink(context, text.data(), text.size()); }

// Runs `work` (1 for done, 0 after telling why), telling `error` what it
// threw instead.
template <typename Work>
int Guarded(HistoLivreSink error, void* context, Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so it has to be caught first to get this message.
    Tell(error, context, "mémoire insuffisante");
  } catch (const std::exception& e) {
    Tell(error, context, e.what());
  } catch (...) {
    Tell(error, context, "échec inattendu du module des livres");
  }
  return 0;
}

}  // namespace

// The string is a constant of the module: the caller does not free it, and the pointer holds while
// the module stays loaded.
HISTO_LIVRE_ENTRY const char* histo_livre_version() { return histo::kBookModuleVersion; }

HISTO_LIVRE_ENTRY int histo_livre_zip(const HistoLivreZipMember* members, size_t count, int64_t modified,
                                      HistoLivreSink archive, HistoLivreSink error, void* context) {
  return Guarded(error, context, [&] {
    std::vector<histo::ZipMember> zipped(count);
    for (size_t k = 0; k < count; ++k) {
      // Names and contents are copied by length into the module's own strings, so null bytes
      // survive and the caller's memory is only read.
      zipped[k].name.assign(members[k].name, members[k].nameSize);
      zipped[k].bytes.assign(members[k].bytes, members[k].size);
      zipped[k].stored = members[k].stored != 0;
    }
    std::string bytes, why;
    if (!histo::ZipArchive(zipped, modified, &bytes, &why)) {
      Tell(error, context, why);
      return 0;
    }
    // The sink gets the finished archive in one call; after a failed ZipArchive it gets nothing.
    Tell(archive, context, bytes);
    return 1;
  });
}

HISTO_LIVRE_ENTRY int histo_livre_pdf(const char* book, size_t size, int format, const char* path, HistoLivreSink error,
                                      void* context) {
  return Guarded(error, context, [&] {
    histo::Book decoded;
    if (!histo::DecodeBook(std::string_view(book, size), &decoded)) {
      Tell(error, context, "le module des livres n'a pas pu lire le livre");
      return 0;
    }
    std::string why;
    // Any format other than 1 is typeset as A5.
    if (!histo::WriteBookPdf(decoded, format == 1 ? histo::PageFormat::kA4 : histo::PageFormat::kA5, path, &why)) {
      Tell(error, context, why);
      return 0;
    }
    return 1;
  });
}
