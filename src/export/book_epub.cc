/*
 * Turns a Book into the bytes of an EPUB: BookEpub builds the archive's members in memory, one
 * after the other, and ZipArchive packs them. The pages are tied together by computed names:
 * FileOf says which file holds a section, Link adds the anchor that Sections writes there, and
 * Package must list the same files that BookEpub adds. All this arithmetic needs book.sections to
 * be numbered 1, 2, 3 and so on in order, since files are cut by index but linked by number. Text
 * taken from the book passes through Xml on its way into the markup.
 */
#include "export/book_epub.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "export/book_build.h"
#include "export/book_zip.h"

namespace histo {

namespace {

// Text for XML: the markup characters as numeric references, and the
// characters XML forbids (control characters, C1 controls) as U+FFFD.
std::string Xml(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 16);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '&') {
      out += "&#38;";
    } else if (c == '<') {
      out += "&#60;";
    } else if (c == '>') {
      out += "&#62;";
    } else if (c == '"') {
      out += "&#34;";
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      // A carriage return is replaced too; tab and newline alone pass among the characters below
      // 0x20.
      out += "\uFFFD";
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      // U+0080 to U+009F are the byte pairs C2 80 to C2 9F, so the second byte is skipped as well,
      // or it would be left stray after the replacement. C2 A0, the no-break space, falls through
      // and is kept.
      out += "\uFFFD";
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The 1 is taken off before dividing so that a full group ends on its round number: section 100
// gives 99 / 100 + 1 = file 001, section 101 gives file 002.
std::string FileOf(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "sections-%03d.xhtml", (number - 1) / kEpubSectionsPerFile + 1);
  return name;
}

// The link is relative, which works because every page sits in the same EPUB/ folder.
std::string Link(int number) { return FileOf(number) + "#s" + std::to_string(number); }

// Escapes `title` itself, so callers pass it raw. The html element is left open: each caller adds
// the body and the closing tags.
std::string Head(const Book& book, std::string_view title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"" +
         Xml(book.language) + "\" xml:lang=\"" + Xml(book.language) +
         "\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>" + Xml(title) +
         "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"livre.css\"/>\n</head>\n";
}

std::string Modified(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm utc{};
#ifdef _WIN32
  // The Microsoft function takes the result first, the reverse of gmtime_r. Both break the time
  // down in UTC, which the literal Z in the format below asserts.
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// EPUB wants a title that is not empty, and the navigation's link to the title page needs words to
// show.
std::string Title(const Book& book) { return book.title.empty() ? std::string("Sans titre") : book.title; }

// `files` must be the number of section files BookEpub adds, because the manifest has to name each
// of them and nothing here checks it.
std::string Package(const Book& book, int files) {
  std::string opf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\" xml:lang=\"" +
      Xml(book.language) +
      "\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:identifier id=\"id\">" +
      Xml(book.identifier) + "</dc:identifier>\n<dc:title>" + Xml(Title(book)) + "</dc:title>\n<dc:language>" +
      Xml(book.language) + "</dc:language>\n";
  if (!book.author.empty()) opf += "<dc:creator>" + Xml(book.author) + "</dc:creator>\n";
  opf += "<meta property=\"dcterms:modified\">" + Modified(book.modified) +
         "</meta>\n"
         "<meta property=\"schema:accessMode\">textual</meta>\n"
         "<meta property=\"schema:accessModeSufficient\">textual</meta>\n"
         "<meta property=\"schema:accessibilityFeature\">structuralNavigation</meta>\n"
         "<meta property=\"schema:accessibilityFeature\">tableOfContents</meta>\n"
         "<meta property=\"schema:accessibilityFeature\">readingOrder</meta>\n"
         "<meta property=\"schema:accessibilityHazard\">none</meta>\n"
         "<meta property=\"schema:accessibilitySummary\">Livre-jeu entièrement textuel : chaque section porte son "
         "numéro en titre, chaque choix est un lien vers la section où il mène, et la table des matières donne "
         "toutes les sections dans l’ordre de lecture.</meta>\n"
         "</metadata>\n<manifest>\n"
         "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
         "<item id=\"css\" href=\"livre.css\" media-type=\"text/css\"/>\n"
         "<item id=\"titre\" href=\"titre.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
  // FileOf wants a section number, so the file's first section is passed: for f = 2 that is 101,
  // which gives sections-002.xhtml.
  for (int f = 1; f <= files; ++f)
    opf += "<item id=\"f" + std::to_string(f) + "\" href=\"" + FileOf((f - 1) * kEpubSectionsPerFile + 1) +
           "\" media-type=\"application/xhtml+xml\"/>\n";
  opf += "</manifest>\n<spine>\n<itemref idref=\"titre\"/>\n";
  // The spine sets the reading order, title page first; its idrefs must repeat the manifest's ids
  // f1, f2 and so on.
  for (int f = 1; f <= files; ++f) opf += "<itemref idref=\"f" + std::to_string(f) + "\"/>\n";
  opf += "</spine>\n</package>\n";
  return opf;
}

std::string Navigation(const Book& book) {
  std::string nav = Head(book, Title(book)) +
                    "<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>Sections</h1>\n<ol>\n"
                    "<li><a href=\"titre.xhtml\">" +
                    Xml(Title(book)) + "</a></li>\n";
  // A long book's sections are grouped by file, one level down; past
  // kEpubTocSections the groups alone are listed: a list of thousands of
  // numbers helps no reader, and epubcheck 4 recurses once per link of the
  // table (5000 overflow its stack).
  const size_t count = book.sections.size();
  const bool grouped = count > kEpubSectionsPerFile;
  // True only when `grouped` is too, as 1000 is more than 100, so the group lines still cover a
  // book whose sections are not listed. A book of exactly 1000 sections still lists them.
  const bool groupsOnly = count > kEpubTocSections;
  for (size_t from = 0; from < count; from += kEpubSectionsPerFile) {
    const size_t to = std::min(count, from + kEpubSectionsPerFile);
    if (grouped)
      nav += "<li><a href=\"" + Link(static_cast<int>(from) + 1) + "\">" + std::to_string(from + 1) + " à " +
             std::to_string(to) + "</a>" + (groupsOnly ? "</li>\n" : "\n<ol>\n");
    if (groupsOnly) continue;
    // A group's own link already leads to its first section, so the inner list starts at the next:
    // under "101 à 200" it begins with 102. Without groups it starts at `from`.
    for (size_t k = from + (grouped ? 1 : 0); k < to; ++k) {
      const std::string n = std::to_string(book.sections[k].number);
      nav += "<li><a href=\"" + Link(book.sections[k].number) + "\">" + n + "</a></li>\n";
    }
    // Closes the inner list and the item that the group's line left open.
    if (grouped) nav += "</ol>\n</li>\n";
  }
  nav += "</ol>\n</nav>\n</body>\n</html>\n";
  return nav;
}

std::string TitlePage(const Book& book) {
  std::string page = Head(book, Title(book)) + "<body>\n<section class=\"titre\" epub:type=\"titlepage\">\n<h1>" +
                     Xml(Title(book)) + "</h1>\n";
  if (!book.author.empty()) page += "<p class=\"auteur\">" + Xml(book.author) + "</p>\n";
  // With no sections there is no file for the link to reach.
  if (!book.sections.empty())
    page += "<p class=\"debut\">Commencez votre lecture au <a href=\"" + Link(1) + "\">1</a>.</p>\n";
  page += "</section>\n</body>\n</html>\n";
  return page;
}

// Line breaks inside a paragraph become br elements: "a\nb" gives <p>a<br/>b</p>. Each piece is
// escaped on its own, so the inserted tag is not escaped with it. Empty text gives an empty
// paragraph.
std::string Paragraph(std::string_view text) {
  std::string html = "<p>";
  size_t at = 0;
  while (true) {
    const size_t nl = text.find('\n', at);
    html += Xml(text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) break;
    html += "<br/>";
    at = nl + 1;
  }
  return html + "</p>\n";
}

// `from` and `to` are indexes into book.sections, `to` excluded; the page title shows them counted
// from 1, so 100 and 200 read "101 à 200".
std::string Sections(const Book& book, size_t from, size_t to) {
  std::string page =
      Head(book, Title(book) + " — " + std::to_string(from + 1) + " à " + std::to_string(to)) + "<body>\n";
  for (size_t k = from; k < to; ++k) {
    const BookSection& s = book.sections[k];
    const std::string n = std::to_string(s.number);
    // The id "s" + number is the anchor that Link points to; change both together. The "t" id lets
    // the heading name the section for assistive technology.
    page += "<section class=\"section\" id=\"s" + n + "\" aria-labelledby=\"t" + n + "\">\n<h2 id=\"t" + n + "\">" + n +
            "</h2>\n";
    for (const std::string& p : s.paragraphs) page += Paragraph(p);
    if (s.Ending()) {
      page += "<p class=\"fin\">" + std::string(kBookEnding) + "</p>\n";
    } else {
      page += "<ul class=\"choix\">\n";
      for (const BookChoice& c : s.choices) {
        const std::string words = Xml(ChoiceText(book, c));
        // Section 0 stands for a choice with no section to go to: its words are shown without a
        // link.
        if (c.section != 0) {
          page += "<li>" + words + "<a href=\"" + Link(c.section) + "\">" + std::to_string(c.section) + "</a></li>\n";
        } else {
          page += "<li><span class=\"absente\">" + words + "</span></li>\n";
        }
      }
      page += "</ul>\n";
    }
    page += "</section>\n";
  }
  return page + "</body>\n</html>\n";
}

// The class names are those written by TitlePage and Sections. In the list of choices the negative
// indent cancels the margin on the first line, so that longer choices wrap with a hanging indent.
constexpr const char* kStyle =
    "body { font-family: serif; line-height: 1.4; }\n"
    "h1, .auteur, .debut { text-align: center; }\n"
    "section.section { margin-top: 2em; }\n"
    "h2 { text-align: center; font-size: 1.3em; margin: 1em 0 0.5em; page-break-after: avoid; break-after: avoid; }\n"
    "p { margin: 0; text-indent: 1.5em; text-align: justify; }\n"
    "h2 + p { text-indent: 0; }\n"
    "ul.choix { list-style: none; margin: 0.8em 0 0; padding: 0; }\n"
    "ul.choix li { margin: 0.3em 0 0 1.5em; text-indent: -1.5em; }\n"
    ".absente { font-style: italic; }\n"
    "p.fin { text-align: center; text-indent: 0; font-variant: small-caps; margin-top: 0.8em; }\n"
    "nav ol { list-style: none; }\n";

}  // namespace

bool BookEpub(const Book& book, std::string* bytes, std::string* error) {
  std::vector<ZipMember> members;
  // The EPUB container format requires this member first and uncompressed, so that a reader can
  // recognise the file from its opening bytes. Nothing may be pushed before it.
  members.push_back({"mimetype", "application/epub+zip", true});
  // Readers look for this fixed path to find the package document, so full-path must match the
  // name given to the package below.
  members.push_back(
      {"META-INF/container.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
       "<rootfiles>\n<rootfile full-path=\"EPUB/livre.opf\" media-type=\"application/oebps-package+xml\"/>\n"
       "</rootfiles>\n</container>\n"});
  const size_t count = book.sections.size();
  // Rounds up: 250 sections give 349 / 100 = 3 files, the last one holding 50, and an empty book
  // gives none.
  const int files = static_cast<int>((count + kEpubSectionsPerFile - 1) / kEpubSectionsPerFile);
  members.push_back({"EPUB/livre.opf", Package(book, files)});
  members.push_back({"EPUB/nav.xhtml", Navigation(book)});
  members.push_back({"EPUB/livre.css", kStyle});
  members.push_back({"EPUB/titre.xhtml", TitlePage(book)});
  for (int f = 0; f < files; ++f) {
    const size_t from = static_cast<size_t>(f) * kEpubSectionsPerFile;
    members.push_back({"EPUB/" + FileOf(static_cast<int>(from) + 1),
                       Sections(book, from, std::min(count, from + kEpubSectionsPerFile))});
  }
  // The archive is given the same time as the package's metadata, taken from the book and not from
  // the clock.
  return ZipArchive(members, book.modified, bytes, error);
}

bool WriteBookEpub(const Book& book, FileSystem& fs, const std::string& path, std::string* error) {
  std::string bytes;
  // When the archive cannot be made, ReplaceFile is not called and `error` keeps BookEpub's
  // message.
  return BookEpub(book, &bytes, error) && ReplaceFile(fs, path, bytes, error);
}

}  // namespace histo
