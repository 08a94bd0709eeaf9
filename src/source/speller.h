// The spelling of French words, by Hunspell and Debian's French dictionary
// (hunspell-fr), with the project's own words beside. A build without
// Hunspell (Windows) has a speller that is never available.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace histo {

// Where Debian's hunspell-fr puts the dictionary (UTF-8).
inline constexpr const char kFrenchAffix[] = "/usr/share/hunspell/fr_FR.aff";
inline constexpr const char kFrenchWords[] = "/usr/share/hunspell/fr_FR.dic";

class Speller {
 public:
  // Opens the dictionary; when it cannot, the speller is not available and
  // problem() says why in one line (UTF-8).
  explicit Speller(const std::string& affix = kFrenchAffix, const std::string& words = kFrenchWords);
  ~Speller();
  Speller(const Speller&) = delete;
  Speller& operator=(const Speller&) = delete;

  bool available() const { return impl_ != nullptr; }
  const std::string& problem() const { return problem_; }

  // The project's words: the lines of a word list (UTF-8, one word a line,
  // CR LF or LF, blank lines and blanks around a word dropped).
  void AddWords(std::string_view list);
  // Whether the word (UTF-8) is known; each word is asked of the
  // dictionary once.
  bool Check(std::string_view word);
  std::vector<std::string> Suggest(std::string_view word);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string problem_;
  std::unordered_map<std::string, bool> known_;
};

}  // namespace histo
