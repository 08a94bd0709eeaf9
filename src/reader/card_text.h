// Reading one stored card text back: its header line, its call lines and the
// text a reader sees, by the same rules the builder's scanner cut it with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/short_string.h"
#include "source/address.h"
#include "tables/card_table.h"

namespace histo {

struct CallLine {
  // The bytes of the line in the card text: from its "#" up to and
  // including the byte after its carriage return, or to the text's end.
  size_t begin = 0;
  size_t end = 0;
  ShortString<255> line;   // as the scanner reads it: at most 255 characters
  ShortString<20> called;  // the called address text
  bool conforms = false;   // the called number conforms
  CardKey key{};           // set when it conforms
  // The text between the "#" and the first "@" (all of it without "@").
  std::string_view Label() const;
};

struct CardText {
  ShortString<255> headerLine;
  CardHeader header;
  size_t headerEnd = 0;  // bytes of the header line with its line end
  std::vector<CallLine> calls;
  // Where the scanner would end this card: the text's size, unless a header
  // line starts inside the text, which the builder never stores.
  size_t cut = 0;
};

// Reads `text` as the scanner reads a card that runs to the end of its file.
CardText ReadCardText(std::string_view text);

// The comment of a header line: the text after its first "/", blanks
// trimmed at both ends; empty when there is none.
std::string_view HeaderComment(std::string_view headerLine);

// The address as an author writes it in a source: the letter, if any, then
// the number in decimal. Read back as a header, it gives the same key.
std::string ShownAddress(const CardEntry& entry);
std::string ShownAddress(const CardKey& key);

// What a reader is shown of a call: its label without blanks, tabs and a
// carriage return at either end, and what it leads to (the called address
// as an author writes it, or as written when it does not conform).
std::string_view ShownLabel(const CallLine& call);
std::string CalledName(const CallLine& call);

// What a reader sees of a card: its text without the header line and the
// call lines, up to an end-of-text mark (byte 26) if there is one.
std::string ReaderText(std::string_view text, const CardText& card);
// The same, appended to `out`.
void AppendReaderText(std::string_view text, const CardText& card, std::string* out);

// Code page 437 text as UTF-8 for a terminal: carriage return and line feed
// become "\n"; every other byte becomes the character it shows on a PC, so
// no control byte gets through.
std::string TerminalText(std::string_view text);

}  // namespace histo
