// Replacing a run of a vector by another run, as the language server's
// incremental rescans do with the sorted lists they keep (sites, findings,
// line starts).
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace histo {

// Replaces the elements [lo, hi) of `v` by those of [first, last) (move
// iterators move them): the elements after move once, and only when the
// two runs differ in length. Gives where the new run ends.
template <typename T, typename It>
typename std::vector<T>::iterator SpliceRun(std::vector<T>& v, typename std::vector<T>::iterator lo,
                                            typename std::vector<T>::iterator hi, It first, It last) {
  const auto held = static_cast<size_t>(hi - lo);
  const auto count = static_cast<size_t>(std::distance(first, last));
  It mid = first;
  std::advance(mid, static_cast<std::ptrdiff_t>(std::min(held, count)));
  const auto end = std::copy(first, mid, lo);
  if (count < held) return v.erase(end, hi);
  const auto at = static_cast<std::ptrdiff_t>(end - v.begin());
  v.insert(end, mid, last);
  return v.begin() + at + static_cast<std::ptrdiff_t>(count - held);
}

}  // namespace histo
