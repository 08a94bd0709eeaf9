// Every line of text a build writes, in code page 437 and without its line
// end: the state file's messages, the blocking lines, the listing's lines
// and the console's closing lines. The fixed texts are converted when the
// program is compiled.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace histo {

enum MessageKind {
  kUncalledCard = 1,       // " Fiche A12 non appelée."
  kMissingCalledCard = 2,  // " Fiche appelée A12 n'existe pas."
  kMissingFirstCard = 3,   // " première fiche A12 n'existe pas - Erreur bloquante."
  kDuplicateCard = 4,      // "2 exemplaires de la fiche A12."
  kBadCalledAddress = 5,   // " Appel de la fiche A1x non conforme."
  kBadCardAddress = 6,     // " Adresse de fiche B7? non conforme."
  kNoSource = 7,           // the three lines of a filter that found nothing
};

// Appends the one line of a message of kind 1 to 6: `address` is the card's
// (for kind 3 the first card's), `copies` kind 4's count.
void AppendMessage(std::string* line, MessageKind kind, std::string_view address, int copies = 0);

// Kind 7, which the console shows too.
std::array<std::string, 3> NoSourceLines(std::string_view filter, std::string_view target);

// "HIS1.TXT - Erreur bloquante : " followed by one of the three below.
std::string BlockingLine(std::string_view source, std::string_view what);
// The same without the source, as a finding at its place tells it.
std::string BlockingFinding(std::string_view what);
std::string CardTooLarge(std::string_view address);  // "Fiche A1 trop grande"
std::string_view TooManyCards();                     // "plus de 5000 fiches"
std::string_view TooManyCalledCards();               // "plus de 5000 fiches appelées"

// The story's shape, of a card's address as the messages write it: no
// ending can be reached from it; it is called only from cards that the first
// card cannot reach.
std::string NoWayOutFinding(std::string_view address);
std::string UnreachableFinding(std::string_view address);

// The listing: its three heading lines, then one line per call line,
// "HIS1.TXT => A1 => A2", and one per malformed card address.
const std::array<std::string_view, 3>& ListingHeading();
void AppendCallListingLine(std::string* line, std::string_view source, std::string_view card,
                           std::string_view called, bool conforms);
void AppendBadCardListingLine(std::string* line, std::string_view source, std::string_view card);

// The console's lines for a missing first card, and the summary of a build
// that made its story file.
std::array<std::string, 2> MissingFirstCardLines(std::string_view firstCard, std::string_view target);
std::vector<std::string> SummaryLines(int32_t errorCount, std::string_view stateFile, std::string_view target);

// Lines for standard error, in UTF-8: a build refused before anything was
// written. Names come in UTF-8, control bytes already made printable.
std::string SameFileRefusal(std::string_view stateFile, std::string_view story);
std::string SourceIsOutputRefusal(std::string_view source, bool stateFile, std::string_view output);
// The page of a batch build is also one of its other files or a source.
std::string PageIsOtherFileRefusal(std::string_view page, std::string_view other);
// A book of a batch build likewise, or its page.
std::string BookIsOtherFileRefusal(std::string_view book, std::string_view other);
std::string NotAStateFileRefusal(std::string_view name);

}  // namespace histo
