#include "source/speller.h"

#include <hunspell.h>

#include <cstdio>

namespace histo {

struct Speller::Impl {
  Hunhandle* handle = nullptr;
  ~Impl() {
    if (handle != nullptr) Hunspell_destroy(handle);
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
  impl->handle = Hunspell_create(affix.c_str(), words.c_str());
  if (impl->handle == nullptr) {
    problem_ = "dictionnaire français illisible (" + words + ") : l'orthographe n'est pas vérifiée";
    return;
  }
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
    at = end + 1;
    while (!word.empty() && (word.back() == '\r' || word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    if (word.empty()) continue;
    const std::string w(word);
    Hunspell_add(impl_->handle, w.c_str());
    known_.erase(w);
  }
}

bool Speller::Check(std::string_view word) {
  if (!impl_) return true;
  std::string w(word);
  auto it = known_.find(w);
  if (it != known_.end()) return it->second;
  const bool good = Hunspell_spell(impl_->handle, w.c_str()) != 0;
  known_.emplace(std::move(w), good);
  return good;
}

std::vector<std::string> Speller::Suggest(std::string_view word) {
  std::vector<std::string> out;
  if (!impl_) return out;
  const std::string w(word);
  char** list = nullptr;
  const int n = Hunspell_suggest(impl_->handle, &list, w.c_str());
  for (int i = 0; i < n; ++i) out.emplace_back(list[i]);
  Hunspell_free_list(impl_->handle, &list, n);
  return out;
}

}  // namespace histo
