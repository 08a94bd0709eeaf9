// A shared library opened when a program first needs it, so that a program
// that does not (a build without proofreading) never loads it.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

namespace histo {

class SharedLibrary {
 public:
  // The first of `names` that opens (a file name, searched where the
  // system's loader searches, or a path); null when none does, `*error`
  // then the loader's reason.
  static std::unique_ptr<SharedLibrary> Open(std::initializer_list<const char*> names, std::string* error);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of a symbol; null when the library has none.
  void* Symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace histo
