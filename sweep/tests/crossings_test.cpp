// Section crossings, clipping and limit intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/fileunits.h"
#include "sweep/crossings.h"
#include "sweep/tests/kernel_fixture.h"
#include "sweepprep/sweepfiles.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("crossings_test.cpp ZLM")

namespace {

using namespace sweep;
using kerneltest::Rig;
using sweepprep::LimitEdgeRecord;

// ---------------------------------------------------------------------------------------
// Small geometry.

TEST(CrossingGeometry, Intplan) {
  struct Row {
    float x1, u1, z1, x2, u2, z2, pos;
    int ok;
    float u, z, x1_after, x2_after;
  } rows[] = {
      {0.0f, 0.0f, 0.0f, 4.0f, 8.0f, 4.0f, 1.0f, 1, 2.0f, 1.0f, 0.0f, 4.0f},      // plain
      {4.0f, 8.0f, 4.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1, 2.0f, 1.0f, 4.0f, 0.0f},      // reversed
      {0.0f, 0.0f, 0.0f, 4.0f, 8.0f, 4.0f, 5.0f, 0, 0.0f, 0.0f, 0.0f, 4.0f},      // beyond
      {1.0005f, 3.0f, 3.0f, 3.0f, 5.0f, 1.0f, 1.0f, 0, 0.0f, 0.0f, 1.001f, 3.0f},  // end moved past pos
      {0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 2.0f, 1.0f, 1, 2.0f / 1.001f, 2.0f / 1.001f, 0.0f, 1.001f},
      {2.0f, 0.0f, 0.0f, 2.00005f, 5.0f, 5.0f, 2.00002f, 0, 0.0f, 0.0f, 2.00102f, 2.00102f},  // both moved
  };
  for (const Row& r : rows) {
    float x1 = r.x1, x2 = r.x2, u = 0.0f, z = 0.0f;
    int ok = -1;
    intplan(x1, r.u1, r.z1, x2, r.u2, r.z2, r.pos, u, z, ok);
    EXPECT_EQ(ok, r.ok) << r.x1 << " " << r.pos;
    EXPECT_NEAR(x1, r.x1_after, 1e-6f);
    EXPECT_NEAR(x2, r.x2_after, 1e-6f);
    if (ok) {
      EXPECT_NEAR(u, r.u, 2e-6f);
      EXPECT_NEAR(z, r.z, 2e-6f);
    }
  }
}

TEST(CrossingGeometry, Intsegl) {
  float z = -1.0f;
  int ok = -1;
  intsegl(0.0f, 1.0f, 2.0f, 3.0f, 0.5f, z, ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(z, 1.5f);
  intsegl(0.0f, 1.0f, 2.0f, 3.0f, 2.00001f, z, ok);  // t = 1.000005: within
  EXPECT_EQ(ok, 1);
  intsegl(0.0f, 1.0f, 2.0f, 3.0f, 2.0001f, z, ok);  // t = 1.00005: beyond
  EXPECT_EQ(ok, 0);
  intsegl(0.0f, 1.0f, 0.0009f, 3.0f, 0.0f, z, ok);  // shorter than 0.001
  EXPECT_EQ(ok, 0);
  intsegl(2.0f, 3.0f, 0.0f, 1.0f, 0.5f, z, ok);  // either order
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(z, 1.5f);
}

TEST(CrossingGeometry, Chevseg) {
  // Window (w1..w6) = band 0..10 along x, y 0..5, x 20..30 (direction 1 uses w5, w6 for x
  // and w1, w2 for y).
  struct Row {
    float xa, ya, xb, yb;
    int direction, ok;
  } rows[] = {
      {1, 1, 2, 2, 0, 1},   {-1, 1, -2, 2, 0, 0}, {11, 1, 12, 2, 0, 0}, {-1, 1, 11, 2, 0, 1},
      {1, -1, 2, -2, 0, 0}, {1, 6, 2, 7, 0, 0},   {1, -1, 2, 7, 0, 1},  {21, 1, 22, 2, 1, 1},
      {1, 1, 2, 2, 1, 0},   {31, 1, 32, 2, 1, 0}, {21, 11, 22, 12, 1, 0}, {21, -1, 22, -2, 1, 0},
      {0, 0, 0, 0, 0, 1},   {10, 5, 10, 5, 0, 1},
  };
  for (const Row& r : rows) {
    int ok = -1;
    chevseg(r.xa, r.ya, r.xb, r.yb, 0, 10, 0, 5, 20, 30, r.direction, ok);
    EXPECT_EQ(ok, r.ok) << r.xa << " " << r.ya << " " << r.xb << " " << r.yb << " dir " << r.direction;
  }
}

TEST(CrossingGeometry, DistanceRoutines) {
  const float p[3] = {1.0f, 2.0f, 2.0f}, q[3] = {4.0f, 6.0f, 2.0f};
  float d = 0.0f;
  distpp(p, q, d);
  EXPECT_EQ(d, 5.0f);
  const float a[3] = {0.0f, 0.0f, 0.0f}, b[3] = {2.0f, 0.0f, 0.0f}, r[3] = {5.0f, 3.0f, 4.0f};
  projpt(r, a, b, d);
  EXPECT_EQ(d, 25.0f);  // the foot (5, 0, 0) lies beyond b: the line, not the segment
  projpt(r, a, a, d);
  EXPECT_EQ(d, 50.0f);
}

// ---------------------------------------------------------------------------------------
// Boundary intervals.

class Limits : public ::testing::Test {
 protected:
  // Writes the edges to zlmlim.tmp and opens it on unit 29 as the main program does.
  void write(const std::vector<LimitEdgeRecord>& edges) {
    core::close_unit(29);
    core::FileStatus st = 0;
    ASSERT_EQ(sweepprep::create_sweep_file(30, sweepprep::SweepFile::limits, name(), st), 0);
    for (const LimitEdgeRecord& e : edges) sweepprep::write_limit_edge(30, e);
    core::close_unit(30);
    ASSERT_EQ(sweepprep::open_sweep_file(29, sweepprep::SweepFile::limits, name(), st), 0);
  }
  void TearDown() override { core::close_unit(29); }
  std::string name() const { return dir_.sys() + "\\zlmlim.tmp"; }

  struct Result {
    float emin = 0, emax = 0;
    std::vector<SectionSegment> intervals;
    int count = 0;
  };
  Result run(float pos, int direction, float wmin, float wmax, int count_before = 0) {
    Result r;
    r.count = count_before;
    rig_.kernel->intlim(pos, wmin, wmax, r.emin, r.emax, direction, r.count);
    for (int i = count_before + 1; i <= r.count; ++i) r.intervals.push_back(rig_.kernel->sections()[i]);
    return r;
  }
  static void expect_interval(const SectionSegment& s, float u1, float u2) {
    EXPECT_EQ(s.u1, u1);
    EXPECT_EQ(s.u2, u2);
    EXPECT_EQ(s.z1, 99998.0f);
    EXPECT_EQ(s.z2, 99998.0f);
    EXPECT_EQ(s.kind, 40);
  }
  // The rectangle [2, 8] x [1, 5], counter-clockwise.
  static std::vector<LimitEdgeRecord> rectangle() { return {{2, 1, 8, 1}, {8, 1, 8, 5}, {8, 5, 2, 5}, {2, 5, 2, 1}}; }

  testkit::TempDir dir_;
  Rig rig_;
};

TEST_F(Limits, RectangleGivesTheOutsideAsTwoIntervalsAndItsSpanAsTheExtent) {
  write(rectangle());
  Result r = run(4.0f, 0, 0.0f, 10.0f);  // section x = 4, u = y
  ASSERT_EQ(r.intervals.size(), 2u);
  expect_interval(r.intervals[0], -80000.0f, 1.0f);
  expect_interval(r.intervals[1], 5.0f, 80000.0f);
  EXPECT_EQ(r.emin, 1.0f);
  EXPECT_EQ(r.emax, 5.0f);
  // Direction 1: section y = 3, u = x; the window cuts the extent.
  r = run(3.0f, 1, 3.0f, 7.5f);
  ASSERT_EQ(r.intervals.size(), 2u);
  expect_interval(r.intervals[0], -80000.0f, 2.0f);
  expect_interval(r.intervals[1], 8.0f, 80000.0f);
  EXPECT_EQ(r.emin, 3.0f);
  EXPECT_EQ(r.emax, 7.5f);
  // The file is rewound: the same call again gives the same, appended after the others.
  Result again = run(4.0f, 0, 0.0f, 10.0f, 2);
  EXPECT_EQ(again.count, 4);
  ASSERT_EQ(again.intervals.size(), 2u);
  expect_interval(again.intervals[0], -80000.0f, 1.0f);
}

TEST_F(Limits, ACornerOnTheSectionGivesDuplicatesThatAreRemoved) {
  // The diamond |x| + |y| = 1; the section x = 1 passes through its corner (1, 0): the two
  // edges meeting there cross at u = -0.000999 and +0.000999 (their end moved to 1.001).
  write({{0, -1, 1, 0}, {1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}});
  Result r = run(1.0f, 0, -5.0f, 5.0f);
  ASSERT_EQ(r.intervals.size(), 1u);
  expect_interval(r.intervals[0], -80000.0f, 80000.0f);
  EXPECT_NEAR(r.emin, -0.000999f, 1e-6f);
  EXPECT_NEAR(r.emax, 0.000999f, 1e-6f);
  // Through the middle: the two crossings stay.
  r = run(0.5f, 0, -5.0f, 5.0f);
  ASSERT_EQ(r.intervals.size(), 2u);
  expect_interval(r.intervals[0], -80000.0f, -0.5f);
  expect_interval(r.intervals[1], 0.5f, 80000.0f);
}

TEST_F(Limits, NegativeLimitKeepsTheBoxAndForbidsTheInside) {
  // A limit contour [5, 10] x [5, 10] and, as the preparation writes it for a negative
  // limit, the widened box [0, 20] x [0, 20]: six values in L.
  std::vector<LimitEdgeRecord> e = {{5, 5, 10, 5}, {10, 5, 10, 10}, {10, 10, 5, 10}, {5, 10, 5, 5},
                                    {0, 0, 20, 0}, {20, 0, 20, 20}, {20, 20, 0, 20}, {0, 20, 0, 0}};
  write(e);
  Result r = run(7.0f, 0, -3.0f, 30.0f);
  ASSERT_EQ(r.intervals.size(), 3u);
  expect_interval(r.intervals[0], -80000.0f, 0.0f);
  expect_interval(r.intervals[1], 5.0f, 10.0f);
  expect_interval(r.intervals[2], 20.0f, 80000.0f);
  EXPECT_EQ(r.emin, 0.0f);
  EXPECT_EQ(r.emax, 20.0f);
  // Beside the contour only the box counts.
  r = run(15.0f, 0, -3.0f, 30.0f);
  ASSERT_EQ(r.intervals.size(), 2u);
  expect_interval(r.intervals[0], -80000.0f, 0.0f);
  expect_interval(r.intervals[1], 20.0f, 80000.0f);
}

TEST_F(Limits, AnOddCountIsTriedAgainWithTheWiderTolerance) {
  // Crossings at 3.0, 3.05 and 7.0: odd with 0.002; with 0.1 the first of the near pair is
  // removed (|L| = 5 is odd: only the first).
  write({{0, 3, 10, 3}, {0, 3.05f, 10, 3.05f}, {0, 7, 10, 7}});
  Result r = run(5.0f, 0, 0.0f, 10.0f);
  ASSERT_EQ(r.intervals.size(), 2u);
  expect_interval(r.intervals[0], -80000.0f, 3.05f);
  expect_interval(r.intervals[1], 7.0f, 80000.0f);
  EXPECT_EQ(r.emin, 3.0f);  // cmin, cmax come from every crossing found
  EXPECT_EQ(r.emax, 7.0f);
}

TEST_F(Limits, ASectionThatMissesTheLimitsLiesWhollyInOneInterval) {
  write(rectangle());
  Result r = run(50.0f, 0, 0.0f, 10.0f);
  ASSERT_EQ(r.intervals.size(), 1u);
  expect_interval(r.intervals[0], -80000.0f, 80000.0f);
  // No crossing: the extent is cut by cmin = 99999 and cmax = -99999, so it is empty.
  EXPECT_EQ(r.emin, 99999.0f);
  EXPECT_EQ(r.emax, -99999.0f);
}

TEST_F(Limits, AnEmptyFileChangesNothing) {
  write({});
  Result r = run(4.0f, 0, 0.5f, 9.5f, 3);
  EXPECT_EQ(r.count, 3);
  EXPECT_TRUE(r.intervals.empty());
  EXPECT_EQ(r.emin, 0.5f);
  EXPECT_EQ(r.emax, 9.5f);
  // A unit that is not open reads as an empty file.
  core::close_unit(29);
  r = run(4.0f, 0, 0.5f, 9.5f);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.emin, 0.5f);
}

TEST_F(Limits, WithAprNoIntervalIsMadeAndTheExtentIsTheWindow) {
  write(rectangle());
  rig_.options.apr = 1;
  Result r = run(4.0f, 0, 0.5f, 9.5f);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.emin, 0.5f);
  EXPECT_EQ(r.emax, 9.5f);
  rig_.options.apr = 0;
  r = run(4.0f, 0, 0.5f, 9.5f);  // rewound by the apr call: the whole file again
  EXPECT_EQ(r.count, 2);
}

// ---------------------------------------------------------------------------------------
// Grid crossings.

struct Grid {
  int nx, ny;
  std::vector<float> x, u, z;  // entry i at i - 1
};

TEST(GridCrossings, TiltedPlaneGivesTheAnalyticLine) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  auto plane = [](float x, float u) { return 0.3f * x - 0.2f * u + 1.0f; };
  for (int trial = 0; trial < 30; ++trial) {
    Grid g{9, 7, {}, {}, {}};
    std::vector<float> column_shift;
    for (int i = 0; i < g.nx; ++i) column_shift.push_back(jitter(rng));
    const int pad = 5;  // the element's points need not start at entry 1
    g.x.assign(pad, 0.0f);
    g.u.assign(pad, 0.0f);
    g.z.assign(pad, 0.0f);
    for (int j = 0; j < g.ny; ++j)
      for (int i = 0; i < g.nx; ++i) {
        // Columns straight along u (so that the section crosses one cell per row), points
        // moved along u at random.
        const float x = float(i) + column_shift[std::size_t(i)], u = float(j) * 0.7f + jitter(rng) * 0.5f;
        g.x.push_back(x);
        g.u.push_back(u);
        g.z.push_back(plane(x, u));
      }
    Rig rig;
    std::uniform_real_distribution<float> posd(1.0f, 7.0f);
    const float pos = posd(rng);
    int count = 0;
    rig.kernel->intgrille(g.nx, g.ny, pad + 1, 100, pos, g.x, g.u, g.z, count);
    ASSERT_EQ(count, g.ny - 1) << "one segment per row of cells";
    std::vector<SectionSegment> segs;
    for (int i = 1; i <= count; ++i) {
      const SectionSegment s = rig.kernel->sections()[i];
      EXPECT_EQ(s.kind, 100);
      EXPECT_NEAR(s.z1, plane(pos, s.u1), 2e-5f);
      EXPECT_NEAR(s.z2, plane(pos, s.u2), 2e-5f);
      segs.push_back(s);
    }
    // Neighbouring rows share their edge: the pieces join into one line along u.
    for (SectionSegment& s : segs)
      if (s.u1 > s.u2) {
        std::swap(s.u1, s.u2);
        std::swap(s.z1, s.z2);
      }
    std::sort(segs.begin(), segs.end(), [](const SectionSegment& a, const SectionSegment& b) { return a.u1 < b.u1; });
    for (std::size_t i = 1; i < segs.size(); ++i) EXPECT_NEAR(segs[i].u1, segs[i - 1].u2, 1e-5f);
  }
}

TEST(GridCrossings, ACornerWithin0001OfThePlaneCountsAsBeyondIt) {
  // One cell: p1 (pos + 0.0005, 0), p2 (pos + 1, 0), p3 (pos + 1, 1), p4 (pos - 1, 1); the
  // grid is 2 x 2, row by row: p1 p2 / p4 p3.
  const float pos = 3.0f;
  std::vector<float> x = {pos + 0.0005f, pos + 1.0f, pos - 1.0f, pos + 1.0f};
  std::vector<float> u = {0.0f, 0.0f, 1.0f, 1.0f};
  std::vector<float> z = {2.0f, 2.0f, 4.0f, 4.0f};
  Rig rig;
  int count = 0;
  rig.kernel->intgrille(2, 2, 1, 3, pos, x, u, z, count);
  ASSERT_EQ(count, 1);
  const SectionSegment s = rig.kernel->sections()[1];
  EXPECT_EQ(s.kind, 3);
  // p3 -> p4 crosses at its middle; p4 -> p1 with p1 taken at pos + 0.001.
  EXPECT_EQ(s.u1, 1.0f);
  EXPECT_EQ(s.z1, 4.0f);
  const float t = (pos - (pos - 1.0f)) / ((pos + 0.001f) - (pos - 1.0f));
  EXPECT_NEAR(s.u2, 1.0f - t, 1e-6f);
  EXPECT_NEAR(s.z2, 4.0f - 2.0f * t, 1e-6f);
  EXPECT_EQ(x[0], pos + 0.0005f);  // the grid itself is not changed
}

TEST(GridCrossings, MoreThanTwoPointsGiveTheWidestPiece) {
  // A folded cell (row 1: p1 (pos - 1, 0), p2 (pos + 1, 0); row 2: p4 (pos + 1, 1),
  // p3 (pos - 1, 1)): all four edges cross, at u = 0, 0.5, 1 and 0.5.
  const float pos = 0.0f;
  std::vector<float> x = {-1.0f, 1.0f, 1.0f, -1.0f};
  std::vector<float> u = {0.0f, 0.0f, 1.0f, 1.0f};
  std::vector<float> z = {0.0f, 2.0f, 4.0f, 6.0f};
  Rig rig;
  int count = 0;
  rig.kernel->intgrille(2, 2, 1, 100, pos, x, u, z, count);
  ASSERT_EQ(count, 1);
  const SectionSegment s = rig.kernel->sections()[1];
  EXPECT_EQ(s.u1, 0.0f);
  EXPECT_EQ(s.z1, 1.0f);
  EXPECT_EQ(s.u2, 1.0f);
  EXPECT_EQ(s.z2, 5.0f);
  // A cell beside the plane gives nothing; a grid of one row has no cell.
  rig.kernel->intgrille(2, 2, 1, 100, 5.0f, x, u, z, count);
  rig.kernel->intgrille(4, 1, 1, 100, 0.0f, x, u, z, count);
  EXPECT_EQ(count, 1);
}

// ---------------------------------------------------------------------------------------
// Contact segments and candidates.

class Clipping : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.options.double_margin = 0.25f;
    rig_.options.band_chord = 0.5f;
    rig_.options.enlarged_tip_radius = 1.25f;
    rig_.kernel->bandsec(0.0f, kPos, 1.25f, 0.0f, 10.0f);  // rho1 = 1.25, ball
    rig_.kernel->bandelem(0.0f, kPos, 1.0f, 3, -2.0f, 12.0f);
  }
  int clip(float x1, float u1, float z1, float x2, float u2, float z2) {
    const int before = count_;
    rig_.kernel->clipsdr(count_, x1, u1, z1, x2, u2, z2, 2);
    return count_ - before;
  }
  Candidate cand(int k) { return rig_.kernel->candidates().get(k); }
  static constexpr float kPos = 5.0f;
  Rig rig_;
  int count_ = 0;
};

TEST_F(Clipping, ShortSegmentsAreDroppedOrGiveTheirMidpoint) {
  EXPECT_EQ(clip(kPos, 1.0f, 0.0f, kPos, 1.004f, 0.003f), 0);  // |D| = 0.005
  EXPECT_EQ(rig_.kernel->segments().count, 0);
  EXPECT_EQ(clip(kPos, 1.0f, 0.0f, kPos + 0.03f, 1.04f, 0.0f), 1);  // |D| = 0.05 < 0.25
  EXPECT_EQ(rig_.kernel->segments().count, 1);
  const Candidate c = cand(1);
  EXPECT_NEAR(c.u, 1.02f, 1e-6f);
  EXPECT_EQ(c.segment, 1);
  EXPECT_NEAR(c.d2, 0.015f * 0.015f, 1e-7f);
  EXPECT_NEAR(c.reach, std::sqrt(1.25f * 1.25f - 0.015f * 0.015f), 1e-6f);
}

TEST_F(Clipping, LongSegmentsAreSampledAtMostABandChordApart) {
  // |D| = 2.0 along u: n = INT(2.0 / 0.5 + 1) = 5, six candidates 0.4 apart.
  EXPECT_EQ(clip(kPos, 2.0f, 1.0f, kPos, 4.0f, 1.0f), 6);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_NEAR(cand(k).u, 2.0f + 0.4f * float(k - 1), 1e-6f);
    EXPECT_EQ(cand(k).z, 1.0f);
    EXPECT_EQ(cand(k).reach, 1.25f);
  }
  // |D| = 0.25, the double margin itself (not below it): n = INT(0.5 + 1) = 1, both ends.
  EXPECT_EQ(clip(kPos, 6.0f, 0.0f, kPos, 6.25f, 0.0f), 2);
  // A segment across the section, |D| = 6: n = 13, candidates 6/13 apart in x; only the six
  // within 1.245 of the section are kept, the segment is kept whole.
  EXPECT_EQ(clip(kPos - 3.0f, 8.0f, 0.0f, kPos + 3.0f, 8.0f, 0.0f), 6);
  EXPECT_EQ(rig_.kernel->segments().count, 3);
}

TEST_F(Clipping, EndsAreOrderedAndTheBandsApply) {
  EXPECT_EQ(clip(kPos + 0.5f, 3.0f, 1.0f, kPos - 0.5f, 3.0f, 2.0f), 4);  // |D| = 1.41: n = 3
  const ContactSegment& s = rig_.kernel->segments()[1];
  EXPECT_EQ(s.x1, kPos - 0.5f);
  EXPECT_EQ(s.z1, 2.0f);
  EXPECT_EQ(s.dx, 1.0f);
  EXPECT_EQ(s.dz, -1.0f);
  EXPECT_EQ(s.slot, 2);
  EXPECT_EQ(s.fresh, 1);
  const int before = rig_.kernel->segments().count;
  clip(kPos + 1.02f, 3.0f, 0.0f, kPos + 3.0f, 3.0f, 0.0f);   // x1 beyond pos + rho + 0.01
  clip(kPos - 3.0f, 3.0f, 0.0f, kPos - 1.011f, 3.0f, 0.0f);  // x2 before pos - rho - 0.01
  clip(kPos, 12.5f, 0.0f, kPos, 13.0f, 0.0f);                 // both u above the band
  clip(kPos, -2.5f, 0.0f, kPos, -3.0f, 0.0f);                 // both below
  EXPECT_EQ(rig_.kernel->segments().count, before);
  clip(kPos, 11.0f, 0.0f, kPos, 13.0f, 0.0f);  // one end inside the band
  EXPECT_EQ(rig_.kernel->segments().count, before + 1);
}

TEST_F(Clipping, CandidateBandsAndReach) {
  int n = 0;
  const float x_max = kPos + 1.25f - 0.005f, u_max = 10.0f + 1.25f + 1.0f;
  rig_.kernel->bandseg(n, x_max, 5.0f, 0.0f, 1, 3);  // on the strict edge: refused
  EXPECT_EQ(n, 0);
  rig_.kernel->bandseg(n, std::nextafter(x_max, 0.0f), 5.0f, 0.0f, 1, 3);
  EXPECT_EQ(n, 1);
  rig_.kernel->bandseg(n, kPos, u_max, 0.0f, 1, 3);  // on the inclusive edge: kept
  EXPECT_EQ(n, 2);
  rig_.kernel->bandseg(n, kPos, std::nextafter(u_max, 100.0f), 0.0f, 1, 3);
  EXPECT_EQ(n, 2);
  rig_.kernel->bandseg(n, kPos + 0.6f, 1.0f, 2.5f, 7, 0);
  EXPECT_EQ(n, 3);
  EXPECT_NEAR(cand(3).reach, std::sqrt(1.25f * 1.25f - 0.6f * 0.6f), 1e-6f);  // ball: the half-chord
  EXPECT_EQ(cand(3).z, 2.5f);
  // Centre offset of slot 1 positive: the reach is the enlarged tip radius.
  rig_.kernel->bandsec(0.5f, kPos, 0.75f, 0.0f, 10.0f);
  rig_.options.enlarged_tip_radius = 0.75f;
  rig_.kernel->bandseg(n, kPos + 0.6f, 1.0f, 2.5f, 7, 0);
  EXPECT_EQ(cand(4).reach, 0.75f);
  // Flat-area variant: a tool type other than 3 lifts the candidate to 80000.0.
  rig_.options.flat_area = 1;
  rig_.kernel->bandseg(n, kPos, 1.0f, 2.5f, 7, 0);
  rig_.kernel->bandseg(n, kPos, 1.0f, 2.5f, 7, 3);
  EXPECT_EQ(cand(5).z, 80000.0f);
  EXPECT_EQ(cand(6).z, 2.5f);
}

TEST_F(Clipping, BandsecEmptiesTheSegmentTable) {
  clip(kPos, 2.0f, 1.0f, kPos, 4.0f, 3.0f);
  EXPECT_EQ(rig_.kernel->segments().count, 1);
  rig_.kernel->bandsec(0.0f, kPos + 1.0f, 1.25f, 0.0f, 10.0f);
  EXPECT_EQ(rig_.kernel->segments().count, 0);
}

TEST_F(Clipping, ElimsegMarksTheCandidatesOfDuplicateSegments) {
  clip(kPos, 2.0f, 1.0f, kPos, 4.0f, 3.0f);          // 1
  clip(kPos + 0.005f, 2.005f, 1.0005f, kPos + 0.005f, 4.0f, 3.0f);  // 2: a duplicate of 1
  clip(kPos, 6.0f, 1.0f, kPos, 8.0f, 3.0f);          // 3
  const int n = count_;
  testing::internal::CaptureStdout();
  rig_.kernel->elimseg(rig_.kernel->segments().count, n);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " nb seg eli= 3 1\n");
  for (int k = 1; k <= n; ++k) {
    const Candidate c = cand(k);
    if (c.segment == 2) {
      EXPECT_EQ(c.u, -9999999.0f);
    } else {
      EXPECT_GT(c.u, 0.0f);
    }
  }
}

}  // namespace
