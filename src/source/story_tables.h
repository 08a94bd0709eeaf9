// The builder's two tables as the story's sources fill them, in their order:
// every stored card, and every called address once, in the order first
// called, each table up to kTableCapacity entries. The builder fills them as
// it scans; an editor's server replays its sources' sites through the same
// rules.
#pragma once

#include <cstdint>

#include "tables/card_table.h"

namespace histo {

class CallIndex;

class StoryTables {
 public:
  StoryTables(CardTable& cards, CardTable& calls, CallIndex& callIndex)
      : cards_(cards), calls_(calls), callIndex_(callIndex) {}

  // kKept: in its table (a card at cards.at(cards.count)); kFirstPast: the
  // first card, or call of a new address, that finds its table full, the one
  // told; kPast: a later one, not told.
  enum class Taken : uint8_t { kKept, kFirstPast, kPast };
  Taken AddCard(const CardKey& key);
  Taken AddCall(const CardKey& key);

 private:
  CardTable& cards_;
  CardTable& calls_;
  CallIndex& callIndex_;
  bool cardsFull_ = false;
  bool callsFull_ = false;
};

}  // namespace histo
