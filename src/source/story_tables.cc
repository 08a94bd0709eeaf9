#include "source/story_tables.h"

#include <cstring>

#include "tables/call_index.h"

namespace histo {

namespace {
void PutKey(CardEntry& e, const CardKey& key) { std::memcpy(e.bytes, key.bytes, kKeySize); }
}  // namespace

StoryTables::Taken StoryTables::AddCard(const CardKey& key) {
  if (cards_.full()) {
    const bool told = cardsFull_;
    cardsFull_ = true;
    return told ? Taken::kPast : Taken::kFirstPast;
  }
  ++cards_.count;
  PutKey(cards_.at(cards_.count), key);
  return Taken::kKept;
}

StoryTables::Taken StoryTables::AddCall(const CardKey& key) {
  if (callIndex_.Find(calls_, key) != 0) return Taken::kKept;
  if (calls_.full()) {
    const bool told = callsFull_;
    callsFull_ = true;
    return told ? Taken::kPast : Taken::kFirstPast;
  }
  ++calls_.count;
  PutKey(calls_.at(calls_.count), key);
  callIndex_.Insert(key, calls_.count);
  return Taken::kKept;
}

}  // namespace histo
