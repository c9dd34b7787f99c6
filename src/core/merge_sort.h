// A stable merge sort for comparisons that are not strict weak orderings (natural comparison
// and the column sorts built on it). std::sort may read out of bounds or loop with such a
// comparison; a merge only ever asks about the two elements in hand, so any answers are safe
// and the result is deterministic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/run_parts.h"

namespace zelv {

namespace merge_sort_detail {

// Merges the runs [lo, mid) and [mid, hi) of from into to[lo, hi): the right element goes first
// only when it compares below the left one.
template <class T, class Compare>
void MergeRuns(T* from, T* to, size_t lo, size_t mid, size_t hi, Compare& compare) {
  size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) {
    if (compare(from[j], from[i]) < 0)
      to[k++] = std::move(from[j++]);
    else
      to[k++] = std::move(from[i++]);
  }
  while (i < mid) to[k++] = std::move(from[i++]);
  while (j < hi) to[k++] = std::move(from[j++]);
}

// Sorts items[0, n) bottom-up with buffer[0, n) beside it; returns where the result lies.
template <class T, class Compare>
T* SortRuns(T* items, T* buffer, size_t n, Compare& compare) {
  T* from = items;
  T* to = buffer;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width)
      MergeRuns(from, to, lo, std::min(lo + width, n), std::min(lo + 2 * width, n), compare);
    std::swap(from, to);
  }
  return from;
}

}  // namespace merge_sort_detail

// compare(a, b) returns a negative number when a belongs before b; on 0 or more, a pair keeps
// its order (the left element first), so equal elements keep their order.
template <class T, class Compare>
void MergeSortStable(std::vector<T>& items, Compare compare) {
  const size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buffer(items.size());
  if (merge_sort_detail::SortRuns(items.data(), buffer.data(), n, compare) != items.data()) items = std::move(buffer);
}

// MergeSortStable over up to `parts` threads, with the same outcome whatever compare answers: the
// one-thread sort merges runs of 1, 2, 4... elements, so blocks of a power of two elements, at
// multiples of their size, are sorted by the same merges on threads of their own, and each round
// of merges after that has its pairs of runs merged side by side. compare is called from those
// threads at once and must only read what it compares, and throw nothing.
template <class T, class Compare>
void MergeSortStableParallel(std::vector<T>& items, Compare compare, size_t parts) {
  const size_t n = items.size();
  size_t block = 1;
  while (block * parts < n) block *= 2;
  if (parts < 2 || n < 2 || block >= n) {
    MergeSortStable(items, compare);
    return;
  }
  std::vector<T> buffer(n);
  const size_t blocks = (n + block - 1) / block;
  // Each block ends sorted in items.
  RunParts(blocks, [&](size_t b) {
    Compare own = compare;
    const size_t lo = b * block, count = std::min(block, n - lo);
    if (merge_sort_detail::SortRuns(items.data() + lo, buffer.data() + lo, count, own) != items.data() + lo)
      std::move(buffer.begin() + static_cast<std::ptrdiff_t>(lo), buffer.begin() + static_cast<std::ptrdiff_t>(lo + count),
                items.begin() + static_cast<std::ptrdiff_t>(lo));
  });
  T* from = items.data();
  T* to = buffer.data();
  for (size_t width = block; width < n; width *= 2) {
    RunParts((n + 2 * width - 1) / (2 * width), [&](size_t pair) {
      Compare own = compare;
      const size_t lo = pair * 2 * width;
      merge_sort_detail::MergeRuns(from, to, lo, std::min(lo + width, n), std::min(lo + 2 * width, n), own);
    });
    std::swap(from, to);
  }
  if (from != items.data()) items = std::move(buffer);
}

}  // namespace zelv
