// A stable merge sort for comparisons that are not strict weak orderings (natural comparison
// and the column sorts built on it). std::sort may read out of bounds or loop with such a
// comparison; a merge only ever asks about the two elements in hand, so any answers are safe
// and the result is deterministic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace zelv {

// compare(a, b) returns a negative number when a belongs before b; on 0 or more, a pair keeps
// its order (the left element first), so equal elements keep their order.
template <class T, class Compare>
void MergeSortStable(std::vector<T>& items, Compare compare) {
  const size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buffer(items.size());
  std::vector<T>* from = &items;
  std::vector<T>* to = &buffer;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n);
      const size_t hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (compare((*from)[j], (*from)[i]) < 0)
          (*to)[k++] = std::move((*from)[j++]);
        else
          (*to)[k++] = std::move((*from)[i++]);
      }
      while (i < mid) (*to)[k++] = std::move((*from)[i++]);
      while (j < hi) (*to)[k++] = std::move((*from)[j++]);
    }
    std::swap(from, to);
  }
  if (from != &items) items = std::move(*from);
}

}  // namespace zelv
