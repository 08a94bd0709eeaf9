/*
 * Loads a library through LoadLibraryW, trying the names in order, and releases it in the
 * destructor, so addresses from Symbol must not outlive the object.
 */
#include "platform/shared_library.h"

#include "platform/win32_support.h"

namespace histo {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(std::initializer_list<const char*> names, std::string* error) {
  for (const char* name : names) {
    // A path beside the program may hold any character: UTF-8 here.
    std::wstring wide;
    if (!win32::Widen(name, &wide)) {
      if (error != nullptr) *error = std::string(name) + " : nom illisible";
      // A name that cannot be converted does not end the search.
      continue;
    }
    if (HMODULE handle = LoadLibraryW(wide.c_str())) return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
    // Each failure overwrites the one before; the text stays set even when a later name opens.
    if (error != nullptr) *error = std::string(name) + " : erreur " + std::to_string(GetLastError());
  }
  return nullptr;
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace histo
