// In-place quicksorts on arrays of 32-bit reals.
//
// Indexes count from 1, as the callers' arrays do: every array argument points at the
// array's element 1, so element i is ptr[i - 1] (for records of k reals, record i starts at
// ptr + k * (i - 1)). first and last name the range to sort; nothing happens when
// first >= last.
//
// The one algorithm of the three: an explicit stack of ranges instead of recursion; the pivot
// is the median of the first, middle ((first + last) / 2) and last elements, which are put in
// order first; the median is then moved next to the first element and the range partitioned
// around it (scans stop on keys equal to the pivot, so many equal keys still split evenly);
// of the two parts, the larger is pushed and the smaller is worked on at once, which keeps the
// stack within log2(n / 12) ranges (32 ranges are enough for any int-sized range); a range of
// fewer than 12 elements (last < first + 11) is finished by straight insertion. Equal keys
// may change their relative order.
#pragma once

#include <utility>

namespace core {

// Sorts keys[first..last] into ascending order and applies the same moves to
// index[first..last], so that index carries the permutation along.
void triind(float* keys, int* index, int first, int last);

// Sorts records first..last of an array of records of 3 reals into ascending order of the
// given column (1 to 3), moving whole records. Any other column leaves the array unchanged.
void tri3col(float* records, int first, int last, int column);

// The same for records of 2 reals; a column other than 1 or 2 leaves the array unchanged.
void tri2col(float* records, int first, int last, int column);

// The capacity of the range stack, and the size below which a range is finished by straight
// insertion.
constexpr int kSortStackRanges = 32;
constexpr int kSortInsertionBelow = 12;

// The sort itself, over the 0-based positions lo..hi of an element access `ops` that offers:
//   using Item = ...;                      one element, moved by value
//   float key(int i) const;                the key of position i
//   float key_of(const Item&) const;       the key of an element held aside
//   Item get(int i) const; void put(int i, const Item&); void swap(int i, int j);
// Returns the most ranges that the stack held at once (for the tests of its bound).
template <class Ops>
int quicksort_positions(Ops& ops, int lo, int hi) {
  struct Range {
    int l, r;
  };
  Range stack[kSortStackRanges];
  int top = 0;
  int deepest = 0;
  int l = lo;
  int r = hi;

  auto insertion = [&ops](int a, int b) {
    for (int j = a + 1; j <= b; ++j) {
      typename Ops::Item item = ops.get(j);
      float k = ops.key_of(item);
      int i = j - 1;
      while (i >= a && ops.key(i) > k) {
        ops.put(i + 1, ops.get(i));
        --i;
      }
      ops.put(i + 1, item);
    }
  };

  for (;;) {
    if (r < l + kSortInsertionBelow - 1) {
      insertion(l, r);
      if (top == 0) break;
      --top;
      l = stack[top].l;
      r = stack[top].r;
      continue;
    }
    int m = l + (r - l) / 2;
    if (ops.key(l) > ops.key(r)) ops.swap(l, r);
    if (ops.key(l) > ops.key(m)) ops.swap(l, m);
    if (ops.key(m) > ops.key(r)) ops.swap(m, r);
    ops.swap(m, l + 1);
    typename Ops::Item pivot = ops.get(l + 1);
    float a = ops.key_of(pivot);
    // key(l) <= a <= key(r): both scans stop inside the range.
    int i = l + 1;
    int j = r;
    for (;;) {
      do ++i;
      while (ops.key(i) < a);
      do --j;
      while (ops.key(j) > a);
      if (j < i) break;
      ops.swap(i, j);
    }
    ops.put(l + 1, ops.get(j));
    ops.put(j, pivot);
    // Left part l..j-1, right part i..r; push the larger, work on the smaller.
    int left_l = l, left_r = j - 1, right_l = i, right_r = r;
    bool right_larger = right_r - right_l >= left_r - left_l;
    Range larger = right_larger ? Range{right_l, right_r} : Range{left_l, left_r};
    Range smaller = right_larger ? Range{left_l, left_r} : Range{right_l, right_r};
    if (top == kSortStackRanges) {
      // Cannot happen (the bound above); finish the larger part in place rather than lose it.
      insertion(larger.l, larger.r);
    } else {
      stack[top++] = larger;
      if (top > deepest) deepest = top;
    }
    l = smaller.l;
    r = smaller.r;
  }
  return deepest;
}

// Element accesses of the three sorts (0-based positions from the pointer given).
struct KeyIndexOps {
  float* keys;
  int* index;
  struct Item {
    float key;
    int index;
  };
  float key(int i) const { return keys[i]; }
  float key_of(const Item& it) const { return it.key; }
  Item get(int i) const { return Item{keys[i], index[i]}; }
  void put(int i, const Item& it) {
    keys[i] = it.key;
    index[i] = it.index;
  }
  void swap(int i, int j) {
    std::swap(keys[i], keys[j]);
    std::swap(index[i], index[j]);
  }
};

template <int Width>
struct RecordOps {
  float* records;
  int column;  // 0-based
  struct Item {
    float v[Width];
  };
  float key(int i) const { return records[Width * i + column]; }
  float key_of(const Item& it) const { return it.v[column]; }
  Item get(int i) const {
    Item it;
    for (int c = 0; c < Width; ++c) it.v[c] = records[Width * i + c];
    return it;
  }
  void put(int i, const Item& it) {
    for (int c = 0; c < Width; ++c) records[Width * i + c] = it.v[c];
  }
  void swap(int i, int j) {
    for (int c = 0; c < Width; ++c) std::swap(records[Width * i + c], records[Width * j + c]);
  }
};

}  // namespace core
