#include "source/story_tables.h"

#include <cstring>

#include "tables/call_index.h"

namespace histo {

namespace {
void PutKey(CardEntry& e, const CardKey& key) { std::memcpy(e.bytes, key.bytes, kKeySize); }

// What a full table tells of one more entry: only the first is reported.
StoryTables::Taken Past(bool& full) {
  const bool told = full;
  full = true;
  return told ? StoryTables::Taken::kPast : StoryTables::Taken::kFirstPast;
}
}  // namespace

StoryTables::Taken StoryTables::AddCard(const CardKey& key) {
  if (cards_.full()) return Past(cardsFull_);
  ++cards_.count;
  PutKey(cards_.at(cards_.count), key);
  return Taken::kKept;
}

StoryTables::Taken StoryTables::AddCall(const CardKey& key) {
  if (callIndex_.Find(calls_, key) != 0) return Taken::kKept;
  if (calls_.full()) return Past(callsFull_);
  ++calls_.count;
  PutKey(calls_.at(calls_.count), key);
  callIndex_.Insert(key, calls_.count);
  return Taken::kKept;
}

}  // namespace histo
