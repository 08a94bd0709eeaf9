/*
 * Checks that a story file reader accepts what the builder writes and names each fault in a
 * damaged copy. The tests start from stories built by the project's own builder, or from bytes
 * assembled by hand, change chosen bytes, and compare the French faults after conversion to UTF-8.
 * Many expected messages quote byte positions of the two-card story, so a change to its text moves
 * the numbers in the tests that use it. Later tests cut, flip and randomise bytes, then load
 * through a memory file system and read the fuzzer's seeds.
 */
#include "reader/story_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "common/cp437.h"
#include "testing/key_script.h"
#include "testing/memory_file_system.h"
#include "testing/reader_test_util.h"

namespace histo {
namespace {

// Two cards, first card A1: A1 (73 bytes) calls A2 and the missing 3, A2
// (36 bytes) calls A1.
std::string TwoCardStory() {
  // Each character is one byte in code page 437 and each line ends with two more, so the first
  // text is 13 + 27 + 19 + 14 = 73 bytes and the second 5 + 18 + 13 = 36. The '#' at byte 40,
  // where the third line starts, is the one a damage case turns into '@'.
  std::string source = testing::SourceText({"@A1 / Début", "Vous êtes dans une salle.", "#Aller au nord@A2",
                                            "#Descendre@3", "@A2", "Un long couloir.", "#Revenir@a1"});
  return testing::BuildStory({{"HIS1.TXT", source}}, Keys().Down().Down().Type("a").F10()).story;
}

std::vector<std::string> Faults(const StoryFile& story) {
  std::vector<std::string> out;
  for (const std::string& f : story.faults) out.push_back(Cp437ToUtf8(f));
  return out;
}

// Writes the low byte first, as the file stores its words. It overwrites two existing bytes and
// never grows the string, so `at + 1` must lie inside it.
void PutWord(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// Entry `position` of a file with D data bytes.
CardEntry* EntryOf(std::string& b, int64_t dataSize, int position) {
  // Positions count from 1 and the end mark takes one byte: with D = 109, entry 2 starts at 109 +
  // 1 + 11 = 121. The pointer goes stale once the string reallocates.
  return reinterpret_cast<CardEntry*>(b.data() + dataSize + 1 + kEntrySize * (position - 1));
}

// The size adds up as 109 bytes of texts, 1 end mark, 2 entries of 11 bytes and 6 bytes of words:
// 138.
TEST(StoryFile, FindsThePartsFromTheEnd) {
  std::string bytes = TwoCardStory();
  ASSERT_EQ(bytes.size(), 138u);
  StoryFile story = ReadStoryBytes(bytes);
  EXPECT_TRUE(story.ok()) << Faults(story).front();
  EXPECT_EQ(story.cardCount, 2);
  EXPECT_EQ(story.firstCardIndex, 1);
  EXPECT_EQ(story.dataSize, 109);
  EXPECT_EQ(story.Entry(2).textOffset(), 73);
  EXPECT_EQ(story.Text(2), Cp("@A2\r\nUn long couloir.\r\n#Revenir@a1\r\n"));
  // Positions 0 and 3 lie just outside 1..2 and must give an empty text, not a read outside the
  // index.
  EXPECT_EQ(story.Text(0), "");
  EXPECT_EQ(story.Text(3), "");
}

// One change to a sound file and the full list of faults it must cause, in the order they are
// reported.
struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
  std::vector<std::string> faults;  // UTF-8
};

// An entry whose text is refused covers no data, so its bytes are also reported as lying outside
// any text. Moving entry 2 to offset 80 with length 36 claims bytes 80 to 115, past the 109
// available, and leaves 73 to 108 uncovered.
TEST(StoryFile, DescribesEachFault) {
  const int64_t d = 109;
  // The end mark is at 109, the entries at 110 and 121, the words at 132, 134 and 136. The reader
  // counts back from the end using N, so a changed N moves everything before it: with N = 0 the
  // end mark is looked for at 138 - 7 = 131, the last byte of entry 2, and with N = 20 the file
  // would need 20 * 11 + 7 = 227 bytes.
  const Damage cases[] = {
      {"closing word", [](std::string& b) { PutWord(b, 136, 2); }, {"Mot de fin 2 au lieu de 1."}},
      {"first card past the index",
       [](std::string& b) { PutWord(b, 134, 3); },
       {"Position de la première fiche 3 hors de l'index (1 à 2)."}},
      {"first card 0",
       [](std::string& b) { PutWord(b, 134, 0); },
       {"Position de la première fiche 0 hors de l'index (1 à 2)."}},
      {"end mark",
       [](std::string& b) { b[109] = 'x'; },
       {"Marque de fin absente : octet 0x78 au lieu de 0x1A à la position 109."}},
      {"index not sorted",
       [&](std::string& b) { std::swap(*EntryOf(b, d, 1), *EntryOf(b, d, 2)); },
       {"Index non trié : l'entrée 1 (A2) précède l'entrée 2 (A1)."}},
      {"text past the data area",
       [&](std::string& b) { EntryOf(b, d, 2)->SetText(80, 36); },
       {"Entrée 2 (A2) : texte hors de la zone de données (octets 80 à 115 ; la zone en compte 109).",
        "Zone de données : octets 73 à 108 hors de tout texte."}},
      {"negative offset",
       [&](std::string& b) { EntryOf(b, d, 1)->SetText(-1, 73); },
       {"Entrée 1 (A1) : texte hors de la zone de données (octets -1 à 71 ; la zone en compte 109).",
        "Zone de données : octets 0 à 72 hors de tout texte."}},
      {"gap",
       [&](std::string& b) { EntryOf(b, d, 2)->SetText(73, 35); },
       {"Zone de données : octet 108 hors de tout texte."}},
      {"overlap",
       [&](std::string& b) { EntryOf(b, d, 1)->SetText(0, 74); },
       {"Zone de données : le texte de l'entrée 2 (A2) chevauche celui de l'entrée 1 (A1)."}},
      {"entry address not the header's",
       [&](std::string& b) { EntryOf(b, d, 2)->SetKey('A', 3); },
       {"Entrée 2 (A3) : la ligne d'en-tête du texte donne l'adresse A2."}},
      {"text not at its header",
       [&](std::string& b) { EntryOf(b, d, 1)->SetText(1, 72); },
       {"Entrée 1 (A1) : la ligne d'en-tête du texte donne l'adresse 1.",
        "Zone de données : octet 0 hors de tout texte."}},
      {"header that does not conform",
       [&](std::string& b) { b[2] = 'x'; },
       {"Entrée 1 (A1) : le texte ne commence pas par une ligne d'en-tête conforme « @Ax / Début »."}},
      {"empty text",
       [&](std::string& b) { EntryOf(b, d, 2)->SetText(73, 0); },
       {"Entrée 2 (A2) : texte vide.", "Zone de données : octets 73 à 108 hors de tout texte."}},
      {"header line inside a text",
       [&](std::string& b) { b[40] = '@'; },
       {"Entrée 1 (A1) : une ligne d'en-tête commence à l'octet 40, à l'intérieur du texte « @Aller au nord@A2 »."}},
      {"no card",
       [](std::string& b) { PutWord(b, 132, 0); },
       {"Nombre de fiches nul : l'index est vide.", "Position de la première fiche 1 hors de l'index vide.",
        "Marque de fin absente : octet 0x00 au lieu de 0x1A à la position 131.",
        "Zone de données : octets 0 à 130 hors de tout texte."}},
      {"more cards than a table holds",
       [](std::string& b) { PutWord(b, 132, 5001); },
       {"Nombre de fiches 5001 supérieur à 5000."}},
      {"index longer than the file",
       [](std::string& b) { PutWord(b, 132, 20); },
       {"Taille du fichier : 138 octets, moins que les 227 octets que demande un index de 20 fiche(s)."}},
      {"shorter than the trailer",
       [](std::string& b) { b.resize(6); },
       {"Taille du fichier : 6 octets, moins que les 7 octets de la marque de fin et des trois mots qui la "
        "suivent."}},
  };
  const std::string good = TwoCardStory();
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.apply(bytes);
    StoryFile story = ReadStoryBytes(bytes);
    // The whole list is compared, so an extra fault or another order fails as well.
    EXPECT_EQ(Faults(story), c.faults);
    EXPECT_FALSE(story.ok());
  }
}

// The file is put together by hand because its text is over the builder's limit: a 4-byte header
// line and 20000 more bytes make 20004, which still fits the entry's 16-bit length.
TEST(StoryFile, TextLongerThanTheBuilderWrites) {
  std::string text = "@1\r\n" + std::string(20000, 'x');
  std::string bytes = text + '\x1A';
  CardEntry e{};
  e.SetKey(' ', 1);
  e.SetText(0, static_cast<uint16_t>(text.size()));
  bytes.append(reinterpret_cast<const char*>(e.bytes), kEntrySize);
  // The length is given because the literal holds zero bytes, where a plain C string would end.
  // The words say one card, first card 1, closing word 1.
  bytes.append("\x01\x00\x01\x00\x01\x00", 6);
  EXPECT_EQ(Faults(ReadStoryBytes(bytes)),
            std::vector<std::string>{"Entrée 1 (1) : texte de 20004 octets, plus que 20000."});
  bytes.erase(4, 4);  // 20000 bytes of text: within the limit
  e.SetText(0, 20000);
  // With four bytes gone the end mark sits at 20000 and the entry at 20001. The entry must be
  // written again, since the old one still gives the length 20004.
  std::copy(e.bytes, e.bytes + kEntrySize, bytes.begin() + 20001);
  EXPECT_TRUE(ReadStoryBytes(bytes).ok());
}

// One byte over 5000 * 20000 + 1 + 5000 * 11 + 6 = 100055007. The closing word is wrong too, yet a
// single fault is expected: the size check must end the reading.
TEST(StoryFile, LargerThanAnyStoryFile) {
  StoryFile story = ReadStoryBytes(std::string(static_cast<size_t>(kMaxStoryFileSize) + 1, '\x1A'));
  EXPECT_EQ(Faults(story),
            std::vector<std::string>{"Fichier de plus de 100055007 octets : plus grand que tout fichier d'histoire."});
}

// Lengths run from the empty file to one byte short. The stories are first checked whole, so that
// a fault can only come from the cut.
TEST(StoryFile, EveryTruncationIsAFault) {
  for (const std::string& good : {TwoCardStory(), testing::BuildStory(testing::SampleStory()).story}) {
    ASSERT_TRUE(ReadStoryBytes(good).ok());
    for (size_t length = 0; length < good.size(); ++length) {
      StoryFile story = ReadStoryBytes(good.substr(0, length));
      EXPECT_FALSE(story.faults.empty()) << "length " << length;
    }
  }
}

// Every bit of the end mark, the index and the three words matters, except
// that the first card may be any entry of the index.
TEST(StoryFile, EveryFlippedTrailerBitIsAFault) {
  const std::string good = testing::BuildStory(testing::SampleStory()).story;
  StoryFile base = ReadStoryBytes(good);
  ASSERT_TRUE(base.ok());
  const size_t firstWord = good.size() - 4;
  // Starts at the end mark and leaves the card texts alone, since a changed letter there can still
  // give a sound file.
  for (size_t at = static_cast<size_t>(base.dataSize); at < good.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
      StoryFile story = ReadStoryBytes(bytes);
      bool stillAnEntry = false;
      if (at == firstWord || at == firstWord + 1) {
        int first = static_cast<unsigned char>(bytes[firstWord]) | static_cast<unsigned char>(bytes[firstWord + 1])
                                                                       << 8;
        // A flip from 1 to 3 still names an entry when there are at least three cards; one from 1
        // to 0 never does.
        stillAnEntry = first >= 1 && first <= base.cardCount;
      }
      EXPECT_EQ(story.ok(), stillAnEntry) << "byte " << at << " bit " << bit;
    }
  }
}

TEST(StoryFile, SurvivesRandomBytes) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(7);
  const std::string good = TwoCardStory();
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    if (round % 2 == 0) {
      // Lengths go from 0 to 199, which includes files too short for the 7 closing bytes.
      bytes.resize(random() % 200);
      for (char& c : bytes) c = static_cast<char>(random());
    } else {
      // The two-card story with a few bytes anywhere changed.
      bytes = good;
      // One to four writes, which may hit the same byte twice or put back its old value. The file
      // may therefore stay sound, and the checks below ask only for consistent results.
      for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k)
        bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    StoryFile story = ReadStoryBytes(bytes);
    EXPECT_EQ(story.ok(), story.faults.empty() && story.located);
    // Runs one position past each end of the index, and only when the index was located.
    for (int i = 0; i <= story.cardCount + 1 && story.located; ++i) {
      std::string_view text = story.Text(i);
      if (text.empty()) continue;
      // A text that is given must lie in the story's own copy of the bytes, before the end mark.
      EXPECT_GE(text.data(), story.bytes.data());
      EXPECT_LE(text.data() + text.size(), story.bytes.data() + story.dataSize);
    }
  }
}

TEST(StoryFile, LoadsAFileOrSaysWhyNot) {
  MemoryFileSystem fs;
  const std::string good = TwoCardStory();
  fs.AddFile("HISTO.HIS", good);
  fs.AddDirectory("DOSSIER.HIS");
  StoryFile story;
  std::string reason;
  ASSERT_TRUE(LoadStoryFile(fs, "HISTO.HIS", &story, &reason));
  EXPECT_EQ(story.bytes, good);
  EXPECT_TRUE(story.ok());
  EXPECT_FALSE(LoadStoryFile(fs, "AUTRE.HIS", &story, &reason));
  EXPECT_EQ(reason, "fichier introuvable");
  EXPECT_FALSE(LoadStoryFile(fs, "DOSSIER.HIS", &story, &reason));
  EXPECT_EQ(reason, "ce n'est pas un fichier ordinaire");
  // Holds after the load that succeeded and the two that failed: each must give its handle back.
  EXPECT_EQ(fs.OpenHandles(), 0);
}

// The fuzzer starts from these; each must be a story file the builder wrote.
TEST(StoryFile, SeedCorpusIsWellFormed) {
  int seeds = 0;
  for (const auto& file : std::filesystem::directory_iterator(HISTO_SOURCE_DIR "/fuzz/corpus/story_file")) {
    std::ifstream in(file.path(), std::ios::binary);
    // Binary mode and the stream buffer iterator keep every byte, line ends and the 0x1A mark
    // included.
    StoryFile story = ReadStoryBytes(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_TRUE(story.ok()) << file.path();
    ++seeds;
  }
  // Without a minimum, an empty directory would pass with nothing checked.
  EXPECT_GE(seeds, 5);
}

}  // namespace
}  // namespace histo
