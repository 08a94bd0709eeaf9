/*
 * Reads a story file from its end and lists what is wrong with it. The texts come first, then a
 * mark byte, the index and three words, so ReadStoryParts uses the words to find the index, and
 * the index to find the texts. CheckTexts then looks at each text alone, and CheckCoverage at how
 * they fit together. Faults that keep the index from being located stop the reading, while others
 * are noted and it goes on. Bytes are asked for through StoryBytes, which ReadStoryBytes
 * implements over a string in memory.
 */
#include "reader/story_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/cp437.h"
#include "reader/card_text.h"

namespace histo {

namespace {

// Low byte first: 0x34 then 0x12 gives 0x1234. Both bytes must lie inside the file, which callers
// ensure by checking the size beforehand.
uint16_t WordAt(StoryBytes& b, int64_t at) {
  std::string_view w = b.Range(at, 2);
  return static_cast<uint16_t>(static_cast<unsigned char>(w[0]) | static_cast<unsigned char>(w[1]) << 8);
}

std::string N(int64_t v) { return std::to_string(v); }

std::string EntryName(const StoryFile& s, int position) {
  return std::string("Entrée "_cp) + N(position) + " (" + ShownAddress(s.Entry(position)) + ")";
}

// "octet 5" or "octets 5 à 9".
std::string Bytes(int64_t from, int64_t to) {
  return from == to ? "octet " + N(from) : "octets " + N(from) + std::string(" à "_cp) + N(to);
}

std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string out;
  out += "« "_cp;
  out.append(text.substr(0, kShown));
  if (text.size() > kShown) out += "...";
  out += " »"_cp;
  return out;
}

// Each text: inside the area, of an allowed length, beginning with a header
// line that gives the entry's own address, and holding no other header.
void CheckTexts(StoryFile& s, StoryBytes& bytes, std::vector<int>* inside) {
  // Positions in the index count from 1, here and in the messages.
  for (int i = 1; i <= s.cardCount; ++i) {
    const CardEntry& e = s.Entry(i);
    const int64_t offset = e.textOffset();
    const int64_t length = e.textLength();
    if (length == 0) {
      s.faults.push_back(EntryName(s, i) + " : texte vide.");
      continue;
    }
    if (offset < 0 || offset + length > s.dataSize) {
      s.faults.push_back(EntryName(s, i) + std::string(" : texte hors de la zone de données ("_cp) +
                         Bytes(offset, offset + length - 1) + " ; la zone en compte " + N(s.dataSize) + ").");
      continue;
    }
    // Only texts that lie inside the area go on to CheckCoverage; an empty or outlying one has no
    // bytes there to account for. A text that is merely too long is kept.
    inside->push_back(i);
    if (length > kMaxCardTextLength) {
      s.faults.push_back(EntryName(s, i) + " : texte de " + N(length) + " octets, plus que " + N(kMaxCardTextLength) +
                         ".");
    }
    std::string_view text = bytes.Range(offset, static_cast<size_t>(length));
    CardText card = ReadCardText(text);
    if (!card.header.conforms) {
      s.faults.push_back(EntryName(s, i) + std::string(" : le texte ne commence pas par une ligne d'en-tête conforme "_cp) +
                         Quoted(card.headerLine.view()) + ".");
    } else if (CompareKeys(CardKey::Make(card.header.letter, card.header.number), e) != 0) {
      CardEntry shown{};
      shown.SetKey(card.header.letter, card.header.number);
      s.faults.push_back(EntryName(s, i) + std::string(" : la ligne d'en-tête du texte donne l'adresse "_cp) + ShownAddress(shown) +
                         ".");
    }
    // When no '\r' follows the cut, find gives npos and the length asked for exceeds what is left,
    // so substr stops at the end of the text.
    if (card.cut < text.size()) {
      s.faults.push_back(EntryName(s, i) + std::string(" : une ligne d'en-tête commence à l'octet "_cp) +
                         N(offset + static_cast<int64_t>(card.cut)) + std::string(", à l'intérieur du texte "_cp) +
                         Quoted(text.substr(card.cut, text.find('\r', card.cut) - card.cut)) + ".");
    }
    // Handed over last, since the checks above still read `card`.
    bytes.Card(i, std::move(card));
  }
}

// The texts, taken in the order they were written, must follow each other
// from offset 0 to D.
void CheckCoverage(StoryFile& s, std::vector<int> inside) {
  // Entries with the same offset are ordered by position, so the messages come out in a fixed
  // order.
  std::sort(inside.begin(), inside.end(), [&](int a, int b) {
    int64_t oa = s.Entry(a).textOffset(), ob = s.Entry(b).textOffset();
    return oa != ob ? oa < ob : a < b;
  });
  int64_t covered = 0;  // bytes 0..covered-1 belong to a text
  int last = 0;         // the entry whose text reaches furthest so far
  for (int i : inside) {
    const int64_t offset = s.Entry(i).textOffset();
    const int64_t end = offset + s.Entry(i).textLength();
    // With bytes 0 to 9 covered, `covered` is 10: a text at 12 leaves bytes 10 to 11 outside, and
    // one at 8 overlaps entry `last`.
    if (offset > covered) {
      s.faults.push_back(std::string("Zone de données : "_cp) + Bytes(covered, offset - 1) + " hors de tout texte.");
    } else if (offset < covered) {
      s.faults.push_back(std::string("Zone de données : le texte de l'entrée "_cp) + N(i) + " (" + ShownAddress(s.Entry(i)) +
                         std::string(") chevauche celui de l'entrée "_cp) + N(last) + " (" + ShownAddress(s.Entry(last)) + ").");
    }
    // A text lying wholly within an earlier one must not pull the limit back. After 0 to 99, a
    // text at 10 to 19 leaves `covered` at 100.
    if (end > covered) {
      covered = end;
      last = i;
    }
  }
  if (covered < s.dataSize) {
    s.faults.push_back(std::string("Zone de données : "_cp) + Bytes(covered, s.dataSize - 1) + " hors de tout texte.");
  }
}

}  // namespace

// Empty when the index is not there, the position is not in 1 to cardCount, or the text leaves the
// data area. The view points into `bytes` and lasts no longer than that string.
std::string_view StoryFile::Text(int position) const {
  if (!index || position < 1 || position > cardCount) return {};
  const CardEntry& e = index->at(position);
  const int64_t offset = e.textOffset();
  const int64_t length = e.textLength();
  if (offset < 0 || offset + length > dataSize) return {};
  return std::string_view(bytes).substr(static_cast<size_t>(offset), static_cast<size_t>(length));
}

// Appends to the faults already in `story` without clearing them. `located` becomes true only once
// the index has been found, and faults may still follow it.
void ReadStoryParts(int64_t size, StoryBytes& bytes, StoryFile* story) {
  StoryFile& s = *story;
  if (size > kMaxStoryFileSize) {
    s.faults.push_back("Fichier de plus de " + N(kMaxStoryFileSize) +
                       " octets : plus grand que tout fichier d'histoire.");
    return;
  }
  // One mark byte and three two-byte words. Below that size, the reads that follow would start
  // before the file.
  if (size < 7) {
    s.faults.push_back("Taille du fichier : " + N(size) +
                       " octets, moins que les 7 octets de la marque de fin et des trois mots qui la suivent.");
    return;
  }
  s.cardCount = WordAt(bytes, size - 6);
  s.firstCardIndex = WordAt(bytes, size - 4);
  s.closingWord = WordAt(bytes, size - 2);
  const int count = s.cardCount;
  if (s.closingWord != 1) s.faults.push_back("Mot de fin " + N(s.closingWord) + " au lieu de 1.");
  if (count == 0) s.faults.push_back("Nombre de fiches nul : l'index est vide.");
  // Stopping here also bounds the copy into the table further down.
  if (count > kTableCapacity) {
    s.faults.push_back("Nombre de fiches " + N(count) + std::string(" supérieur à "_cp) + N(kTableCapacity) + ".");
    return;
  }
  // Seven fixed bytes plus the entries: this is the least a file with `count` cards can take.
  const int64_t needed = 7 + int64_t{kEntrySize} * count;
  if (size < needed) {
    s.faults.push_back("Taille du fichier : " + N(size) + " octets, moins que les " + N(needed) +
                       " octets que demande un index de " + N(count) + " fiche(s).");
    return;
  }
  // With no cards any position falls here, hence the separate wording for the empty index.
  if (s.firstCardIndex < 1 || s.firstCardIndex > count) {
    s.faults.push_back(
        std::string("Position de la première fiche "_cp) + N(s.firstCardIndex) +
        (count == 0 ? std::string(" hors de l'index vide.") : std::string(" hors de l'index (1 à "_cp) + N(count) + ")."));
  }
  // The data area starts at byte 0, so its length is also the position of the mark.
  s.dataSize = size - needed;
  // Mark and entries, without the six bytes of words already read. Even with no entries it holds
  // one byte, so trailer[0] exists.
  const std::string_view trailer = bytes.Range(s.dataSize, static_cast<size_t>(needed) - 6);
  const unsigned char mark = static_cast<unsigned char>(trailer[0]);
  if (mark != 0x1A) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", mark);
    s.faults.push_back("Marque de fin absente : octet " + std::string(hex) + std::string(" au lieu de 0x1A à la position "_cp) +
                       N(s.dataSize) + ".");
  }
  s.located = true;
  // Default-initialized: only the `count` entries copied below are read.
  s.index.reset(new CardTable);
  s.index->count = s.cardCount;
  if (count > 0) std::memcpy(s.index->entries, trailer.data() + 1, size_t{kEntrySize} * count);

  for (int i = 2; i <= count; ++i) {
    // Equal neighbours pass: only a key greater than the next one breaks the order.
    if (CompareKeys(s.Entry(i - 1), s.Entry(i)) > 0) {
      s.faults.push_back(std::string("Index non trié : l'entrée "_cp) + N(i - 1) + " (" + ShownAddress(s.Entry(i - 1)) +
                         std::string(") précède l'entrée "_cp) + N(i) + " (" + ShownAddress(s.Entry(i)) + ").");
    }
  }
  std::vector<int> inside;
  CheckTexts(s, bytes, &inside);
  CheckCoverage(s, std::move(inside));
}

StoryFile ReadStoryBytes(std::string bytes) {
  StoryFile s;
  s.bytes = std::move(bytes);
  struct Whole : StoryBytes {
    std::string_view all;
    std::string_view Range(int64_t offset, size_t length) override {
      return all.substr(static_cast<size_t>(offset), length);
    }
  } whole;
  // Set after the move above, so that the view refers to the string `s` now holds.
  whole.all = s.bytes;
  ReadStoryParts(static_cast<int64_t>(s.bytes.size()), whole, &s);
  return s;
}

std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT:
      return "fichier introuvable";
    case ENOTDIR:
      return "chemin introuvable";
    case EACCES:
    case EPERM:
      return std::string("accès refusé"_cp);
    case EISDIR:
    case kErrNotRegularFile:
      return "ce n'est pas un fichier ordinaire";
    default:
      return std::string("erreur système n° "_cp) + N(error) + " (" + std::strerror(error) + ")";
  }
}

// Only a failure to open gets the worded reasons; any other operation is reported as a read error
// with its number.
std::string StoryLoadFailure(FsOp failed, int error) {
  return failed == FsOp::kOpenRead
             ? OpenFailure(error)
             : std::string("erreur de lecture n° "_cp) + N(error) + " (" + std::strerror(error) + ")";
}

bool LoadStoryFile(FileSystem& fs, const std::string& path, StoryFile* story, std::string* reason) {
  std::string bytes;
  FsOp failed = FsOp::kOpenRead;
  // One byte more than the largest story file tells that this one is larger.
  if (int error = ReadWholeFile(fs, path, static_cast<size_t>(kMaxStoryFileSize) + 1, &bytes, &failed)) {
    *reason = StoryLoadFailure(failed, error);
    return false;
  }
  *story = ReadStoryBytes(std::move(bytes));
  // True means the file was read, not that it is well formed: its defects are in the story's
  // `faults`.
  return true;
}

}  // namespace histo
