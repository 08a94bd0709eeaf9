// Every kind of finding at its exact place, as the batch build tells it.
#include "report/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "driver/diagnostic_output.h"
#include "testing/test_run.h"

namespace histo {
namespace {

// One build to run and the text it must give. `encoding` comes last and has a default, so a row
// names it only when the source's encoding must be forced.
struct Case {
  const char* what;
  // The build sees no other files, so an empty list is the case where the filter selects no
  // source.
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  // A number without a letter keeps a blank in the letter's position: " 9" is card 9, which the
  // messages print as "fiche  9", with two spaces.
  std::string firstCard;                                   // as the form leaves it; "" for its default
  std::string want;                                        // the text for standard error
  EncodingChoice encoding = EncodingChoice::kAuto;
};

// Runs the build of `c` and gives back all its findings as plain text, without escape sequences.
// Tests compare the whole string, so an extra finding, a missing one or a changed order fails as
// surely as a wrong column.
std::string Told(const Case& c) {
  TestRun t;
  Diagnostics found;
  // Attached before the build: with a null pointer the build pass records no sites and the
  // findings are never gathered.
  t.diagnostics = &found;
  t.encoding = c.encoding;
  for (const auto& [name, bytes] : c.files) t.fs.AddFile(name, bytes);
  // Zero is expected even of rows with blocking errors, so this catches only a run that itself
  // failed. EXPECT is used because gtest's ASSERT macros return without a value, which a function
  // giving back a string cannot do.
  EXPECT_EQ(t.Build(0, c.firstCard), 0) << t.failure;
  return DiagnosticsText(found, false);
}

// A source in code page 437 with CR LF, written here in UTF-8.
std::string Source(const std::vector<std::string>& lines) {
  std::vector<std::string> cp437;
  // Each line is converted before the line ends are added, so an accented letter is one byte in
  // the source and the expected columns count characters.
  for (const std::string& l : lines) cp437.push_back(Cp(l));
  return CrLf(cp437);
}

// A story with one card of `bodyBytes` bytes of text after "@1", then "@2".
std::string WithLargeCard(size_t bodyBytes) {
  // The loop adds 62 bytes at a time and stops at the first size not below `bodyBytes`, header
  // included. For 25000 it starts from 4 bytes and adds 404 lines, giving 25052; the 5 bytes of
  // the call line make 25057, the size the message is expected to name.
  std::string s = "@1\r\n";
  while (s.size() < bodyBytes) s += std::string(60, 'x') + "\r\n";
  // Card 2 is there so that the large card is followed by another, and it is called so that it
  // could not count as uncalled.
  return s + "#@2\r\n@2\r\nfin\r\n";
}

std::string ManyCards(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "@" + std::to_string(i) + "\r\nt\r\n#@1\r\n";
  return s;
}

// Cards 1 to 11 that call cards 1001 on, 500 calls each.
std::string ManyCalls(int n) {
  // Every call goes to a different card, so repeated addresses cannot keep the number of called
  // cards down.
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i % 500 == 0) s += "@" + std::to_string(i / 500 + 1) + "\r\nt\r\n";
    s += "#@" + std::to_string(1001 + i) + "\r\n";
  }
  return s;
}

// Covers the errors of the scan, of the story check and of the build as a whole; the last kind has
// no place and begins with "histo:".
TEST(Diagnostics, EveryErrorAtItsPlace) {
  const std::string large = WithLargeCard(25000);
  // Lines and columns count from 1. An address is placed right after its "@", even when blanks
  // follow: in "#encore @ 7" the "@" is column 9, so the error is at column 10 and not at the
  // digit in column 11. A header's address is therefore at column 2, and a call line without "@"
  // is told at column 1.
  const Case cases[] = {
      {"a duplicate: an error at each later copy, a note at the first, and one at the copy /T keeps",
       {{"HIS1.TXT", Source({"@1", "t", "#@2", "@2", "x"})}, {"HIS2.TXT", Source({"@2 / encore", "y", "@ 2", "z"})}},
       "",
       "HIS2.TXT:1:2: erreur: 3 exemplaires de la fiche  2.\n"
       "HIS1.TXT:4:2: note: premier exemplaire de la fiche  2\n"
       "HIS2.TXT:3:2: note: exemplaire de la fiche  2 que garde /T ; sans /T, le fichier d'histoire garde celui de "
       "HIS1.TXT:4\n"
       "HIS2.TXT:3:2: erreur: 3 exemplaires de la fiche  2.\n"
       "HIS1.TXT:4:2: note: premier exemplaire de la fiche  2\n"
       "HIS2.TXT:3:2: note: exemplaire de la fiche  2 que garde /T ; sans /T, le fichier d'histoire garde celui de "
       "HIS1.TXT:4\n"},
      {"a missing card: an error at each call line that calls it",
       {{"HIS1.TXT", Source({"@1", "t", "#vers @7", "#encore @ 7"})}},
       "",
       "HIS1.TXT:3:8: erreur: Fiche appelée  7 n'existe pas.\n"
       "HIS1.TXT:4:10: erreur: Fiche appelée  7 n'existe pas.\n"},
      {"an uncalled card, at its header",
       {{"HIS1.TXT", Source({"@1", "t", "@3 / commentaire", "u"})}},
       "",
       "HIS1.TXT:3:2: erreur: Fiche  3 non appelée.\n"},
      {"a malformed call, at the address as written",
       {{"HIS1.TXT", Source({"@1", "t", "#aller @ A 1x", "#sans arobase"})}},
       "",
       "HIS1.TXT:3:9: erreur: Appel de la fiche A1x non conforme. (écrit « @ A 1x »)\n"
       "HIS1.TXT:4:1: erreur: Fiche appelée -1 n'existe pas.\n"},
      {"a malformed card address, at its header",
       {{"HIS1.TXT", Source({"@1", "t", "@B7?", "u"})}},
       "",
       "HIS1.TXT:3:2: erreur: Adresse de fiche B7? non conforme.\n"},
      {"a card too large, with its size and the limit",
       {{"HIS1.TXT", large}},
       "",
       "HIS1.TXT:1:2: erreur: Erreur bloquante : Fiche  1 trop grande : 25057 octets ; une fiche suivie d'une autre en "
       "a au plus 19998, la dernière d'un fichier au plus 20000\n"
       "histo: erreur: première fiche  1 n'existe pas - Erreur bloquante : aucune source du filtre « HIS*.TXT » n'a de "
       "fiche  1.\n"},
      {"more than 5000 cards",
       {{"HIS1.TXT", ManyCards(5001)}},
       "",
       "HIS1.TXT:15001:2: erreur: Erreur bloquante : plus de 5000 fiches\n"},
      {"more than 5000 called cards",
       {{"HIS1.TXT", ManyCalls(5001)}},
       "",
       "HIS1.TXT:5023:3: erreur: Erreur bloquante : plus de 5000 fiches appelées\n"},
      {"the first card missing",
       {{"HIS1.TXT", Source({"@1", "t"})}},
       " 9",
       "histo: erreur: première fiche  9 n'existe pas - Erreur bloquante : aucune source du filtre « HIS*.TXT » n'a de "
       "fiche  9.\n"},
      {"no source",
       {},
       "",
       "histo: erreur: Le filtre de fichiers HIS*.TXT n'a pas permis de sélectionner un seul fichier source. Donc pas "
       "de création du fichier HISTO.HIS.\n"},
  };
  // EXPECT lets the remaining rows run after a failure, and `what` names the row that failed.
  for (const Case& c : cases) EXPECT_EQ(Told(c), c.want) << c.what;
}

// Each row triggers one warning, followed by the errors that the same mistake causes, since a
// misread header or call usually breaks the story too.
TEST(Diagnostics, EveryWarningAtItsPlace) {
  // The rows with UTF-8 bytes force code page 437; left to detection they would be decoded as
  // UTF-8 and the warning would not arise. The string after \xA9 is split because a hex escape
  // takes every hex digit that follows, and the "b" of "but" is one. In the row with LF alone, the
  // file has no CR, so both LF bytes end up inside the address, shown as "◙".
  const Case cases[] = {
      {"LF alone",
       {{"HIS1.TXT", "@1\nt\n"}},
       "",
       "HIS1.TXT:1:2: erreur: Adresse de fiche  1◙t◙ non conforme.\n"
       "HIS1.TXT:1:3: avertissement: fin de ligne LF seule : une ligne ne finit qu'à un CR, le fichier entier n'est "
       "qu'une ligne s'il n'a que des LF ; convertir en CR LF : sed 's/$/\\r/'\n"
       "histo: erreur: première fiche  1 n'existe pas - Erreur bloquante : aucune source du filtre « HIS*.TXT » n'a de "
       "fiche  1.\n"},
      {"CR alone",
       {{"HIS1.TXT", "@1\rt\r"}},
       "",
       "HIS1.TXT:1:3: avertissement: fin de ligne CR seule : une ligne finit à un CR et au caractère qui le suit, quel "
       "qu'il soit ; convertir en CR LF\n"},
      {"UTF-8",
       {{"HIS1.TXT",
         "@1\r\nD\xC3\xA9"
         "but\r\n"}},
       "",
       "HIS1.TXT:2:2: avertissement: fichier en UTF-8 : les sources sont en code page 437 (« é » en UTF-8 s'y lit « ├⌐ "
       "») ; convertir : iconv -f UTF-8 -t CP437//TRANSLIT, avec des fins de ligne CR LF\n",
       EncodingChoice::kCp437},
      {"a byte-order mark",
       {{"HIS1.TXT", "\xEF\xBB\xBF@1\r\nt\r\n"}},
       "",
       "HIS1.TXT:1:1: avertissement: marque d'ordre des octets UTF-8 en tête du fichier : l'en-tête de la première "
       "fiche n'est pas conforme, et les sources sont en code page 437 ; convertir : iconv -f UTF-8 -t "
       "CP437//TRANSLIT, avec des fins de ligne CR LF\n"
       "HIS1.TXT:1:2: erreur: Adresse de fiche ╗┐@1 non conforme.\n"
       "histo: erreur: première fiche  1 n'existe pas - Erreur bloquante : aucune source du filtre « HIS*.TXT » n'a de "
       "fiche  1.\n",
       EncodingChoice::kCp437},
      {"a call line right under its header",
       {{"HIS1.TXT", Source({"@1", "#@1", "t"})}},
       "",
       "HIS1.TXT:2:1: avertissement: ligne d'appel juste sous un en-tête : la ligne qui suit un en-tête est toujours "
       "du texte, cet appel n'est pas lu\n"},
      {"a header right under a header",
       {{"HIS1.TXT", Source({"@1", "@2", "t"})}},
       "",
       "HIS1.TXT:2:1: avertissement: en-tête juste sous un en-tête : la ligne qui suit un en-tête est toujours du "
       "texte, cette fiche n'est pas lue\n"},
      {"text before the first header",
       {{"HIS1.TXT", Source({"Chapitre 1", "t", "@1", "u"})}},
       "",
       "HIS1.TXT:1:1: avertissement: texte avant le premier en-tête : la première ligne d'un fichier est l'en-tête de "
       "sa première fiche, quoi qu'elle contienne\n"
       "HIS1.TXT:1:2: erreur: Adresse de fiche Hapitre1 non conforme.\n"},
      {"a call number that begins with 0",
       {{"HIS1.TXT", Source({"@1", "t", "#@012", "@012", "u"})}},
       "",
       "HIS1.TXT:3:3: avertissement: « @012 » appelle la fiche de lettre « 0 » et de numéro 12 : un « 0 » en tête d'un "
       "appel est lu comme une lettre (un en-tête « @012 » est la fiche sans lettre 12)\n"
       "HIS1.TXT:3:3: erreur: Fiche appelée 012 n'existe pas.\n"
       "HIS1.TXT:4:2: erreur: Fiche  12 non appelée.\n"},
      {"a blank first line",
       {{"HIS1.TXT", Source({"", "t", "@1", "u"})}},
       "",
       "HIS1.TXT:1:1: avertissement: première ligne vide : la première ligne d'un fichier est l'en-tête de sa première "
       "fiche\n"
       "HIS1.TXT:1:1: erreur: Adresse de fiche   non conforme.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Told(c), c.want) << c.what;
}

// The first byte beyond ASCII is told by its whole UTF-8 sequence, also
// when the sequence ends past the first megabyte the build reads of its
// source.
TEST(Diagnostics, Utf8SequenceAcrossTheFirstRead) {
  // Must stay equal to the reader's buffer size: with another value the sequence below would no
  // longer straddle two reads, and the test could pass without testing the edge.
  constexpr size_t kFirstRead = size_t{1} << 20;  // the window reader's buffer
  std::string s;
  // A card is 100 lines of 72 bytes plus its header and call, a little over 7200 bytes, well under
  // the card size limit. Stopping 8000 bytes short means that a whole card always fits below the
  // edge and that the subtraction further down cannot wrap around.
  for (int card = 1; s.size() + 8000 < kFirstRead; ++card) {
    s += "@" + std::to_string(card) + "\r\n";
    for (int line = 0; line < 100; ++line) s += std::string(70, 'x') + "\r\n";
    s += "#@" + std::to_string(card + 1) + "\r\n";
  }
  // Where the last line begins; its column is counted from here.
  const size_t lineStart = s.size();
  const size_t line = 1 + static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
  // The padding ends at offset kFirstRead - 2, so the first two bytes of the sequence are the last
  // of the first read and the third byte opens the next one.
  s += std::string(kFirstRead - 2 - s.size(), 'x') + "\xE2\x80\x99\r\n";  // "’" across the edge
  // Everything before the sequence on this line is ASCII, so the byte distance from the line's
  // start, plus 1, is the column.
  const std::string where = "HIS1.TXT:" + std::to_string(line) + ":" + std::to_string(kFirstRead - 2 - lineStart + 1) +
                            ": avertissement: fichier en UTF-8";
  // `want` is left empty and is not compared here.
  const Case c{"a UTF-8 sequence across the first read", {{"HIS1.TXT", s}}, "", "", EncodingChoice::kCp437};
  // A search instead of an equality, because the last card calls one that does not exist and the
  // text may hold other findings too.
  EXPECT_NE(Told(c).find(where), std::string::npos) << where;
}

// A UTF-8 source, at the author's lines and columns: each character by its
// width, whatever its bytes and what the story file holds for it.
TEST(Diagnostics, Utf8SourcesAtTheirOwnPlaces) {
  const Case cases[] = {
      {"LF alone, accents, a byte-order mark: no warning",
       {{"HIS1.TXT",
         "\xEF\xBB\xBF@1\nD\xC3\xA9"
         "but\n#@1\n"}},
       "",
       ""},
      {"columns after characters replaced and wide ones",
       {{"HIS1.TXT", "@1\n\xE2\x80\xA6\n#\xC5\x93\xE2\x80\x99\xE5\xA4\xA7 @ 7\rfin\r\n"}},
       "",
       "HIS1.TXT:2:1: note: 4 caractères écrits autrement dans le fichier d'histoire, qui est en code page 437 (le "
       "premier : « … ») ; la page et le livre les gardent tels quels\n"
       "HIS1.TXT:3:4: avertissement: caractère « 大 » sans équivalent en code page 437 : le fichier d'histoire a « ? » "
       "à sa place\n"
       "HIS1.TXT:3:8: erreur: Fiche appelée  7 n'existe pas.\n"},
      {"a combining accent takes no column",
       {{"HIS1.TXT", "@1\nCafe\xCC\x81\n#@B7?\n@2 / e\xCC\x81t\xC3\xA9\n"}},
       "",
       "HIS1.TXT:2:5: note: 2 caractères écrits autrement dans le fichier d'histoire, qui est en code page 437 (le "
       "premier : « \xCC\x81 ») ; la page et le livre les gardent tels quels\n"
       "HIS1.TXT:3:3: erreur: Appel de la fiche B7? non conforme. (écrit « @B7? »)\n"
       "HIS1.TXT:4:2: erreur: Fiche  2 non appelée.\n"},
      {"the story's findings in two sources, placed after the build",
       {{"HIS1.TXT", "@1\n\xC3\xA9t\xC3\xA9\n#@2\n#\xC3\xA0 @4\n"},
        {"HIS2.TXT",
         "\xEF\xBB\xBF@2 / \xC3\xA0\r\n\xC5\x93uf\r#\xE2\x80\x99\xC3\xA9t\xC3\xA9 @1\n#\xE2\x80\xA6\xC5\x93 @8\n@3 / "
         "\xC3\xA9\n"}},
       "",
       "HIS1.TXT:4:5: erreur: Fiche appelée  4 n'existe pas.\n"
       "HIS2.TXT:2:1: note: 4 caractères écrits autrement dans le fichier d'histoire, qui est en code page 437 (le "
       "premier : « œ ») ; la page et le livre les gardent tels quels\n"
       "HIS2.TXT:4:6: erreur: Fiche appelée  8 n'existe pas.\n"
       "HIS2.TXT:5:2: erreur: Fiche  3 non appelée.\n"},
      {"forced: an ASCII file with LF alone",
       {{"HIS1.TXT", "@1\nt\n#@5\n"}},
       "",
       "HIS1.TXT:3:3: erreur: Fiche appelée  5 n'existe pas.\n",
       EncodingChoice::kUtf8},
  };
  // The row without warnings expects an empty string, so any finding at all fails it.
  for (const Case& c : cases) EXPECT_EQ(Told(c), c.want) << c.what;
}

}  // namespace
}  // namespace histo
