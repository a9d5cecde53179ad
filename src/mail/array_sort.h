#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/fixed_table.h"

namespace grelvane {

// In-place quicksort with a fixed order of equal keys (callers rely on it). low or high of -2 mean the table's
// first or last index. The recursion goes into the smaller part only, so the stack stays small.
namespace sort_detail {

template <typename Table>
long lastIndexOf(const Table& table) {
  if constexpr (requires { Table::kLastIndex; }) return Table::kLastIndex;
  else return static_cast<long>(table.size()) - 1;
}

template <typename Keys, typename Exchange>
void quickSortRange(Keys& keys, long low, long high, Exchange exchange) {
  while (low < high) {
    const long mid = (low + high) / 2;
    const auto pivot = keys[mid];
    long i = low, j = high;
    do {
      while (keys[i] < pivot) ++i;
      while (pivot < keys[j]) --j;
      if (i <= j) {
        exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // The two parts are separate ranges, so sorting either first gives the same result: recurse into the
    // smaller one and loop on the larger, which keeps the depth below log2(entries).
    if (j - low < high - i) {
      quickSortRange(keys, low, j, exchange);
      low = i;
    } else {
      quickSortRange(keys, i, high, exchange);
      high = j;
    }
  }
}

}  // namespace sort_detail

template <typename Table>
void quickSort(Table& table, long low, long high) {
  if (low == -2) low = 0;
  if (high == -2) high = sort_detail::lastIndexOf(table);
  sort_detail::quickSortRange(table, low, high, [&](long i, long j) {
    if (i != j) std::swap(table[i], table[j]);
  });
}

template <typename Keys, typename Companion>
void quickSortPair(Keys& keys, Companion& companion, long low, long high) {
  if (low == -2) low = 0;
  if (high == -2) high = sort_detail::lastIndexOf(keys);
  sort_detail::quickSortRange(keys, low, high, [&](long i, long j) {
    if (i == j) return;
    std::swap(keys[i], keys[j]);
    std::swap(companion[i], companion[j]);
  });
}

}  // namespace grelvane
