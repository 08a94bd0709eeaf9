#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/e2e_util.h"

namespace histo {
namespace {

// The man page's roff as text: font changes and "\&" dropped, the escapes it
// uses for characters written as they print.
std::string RoffText(const std::string& roff) {
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"\\-", "-"},   {"\\e", "\\"},  {"\\&", ""},  {"\\~", " "}, {"\\(en", "–"}, {"\\(aq", "'"},
      {"\\(Fo", "«"}, {"\\(Fc", "»"}, {"\\fI", ""}, {"\\fB", ""}, {"\\fP", ""},   {"\\fR", ""},
  };
  std::string text;
  for (size_t at = 0; at < roff.size();) {
    bool escaped = false;
    for (const auto& [from, to] : kEscapes) {
      if (roff.compare(at, std::string(from).size(), from) == 0) {
        text += to, at += std::string(from).size(), escaped = true;
        break;
      }
    }
    if (!escaped) text += roff[at++];
  }
  return text;
}

// A line of roff as it prints: a font macro's arguments (quoted ones kept
// whole) joined by blanks for .B and .I, run together for the alternating
// ones (.BR, .IR, .RB, ...).
std::string RoffLine(const std::string& line) {
  if (line.empty() || line[0] != '.') return RoffText(line);
  const std::string macro = line.substr(0, line.find(' '));
  std::vector<std::string> args;
  for (size_t at = macro.size(); at < line.size();) {
    if (line[at] == ' ') {
      ++at;
    } else if (line[at] == '"') {
      const size_t end = line.find('"', at + 1);
      args.push_back(line.substr(at + 1, end - at - 1));
      at = end == std::string::npos ? line.size() : end + 1;
    } else {
      const size_t end = line.find(' ', at);
      args.push_back(line.substr(at, end - at));
      at = end == std::string::npos ? line.size() : end;
    }
  }
  const bool alternating = macro.size() == 3;
  std::string text;
  for (const std::string& a : args) text += (text.empty() || alternating ? "" : " ") + a;
  return RoffText(text);
}

// The entries (.TP, its tag line, its lines up to the next paragraph) of the
// man page's OPTIONS section: each tag as it prints, with its entry's text.
std::map<std::string, std::string> ManOptions(const std::string& page) {
  std::map<std::string, std::string> entries;
  std::istringstream in(page);
  std::string line, tag;
  bool inOptions = false, inEntry = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (line.rfind(".TP", 0) == 0) {
      if (std::getline(in, line)) tag = RoffLine(line), entries[tag], inEntry = true;
    } else if (line.rfind(".PP", 0) == 0 || line.rfind(".SS", 0) == 0) {
      inEntry = false;
    } else if (inEntry) {
      entries[tag] += RoffLine(line) + " ";
    }
  }
  return entries;
}

// The rows of the README's options table: the option as its first cell
// shows it (without the code marks), with the example of its last cell.
std::map<std::string, std::string> ReadmeOptions(const std::string& readme) {
  std::map<std::string, std::string> rows;
  std::istringstream in(readme);
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.rfind("| Option |", 0) == 0) {
      inTable = true;
      std::getline(in, line);  // |---|---|
      continue;
    }
    if (!inTable) continue;
    if (line.empty() || line[0] != '|') break;
    std::vector<std::string> cells(1);
    for (size_t at = 1; at < line.size(); ++at) {
      if (line[at] == '\\' && at + 1 < line.size() && line[at + 1] == '|') {
        cells.back() += '|', ++at;
      } else if (line[at] == '|') {
        cells.emplace_back();
      } else if (line[at] != '`') {
        cells.back() += line[at];
      }
    }
    for (std::string& c : cells) {
      const size_t first = c.find_first_not_of(' ');
      c = first == std::string::npos ? "" : c.substr(first, c.find_last_not_of(' ') - first + 1);
    }
    if (cells.size() >= 2) rows[cells.front()] = cells[cells.size() - 2];  // the last is empty: "|" ends the row
  }
  return rows;
}

TEST(Options, ReadingTheManPageAndTheReadme) {
  const std::map<std::string, std::string> man = ManOptions(
      ".SH OPTIONS\n"
      ".TP\n.B /T\ntrie.\n"
      ".TP\n.BR \\-c \", \" \\-\\-cible \" \\fINOM\\fP\"\nle fichier :\n.BR \"histo \\-c CONTE\" .\n"
      ".PP\nhors d'une entrée : histo \\-x\n"
      ".TP\n.B \\-\\-json\nun document :\n.B \"histo \\-\\-json | jq .\"\n"
      ".SH FICHIERS\n.TP\n.I ETAT.TXT\n");
  const std::map<std::string, std::string> expectedMan = {
      {"/T", "trie. "},
      {"-c, --cible NOM", "le fichier : histo -c CONTE. "},
      {"--json", "un document : histo --json | jq . "},
  };
  EXPECT_EQ(man, expectedMan);
  const std::map<std::string, std::string> readme = ReadmeOptions(
      "| Field | Default |\n|---|---|\n| `-x` | no |\n\n"
      "| Option | Parameter | Example |\n|---|---|---|\n"
      "| `-c`, `--cible NOM` | story file `NOM.HIS` | `histo -c CONTE` |\n"
      "| `--json` | one document | `histo --json \\| jq .` |\n"
      "\n| `-y` | after the table | |\n");
  const std::map<std::string, std::string> expectedReadme = {
      {"-c, --cible NOM", "histo -c CONTE"},
      {"--json", "histo --json | jq ."},
  };
  EXPECT_EQ(readme, expectedReadme);
}

// The man page and the README tell every option of the table, by the same
// names and value, with the example --help gives; and no other one.
TEST(Options, ManPageAndReadmeTellTheOptionsOfTheTable) {
  const std::map<std::string, std::string> man = ManOptions(Slurp(kSource / "man/histo.1"));
  const std::map<std::string, std::string> readme = ReadmeOptions(Slurp(kSource / "README.md"));
  std::set<std::string> labels;
  for (const OptionInfo& o : CommandLineOptions()) {
    const std::string label = OptionLabel(o);
    SCOPED_TRACE(label);
    labels.insert(label);
    EXPECT_TRUE(man.contains(label));
    EXPECT_TRUE(readme.contains(label));
    if (!o.example) continue;
    // An option missing from one is told above; its example then stands.
    EXPECT_TRUE(!man.contains(label) || man.at(label).find(o.example) != std::string::npos) << man.at(label);
    EXPECT_TRUE(!readme.contains(label) || readme.at(label).find(o.example) != std::string::npos) << readme.at(label);
  }
  // /T is a word of the run, not an option: the man page tells it among them.
  for (const auto& [label, text] : man) EXPECT_TRUE(label == "/T" || labels.contains(label)) << label;
  for (const auto& [label, example] : readme) EXPECT_TRUE(labels.contains(label)) << label;
}

}  // namespace
}  // namespace histo
