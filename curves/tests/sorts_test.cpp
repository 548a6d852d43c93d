/*
 * Checks four in-place sorts of float keys into ascending order, two of which (trinsi, trishi)
 * carry an int companion along with its key. Small fixed arrays pin down the edge cases, then
 * seeded random arrays are compared with the standard library's sorts. The insertion pair is held
 * to the exact order of a stable sort, while the exchange pair is held only to sorted keys and
 * intact key-companion pairs, because it may reorder ties.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ident.h"
#include "curves/sorts.h"

ZLM_IDENT("sorts_test.cpp ZLM")

using namespace curves;

namespace {

using Pairs = std::vector<std::pair<float, int>>;

// Zips keys and companions by index so that one comparison covers both. The length comes from a,
// so b must hold at least as many elements.
Pairs pair_up(const std::vector<float>& a, const std::vector<int>& b) {
  Pairs p;
  for (std::size_t i = 0; i < a.size(); ++i) p.emplace_back(a[i], b[i]);
  return p;
}

// Keys drawn from a few values, so that ties are common, or from a wide range.
std::vector<float> random_keys(std::mt19937& rng, int n, bool many_ties) {
  std::vector<float> a(static_cast<std::size_t>(n));
  std::uniform_int_distribution<int> small(0, 4);
  std::uniform_real_distribution<float> wide(-1000.0f, 1000.0f);
  // The narrow draw gives whole numbers 0 to 4, so more than five keys must contain a tie.
  for (float& x : a) x = many_ties ? float(small(rng)) : wide(rng);
  return a;
}

}  // namespace

TEST(Sorts, TwoElementsWithEveryRoutine) {
  float a[2] = {2, 1};
  trins(2, a);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 2);

  float b[2] = {2, 1};
  trishl(2, b);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 2);

  float c[2] = {2, 1};
  int cb[2] = {10, 20};
  trinsi(2, c, cb);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(cb[0], 20);
  EXPECT_EQ(cb[1], 10);

  float d[2] = {2, 1};
  int db[2] = {10, 20};
  trishi(2, d, db);
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(db[0], 20);
  EXPECT_EQ(db[1], 10);
}

TEST(Sorts, NothingHappensForNoElements) {
  float a[3] = {3, 2, 1};
  int b[3] = {1, 2, 3};
  // The same arrays pass through every call without being refilled, so a change made by one
  // routine would remain visible to the checks below.
  for (int n : {0, -5}) {
    trins(n, a);
    trinsi(n, a, b);
    trishl(n, a);
    trishi(n, a, b);
  }
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(a[2], 1);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[2], 3);
  // One element: nothing to do either.
  trishi(1, a, b);
  trinsi(1, a, b);
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(b[0], 1);
}

TEST(Sorts, EqualKeys) {
  // The insertion sort moves nothing: the companions stay in their order.
  std::vector<float> a(7, 5.0f);
  std::vector<int> b = {1, 2, 3, 4, 5, 6, 7};
  trinsi(7, a.data(), b.data());
  EXPECT_EQ(b, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // The exchange sort exchanges equal neighbours: the keys stay equal, the companions
  // are still a permutation but no longer in their order.
  std::vector<int> c = {1, 2, 3, 4, 5, 6, 7};
  trishi(7, a.data(), c.data());
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float x) { return x == 5.0f; }));
  EXPECT_NE(c, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  std::vector<int> sorted = c;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  trishl(7, a.data());
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float x) { return x == 5.0f; }));
}

TEST(Sorts, PassCountsOfTheExchangeSort) {
  // The expected count is the whole part of log2(n): 1000 lies between 512 and 1024 and gives 9,
  // while 1024 itself gives 10.
  EXPECT_EQ(exchange_sort_passes(1), 0);
  EXPECT_EQ(exchange_sort_passes(2), 1);
  EXPECT_EQ(exchange_sort_passes(3), 1);
  EXPECT_EQ(exchange_sort_passes(8), 3);
  EXPECT_EQ(exchange_sort_passes(1000), 9);
  EXPECT_EQ(exchange_sort_passes(1024), 10);
  EXPECT_EQ(exchange_sort_passes(1023), 9);
}

TEST(Sorts, InsertionSortsAgreeWithStableSort) {
  // A fixed seed repeats the same generator sequence on each run, so a reported round number can
  // be reproduced.
  std::mt19937 rng(61);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + int(rng() % 300);
    const bool ties = round % 2 == 0;
    std::vector<float> a = random_keys(rng, n, ties);
    std::vector<int> b(a.size());
    // Companions start as positions 1..n. Stable sorting by key alone therefore leaves them
    // ascending within each tie, which makes any instability show up.
    std::iota(b.begin(), b.end(), 1);
    Pairs expected = pair_up(a, b);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });

    // Copied before trinsi sorts a in place, so both routines start from the same unsorted keys.
    std::vector<float> plain = a;
    trins(n, plain.data());
    trinsi(n, a.data(), b.data());
    ASSERT_EQ(pair_up(a, b), expected) << "round " << round;
    for (int i = 0; i < n; ++i) ASSERT_EQ(plain[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)].first);
  }
}

TEST(Sorts, ExchangeSortsAgreeWithSortAndKeepPairs) {
  std::mt19937 rng(62);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + int(rng() % 300);
    const bool ties = round % 2 == 0;
    std::vector<float> a = random_keys(rng, n, ties);
    std::vector<int> b(a.size());
    std::iota(b.begin(), b.end(), 1);
    Pairs original = pair_up(a, b);
    std::vector<float> expected = a;
    std::sort(expected.begin(), expected.end());

    std::vector<float> plain = a;
    trishl(n, plain.data());
    EXPECT_EQ(plain, expected) << "round " << round;
    trishi(n, a.data(), b.data());
    ASSERT_EQ(a, expected) << "round " << round;
    // Every companion still sits with its own key: the pairs are the original pairs.
    Pairs got = pair_up(a, b);
    // Pairs compare by key and then by companion, so sorting both lists cancels differences in tie
    // order and leaves a comparison of contents.
    std::sort(got.begin(), got.end());
    std::sort(original.begin(), original.end());
    ASSERT_EQ(got, original) << "round " << round;
  }
}

TEST(Sorts, SortedAndReversedInput) {
  std::vector<float> up(1000);
  // The keys run from -500 to 499, distinct and exact in single precision, so the final order of
  // the tags is fully determined.
  std::iota(up.begin(), up.end(), -500.0f);
  std::vector<float> a = up;
  trishl(1000, a.data());
  EXPECT_EQ(a, up);
  trins(1000, a.data());
  EXPECT_EQ(a, up);
  std::vector<float> down(up.rbegin(), up.rend());
  std::vector<int> tag(1000);
  std::iota(tag.begin(), tag.end(), 1);
  trishi(1000, down.data(), tag.data());
  EXPECT_EQ(down, up);
  // Key -500 was last in the reversed input with tag 1000, so it brings that tag to index 0; key
  // 499 brings tag 1 to index 999.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(tag[static_cast<std::size_t>(i)], 1000 - i);
}
