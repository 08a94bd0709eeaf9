/*
 * Typesets a book with Pango and cairo into a work file beside the target, and renames it into
 * place once every byte is written. WriteBookPdf first settles what can fail without touching the
 * disk, the hyphenation patterns and the font, then hands the sections one by one to a Typesetter,
 * whose Finish must come last to number the final page. For each section the Typesetter builds
 * blocks, measures them all, decides whether to turn the page, then draws line by line. Its
 * position on the page, page count and numbered flag carry over from one section to the next.
 */
#include "export/book_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "export/book_hyphen.h"

namespace histo {

namespace {

// A point is 1/72 inch and an inch 25.4 mm, so the 148 mm of an A5 page make about 419.5 points.
constexpr double kPointsPerMm = 72.0 / 25.4;

// The free serif faces the book is set in, the first one installed. EB
// Garamond's text size has the bold the headings need (its small size has
// none).
// fontconfig names a face by its first family, "EB Garamond" for both.
struct Family {
  const char* asked;
  const char* resolved;
};
constexpr Family kFamilies[] = {{"EB Garamond 12", "EB Garamond"}, {"Linux Libertine O", "Linux Libertine O"}};

struct Geometry {
  double width, height;  // points
  // `side` is taken on both the left and the right; the page number is drawn inside `bottom`.
  double side, top, bottom;
  double fontSize;
};

// The initializers follow the field order of Geometry. On A5 the text is 148 - 2 * 16 = 116 mm
// wide and 210 - 17 - 22 = 171 mm high.
Geometry GeometryOf(PageFormat format) {
  if (format == PageFormat::kA4)
    return {210 * kPointsPerMm, 297 * kPointsPerMm, 25 * kPointsPerMm, 25 * kPointsPerMm, 30 * kPointsPerMm, 12};
  return {148 * kPointsPerMm, 210 * kPointsPerMm, 16 * kPointsPerMm, 17 * kPointsPerMm, 22 * kPointsPerMm, 10.5};
}

// Pango measures in whole units of 1/PANGO_SCALE point, cairo here in points.
double Points(int pango) { return static_cast<double>(pango) / PANGO_SCALE; }

// Whether fontconfig gives the family asked for, not another in its place.
bool FamilyInstalled(PangoContext* context, const Family& wanted) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, wanted.asked);
  PangoFont* font = pango_context_load_font(context, description);
  pango_font_description_free(description);
  if (font == nullptr) return false;
  PangoFontDescription* got = pango_font_describe(font);
  // The string belongs to `got`, so the comparison has to come before the description is freed.
  const char* family = pango_font_description_get_family(got);
  const bool same = family != nullptr && g_ascii_strcasecmp(family, wanted.resolved) == 0;
  pango_font_description_free(got);
  g_object_unref(font);
  return same;
}

// Pango and cairo expect valid UTF-8. Valid text is copied unchanged; otherwise GLib replaces the
// bad bytes with U+FFFD in a new string, which must be released with g_free.
std::string Valid(std::string_view utf8) {
  if (g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return std::string(utf8);
  gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// The one spelling of a destination's name, shared by headings, outline entries and links, which
// find each other by it alone.
std::string DestOf(int section) { return "s" + std::to_string(section); }

struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// One block of a section: its heading, a paragraph, a choice or its end.
struct Block {
  Layout layout;
  double spaceBefore = 0;  // dropped at the top of a page
  // 0 in a block that is no heading.
  int dest = 0;            // the section whose heading this is
  int link = 0;            // the section the bytes [linkStart, linkEnd) lead to
  // Byte offsets in the layout's UTF-8 text, as Pango counts them, not characters.
  int linkStart = 0, linkEnd = 0;
  // This and firstLines stay 0 until Measure has run.
  double height = 0;
  double firstLines = 0;  // its first two lines, which a page never parts from the heading
};

// The PDF being written, page by page: each block's lines are set from the
// top of the page down, and a line that does not fit starts the next page.
class Typesetter {
 public:
  // The cairo and Pango objects and the hyphenator are borrowed and must outlive the Typesetter;
  // only the font description is its own. A null hyphenator leaves the text as it is.
  Typesetter(cairo_t* cr, cairo_surface_t* surface, const Geometry& geometry, PangoContext* context,
             const std::string& family, const Hyphenator* hyphenator)
      : cr_(cr), surface_(surface), g_(geometry), context_(context), hyphenator_(hyphenator) {
    body_ = pango_font_description_new();
    pango_font_description_set_family(body_, family.c_str());
    pango_font_description_set_size(body_, static_cast<int>(g_.fontSize * PANGO_SCALE));
    y_ = g_.top;
  }
  ~Typesetter() { pango_font_description_free(body_); }
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  void TitlePage(const std::string& title, const std::string& author) {
    Layout head = NewLayout(Valid(title), PANGO_ALIGN_CENTER, 1.8, PANGO_WEIGHT_BOLD);
    y_ = g_.height / 3;
    DrawBlockAt(head.get());
    if (!author.empty()) {
      Layout by = NewLayout(Valid(author), PANGO_ALIGN_CENTER, 1.2, PANGO_WEIGHT_NORMAL);
      y_ += g_.fontSize * 2;
      DrawBlockAt(by.get());
    }
    // The page is shown without NumberPage, so the title page carries no number but still counts:
    // the first section starts on page 2.
    cairo_show_page(cr_);
    ++page_;
    numbered_ = false;
    y_ = g_.top;
  }

  void Section(const BookSection& section) {
    std::vector<Block> blocks;
    // A unit for the gaps between blocks only; the height of the lines comes from Pango. On A5 it
    // is 10.5 * 1.25 = 13.125 points, which puts 21 points above a heading.
    const double line = g_.fontSize * 1.25;
    Block heading;
    heading.layout = NewLayout(std::to_string(section.number), PANGO_ALIGN_CENTER, 1.3, PANGO_WEIGHT_BOLD);
    heading.spaceBefore = line * 1.6;
    heading.dest = section.number;
    blocks.push_back(std::move(heading));
    bool first = true;
    for (const std::string& paragraph : section.paragraphs) {
      Block block;
      block.layout = NewLayout(Hyphenated(Valid(paragraph)), PANGO_ALIGN_LEFT, 1, PANGO_WEIGHT_NORMAL);
      pango_layout_set_justify(block.layout.get(), TRUE);
      // The first paragraph starts flush under the number, with a gap above it; later ones have no
      // gap and are marked by their indent alone.
      if (!first) pango_layout_set_indent(block.layout.get(), static_cast<int>(g_.fontSize * 1.2 * PANGO_SCALE));
      block.spaceBefore = first ? line * 0.4 : 0;
      first = false;
      blocks.push_back(std::move(block));
    }
    first = true;
    for (const BookChoice& choice : section.choices) {
      blocks.push_back(Choice(choice, first ? line * 0.5 : line * 0.15));
      first = false;
    }
    if (section.Ending()) {
      Block end;
      end.layout = NewLayout(std::string(kBookEnding), PANGO_ALIGN_CENTER, 1, PANGO_WEIGHT_NORMAL, true);
      end.spaceBefore = line * 0.6;
      blocks.push_back(std::move(end));
    }
    double total = 0;
    // All the blocks are measured before any is drawn, because the page turn depends on the height
    // of the whole section.
    for (Block& block : blocks) {
      Measure(&block);
      total += block.spaceBefore + block.height;
    }
    const double room = g_.height - g_.bottom - g_.top;
    // At the top of a page Draw drops the heading's space, so it is left out here as well.
    const double here = AtTop() ? total - blocks[0].spaceBefore : total;
    // A section that fits on a page is never split: it starts the next one.
    // A longer one starts here if its heading keeps its first lines.
    if (!AtTop()) {
      const double start = blocks[0].spaceBefore + blocks[0].height +
                           (blocks.size() > 1 ? blocks[1].spaceBefore + blocks[1].firstLines : 0);
      // On A5 `room` is about 485 points and Bottom() about 533. With y_ at 450, a section of 100
      // points would end at 550 and moves to the next page. One of 600 fits on no page, so it
      // starts here if the heading and the first two lines after it end above 533.
      if ((here <= room && y_ + here > Bottom()) || (here > room && y_ + start > Bottom())) NextPage();
    }
    for (const Block& block : blocks) Draw(block);
  }

  void Finish() {
    // With a title and no sections, the page after the title stays empty and gets no number. A
    // book without title or sections still has page 1 numbered. No cairo_show_page is needed,
    // since finishing the surface writes out the last page.
    if (!AtTop() || page_ == 1) NumberPage();
  }

 private:
  double Bottom() const { return g_.height - g_.bottom; }
  // Both a fresh page and NextPage set y_ to exactly g_.top, so the comparison holds until
  // something is drawn.
  bool AtTop() const { return y_ <= g_.top; }

  std::string Hyphenated(const std::string& text) const {
    return hyphenator_ != nullptr ? hyphenator_->Hyphenate(text) : text;
  }

  Layout NewLayout(const std::string& text, PangoAlignment align, double scale, PangoWeight weight,
                   bool italic = false) {
    Layout layout(pango_layout_new(context_));
    // A copy, so that the size, weight and slant of one layout do not leak into body_ and the
    // layouts made after it.
    PangoFontDescription* font = pango_font_description_copy(body_);
    pango_font_description_set_size(font, static_cast<int>(g_.fontSize * scale * PANGO_SCALE));
    pango_font_description_set_weight(font, weight);
    if (italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_width(layout.get(), static_cast<int>((g_.width - 2 * g_.side) * PANGO_SCALE));
    // Lines break between words, and inside a word only when it is wider than the line, so a very
    // long word stays within the margins.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), align);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    // Lining figures: a section's number reads as one at a glance.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new("lnum=1"));
    pango_layout_set_attributes(layout.get(), attrs);
    // The layout holds its own reference to the list, so ours is dropped; Choice later adds to
    // that same list.
    pango_attr_list_unref(attrs);
    return layout;
  }

  // «label : rendez-vous au N», the words from «rendez-vous» on linked to
  // section N; a call to a missing card names the address, unlinked.
  Block Choice(const BookChoice& choice, double spaceBefore) {
    std::string text = Hyphenated(Valid(choice.label));
    std::string go(kBookGoTo);
    if (!text.empty()) {
      text += "\u00A0: ";
    } else {
      // Without a label the sentence starts here, so its first letter is capitalised. The
      // arithmetic needs kBookGoTo to begin with an ASCII lowercase letter.
      go[0] = static_cast<char>(go[0] - 'a' + 'A');
    }
    Block block;
    block.spaceBefore = spaceBefore;
    // Taken after hyphenation and the colon, so the offset matches the bytes of the final text.
    const int start = static_cast<int>(text.size());
    if (choice.section > 0) {
      text += go + std::to_string(choice.section);
      block.link = choice.section;
      block.linkStart = start;
      block.linkEnd = static_cast<int>(text.size());
    } else {
      text += "fiche \u00AB\u00A0" + Valid(choice.address) + "\u00A0\u00BB absente";
    }
    block.layout = NewLayout(text, PANGO_ALIGN_LEFT, 1, PANGO_WEIGHT_NORMAL);
    if (choice.section == 0) {
      // This is the layout's own list, not a copy. The new attribute starts at the words about the
      // card and, with its default end, runs to the end of the text.
      PangoAttrList* attrs = pango_layout_get_attributes(block.layout.get());
      PangoAttribute* slant = pango_attr_style_new(PANGO_STYLE_ITALIC);
      slant->start_index = static_cast<guint>(start);
      pango_attr_list_insert(attrs, slant);
      // The layout does not notice a change made inside its list; this makes it drop whatever it
      // had computed.
      pango_layout_context_changed(block.layout.get());
    }
    return block;
  }

  // Adds up the same line heights that Draw steps by, so the page decision and the drawing agree.
  // It accumulates into `height`, so it must run once per block. For a block of one line,
  // firstLines is the whole height.
  static void Measure(Block* block) {
    PangoLayoutIter* iter = pango_layout_get_iter(block->layout.get());
    int lines = 0;
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      block->height += Points(logical.height);
      if (++lines <= 2) block->firstLines = block->height;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }

  void NextPage() {
    // Must come before cairo_show_page, after which drawing goes to the next page.
    NumberPage();
    cairo_show_page(cr_);
    ++page_;
    numbered_ = false;
    y_ = g_.top;
  }

  void NumberPage() {
    // Keeps a page from being numbered twice; the flag is cleared wherever page_ moves on.
    if (numbered_) return;
    numbered_ = true;
    Layout number = NewLayout(std::to_string(page_), PANGO_ALIGN_CENTER, 0.9, PANGO_WEIGHT_NORMAL);
    PangoRectangle logical;
    pango_layout_get_extents(number.get(), nullptr, &logical);
    // Centred on the middle of the bottom margin. y_ is left alone, so a page can be closed in the
    // midst of a block.
    cairo_move_to(cr_, g_.side, g_.height - g_.bottom / 2 - Points(logical.height) / 2);
    pango_cairo_show_layout(cr_, number.get());
  }

  // A block without page breaks (the title page).
  void DrawBlockAt(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    cairo_move_to(cr_, g_.side, y_);
    pango_cairo_show_layout(cr_, layout);
    y_ += Points(logical.height);
  }

  void Draw(const Block& block) {
    if (!AtTop()) y_ += block.spaceBefore;
    PangoLayoutIter* iter = pango_layout_get_iter(block.layout.get());
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      const double height = Points(logical.height);
      // A gap just added is lost when the page turns, as NextPage puts y_ back at the top. A line
      // taller than the page is drawn at the top anyway, since turning again would only leave a
      // blank page.
      if (y_ + height > Bottom() && !AtTop()) NextPage();
      // The iterator's baseline counts from the top of the layout, so logical.y is taken off to
      // get it within the line. With logical.y 28, baseline 38 and y_ 100, the line sits at 110.
      const double baseline = y_ + Points(pango_layout_iter_get_baseline(iter) - logical.y);
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      const double x = g_.side + Points(logical.x);
      // Runs for each line, so a heading must stay on one line, as a bare number does, or its
      // destination and outline entry would be repeated. The destination is the top of the line,
      // not its baseline, so that a jump shows the whole number.
      if (block.dest != 0) {
        const std::string dest = "name='" + DestOf(block.dest) + "' x=0 y=" + std::to_string(y_);
        cairo_tag_begin(cr_, CAIRO_TAG_DEST, dest.c_str());
        // The outline's entry, at the heading (its name: the number).
        const std::string number = std::to_string(block.dest);
        const std::string link = "dest='" + DestOf(block.dest) + "'";
        cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, number.c_str(), link.c_str(),
                                      static_cast<cairo_pdf_outline_flags_t>(0));
      }
      cairo_move_to(cr_, x, baseline);
      pango_cairo_show_layout_line(cr_, line);
      if (block.dest != 0) cairo_tag_end(cr_, CAIRO_TAG_DEST);
      // Called before y_ advances, because LinkOn takes y_ as the top of this line.
      if (block.link != 0) LinkOn(block, line, x, height);
      y_ += height;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }

  // The link over those of the block's linked bytes that `line` holds.
  void LinkOn(const Block& block, PangoLayoutLine* line, double x, double height) {
    // A link that wraps gets one rectangle per line. For linked bytes [20, 38) and a line of bytes
    // 10 to 29, this gives [20, 30); the next line gives [30, 38). A line without linked bytes
    // gives an empty range and no tag.
    const int from = std::max(block.linkStart, line->start_index);
    const int to = std::min(block.linkEnd, line->start_index + line->length);
    if (from >= to) return;
    int x0 = 0, x1 = 0;
    pango_layout_line_index_to_x(line, from, FALSE, &x0);
    pango_layout_line_index_to_x(line, to, FALSE, &x1);
    // When the link reaches the end of the line, its right edge is that of the line's logical
    // extents.
    if (to == line->start_index + line->length) {
      PangoRectangle logical;
      pango_layout_line_get_extents(line, nullptr, &logical);
      x1 = logical.x + logical.width;
    }
    char rect[160];
    std::snprintf(rect, sizeof rect, "rect=[%.2f %.2f %.2f %.2f]", x + Points(x0), y_, Points(x1 - x0), height);
    const std::string attributes = "dest='" + DestOf(block.link) + "' " + rect;
    // Nothing is drawn between the two tags because the rectangle is given outright. The target
    // goes by name, so it may be a section that comes later in the book.
    cairo_tag_begin(cr_, CAIRO_TAG_LINK, attributes.c_str());
    cairo_tag_end(cr_, CAIRO_TAG_LINK);
  }

  cairo_t* cr_;
  cairo_surface_t* surface_;
  Geometry g_;
  PangoContext* context_;
  const Hyphenator* hyphenator_;
  PangoFontDescription* body_;
  // Top of the next line to draw, in points down from the top edge of the page.
  double y_;
  int page_ = 1;
  bool numbered_ = false;
};

struct Sink {
  std::FILE* file;
  // The errno of a failed write, 0 as long as none has failed.
  int error = 0;
};

// cairo calls this with each piece of the PDF. A short write counts as a failure, and the returned
// status stays on the surface until WriteBookPdf reads it.
cairo_status_t WriteTo(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  if (std::fwrite(data, 1, length, sink->file) == length) return CAIRO_STATUS_SUCCESS;
  // Falls back on EIO, so that a nonzero `error` marks a failed write even if errno was not set.
  sink->error = errno != 0 ? errno : EIO;
  return CAIRO_STATUS_WRITE_ERROR;
}

// A new file beside `path`, "NAME.XXXXXX.tmp", that nobody else has. Not
// named as the build's work files are: another run in that folder removes
// those of them that no run holds, and this one is held by no lock.
std::FILE* CreateBeside(const std::string& path, std::string* work, int* error) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    *work = path + ".";
    // The - 1 leaves out the literal's final NUL: 36 characters to draw from.
    for (int k = 0; k < 6; ++k) *work += kLetters[random() % (sizeof kLetters - 1)];
    *work += ".tmp";
    errno = 0;
    if (std::FILE* file = std::fopen(work->c_str(), "wbx")) return file;
    // The "x" mode refuses a name already in use, and only then is another worth trying; a folder
    // that is absent or not writable would fail each time. `*work` keeps the last name tried, for
    // the caller's message.
    if (errno != EEXIST) break;
  }
  *error = errno;
  return nullptr;
}

}  // namespace

bool WriteBookPdf(const Book& book, PageFormat format, const std::string& path, std::string* error) {
  const Geometry geometry = GeometryOf(format);
  std::unique_ptr<Hyphenator> hyphenator;
  // A prefix test, so "fr-CA" counts as French too. Other languages leave the pointer null and are
  // set without hyphenation.
  if (book.language.rfind("fr", 0) == 0) {
    hyphenator = std::make_unique<Hyphenator>(kFrenchPatterns);
    if (!hyphenator->Loaded()) {
      *error = std::string("les motifs de césure du français manquent (") + kFrenchPatterns + ", paquet hyphen-fr)";
      return false;
    }
  }
  // The default map belongs to Pango and is not released here, unlike the contexts made from it.
  PangoFontMap* fonts = pango_cairo_font_map_get_default();
  PangoContext* probe = pango_font_map_create_context(fonts);
  std::string family;
  for (const Family& candidate : kFamilies) {
    if (FamilyInstalled(probe, candidate)) {
      // The name asked for is kept, not the resolved one, so that the Typesetter's request finds
      // the face just checked.
      family = candidate.asked;
      break;
    }
  }
  g_object_unref(probe);
  if (family.empty()) {
    *error = "aucune police EB Garamond ni Linux Libertine n'est installée (paquet fonts-ebgaramond)";
    return false;
  }

  std::string work;
  int openError = 0;
  std::FILE* file = CreateBeside(path, &work, &openError);
  if (file == nullptr) {
    *error = "impossible de créer " + work + " : " + std::strerror(openError);
    return false;
  }
  // cairo holds a pointer to `sink` and writes through it until the surface is finished, so both
  // it and `file` must last that long.
  Sink sink{file};
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(WriteTo, &sink, geometry.width, geometry.height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, Valid(book.title).c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, Valid(book.author).c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "histo " HISTO_VERSION);
  cairo_t* cr = cairo_create(surface);
  PangoContext* context = pango_cairo_create_context(cr);
  pango_context_set_language(context, pango_language_from_string(book.language.c_str()));
  {
    // The inner scope destroys the Typesetter before the context and cairo_t it borrows are
    // released.
    Typesetter typesetter(cr, surface, geometry, context, family, hyphenator.get());
    if (!book.title.empty()) typesetter.TitlePage(book.title, book.author);
    for (const BookSection& section : book.sections) typesetter.Section(section);
    typesetter.Finish();
  }
  g_object_unref(context);
  cairo_destroy(cr);
  // Finishing writes out what cairo still holds, so the status is read after it, and the file is
  // flushed and closed later still.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  const bool flushed = std::fflush(file) == 0;
  // Saved at once, since fclose may change errno.
  const int flushError = errno;
  const bool closed = std::fclose(file) == 0;
  if (status != CAIRO_STATUS_SUCCESS || !flushed || !closed) {
    // The write's own errno comes first, because cairo's status would only say that writing
    // failed.
    if (sink.error != 0) {
      *error = "impossible d'écrire " + work + " : " + std::strerror(sink.error);
    } else if (!flushed || !closed) {
      *error = "impossible d'écrire " + work + " : " + std::strerror(flushError);
    } else {
      *error = std::string("cairo n'a pas pu écrire le PDF : ") + cairo_status_to_string(status);
    }
    std::remove(work.c_str());
    return false;
  }
  // The work file lies in the same folder, so no data has to move between file systems; up to here
  // a file already at `path` is untouched.
  if (std::rename(work.c_str(), path.c_str()) != 0) {
    *error = "impossible de renommer " + work + " en " + path + " : " + std::strerror(errno);
    std::remove(work.c_str());
    return false;
  }
  return true;
}

}  // namespace histo
