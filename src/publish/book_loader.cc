// histo's book writers: the EPUB's zip and the PDF come from the book
// writers' module (export/book_module.h), opened the first time a book is
// written, so that histo starts without libzip, cairo, Pango or libhyphen.
// histo-lire and the tests link the writers themselves instead of this file.
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/book_module.h"
#include "export/book_pdf.h"
#include "export/book_zip.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shared_library.h"

namespace histo {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

struct BookModule {
  SharedLibrary* library = nullptr;  // never closed
  HistoLivreZip zip = nullptr;
  HistoLivrePdf pdf = nullptr;
};

// Where the module is looked for, in order: beside the program, then the
// folder it is installed in, HISTO_BOOK_MODULE_DIR from the program's own
// ("../lib/histo"): the same wherever the installation's prefix puts both.
std::vector<std::string> ModulePlaces() {
  std::vector<std::string> places;
  std::string program = ProgramDirectory();
  if (program.empty()) return places;
  places.push_back(program + kSeparator + kBookModuleFile);
#ifdef HISTO_BOOK_MODULE_DIR
  std::string_view installed = HISTO_BOOK_MODULE_DIR;
  while (installed.substr(0, 3) == "../") {
    const size_t last = program.find_last_of(kSeparator);
    if (last == std::string::npos || last == 0) break;
    program.resize(last);
    installed.remove_prefix(3);
  }
  places.push_back(program + kSeparator + std::string(installed) + kSeparator + kBookModuleFile);
#endif
  return places;
}

// The module, opened once and kept open until the program ends (the font
// libraries it loads keep caches of their own). A module missing from
// every place is a missing file (kErrFileNotFound); one that does not open,
// or from another build of histo, kErrOther.
const BookModule& Module() {
  static BookModule module;
  if (module.zip != nullptr) return module;
  const std::vector<std::string> places = ModulePlaces();
  for (const std::string& place : places) {
    FileInfo info;
    if (RealFileSystem().Stat(place, &info) != 0) continue;
    std::string why;
    std::unique_ptr<SharedLibrary> library = SharedLibrary::Open({place.c_str()}, &why);
    if (library == nullptr)
      throw RunError{kErrOther, "histo : le module des livres " + place + " ne s'ouvre pas : " + why + ".", true};
    const auto version = reinterpret_cast<HistoLivreVersion>(library->Symbol(kBookModuleVersionEntry));
    const auto zip = reinterpret_cast<HistoLivreZip>(library->Symbol(kBookModuleZipEntry));
    const auto pdf = reinterpret_cast<HistoLivrePdf>(library->Symbol(kBookModulePdfEntry));
    if (version == nullptr || zip == nullptr || pdf == nullptr || std::string(version()) != kBookModuleVersion)
      throw RunError{kErrOther,
                     "histo : le module des livres " + place + " n'est pas celui de cette version de histo (" +
                         kBookModuleVersion + ").",
                     true};
    module.library = library.release();
    module.pdf = pdf;
    module.zip = zip;
    return module;
  }
  std::string where;
  for (const std::string& place : places) where += (where.empty() ? "" : ", ") + place;
  throw RunError{kErrFileNotFound,
                 std::string("histo : pas de livre sans le module des livres ") + kBookModuleFile +
                     ", qui n'est pas là où histo le cherche (" + where + ").",
                 true};
}

// What the module hands back, kept on this side; a copy that runs out of
// memory is told once the module has returned, never thrown across it.
struct Received {
  std::string bytes, error;
  bool outOfMemory = false;
};

void Keep(std::string* into, bool* outOfMemory, const char* data, size_t size) {
  try {
    into->append(data, size);
  } catch (...) {
    *outOfMemory = true;
  }
}

void KeepBytes(void* context, const char* data, size_t size) {
  auto* received = static_cast<Received*>(context);
  Keep(&received->bytes, &received->outOfMemory, data, size);
}

void KeepError(void* context, const char* data, size_t size) {
  auto* received = static_cast<Received*>(context);
  Keep(&received->error, &received->outOfMemory, data, size);
}

}  // namespace

bool ZipArchive(const std::vector<ZipMember>& members, int64_t modified, std::string* archive, std::string* error) {
  const BookModule& module = Module();
  std::vector<HistoLivreZipMember> plain;
  plain.reserve(members.size());
  for (const ZipMember& member : members)
    plain.push_back(
        {member.name.data(), member.name.size(), member.bytes.data(), member.bytes.size(), member.stored ? 1 : 0});
  Received received;
  const int made = module.zip(plain.data(), plain.size(), modified, KeepBytes, KeepError, &received);
  if (received.outOfMemory) throw std::bad_alloc();
  if (made == 0) {
    *error = received.error;
    return false;
  }
  *archive = std::move(received.bytes);
  return true;
}

bool WriteBookPdf(const Book& book, PageFormat format, const std::string& path, std::string* error) {
  const BookModule& module = Module();
  const std::string bytes = EncodeBook(book);
  Received received;
  const int written =
      module.pdf(bytes.data(), bytes.size(), format == PageFormat::kA4 ? 1 : 0, path.c_str(), KeepError, &received);
  if (received.outOfMemory) throw std::bad_alloc();
  if (written == 0) {
    *error = received.error;
    return false;
  }
  return true;
}

}  // namespace histo
