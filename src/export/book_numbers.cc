/*
 * Gives the cards of a book distinct numbers from 1 to their count, keeping those a numbers file
 * asks for. ReadNumbersFile parses the file into lines, AssignNumbers matches them to cards by
 * address and draws the remaining numbers from those left unused, and NumbersFileText writes the
 * result back. With no lines kept, DefaultNumbers does the numbering. Positions count from 1 while
 * vectors are indexed from 0, hence the p - 1 throughout. Shuffles are seeded from the title.
 */
#include "export/book_numbers.h"

#include <algorithm>
#include <map>

namespace histo {

namespace {

// The 64-bit FNV-1a hash; the product wraps modulo 2^64 by design. It seeds the shuffle, so
// changing it would change the numbers of shuffled books.
uint64_t Fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    // The cast stops a signed char from extending its sign over the upper bits for bytes from
    // 0x80, as in accented letters.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

BookShuffle::BookShuffle(std::string_view seedText) : StoryRandom(Fnv1a(seedText)) {}

// `firstPosition` must lie in 1 to `count` when there are cards: that card takes 1 and `order`
// holds just enough for the others. Four cards with the first at position 2, unshuffled, get 2, 1,
// 3, 4.
std::vector<int> DefaultNumbers(int count, int firstPosition, bool shuffle, std::string_view title) {
  std::vector<int> order;  // the numbers 2..count, as the other cards take them
  for (int n = 2; n <= count; ++n) order.push_back(n);
  if (shuffle) {
    BookShuffle random(title);
    // A Fisher-Yates shuffle from the end; Below(i) has to give an index under i.
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);
  }
  std::vector<int> numbers(static_cast<size_t>(count));
  size_t next = 0;
  for (int p = 1; p <= count; ++p) numbers[static_cast<size_t>(p - 1)] = p == firstPosition ? 1 : order[next++];
  return numbers;
}

namespace {

std::string Where(std::string_view fileName, int line) { return std::string(fileName) + ":" + std::to_string(line); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

bool ReadNumbersFile(std::string_view text, std::string_view fileName, std::vector<KeptNumber>* kept,
                     std::string* error) {
  // On a malformed line `kept` holds the lines read before it.
  kept->clear();
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // an editor's byte order mark
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank lines and comments are skipped, so that messages give the line an
    // editor shows.
    ++lineNumber;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The number is the last word; the address is what comes before it.
    size_t cut = line.size();
    while (cut > 0 && !IsBlank(line[cut - 1])) --cut;
    // An address may hold blanks: "Salle 3 12" is number 12 for "Salle 3". A line of one word
    // leaves the address empty and is refused below.
    std::string_view number = line.substr(cut), address = line.substr(0, cut);
    while (!address.empty() && IsBlank(address.back())) address.remove_suffix(1);
    // Six digits at most keep std::stoi from overflowing. "0" passes here and is refused by
    // AssignNumbers' range check, while "07" is refused at once.
    bool digits = !number.empty() && number.size() <= 6 && (number[0] != '0' || number.size() == 1);
    for (char c : number) digits = digits && c >= '0' && c <= '9';
    if (address.empty() || !digits) {
      *error = Where(fileName, lineNumber) + " : ligne « " + std::string(line) +
               " » mal formée, attendu « ADRESSE NUMÉRO » (par exemple « A12 7 »)";
      return false;
    }
    kept->push_back({std::string(address), std::stoi(std::string(number)), lineNumber});
  }
  return true;
}

namespace {

// Cards of one address take its numbers in index order, lowest first, so
// that the file (in number order) gives each the same number when read
// back. The first card keeps its own.
void OrderCopies(const std::vector<std::string>& addresses, int firstPosition, std::vector<int>* numbers) {
  std::map<std::string_view, std::vector<size_t>> copies;
  for (size_t i = 0; i < addresses.size(); ++i)
    if (static_cast<int>(i) + 1 != firstPosition) copies[addresses[i]].push_back(i);
  for (const auto& [address, at] : copies) {
    if (at.size() < 2) continue;
    std::vector<int> held;
    // The copies' numbers are sorted and dealt out again: cards at indexes 1 and 4 holding 9 and 5
    // end with 5 and 9. The set of numbers in use does not change.
    for (size_t i : at) held.push_back((*numbers)[i]);
    std::sort(held.begin(), held.end());
    for (size_t k = 0; k < at.size(); ++k) (*numbers)[at[k]] = held[k];
  }
}

}  // namespace

bool AssignNumbers(const std::vector<std::string>& addresses, int firstPosition, const std::vector<KeptNumber>& kept,
                   bool shuffle, std::string_view title, std::string_view fileName, std::vector<int>* numbers,
                   std::string* error) {
  const int count = static_cast<int>(addresses.size());
  if (kept.empty()) {
    *numbers = DefaultNumbers(count, firstPosition, shuffle, title);
    OrderCopies(addresses, firstPosition, numbers);
    return true;
  }
  // Each address's lines, in file order; the k-th card of an address takes
  // the k-th.
  std::map<std::string, std::vector<const KeptNumber*>> lines;
  // These pointers, and those in `owner`, point into `kept`, which must not change during the
  // call.
  for (const KeptNumber& k : kept) lines[k.address].push_back(&k);
  std::map<std::string, size_t> taken;
  std::vector<const KeptNumber*> owner(static_cast<size_t>(count) + 1, nullptr);
  // 0 marks a card still without a number.
  numbers->assign(static_cast<size_t>(count), 0);
  for (int p = 1; p <= count; ++p) {
    const std::string& address = addresses[static_cast<size_t>(p - 1)];
    auto found = lines.find(address);
    if (found == lines.end()) continue;
    size_t& next = taken[address];
    // More cards than lines for this address: the extra ones are numbered below. Lines left over
    // reserve nothing.
    if (next == found->second.size()) continue;
    const KeptNumber& k = *found->second[next++];
    // Has to come before `owner` is indexed by the number, as it has count + 1 places.
    if (k.number < 1 || k.number > count) {
      *error = Where(fileName, k.line) + " : le numéro " + std::to_string(k.number) + " de " + k.address +
               " est hors de 1 à " + std::to_string(count) + " (le nombre de fiches)";
      return false;
    }
    if (owner[static_cast<size_t>(k.number)] != nullptr) {
      *error = Where(fileName, k.line) + " : le numéro " + std::to_string(k.number) + " est déjà celui de " +
               owner[static_cast<size_t>(k.number)]->address + " (ligne " +
               std::to_string(owner[static_cast<size_t>(k.number)]->line) + ")";
      return false;
    }
    owner[static_cast<size_t>(k.number)] = &k;
    (*numbers)[static_cast<size_t>(p - 1)] = k.number;
  }
  std::vector<int> unused;
  for (int n = count; n >= 1; --n)
    if (owner[static_cast<size_t>(n)] == nullptr) unused.push_back(n);  // the lowest last
  auto take = [&](std::vector<int>::iterator it) {
    const int n = *it;
    unused.erase(it);
    return n;
  };
  // Since no number is owned twice, `unused` holds exactly as many numbers as there are cards at
  // 0, so it cannot run out in `assign`.
  BookShuffle random(title);
  auto assign = [&](int p) {
    int& n = (*numbers)[static_cast<size_t>(p - 1)];
    if (n != 0) return;
    if (p == firstPosition && !unused.empty() && unused.back() == 1) {
      n = take(unused.end() - 1);
    } else if (shuffle) {
      n = take(unused.begin() + static_cast<std::ptrdiff_t>(random.Below(unused.size())));
    } else {
      n = take(unused.end() - 1);
    }
  };
  // The first card goes before the loop, or an earlier card could take 1. With three cards, the
  // first at position 3 and card 2 keeping 2, the result is 3, 2, 1. The loop then passes over it,
  // as its number is set.
  if (firstPosition >= 1 && firstPosition <= count) assign(firstPosition);
  for (int p = 1; p <= count; ++p) assign(p);
  // Cards sharing an address may swap numbers here, kept ones included.
  OrderCopies(addresses, firstPosition, numbers);
  return true;
}

std::string NumbersFileText(const std::vector<std::string>& addresses, const std::vector<int>& numbers) {
  std::vector<size_t> order(addresses.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes, not addresses, so each address stays with its number; `numbers` needs an entry
  // for each address.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return numbers[a] < numbers[b]; });
  std::string text;
  for (size_t i : order) text += addresses[i] + " " + std::to_string(numbers[i]) + "\n";
  return text;
}

}  // namespace histo
