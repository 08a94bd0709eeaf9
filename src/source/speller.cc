/*
 * Loads Hunspell at run time and puts spelling questions to it. The constructor checks the two
 * dictionary files, loads the library, then creates the handle; a failure at any step leaves impl_
 * null and the reason in problem_. Without impl_, AddWords does nothing, Check accepts every word
 * and Suggest gives an empty list. Check remembers its answers in known_, from which AddWords
 * removes those it makes stale.
 */
#include "source/speller.h"

#include <hunspell.h>

#include <cstdio>

#include "platform/shared_library.h"

namespace histo {

// Hunspell is opened on first use: a build or an editor that checks no
// spelling never loads it (nor the C++ runtime it brings).
struct Speller::Impl {
  // The pointers below lead into this library, so it must outlast their last call: the body of
  // ~Impl, which calls destroy, runs before this member is released.
  std::unique_ptr<SharedLibrary> library;
  decltype(&Hunspell_create) create = nullptr;
  decltype(&Hunspell_destroy) destroy = nullptr;
  decltype(&Hunspell_add) add = nullptr;
  decltype(&Hunspell_spell) spell = nullptr;
  decltype(&Hunspell_suggest) suggest = nullptr;
  decltype(&Hunspell_free_list) freeList = nullptr;
  Hunhandle* handle = nullptr;
  ~Impl() {
    if (handle != nullptr) destroy(handle);
  }
  bool Load(std::string* error) {
    library = SharedLibrary::Open({HISTO_HUNSPELL_FILE, "libhunspell-1.7.so.0", "libhunspell.so"}, error);
    if (!library) return false;
    create = reinterpret_cast<decltype(create)>(library->Symbol("Hunspell_create"));
    destroy = reinterpret_cast<decltype(destroy)>(library->Symbol("Hunspell_destroy"));
    add = reinterpret_cast<decltype(add)>(library->Symbol("Hunspell_add"));
    spell = reinterpret_cast<decltype(spell)>(library->Symbol("Hunspell_spell"));
    suggest = reinterpret_cast<decltype(suggest)>(library->Symbol("Hunspell_suggest"));
    freeList = reinterpret_cast<decltype(freeList)>(library->Symbol("Hunspell_free_list"));
    if (create && destroy && add && spell && suggest && freeList) return true;
    *error = "Hunspell_create";
    // handle is still null here, so ~Impl does not call destroy, which may itself be the missing
    // symbol.
    return false;
  }
};

namespace {

bool Readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

Speller::Speller(const std::string& affix, const std::string& words) {
  // Hunspell itself says nothing of a missing file: it knows no word.
  if (!Readable(affix) || !Readable(words)) {
    problem_ = "dictionnaire français absent (" + words + ", paquet hunspell-fr) : l'orthographe n'est pas vérifiée";
    return;
  }
  auto impl = std::make_unique<Impl>();
  std::string why;
  if (!impl->Load(&why)) {
    problem_ = "Hunspell introuvable (" + why + ", paquet libhunspell-1.7-0) : l'orthographe n'est pas vérifiée";
    return;
  }
  impl->handle = impl->create(affix.c_str(), words.c_str());
  if (impl->handle == nullptr) {
    problem_ = "dictionnaire français illisible (" + words + ") : l'orthographe n'est pas vérifiée";
    return;
  }
  // Set only once every step has worked: a non-null impl_ means a non-null handle and all six
  // functions found, so the other methods test nothing else.
  impl_ = std::move(impl);
}

Speller::~Speller() = default;

void Speller::AddWords(std::string_view list) {
  if (!impl_) return;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view word = list.substr(at, end - at);
    // Moved on before the trimming, so that the continue for a blank line still makes progress.
    at = end + 1;
    while (!word.empty() && (word.back() == '\r' || word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    if (word.empty()) continue;
    const std::string w(word);
    impl_->add(impl_->handle, w.c_str());
    // An earlier Check may have stored false for this word, and would go on giving that answer.
    known_.erase(w);
  }
}

bool Speller::Check(std::string_view word) {
  if (!impl_) return true;
  std::string w(word);
  auto it = known_.find(w);
  if (it != known_.end()) return it->second;
  const bool good = impl_->spell(impl_->handle, w.c_str()) != 0;
  known_.emplace(std::move(w), good);
  return good;
}

std::vector<std::string> Speller::Suggest(std::string_view word) {
  std::vector<std::string> out;
  if (!impl_) return out;
  const std::string w(word);
  char** list = nullptr;
  const int n = impl_->suggest(impl_->handle, &list, w.c_str());
  for (int i = 0; i < n; ++i) out.emplace_back(list[i]);
  // Hunspell allocated the list and its strings, so they are copied into out first and then given
  // back to it.
  impl_->freeList(impl_->handle, &list, n);
  return out;
}

}  // namespace histo
