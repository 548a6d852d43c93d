/*
 * Adapts 1-based ranges to the 0-based positions of quicksort_positions, moving keys with their
 * indexes or whole records.
 */
#include "core/sort.h"

#include <cstddef>

#include "core/ident.h"

ZLM_IDENT("sort.cpp ZLM")

namespace core {

void triind(float* keys, int* index, int first, int last) {
  if (first >= last) return;
  // Both pointers shift alike: for 5 to 20, position 0 is element 5 and the last position is 15.
  KeyIndexOps ops{keys + (first - 1), index + (first - 1)};
  quicksort_positions(ops, 0, last - first);
}

void tri3col(float* records, int first, int last, int column) {
  if (first >= last || column < 1 || column > 3) return;
  RecordOps<3> ops{records + 3 * std::ptrdiff_t(first - 1), column - 1};
  quicksort_positions(ops, 0, last - first);
}

void tri2col(float* records, int first, int last, int column) {
  if (first >= last || column < 1 || column > 2) return;
  RecordOps<2> ops{records + 2 * std::ptrdiff_t(first - 1), column - 1};
  quicksort_positions(ops, 0, last - first);
}

}  // namespace core
