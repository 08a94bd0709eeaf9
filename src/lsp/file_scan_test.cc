#include "lsp/file_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp437.h"
#include "source/decoded_source.h"

namespace histo {
namespace {

// One line per finding: code, place.
std::vector<std::string> Places(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const Diagnostic& x : d.items())
    out.push_back(std::string(CodeName(x.code)) + " " + std::to_string(x.at.file) + ":" + std::to_string(x.at.line) +
                  ":" + std::to_string(x.at.column) + "-" + std::to_string(x.at.endColumn));
  return out;
}

// The scan reads the bytes it is given, with no file system behind it: its
// findings and sites are those of the source at their places.
TEST(FileScanner, ScansABytesViewWithNoFileSystem) {
  FileScanner scanner;
  const std::string text = "@1 / un\r\nTexte.\r\n#@2\r\n#vers @x\r\n@2\r\nFin.\r\n#@01\r\n@ z\r\nfin\n";
  const FileScan scan = scanner.Scan("HIS1.TXT", text);
  EXPECT_EQ(scan.found.FileName(0), "HIS1.TXT");
  EXPECT_EQ(Places(scan.found),
            (std::vector<std::string>{"appel-non-conforme 0:4:8-9", "appel-commencant-par-zero 0:7:3-5",
                                      "adresse-non-conforme 0:8:2-4", "fins-de-ligne 0:9:4-5"}));
  ASSERT_EQ(scan.sites.cards.size(), 2u);
  EXPECT_EQ(scan.sites.cards[1].at.line, 5);
  ASSERT_EQ(scan.sites.calls.size(), 2u);
  EXPECT_EQ(scan.sites.calls[0].at.line, 3);
  EXPECT_EQ(scan.sites.calls[0].at.column, 3);
  // The same scanner again, on other bytes: nothing kept from the last one.
  const FileScan again = scanner.Scan("HIS2.TXT", "@1\r\n\r\n#@1");
  EXPECT_TRUE(again.found.items().empty());
  EXPECT_EQ(again.sites.cards.size(), 1u);
  EXPECT_EQ(again.sites.calls.size(), 1u);
}

// A rescan of a UTF-8 source counts the characters its decoding writes
// otherwise by those the held text lacks: for every character beyond
// ASCII, the one is the other.
TEST(FileScanner, TheDecodingReplacesWhatTheHeldTextLacks) {
  for (char32_t cp = 0x80; cp <= 0x10FFFF; cp = cp < 0x30000 ? cp + 1 : cp + 0x3FF) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    std::string utf8 = "a";  // a byte-order mark first is none
    AppendUtf8(cp, &utf8);
    const SourceText text = SourceText::FromUtf8(utf8);
    ASSERT_EQ(DecodedSource(utf8).replaced(), static_cast<int64_t>(text.foreign().size()))
        << std::hex << static_cast<uint32_t>(cp);
  }
}

}  // namespace
}  // namespace histo
