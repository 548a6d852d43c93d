// The summary of the near list: the contact search that passes over blocks of candidates
// finds the heights, kinds and indices of the search that reads every candidate, and reads
// a bounded number of candidates per sample along a steep contact segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/ident.h"
#include "sweep/contact.h"
#include "sweep/nearindex.h"
#include "sweep/tests/kernel_fixture.h"

ZLM_IDENT("nearindex_test.cpp ZLM")

namespace {

using namespace sweep;
using kerneltest::Rig;
using kerneltest::Seg3;

KernelConfig config(bool indexed) {
  KernelConfig c = kerneltest::small_config();
  c.near_index = indexed;
  return c;
}

struct Sweep {
  std::vector<float> h;
  std::vector<int> kinds, indices;
  long long read = 0;  // candidates read by the searches
  int candidates = 0;
};

// One section at 0 across [0, 10] with the segments, the tool (tip radius, centre offset)
// in slot 1 and a wall tool for the segments, sampled at `us`.
Sweep sample(bool indexed, float tip, float offset, const std::vector<Seg3>& segs, const std::vector<float>& us) {
  Rig rig(config(indexed));
  rig.set_run_tool(tip, offset);
  const int slot = rig.tools->enrout(tip, offset, 0.0f, 3);
  Sweep r;
  r.candidates = rig.load_segments(0.0f, 0.0f, 10.0f, segs, slot);
  const long long before = rig.kernel->candidates_read();
  r.h = rig.heights(0.0f, 0.0f, 10.0f, 0, r.candidates, us, &r.kinds, &r.indices);
  r.read = rig.kernel->candidates_read() - before;
  return r;
}

std::vector<float> abscissas(float from, float to, float step) {
  std::vector<float> us;
  for (int i = 0; from + float(i) * step <= to; ++i) us.push_back(from + float(i) * step);
  return us;
}

// The candidates a search may read beyond a few blocks per sample: before the summary of a
// list is made (half the list and 1024, then the sample that makes it, the list), for each
// of the at most 5 lists of a section across [0, 10].
long long warm_up(const Sweep& r) { return 5LL * (2LL * r.candidates + 1024); }

void expect_same(const Sweep& a, const Sweep& b, const std::vector<float>& us) {
  ASSERT_EQ(a.h.size(), b.h.size());
  for (std::size_t i = 0; i < a.h.size(); ++i) {
    EXPECT_EQ(a.h[i], b.h[i]) << "u " << us[i];
    EXPECT_EQ(a.kinds[i], b.kinds[i]) << "u " << us[i];
    EXPECT_EQ(a.indices[i], b.indices[i]) << "u " << us[i];
  }
}

TEST(NearIndex, TheSearchFindsWhatTheFullScanFinds) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> X(-1.5f, 1.5f), U(-2.0f, 12.0f), Z(-1.0f, 3.0f), H(50.0f, 3000.0f);
  struct Tool {
    float tip, offset;
  };
  for (const Tool t : {Tool{1.0f, 0.0f}, Tool{0.5f, 1.0f}, Tool{3.0f, 0.0f}}) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("tool " + std::to_string(t.tip) + "/" + std::to_string(t.offset) + " round " +
                   std::to_string(round));
      std::vector<Seg3> segs;
      // Steep segments: standing, leaning along the section and across it, falling.
      for (int i = 0; i < 3; ++i) {
        const float x = X(rng), u = U(rng), h = H(rng);
        segs.push_back({x, u, 0.0f, x + 0.01f, u + 0.01f, h});
        segs.push_back({x, u, h, x + 0.02f, u + 4.0f, 0.0f});
        segs.push_back({x - 0.8f, u, 0.0f, x + 0.8f, u + 0.5f, h});
      }
      // Short and long ones near the floor, some crossing the steep ones.
      for (int i = 0; i < 25; ++i) {
        const float x = X(rng), u = U(rng);
        segs.push_back({x, u, Z(rng), x + X(rng) * 0.3f, u + U(rng) * 0.3f, Z(rng)});
      }
      const std::vector<float> us = abscissas(0.0f, 10.0f, round % 2 ? 0.013f : 0.1f);
      const Sweep full = sample(false, t.tip, t.offset, segs, us);
      const Sweep indexed = sample(true, t.tip, t.offset, segs, us);
      ASSERT_GT(full.candidates, 1000);
      expect_same(full, indexed, us);
      EXPECT_LT(indexed.read, full.read);
      // The steep segments hold the tool high at some samples.
      EXPECT_GT(std::count_if(full.h.begin(), full.h.end(), [](float h) { return h > 40.0f; }), 0);
    }
  }
}

// A steep segment leaning along the section (a rise of 20000 over 10): its candidates stand
// about 1000 per unit of u; a sample reads a few blocks of them, not the thousands above
// the height found, as the full scan does.
TEST(NearIndex, ASteepSegmentCostsAFewBlocksPerSample) {
  const std::vector<Seg3> segs{{2.0f, 0.0f, 0.0f, 2.0f, 10.0f, 20000.0f}};
  const std::vector<float> us = abscissas(0.0f, 10.0f, 0.01f);
  const Sweep full = sample(false, 3.0f, 0.0f, segs, us);
  const Sweep indexed = sample(true, 3.0f, 0.0f, segs, us);
  ASSERT_GT(full.candidates, 5000);
  expect_same(full, indexed, us);
  EXPECT_LE(indexed.read, (long long)(3 * NearIndex::kBlock * us.size()) + warm_up(indexed));
  EXPECT_GT(double(full.read) / double(us.size()), 1000.0);
  EXPECT_GT(full.read, 4 * indexed.read);
}

// Several steep segments crossing one section, their candidates interleaved in the list:
// each is read in a stream of its own, a few blocks per sample.
TEST(NearIndex, SeveralSteepSegmentsCostAFewBlocksEach) {
  const std::vector<Seg3> segs{{2.0f, 0.0f, 0.0f, 2.0f, 10.0f, 20000.0f},
                               {-2.0f, 0.0f, 0.0f, 2.0f, 5.0f, 20000.0f},
                               {-1.0f, 2.0f, 0.0f, -0.99f, 2.01f, 20000.0f},
                               {0.5f, 10.0f, 0.0f, 0.6f, 0.0f, 20000.0f}};
  const std::vector<float> us = abscissas(0.0f, 10.0f, 0.01f);
  const Sweep full = sample(false, 3.0f, 0.0f, segs, us);
  const Sweep indexed = sample(true, 3.0f, 0.0f, segs, us);
  ASSERT_GT(full.candidates, 20000);
  expect_same(full, indexed, us);
  EXPECT_LE(indexed.read, (long long)(4 * 3 * NearIndex::kBlock * us.size()) + warm_up(indexed));
  EXPECT_GT(full.read, 4 * indexed.read) << indexed.read;
}

TEST(NearIndex, ServesOnlyListsInDecreasingOrderOfNumbers) {
  struct Case {
    const char* what;
    std::vector<std::vector<float>> rows;  // u, z, reach, d2, segment
    bool usable;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"decreasing", {{0, 5, 1, 0, 1}, {1, 4, 1, 0, 1}, {2, 4, 1, 0.5f, 2}}, true},
      {"equal keys", {{0, 5, 1, 0, 1}, {1, 5, 1, 0, 1}}, true},
      {"increasing", {{0, 4, 1, 0, 1}, {1, 5, 1, 0, 1}}, false},
      {"a key of no number", {{0, 5, 1, 0, 1}, {1, nan, 1, 0, 1}}, false},
      {"an infinite u", {{0, 5, 1, 0, 1}, {inf, 4, 1, 0, 1}}, false},
      {"a negative d2", {{0, 5, 1, -1, 1}}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    NearIndex ix(100);
    ix.clear();
    for (const auto& r : c.rows) ix.add(r[0], r[1], r[2], r[3], int(r[4]));
    ix.finish();
    EXPECT_EQ(ix.usable(), c.usable) << c.what;
    EXPECT_EQ(ix.count(), int(c.rows.size())) << c.what;
    // Not usable: the walk declines, the caller reads every candidate.
    const float h = 0.0f;
    const bool served = walk_near(
        ix, ix.count(), h, [](const NearIndex::Node&) { return false; }, [](int) { return true; });
    EXPECT_EQ(served, c.usable) << c.what;
  }
}

// The walk passes over the blocks that its test rules out and stops where the last key
// passed over lies below the height.
TEST(NearIndex, TheWalkPassesOverBlocksAndStopsBelowTheHeight) {
  const int n = 10 * NearIndex::kBlock;
  NearIndex ix(n);
  ix.clear();
  // Keys 1000, 999, ...; u = the block number.
  for (int i = 0; i < n; ++i) ix.add(float(i / NearIndex::kBlock), 1000.0f - float(i), 0.5f, 0.0f, 1 + i % 2);
  ix.finish();
  ASSERT_TRUE(ix.usable());
  ASSERT_EQ(ix.blocks(), 10);
  std::vector<int> seen;
  auto only = [](float lo, float hi) {
    return [lo, hi](const NearIndex::Node& nd) { return nd.umax < lo || nd.umin > hi; };
  };
  auto record = [&](int i) {
    seen.push_back(i);
    return true;
  };
  float h = -1.0f;
  EXPECT_TRUE(walk_near(ix, n, h, only(3.0f, 4.0f), record));
  ASSERT_EQ(seen.size(), std::size_t(2 * NearIndex::kBlock));
  EXPECT_EQ(seen.front(), 3 * NearIndex::kBlock);
  EXPECT_EQ(seen.back(), 5 * NearIndex::kBlock - 1);
  // Blocks 0 .. 5 passed over end with key 1000 - 95 = 905: a height above it stops the
  // walk before block 6.
  seen.clear();
  h = 950.0f;
  walk_near(ix, n, h, only(6.0f, 6.0f), record);
  EXPECT_TRUE(seen.empty());
  h = 900.0f;
  walk_near(ix, n, h, only(6.0f, 6.0f), record);
  EXPECT_EQ(seen.size(), std::size_t(NearIndex::kBlock));
  // A list the index was not made from is not served.
  EXPECT_FALSE(walk_near(ix, n - 1, h, only(0.0f, 9.0f), record));
}

}  // namespace
