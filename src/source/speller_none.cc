#include "source/speller.h"

namespace histo {

// Built without Hunspell: no word is ever told.
struct Speller::Impl {};

Speller::Speller(const std::string&, const std::string&)
    : problem_("histo est construit sans Hunspell : l'orthographe n'est pas vérifiée") {}

Speller::~Speller() = default;

void Speller::AddWords(std::string_view) {}

bool Speller::Check(std::string_view) { return true; }

std::vector<std::string> Speller::Suggest(std::string_view) { return {}; }

}  // namespace histo
