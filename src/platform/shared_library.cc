/*
 * Loads a library through dlopen, trying the names in order; addresses from Symbol can be relied
 * on only while the object lives, since its destructor closes the handle.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace histo {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(std::initializer_list<const char*> names, std::string* error) {
  for (const char* name : names) {
    // RTLD_NOW makes unresolved functions fail here, not at their first call.
    if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
    const char* why = dlerror();
    if (error != nullptr) *error = why != nullptr ? why : name;
  }
  return nullptr;
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace histo
