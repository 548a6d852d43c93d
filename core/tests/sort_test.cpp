/*
 * Runs the in-place sorts on hand-written arrays, on lengths 1 to 40, on patterned inputs and on a
 * million random keys. The larger key-and-index cases share one helper, which sorts a copy, checks
 * it against the untouched original, then sorts a second copy through the template to measure
 * stack use. For the record sorts, whole rows are checked, so a column moved without its
 * neighbours shows up. Bounds passed to triind, tri3col and tri2col are 1-based and inclusive,
 * while the vectors are read 0-based.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/sort.h"

using namespace core;

namespace {

// Sorts a copy of the keys with triind over 1..n and checks the invariants: the keys are in
// ascending order, the index is a permutation of 1..n, and each key is the original key of
// its index. Returns the deepest stack use of the same sort run through the template.
int check_triind(const std::vector<float>& original, const std::string& what) {
  const int n = int(original.size());
  std::vector<float> keys = original;
  std::vector<int> index(original.size());
  std::iota(index.begin(), index.end(), 1);
  triind(keys.data(), index.data(), 1, n);

  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << what;
  // Slot 0 stays unused because index values run from 1 to n. With n entries, all in range and
  // none repeated, every value must occur once.
  std::vector<char> seen(original.size() + 1, 0);
  bool permutation = true, carried = true;
  for (int i = 0; i < n; ++i) {
    int k = index[std::size_t(i)];
    // The range test comes first so that a bad k never subscripts seen, and the break keeps it
    // from reaching original[k - 1].
    if (k < 1 || k > n || seen[std::size_t(k)]) {
      permutation = false;
      break;
    }
    seen[std::size_t(k)] = 1;
    // Exact float comparison works because a sort only moves keys. Equal keys may trade places
    // without failing here, so stability is not checked.
    if (original[std::size_t(k - 1)] != keys[std::size_t(i)]) carried = false;
  }
  EXPECT_TRUE(permutation) << what;
  EXPECT_TRUE(carried) << what;

  std::vector<float> again = original;
  std::vector<int> idx(original.size(), 0);
  KeyIndexOps ops{again.data(), idx.data()};
  // The template takes 0-based inclusive positions, so triind's 1..n becomes 0..n - 1. idx starts
  // as zeros since just the keys and the depth of this run are examined.
  int deepest = n > 1 ? quicksort_positions(ops, 0, n - 1) : 0;
  EXPECT_LE(deepest, kSortStackRanges) << what;
  EXPECT_EQ(again, keys) << what;
  return deepest;
}

}  // namespace

TEST(Sort, TriindSmallExample) {
  float keys[] = {3, 1, 2};
  int index[] = {1, 2, 3};
  triind(keys, index, 1, 3);
  EXPECT_EQ(std::vector<float>(keys, keys + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<int>(index, index + 3), (std::vector<int>{2, 3, 1}));
}

TEST(Sort, TriindNothingWhenFirstNotBeforeLast) {
  float keys[] = {3, 1, 2};
  int index[] = {7, 8, 9};
  triind(keys, index, 2, 2);
  triind(keys, index, 3, 1);
  EXPECT_EQ(std::vector<float>(keys, keys + 3), (std::vector<float>{3, 1, 2}));
  EXPECT_EQ(std::vector<int>(index, index + 3), (std::vector<int>{7, 8, 9}));
}

TEST(Sort, TriindSortsOnlyItsRange) {
  // Elements 1..3 and 20..25 stay where they are; 4..19 (16 elements) are sorted.
  std::vector<float> keys(25);
  std::vector<int> index(25);
  for (int i = 0; i < 25; ++i) {
    // 7 and 25 share no factor, so the keys are 0..24 once each in scattered order: 0, 7, 14, 21,
    // 3 and so on.
    keys[std::size_t(i)] = float((i * 7) % 25);
    // Labels from 100 up show that the index values are carried along as they are, not rebuilt as
    // positions; subtracting 100 gives the original slot.
    index[std::size_t(i)] = 100 + i;
  }
  std::vector<float> before = keys;
  triind(keys.data(), index.data(), 4, 19);
  for (int i = 0; i < 25; ++i) {
    if (i < 3 || i >= 19) {
      EXPECT_EQ(keys[std::size_t(i)], before[std::size_t(i)]) << i;
      EXPECT_EQ(index[std::size_t(i)], 100 + i) << i;
    } else {
      EXPECT_EQ(keys[std::size_t(i)], before[std::size_t(index[std::size_t(i)] - 100)]);
    }
  }
  EXPECT_TRUE(std::is_sorted(keys.begin() + 3, keys.begin() + 19));
}

TEST(Sort, TriindEveryLengthAroundTheInsertionLimit) {
  std::mt19937 rng(11);
  for (int n = 1; n <= 40; ++n) {
    for (int round = 0; round < 20; ++round) {
      std::vector<float> keys(static_cast<std::size_t>(n));
      for (auto& k : keys) k = float(rng() % 7);
      check_triind(keys, "length " + std::to_string(n));
    }
  }
}

TEST(Sort, TriindShapes) {
  const int n = 100000;
  std::vector<float> ascending(n), descending(n), equal(n, 2.5f), organ(n), sawtooth(n), ties(n);
  std::mt19937 rng(5);
  for (int i = 0; i < n; ++i) {
    ascending[std::size_t(i)] = float(i);
    descending[std::size_t(i)] = float(n - i);
    organ[std::size_t(i)] = float(i < n / 2 ? i : n - i);
    sawtooth[std::size_t(i)] = float(i % 97);
    ties[std::size_t(i)] = float(rng() % 3) - 1.0f;
  }
  check_triind(ascending, "ascending");
  check_triind(descending, "descending");
  check_triind(equal, "all equal");
  check_triind(organ, "organ pipe");
  check_triind(sawtooth, "sawtooth");
  check_triind(ties, "three values");
}

TEST(Sort, TriindMillionRandomKeys) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  std::vector<float> keys(1000000);
  for (auto& k : keys) k = dist(rng);
  // A few runs of duplicates among them.
  for (int i = 0; i < 1000; ++i) keys[std::size_t(rng() % keys.size())] = 0.5f;
  int deepest = check_triind(keys, "million");
  // Pushing the larger part bounds the stack by log2(n / 12), about 16 here.
  EXPECT_LE(deepest, 17);
}

TEST(Sort, Tri3colSortsWholeRecordsByColumn) {
  std::mt19937 rng(3);
  const int n = 500;
  std::vector<float> base(3 * n);
  for (auto& v : base) v = float(rng() % 50);
  for (int column = 1; column <= 3; ++column) {
    std::vector<float> recs = base;
    tri3col(recs.data(), 1, n, column);
    std::vector<std::vector<float>> a, b;
    for (int i = 0; i < n; ++i) {
      a.push_back({base[3 * i], base[3 * i + 1], base[3 * i + 2]});
      b.push_back({recs[3 * i], recs[3 * i + 1], recs[3 * i + 2]});
    }
    // This must run before b is sorted below, since it reads the order tri3col produced.
    for (int i = 1; i < n; ++i) EXPECT_LE(b[i - 1][column - 1], b[i][column - 1]) << column;
    // Sorting both lists the same way removes the order tri3col gave, leaving only the question
    // whether each record survived with its three values together.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "records kept whole, column " << column;
  }
  // A small case by hand, sorting records 2..4 of 5 by column 2.
  float r[] = {9, 9, 9,  1, 5, 2,  2, 3, 1,  3, 4, 0,  8, 8, 8};
  tri3col(r, 2, 4, 2);
  EXPECT_EQ(std::vector<float>(r, r + 15),
            (std::vector<float>{9, 9, 9, 2, 3, 1, 3, 4, 0, 1, 5, 2, 8, 8, 8}));
  // Any other column leaves the array unchanged.
  std::vector<float> same = base;
  tri3col(same.data(), 1, n, 0);
  tri3col(same.data(), 1, n, 4);
  EXPECT_EQ(same, base);
}

TEST(Sort, Tri2colSortsWholeRecordsByColumn) {
  const int n = 1000;
  std::vector<float> base(2 * n);
  for (int i = 0; i < n; ++i) {
    // 37 and 1000 share no factor, so the first column holds 0..999 once each, and every pair adds
    // up to 1000.
    base[2 * i] = float((i * 37) % n);
    base[2 * i + 1] = float(n - (i * 37) % n);  // second column descends with the first
  }
  std::vector<float> recs = base;
  tri2col(recs.data(), 1, n, 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(recs[2 * i], float(i));
    EXPECT_EQ(recs[2 * i + 1], float(n - i));
  }
  // recs is already ordered by column 1, so its second column runs from 1000 down to 1 and this
  // call has to reverse the records.
  tri2col(recs.data(), 1, n, 2);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(recs[2 * i + 1], float(i + 1));
    EXPECT_EQ(recs[2 * i], float(n - 1 - i));
  }
  float r[] = {3, 0, 1, 2, 2, 1};
  tri2col(r, 1, 3, 1);
  EXPECT_EQ(std::vector<float>(r, r + 6), (std::vector<float>{1, 2, 2, 1, 3, 0}));
  std::vector<float> same = base;
  tri2col(same.data(), 1, n, 0);
  tri2col(same.data(), 1, n, 3);
  EXPECT_EQ(same, base);
}
