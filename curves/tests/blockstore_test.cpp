// The block store: allocation, splitting, merging, typed blocks and their freeing, checked
// against a chain walk written here (every test starts from inipil).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "curves/blockstore.h"

using namespace curves;

namespace {

// The blocks of the store from its link words, read as raw bits: low half previous, high
// half next, next positive for a free block.
struct RawBlock {
  int address, previous, next;
  bool free;
};

std::vector<RawBlock> chain() {
  std::vector<RawBlock> out;
  int a = 1;
  for (int guard = 0; guard < kStoreWords; ++guard) {
    const std::uint32_t w = block_store().bits(a);
    const int prev = static_cast<std::int16_t>(w & 0xffff);
    const int next = static_cast<std::int16_t>(w >> 16);
    out.push_back({a, prev, next, next > 0});
    if (next == 0) break;
    a = std::abs(next);
  }
  return out;
}

// Links consistent both ways, addresses increasing, no two free neighbours, the end block
// at 5000.
::testing::AssertionResult consistent() {
  const std::vector<RawBlock> c = chain();
  if (c.empty() || c.front().address != 1 || c.front().previous != 0)
    return ::testing::AssertionFailure() << "first block";
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    if (std::abs(c[i].next) != c[i + 1].address) return ::testing::AssertionFailure() << "next of " << c[i].address;
    if (std::abs(c[i + 1].previous) != c[i].address)
      return ::testing::AssertionFailure() << "previous of " << c[i + 1].address;
    if (c[i + 1].address <= c[i].address) return ::testing::AssertionFailure() << "order at " << c[i].address;
    if (c[i].free && c[i + 1].free) return ::testing::AssertionFailure() << "two free blocks at " << c[i].address;
  }
  if (c.back().address != kStoreEnd || c.back().next != 0) return ::testing::AssertionFailure() << "end block";
  return ::testing::AssertionSuccess();
}

void fresh() {
  block_store().set_real(0, 0.0f);
  inipil();
}

}  // namespace

TEST(BlockStore, FirstAllocationStartsTheStore) {
  fresh();
  EXPECT_EQ(block_store().real(0), 0.0f);
  int a;
  allblc(8, a);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(block_store().real(0), 1.0f);
  int p, n;
  getlnk(1, p, n);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(n, -10);  // used
  getlnk(10, p, n);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(n, kStoreEnd);  // free up to the end block
  EXPECT_TRUE(blclib(10));
  EXPECT_FALSE(blclib(1));
  getlka(1, p, n);
  EXPECT_EQ(n, 10);
  EXPECT_TRUE(consistent());
}

TEST(BlockStore, SplitOnlyWhenMoreThanThreeWordsRemain) {
  struct Case {
    int hole, ask;
    int used;  // words taken by the allocation
  } cases[] = {{20, 17, 20}, {20, 16, 16}, {20, 20, 20}, {20, 15, 15}};
  for (const Case& c : cases) {
    fresh();
    int a, b, guard;
    allblc(c.hole, a);
    allblc(5, guard);
    relblc(a);
    allblc(c.ask, b);
    EXPECT_EQ(b, 1);
    int p, n;
    getlka(b, p, n);
    EXPECT_EQ(n - b - 1, c.used) << c.ask;
    EXPECT_TRUE(consistent());
  }
}

TEST(BlockStore, LargestBlockAndExhaustion) {
  fresh();
  int a;
  allblc(4999, a);
  EXPECT_EQ(a, 0);
  allblc(4998, a);
  EXPECT_EQ(a, 1);
  int b;
  allblc(1, b);
  EXPECT_EQ(b, 0);
  relblc(a);
  EXPECT_TRUE(consistent());
  EXPECT_EQ(chain().size(), 2u);
  allblc(0, b);
  EXPECT_EQ(b, 0);
}

TEST(BlockStore, EveryOrderOfFreeingThreeNeighboursLeavesOneFreeBlock) {
  std::array<int, 3> order = {0, 1, 2};
  do {
    fresh();
    int a[3];
    for (int& x : a) allblc(10, x);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 12);
    EXPECT_EQ(a[2], 23);
    for (int k : order) {
      relblc(a[k]);
      EXPECT_TRUE(consistent());
    }
    const std::vector<RawBlock> c = chain();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(c[0].free);
    EXPECT_EQ(c[0].next, kStoreEnd);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(BlockStore, FirstFitTakesTheFirstHoleLargeEnough) {
  fresh();
  int a[5];
  const int sizes[5] = {6, 20, 6, 40, 6};
  for (int k = 0; k < 5; ++k) allblc(sizes[k], a[k]);
  relblc(a[1]);
  relblc(a[3]);
  int b;
  allblc(30, b);
  EXPECT_EQ(b, a[3]);
  allblc(10, b);
  EXPECT_EQ(b, a[1]);
  EXPECT_TRUE(consistent());
}

TEST(BlockStore, LinkWordsAreIntegerBits) {
  fresh();
  int a;
  allblc(200, a);  // next = 202, previous 0
  // A used block with next -128 would be a float NaN pattern: the bits stay as written.
  setlnk(300, 77, -128);
  const std::uint32_t w = block_store().bits(300);
  EXPECT_EQ(w & 0xffffu, 77u);
  EXPECT_EQ(w >> 16, 0xff80u);
  int p, n;
  getlnk(300, p, n);
  EXPECT_EQ(p, 77);
  EXPECT_EQ(n, -128);
  setlkf(300, 5, 400);  // keeps the used state
  getlnk(300, p, n);
  EXPECT_EQ(n, -400);
  setlib(300, true);
  getlnk(300, p, n);
  EXPECT_EQ(n, 400);
  block_store().set_integer(a + 2, -123456789);
  EXPECT_EQ(block_store().integer(a + 2), -123456789);
}

TEST(BlockStore, TypedAllocationAndCascadeFreeing) {
  fresh();
  EXPECT_EQ(type_size(kBlockArc), 8);
  EXPECT_EQ(type_size(kBlockSegment), 9);
  EXPECT_EQ(type_size(kBlockFrame), 13);
  EXPECT_EQ(type_size(kBlockRuled), 10);
  EXPECT_EQ(type_size(kBlockRevolution), 41);
  EXPECT_EQ(type_size(kBlockComposite), 0);
  // A ruled surface of an arc with its frame and a composite of a segment and an arc (and
  // an external component), all placed above it.
  int ruled, arc, frame, comp, seg, arc2, frame2;
  alltyp(kBlockRuled, ruled);
  alltyp(kBlockArc, arc);
  alltyp(kBlockFrame, frame);
  setblkw(arc, 8, static_cast<float>(frame - arc));
  allblc(3 * 3 + 4, comp);
  setblkw(comp, 1, 15.0f);
  setblkw(comp, 4, 3.0f);
  alltyp(kBlockSegment, seg);
  alltyp(kBlockArc, arc2);
  alltyp(kBlockFrame, frame2);
  setblkw(arc2, 8, static_cast<float>(frame2 - arc2));
  setblkw(comp, 5, static_cast<float>(seg - comp));
  setblkw(comp, 8, -6.0f);  // external
  setblkw(comp, 11, static_cast<float>(arc2 - comp));
  setblkw(ruled, 7, static_cast<float>(arc - ruled));
  setblkw(ruled, 8, static_cast<float>(comp - ruled));
  EXPECT_EQ(typblc(ruled), 13);
  EXPECT_EQ(btbtyp(arc2), 14);
  EXPECT_TRUE(consistent());
  libblc(ruled);
  EXPECT_TRUE(consistent());
  EXPECT_EQ(chain().size(), 2u);
  libblc(1);  // already free: nothing
  EXPECT_EQ(chain().size(), 2u);

  // A surface of revolution with its generatrix arc; an external generatrix is not freed.
  int rev, g, gf;
  alltyp(kBlockRevolution, rev);
  alltyp(kBlockArc, g);
  alltyp(kBlockFrame, gf);
  setblkw(g, 8, static_cast<float>(gf - g));
  setblkw(rev, 41, static_cast<float>(g - rev));
  libblc(rev);
  EXPECT_EQ(chain().size(), 2u);
  alltyp(kBlockRevolution, rev);
  setblkw(rev, 41, -9.0f - static_cast<float>(rev));
  libblc(rev);
  EXPECT_EQ(chain().size(), 2u);
}

TEST(BlockStore, RandomAllocationsAndFreesKeepTheChain) {
  fresh();
  std::mt19937 rng(7);
  std::vector<int> live;
  for (int step = 0; step < 3000; ++step) {
    if (live.empty() || rng() % 3 != 0) {
      int a;
      allblc(1 + static_cast<int>(rng() % 60), a);
      if (a != 0) live.push_back(a);
    } else {
      const std::size_t k = rng() % live.size();
      relblc(live[k]);
      live.erase(live.begin() + static_cast<long>(k));
    }
    ASSERT_TRUE(consistent()) << "step " << step;
    for (int a : live) ASSERT_FALSE(blclib(a));
  }
  for (int a : live) relblc(a);
  EXPECT_EQ(chain().size(), 2u);
}
