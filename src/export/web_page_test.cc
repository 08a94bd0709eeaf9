/*
 * Checks the exported page by building small stories in memory and searching the finished HTML for
 * exact fragments. Some tests call the page functions directly on a StoryFile and its StoryGraph,
 * others run the whole command line over a MemoryFileSystem and look at the exit status and both
 * output streams. The conversion of texts straight from code page 437 is compared with a plain,
 * slower rendering written here, over generated sources meant to reach its awkward cases. The
 * expected fragments are spelled out to the byte, so a change to the page's JSON keys, tags or
 * spacing shows up here as well.
 */
#include "export/web_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "export/export_commands.h"
#include "export/page_assets.h"
#include "export/story_map.h"
#include "reader/card_text.h"
#include "testing/reader_test_util.h"

namespace histo {
namespace {

TEST(ScriptSafeJson, EscapesWhatCouldEndTheScript) {
  const struct {
    std::string in, out;
  } kCases[] = {
      {R"(["</script>"])", R"(["\u003c/script\u003e"])"},
      {R"(["<!--","a&b"])", R"(["\u003c!--","a\u0026b"])"},
      {"[\"\xE2\x80\xA8\xE2\x80\xA9\"]", R"(["\u2028\u2029"])"},
      {"[\"\xE2\x80\x94\"]", "[\"\xE2\x80\x94\"]"},  // another character of the same lead bytes
      {R"({"a":[1,2]})", R"({"a":[1,2]})"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ScriptSafeJson(c.in), c.out) << c.in;
}

// A story whose texts hold markup and "&".
StoryFile MarkupStory() {
  // Card 1 calls card 2, which exists, and card 9, which does not, so one call resolves to a
  // position and the other to 0. Markup stands in the comment, the text and a label because each
  // reaches the page by its own path.
  return ReadStoryBytes(testing::BuildStory({{"HIS1.TXT", testing::SourceText({
                                                               "@1 / <b>gras</b> & co",
                                                               "</script><script>alert(1)</script> &amp; <!--",
                                                               "#Vers <i>là</i>@2",
                                                               "#Nulle part@9",
                                                               "@2",
                                                               "Fin.",
                                                           })}})
                            .story);
}

// The page of a story file, its texts read from it.
std::string PageOf(const StoryFile& story, const StoryGraph& graph, std::string title, std::string_view svg,
                   bool typography = true) {
  // Just the title and the typography vary; the other options keep their defaults, so line breaks
  // inside a paragraph become blanks.
  PageOptions options;
  options.title = std::move(title);
  options.typography = typography;
  return WebPage(story, graph, StoryFileProse(story, graph), options, svg);
}

TEST(WebPage, EveryTextIsDataAndNothingComesFromElsewhere) {
  StoryFile story = MarkupStory();
  ASSERT_TRUE(story.ok());
  StoryGraph graph = BuildStoryGraph(story);
  std::string svg, reason;
  // The map is asserted first because the checks on the drawing further down mean nothing without
  // one.
  ASSERT_TRUE(StoryMapSvg(story, graph, &svg, &reason)) << reason;
  const std::string page = PageOf(story, graph, "<HISTO> & co", svg);
  // Our own elements only: the index, the map, one per card text, the player.
  auto count = [&page](std::string_view what) {
    // The search resumes one character after each match, so a tag is counted wherever it starts,
    // even inside story text that got through unescaped.
    size_t n = 0;
    for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    return n;
  };
  // For the two cards of this story: index and map, two texts, and the player, 5 in all.
  const size_t scripts = 2 + static_cast<size_t>(story.cardCount) + 1;
  EXPECT_EQ(count("<script type=\"application/json\"") + count("<script>\n"), scripts);
  // Counts any opening tag, whatever its attributes. A story text written raw would raise this
  // count above the one for the page's own two forms of tag, and raise the closing count below
  // too.
  EXPECT_EQ(count("<script"), scripts);
  EXPECT_EQ(count("</script>"), scripts);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_EQ(page.find("alert(1)</"), std::string::npos);
  EXPECT_NE(page.find(R"(["\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e \u0026amp; \u003c!--"])"),
            std::string::npos);
  EXPECT_NE(page.find("<title>&lt;HISTO&gt; &amp; co</title>"), std::string::npos);
  // Lowercased so that a scheme or attribute in capitals is found too. The map is in the page, so
  // this also depends on PageMap removing the SVG namespace declarations, which contain "http:".
  std::string lower = page;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* outside : {"http:", "https:", "ftp:", "src=", "@import", "url("})
    EXPECT_EQ(lower.find(outside), std::string::npos) << outside;
  // The map inside is the same drawing, from its <svg> element on.
  EXPECT_NE(page.find("\\u003csvg width="), std::string::npos);
  // PageMap starts at the <svg> element, so an XML declaration before it must not reach the page.
  EXPECT_EQ(page.find("\\u003c?xml"), std::string::npos);
}

TEST(WebPage, IndexTellsEachCardItsCalls) {
  StoryFile story = MarkupStory();
  StoryGraph graph = BuildStoryGraph(story);
  const std::string page = PageOf(story, graph, "HISTO.HIS", "");
  // A call to a card that does not exist keeps the address it names, "9", beside position 0, so
  // the two can be told apart from a call that leads somewhere.
  EXPECT_NE(page.find(R"("ch":[["Vers \u003ci\u003elà\u003c/i\u003e",2,"2"],["Nulle part",0,"9"]])"), std::string::npos);
  EXPECT_NE(page.find(R"("premiere":1)"), std::string::npos);
  EXPECT_NE(page.find(R"(<script type="application/json" id="carte-svg">null</script>)"), std::string::npos);
  EXPECT_NE(page.find(R"(<script type="application/json" id="t2">["Fin."]</script>)"), std::string::npos);
}

// Sources whose texts hold every byte value, at a line's start and end and
// between blanks, among the blanks and signs of the French spacing, lone
// CRs and LFs and an end-of-text mark; half the cards near the largest
// text, so that the page runs past one buffer.
std::string EveryByteSource(unsigned seed) {
  // The standard fixes the sequence mt19937 gives for a seed, and the draws are reduced with %
  // rather than through a distribution, whose results differ between libraries. A failing seed
  // therefore gives the same source everywhere.
  std::mt19937 random(seed);
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of each literal; as plain C strings the pieces that begin with
  // \0 would be empty. \xAE and \xAF are the opening and closing guillemets in code page 437,
  // around which a blank may have to change.
  const std::string_view pieces[] = {
      " "sv,      "  "sv,       " ;"sv,     " !"sv,       " ?"sv,     " :"sv,  " \xAF"sv,
      "\xAE "sv,  "\xAE\xAF"sv, "\r\n"sv,   "\r\n\r\n"sv, "  \r\n"sv, "\r"sv,  "\n"sv,
      "\r\r\n"sv, "\0 "sv,      "\0\r\n"sv, "<"sv,        ">"sv,      "&"sv,   "\""sv,
      "\\"sv,     "\t\r\n"sv,   "\xFF"sv,   "\xE9"sv,     "\x82"sv,   "mot"sv, "\r\n#Choix \xAE ici \xAF ?@2\r\n"sv};
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x1A) all += static_cast<char>(b);
  // The literal is split after \x1A because a hex escape takes every hex digit that follows, and
  // the "a" of the next word is one. The zero byte is built with std::string(1, '\0') since a
  // literal would end at it.
  std::string out = "@1 / Tout\r\n" + all + "\r\n" + std::string(1, '\0') + all + "\r\n\x1A" + "apr\xE8s\r\n";
  for (int card = 2; card <= 100; ++card) {
    out += "@" + std::to_string(card) + " / \xAE " + std::to_string(card) + " \xAF\r\n";
    // The fifty even cards make at least 900000 bytes of source before any escape. WritePage
    // reserves six bytes for each byte of a card, about 108000 here, so its buffer of 1048576
    // bytes is handed over once that room is lacking, before it is full.
    const int length = card % 2 == 0 ? 18000 : static_cast<int>(random() % 800);
    std::string text;
    while (static_cast<int>(text.size()) < length) {
      const unsigned pick = random() % 3;
      if (pick == 0) {
        char byte = static_cast<char>(random() % 256);
        // A rejected byte adds nothing and the loop draws again. "@" could begin a card header and
        // 0x1A would end the text early, which would spoil the length aimed at.
        if (byte != '@' && byte != '\x1A') text += byte;
      } else {
        text += pieces[random() % std::size(pieces)];
      }
    }
    // A line starting with "@" would be another card's header.
    for (size_t at = text.find("\n@"); at != std::string::npos; at = text.find("\n@", at)) text[at + 1] = 'a';
    // Each card calls the next, so card 100 leads to the closing card 101 and the story has 101
    // cards in all.
    out += text + "\r\n#Suite@" + std::to_string(card + 1) + "\r\n";
  }
  return out + "@101\r\nFin.\r\n";
}

// The text part of one card, written the plain way: the converted text's
// paragraphs through nlohmann's JSON, then made safe.
std::string ReferenceTextScript(const StoryFile& story, const StoryGraph& graph, int position,
                                const PageOptions& options) {
  // Shares neither PutParagraphs nor its byte table, which is what makes the comparison worth
  // having. FrenchSpacing runs on whole paragraphs, after the lines are joined, so a blank that
  // replaces a line break is spaced like any other; PutParagraphs has to reach the same result by
  // remembering the last byte of the previous line.
  nlohmann::json paragraphs = nlohmann::json::array();
  const std::string text = TerminalText(ReaderText(story.Text(position), graph.card(position).text));
  for (const std::string& paragraph : Paragraphs(text, options.keepLines))
    paragraphs.push_back(options.typography ? FrenchSpacing(paragraph) : paragraph);
  // The tag with the card's number is part of the result, so a match proves the text stands under
  // the right id and not merely somewhere in the page.
  return "<script type=\"application/json\" id=\"t" + std::to_string(position) + "\">" +
         ScriptSafeJson(paragraphs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + "</script>\n";
}

TEST(WebPage, TextsConvertedInPlaceAreThoseOfTheConvertedProse) {
  for (unsigned seed : {1u, 2u}) {
    StoryFile story = ReadStoryBytes(testing::BuildStory({{"HIS1.TXT", EveryByteSource(seed)}}).story);
    ASSERT_TRUE(story.ok());
    // Also guards the generator: a stray header among the random bytes would change the number of
    // cards, and the comparisons would no longer cover what was intended.
    ASSERT_EQ(story.cardCount, 101);
    StoryGraph graph = BuildStoryGraph(story);
    for (bool keepLines : {false, true}) {
      for (bool typography : {true, false}) {
        SCOPED_TRACE(::testing::Message() << seed << keepLines << typography);
        PageOptions options;
        options.fileName = "HISTO.HIS";
        options.keepLines = keepLines;
        options.typography = typography;
        std::string page;
        size_t parts = 0;
        // Each part is copied at once, because the view points into a buffer that WritePage fills
        // again after the call.
        WritePage(story, graph, StoryFileProseInPlace(story, graph), options, "", [&](std::string_view part) {
          page += part;
          ++parts;
        });
        for (int i = 1; i <= story.cardCount; ++i)
          ASSERT_NE(page.find(ReferenceTextScript(story, graph, i, options)), std::string::npos) << i;
        // The whole page must be the same by either route, the index and title as well as the
        // texts.
        EXPECT_EQ(page, WebPage(story, graph, StoryFileProse(story, graph), options, ""));
        EXPECT_GT(parts, 1u);  // larger than one buffer: handed over in parts
      }
    }
  }
}

// Texts in UTF-8 as a build from UTF-8 sources hands them over.
ProseSource Utf8Prose() {
  // The curly apostrophe, the ellipsis and "Œ" have no byte in code page 437, so they can appear
  // in the page only if these strings are used as given. The two labels stand in the order of card
  // 1's calls in MarkupStory.
  return [](int position) {
    CardProse prose;
    if (position == 1) {
      prose.comment = "L’aube";
      prose.text = "À l’aube… « Viens ! »\ndit-il.\n\nŒuvre : fin ?\n";
      prose.labels = {"Suivre l’ombre ?", "Nulle part"};
    } else {
      prose.text = "Fin.\n";
    }
    return prose;
  };
}

TEST(WebPage, TextsFromTheProseSourceInParagraphsWithFrenchSpacing) {
  StoryFile story = MarkupStory();
  StoryGraph graph = BuildStoryGraph(story);
  // In the spaced cases the blank after "«" and those before "»" and ":" become U+00A0, while
  // those before "!" and "?" become U+202F. The single line break turns into a blank or a JSON \n
  // according to `keepLines`; the empty line starts a second paragraph either way.
  const struct {
    bool keepLines, typography;
    std::string title, text, label;
  } kCases[] = {
      {false, true, "L’aube", "[\"À l’aube… «\u00A0Viens\u202F!\u00A0» dit-il.\",\"Œuvre\u00A0: fin\u202F?\"]",
       "Suivre l’ombre\u202F?"},
      {true, true, "L’aube", "[\"À l’aube… «\u00A0Viens\u202F!\u00A0»\\ndit-il.\",\"Œuvre\u00A0: fin\u202F?\"]",
       "Suivre l’ombre\u202F?"},
      {false, false, "L’aube", "[\"À l’aube… « Viens ! » dit-il.\",\"Œuvre : fin ?\"]", "Suivre l’ombre ?"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    PageOptions options;
    options.fileName = "HISTO.HIS";
    options.keepLines = c.keepLines;
    options.typography = c.typography;
    const std::string page = WebPage(story, graph, Utf8Prose(), options, "");
    // Ending the fragment with the closing tag makes it cover the whole text, so an extra
    // paragraph from the final line break would fail.
    EXPECT_NE(page.find("id=\"t1\">" + c.text + "</script>"), std::string::npos);
    EXPECT_NE(page.find("<title>" + c.title + "</title>"), std::string::npos);
    EXPECT_NE(page.find("\"c\":\"" + c.title + "\""), std::string::npos);
    // The label comes from the prose source, but the position and the called address still come
    // from the story file.
    EXPECT_NE(page.find("\"ch\":[[\"" + c.label + "\",2,\"2\"]"), std::string::npos);
    EXPECT_NE(page.find(std::string("\"lignes\":") + (c.keepLines ? "true" : "false")), std::string::npos);
  }
}

// PageTitle only chooses among the three; the French spacing of the title is applied later, by
// WritePage.
TEST(WebPage, TitleGivenElseFirstCommentElseFileName) {
  PageOptions options;
  options.fileName = "HISTO.HIS";
  EXPECT_EQ(PageTitle(options, "Le donjon"), "Le donjon");
  EXPECT_EQ(PageTitle(options, ""), "HISTO.HIS");
  options.title = "Mon titre";
  EXPECT_EQ(PageTitle(options, "Le donjon"), "Mon titre");
}

TEST(ExportCommands, HtmlAndCarteThroughTheReader) {
  MemoryFileSystem fs;
  fs.AddFile("HISTO.HIS", testing::BuildStory(testing::SampleStory()).story);
  // The last card's text in the page; its node in the map, "-" written so.
  for (auto [command, last] : {std::pair{"html", "id=\"t8\""}, std::pair{"carte", "id=\"fiche&#45;8\""}}) {
    SCOPED_TRACE(command);
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(HistoLireMain({command, "HISTO.HIS"}, fs, {in, out, err, true}, ExportCommands()), 0);
    // Has to come before the second run, which writes its complaint to the same stream.
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(out.str().find(last), std::string::npos);
    EXPECT_EQ(HistoLireMain({command}, fs, {in, out, err, true}, ExportCommands()), 2);
    EXPECT_NE(err.str().find("la commande " + std::string(command) + " attend un fichier."), std::string::npos);
  }
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(HistoLireMain({"--help"}, fs, {in, out, err, true}, ExportCommands()), 0);
  // The fragment spans two lines of the help, so it fixes the order as well: html comes straight
  // after the line that ends in "fiches sans issue".
  EXPECT_NE(out.str().find("fiches sans issue\n  html FICHIER.HIS              une page web"), std::string::npos);
}

TEST(ExportCommands, HtmlTakesThePageOptions) {
  MemoryFileSystem fs;
  // Two lines, an empty one and a last line give two paragraphs, so one story shows both the
  // joining of lines and their separation.
  fs.AddFile("HISTO.HIS", testing::BuildStory(
                              {{"HIS1.TXT", testing::SourceText({"@1 / Le donjon", "Vraiment ?", "Oui.", "", "Fin."})}})
                              .story);
  // An option's value may follow as the next argument or after "=", and both forms are tried. "Un
  // : deux" shows that a title given by hand gets the French spacing too.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } kCases[] = {
      {{"html", "HISTO.HIS"}, 0, "<title>Le donjon</title>", ""},
      {{"html", "HISTO.HIS"}, 0, "id=\"t1\">[\"Vraiment\u202F? Oui.\",\"Fin.\"]", ""},
      {{"html", "--titre", "L’aube", "HISTO.HIS"}, 0, "<title>L’aube</title>", ""},
      {{"html", "--titre=Un : deux", "HISTO.HIS"}, 0, "<title>Un\u00A0: deux</title>", ""},
      {{"html", "--lignes", "--typographie=non", "HISTO.HIS"}, 0, "id=\"t1\">[\"Vraiment ?\\nOui.\",\"Fin.\"]", ""},
      {{"html", "--typographie", "oui", "HISTO.HIS"}, 0, "Vraiment\u202F?", ""},
      {{"html", "--carte=non", "HISTO.HIS"}, 0, R"(<script type="application/json" id="carte-svg">null</script>)", ""},
      {{"html", "--typographie=peut-etre", "HISTO.HIS"},
       2,
       "",
       "histo-lire : --typographie « peut-etre » : une valeur parmi oui, non.\n"},
      {{"html", "HISTO.HIS", "--titre"}, 2, "", "histo-lire : l'option « --titre » attend une valeur.\n"},
      {{"liste", "--lignes", "HISTO.HIS"}, 2, "", "histo-lire : l'option « --lignes » va avec la commande html.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.back() + " " + std::to_string(c.args.size()));
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(HistoLireMain(c.args, fs, {in, out, err, true}, ExportCommands()), c.status);
    EXPECT_NE(out.str().find(c.out), std::string::npos);
    // The message is compared in full, and just for the runs meant to fail.
    if (c.status != 0) {
      EXPECT_EQ(err.str(), c.err);
    }
  }
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(HistoLireMain({"--help"}, fs, {in, out, err, true}, ExportCommands()), 0);
  EXPECT_NE(out.str().find("\n    --titre TEXTE "), std::string::npos);
}

TEST(WebPage, OnlyThePlayerRunsByItsHash) {
  StoryFile story = MarkupStory();
  const std::string page = PageOf(story, BuildStoryGraph(story), "HISTO.HIS", "");
  // With default-src at 'none', whatever is not listed afterwards is refused. The closing quote
  // ends the attribute, so a directive added at the end of the policy fails this test.
  const std::string policy = "default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-" +
                             std::string(kPlayerJsSha256) + "'; img-src data:; base-uri 'none'; form-action 'none'\"";
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy), std::string::npos);
  // SHA-256 in base64: 32 bytes, 44 characters with the padding.
  EXPECT_EQ(kPlayerJsSha256.size(), 44u);
  // Thirty-two bytes are ten groups of three and two bytes over, and a last group of two takes
  // exactly one "=".
  EXPECT_EQ(kPlayerJsSha256.back(), '=');
  // A browser hashes everything between the tags, so the line breaks on both sides of the player
  // count: changing them here without the hash would keep the player from running.
  EXPECT_NE(page.find("<script>\n" + std::string(kPlayerJs) + "\n</script>"), std::string::npos);
}

TEST(ExportCommands, NoMapAboveTheMostCalls) {
  MemoryFileSystem fs;
  // One call more than the limit is the smallest story that must be refused a map.
  fs.AddFile("HISTO.HIS", testing::DenseStory(kMapMostCalls + 1));
  const std::string tooMany = "l'histoire a " + std::to_string(kMapMostCalls + 1) + " appels, plus que les " +
                              std::to_string(kMapMostCalls) + " qu'une carte lisible peut montrer";
  std::istringstream in;
  std::ostringstream map, mapErr;
  EXPECT_EQ(HistoLireMain({"carte", "HISTO.HIS"}, fs, {in, map, mapErr, true}, ExportCommands()), kMapTooDense);
  EXPECT_EQ(mapErr.str(),
            "histo-lire : pas de carte : " + tooMany + " ; « histo-lire graphe » donne le graphe entier en DOT.\n");
  // The refusal leaves no partial drawing on the output, which may well be redirected to a file.
  EXPECT_EQ(map.str(), "");
  // The page plays the story all the same, and says why it has no map.
  std::ostringstream page, pageErr;
  // The lack of a map is fatal to carte, whose whole result it is, but for html it is a notice on
  // `err` and the status stays 0.
  EXPECT_EQ(HistoLireMain({"html", "HISTO.HIS"}, fs, {in, page, pageErr, true}, ExportCommands()), 0);
  EXPECT_EQ(pageErr.str(), "histo-lire : la page n'aura pas de carte : " + tooMany + ".\n");
  EXPECT_NE(page.str().find(R"(<script type="application/json" id="carte-svg">null</script>)"), std::string::npos);
  EXPECT_NE(page.str().find("<div id=\"carte\" class=\"carte\">Pas de carte dans cette page : " + tooMany + ".</div>"),
            std::string::npos);
  // The texts do not depend on the map: a card far into the story still has its part.
  EXPECT_NE(page.str().find(R"(id="t202">["Fin."])"), std::string::npos);
}

}  // namespace
}  // namespace histo
