#include "platform/shared_library.h"

#include <windows.h>

namespace histo {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(std::initializer_list<const char*> names, std::string* error) {
  for (const char* name : names) {
    if (HMODULE handle = LoadLibraryA(name)) return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
    if (error != nullptr) *error = std::string(name) + " : erreur " + std::to_string(GetLastError());
  }
  return nullptr;
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace histo
