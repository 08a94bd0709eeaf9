/*
 * Answers questions about a graph of cards: distances, cards that can reach an ending, loops and
 * the course of random walks. ReachOf searches backwards from the endings, then forwards from the
 * first card, and ShortestPath reads its steps out of that result, so both need the same calls.
 * Loops and RandomWalks work from the calls alone. Positions are 1-based and vectors 0-based, with
 * At converting between them; a target of 0 means no card and is tested before it is used as an
 * index.
 */
#include "tables/story_reach.h"

#include <algorithm>

namespace histo {

namespace {

// Needs a position of at least 1: 0 would wrap round to the largest size_t.
size_t At(int position) { return static_cast<size_t>(position - 1); }

}  // namespace

StoryReach ReachOf(const StoryCalls& calls, int first) {
  StoryReach r;
  const int count = static_cast<int>(calls.size());
  // Back from the endings along the calls, each card seen once.
  std::vector<int> callerStart(calls.size() + 1, 0);
  // Counts callers one slot ahead, so that the running sum below turns counts into starts. For
  // calls {2,3}, {4}, {4}, {} callerStart becomes 0,0,1,2,4 and callers 1,1,2,3: card 4 is called
  // from slots 2 and 3, by cards 2 and 3.
  for (const std::vector<int>& targets : calls)
    for (int to : targets)
      if (to != 0) ++callerStart[At(to) + 1];
  for (size_t i = 1; i < callerStart.size(); ++i) callerStart[i] += callerStart[i - 1];
  std::vector<int> callers(static_cast<size_t>(callerStart.back()));
  // A separate write cursor per card, as callerStart must keep the range bounds for the search.
  std::vector<int> filled(callerStart.begin(), callerStart.end() - 1);
  for (int i = 1; i <= count; ++i)
    for (int to : calls[At(i)])
      if (to != 0) callers[static_cast<size_t>(filled[At(to)]++)] = i;
  r.endingReachable.assign(calls.size(), false);
  // Each card enters the queue once: a vector read from its front.
  std::vector<int> queue;
  queue.reserve(calls.size());
  for (int i = 1; i <= count; ++i) {
    // A card whose calls all lead to 0 still has calls, so it is no ending.
    if (!calls[At(i)].empty()) continue;
    r.endingReachable[At(i)] = true;
    queue.push_back(i);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const int to = queue[head];
    for (int k = callerStart[At(to)]; k < callerStart[At(to) + 1]; ++k) {
      const int from = callers[static_cast<size_t>(k)];
      // Marking a card as it is queued keeps loops and repeated calls from queueing it again.
      if (r.endingReachable[At(from)]) continue;
      r.endingReachable[At(from)] = true;
      queue.push_back(from);
    }
  }
  // Sized before the check of first, so an invalid first still gives a full result with every card
  // out of reach.
  r.distance.assign(calls.size(), -1);
  r.before.assign(calls.size(), 0);
  r.beforeCall.assign(calls.size(), -1);
  if (first < 1 || first > count) return r;
  queue.clear();
  queue.push_back(first);
  r.distance[At(first)] = 0;
  for (size_t head = 0; head < queue.size(); ++head) {
    const int from = queue[head];
    const std::vector<int>& targets = calls[At(from)];
    for (size_t c = 0; c < targets.size(); ++c) {
      const int to = targets[c];
      // The distance doubles as the visited mark: the first caller met is kept, and the first
      // card, at 0, never gets a predecessor.
      if (to == 0 || r.distance[At(to)] >= 0) continue;
      r.distance[At(to)] = r.distance[At(from)] + 1;
      r.before[At(to)] = from;
      r.beforeCall[At(to)] = static_cast<int>(c);
      queue.push_back(to);
    }
  }
  return r;
}

std::vector<Step> ShortestPath(const StoryReach& reach, const StoryCalls& calls, int to) {
  std::vector<Step> steps;
  if (to < 1 || static_cast<size_t>(to) > calls.size()) return steps;
  // Walks back from the target, each link one call nearer the first card, so it ends there. In the
  // diamond above, card 4 gives 2 to 4, then 1 to 2, hence the reversal.
  for (int at = to; reach.before[At(at)] != 0; at = reach.before[At(at)])
    steps.push_back({reach.before[At(at)], reach.beforeCall[At(at)], at});
  std::reverse(steps.begin(), steps.end());
  return steps;
}

std::vector<std::vector<int>> Loops(const StoryCalls& calls) {
  // Tarjan's components, with an explicit stack: a story can chain
  // thousands of cards.
  const size_t count = calls.size();
  // index numbers cards in order of discovery; low is the smallest index a card is known to lead
  // back to within its open component.
  std::vector<int> index(count, 0), low(count, 0);  // index 0: not visited yet
  std::vector<bool> onStack(count, false);
  std::vector<int> stack;
  struct Frame {
    int card;
    size_t next;  // the next call to follow
  };
  std::vector<Frame> frames;
  std::vector<std::vector<int>> loops;
  int counter = 0;
  for (int root = 1; root <= static_cast<int>(count); ++root) {
    if (index[At(root)] != 0) continue;
    frames.push_back({root, 0});
    index[At(root)] = low[At(root)] = ++counter;
    stack.push_back(root);
    onStack[At(root)] = true;
    while (!frames.empty()) {
      Frame& f = frames.back();
      const std::vector<int>& targets = calls[At(f.card)];
      if (f.next < targets.size()) {
        // next advances before a frame is pushed, because the push may move the frames and leave f
        // dangling.
        const int to = targets[f.next++];
        if (to == 0) continue;
        if (index[At(to)] == 0) {
          index[At(to)] = low[At(to)] = ++counter;
          stack.push_back(to);
          onStack[At(to)] = true;
          frames.push_back({to, 0});
        } else if (onStack[At(to)]) {
          // Only cards still on the stack count: one in a finished component cannot lead back
          // here, and its index would wrongly lower this card's.
          low[At(f.card)] = std::min(low[At(f.card)], index[At(to)]);
        }
        continue;
      }
      const int card = f.card;
      frames.pop_back();
      // Hands the result to the caller's frame, as the return from a recursive call would.
      if (!frames.empty()) low[At(frames.back().card)] = std::min(low[At(frames.back().card)], low[At(card)]);
      // A lower low means the component began at an earlier card, so this one stays on the stack
      // until that card finishes.
      if (low[At(card)] != index[At(card)]) continue;
      std::vector<int> component;
      int member = 0;
      do {
        member = stack.back();
        stack.pop_back();
        onStack[At(member)] = false;
        component.push_back(member);
      } while (member != card);
      // targets refers to calls, not to the popped frame, so it is still valid here.
      const bool selfCall = std::find(targets.begin(), targets.end(), card) != targets.end();
      if (component.size() < 2 && !selfCall) continue;
      std::sort(component.begin(), component.end());
      loops.push_back(std::move(component));
    }
  }
  // Components finish in search order; they share no card, so their first positions settle the
  // order.
  std::sort(loops.begin(), loops.end());
  return loops;
}

uint64_t StoryRandom::Next() {
  // Only the addition changes the state, wrapping at 64 bits; the mixing below works on a copy.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

uint64_t StoryRandom::Below(uint64_t n) {
  // The largest multiple of n that fits, so each remainder is as likely.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  // For n = 3 the limit is UINT64_MAX, a multiple of 3, so only that one value is drawn again.
  uint64_t v = Next();
  while (v >= limit) v = Next();
  return v % n;
}

// One generator serves all walks in turn, so adding or reordering draws changes every later walk
// for the same seed.
WalkCounts RandomWalks(const StoryCalls& calls, int first, int64_t walks, uint64_t seed, int64_t maxSteps) {
  WalkCounts w;
  w.cardVisits.assign(calls.size(), 0);
  w.endingsReached.assign(calls.size(), 0);
  w.callsTaken.resize(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) w.callsTaken[i].assign(calls[i].size(), 0);
  if (first < 1 || static_cast<size_t>(first) > calls.size()) return w;
  StoryRandom random(seed);
  for (; w.walks < walks; ++w.walks) {
    int at = first;
    int64_t steps = 0;
    ++w.cardVisits[At(at)];
    for (;;) {
      const std::vector<int>& targets = calls[At(at)];
      // Tested before the bound, so a walk that arrives at an ending on its last allowed step
      // counts as ended there.
      if (targets.empty()) {
        ++w.endedAtEnding;
        ++w.endingsReached[At(at)];
        break;
      }
      if (steps == maxSteps) {
        ++w.endedAtBound;
        break;
      }
      const size_t c = static_cast<size_t>(random.Below(targets.size()));
      ++w.callsTaken[At(at)][c];
      ++steps;
      // The call to no card has already been counted as taken and as a step, but adds no visit.
      if (targets[c] == 0) {
        ++w.endedAtMissing;
        break;
      }
      at = targets[c];
      ++w.cardVisits[At(at)];
    }
    w.totalSteps += steps;
    w.longest = std::max(w.longest, steps);
  }
  return w;
}

}  // namespace histo
