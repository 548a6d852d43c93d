// Projection strategies: the crease of two section segments, the unit-step projection over
// a query of its own (sample count, table order, the pass left out), the adaptive
// projection on section segments (a flat segment, a crease between two planes, a narrow
// jump, the last sample at emax) on a kernel of the test's own, and the uncalled routines;
// the crossing pairing of a curve run.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sweep/band.h"
#include "sweep/strategies.h"
#include "sweep/tests/kernel_fixture.h"

namespace {

using namespace sweep;
using kerneltest::Rig;

TEST(Strategies, AffincMeetsTheLinesOfTwoSegments) {
  IntersectionTable t(100, 100);
  int n = 0;
  t.append(n, 0, 0, 2, 2, 100, 0);       // 1: z = u
  t.append(n, 1, 3, 3, 1, 100, 0);       // 2: z = 4 - u
  t.append(n, 3, 5, 4, 6, 100, 0);       // 3: parallel to 1
  t.append(n, 1.5f, 99998, 3, 99998, 40, 0);  // 4: a boundary interval
  t.append(n, 2.5f, 1.5f, 4, 0, 100, 0);  // 5: z = 4 - u from 2.5: meets 1 at 2, before its start
  float u = 0;
  int ok = -1;
  affinc(t, 1, 2, u, ok);
  EXPECT_EQ(ok, 1);
  EXPECT_FLOAT_EQ(u, 2.0f);
  affinc(t, 1, 3, u, ok);
  EXPECT_EQ(ok, 0);
  affinc(t, 1, 4, u, ok);
  EXPECT_EQ(ok, 1);
  EXPECT_FLOAT_EQ(u, 1.5f - 0.006f);
  affinc(t, 1, 5, u, ok);
  EXPECT_EQ(ok, 0);
  float u1, u2;
  lisegs(t, 2, u1, u2);
  EXPECT_EQ(u1, 1.0f);
  EXPECT_EQ(u2, 3.0f);
}

TEST(Strategies, RotptsTurnsThePathBack) {
  PathPointTable t;
  t.append(1, 5, 5);
  t.append(2, 6, 6);
  const float quarter[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // rot2d: (x, y) -> (-y, x)
  std::vector<float> xyz;
  int n = 0;
  rotpts(t, 3.0f, quarter, xyz, n);
  ASSERT_EQ(n, 2);
  // rot2dq is the transposed turn: (p, u) -> (u, -p).
  EXPECT_FLOAT_EQ(xyz[0], 1.0f);
  EXPECT_FLOAT_EQ(xyz[1], -3.0f);
  EXPECT_FLOAT_EQ(xyz[2], 5.0f);
  EXPECT_FLOAT_EQ(xyz[3], 2.0f);
  EXPECT_FLOAT_EQ(xyz[5], 6.0f);
}

struct LineQuery {
  void operator()(float u, Sample& s) {
    s.u = u;
    s.h = 2.0f * u;
    s.c = 2.0f * u + 1.0f;
    ++calls;
  }
  int calls = 0;
};
struct Writer {
  int clearances = 0, starts = 0, ends = 0;
  std::vector<float> us, zs;
  void clearance(const PathPointTable&, float) { ++clearances; }
  void start(float) { ++starts; }
  void point(float u, float z) {
    us.push_back(u);
    zs.push_back(z);
  }
  void end() { ++ends; }
};

TEST(Strategies, UnitStepProjectionSamplesEveryUnitAndWritesInTableOrder) {
  PathPointTable t;
  LineQuery q;
  Writer w;
  unit_step_projection(q, w, t, 7.0f, 10.0f, 40.5f, true);
  EXPECT_EQ(q.calls, 31);
  ASSERT_EQ(t.count, 31);
  EXPECT_EQ(t.point(31).u, 40.0f);
  EXPECT_EQ(t.point(3).c, 2.0f * 12.0f + 1.0f);
  EXPECT_EQ(w.clearances, 1);
  EXPECT_EQ(w.starts, 1);
  EXPECT_EQ(w.ends, 1);
  ASSERT_EQ(w.us.size(), 31u);
  EXPECT_EQ(w.us[0], 10.0f);
  EXPECT_EQ(w.zs[30], 80.0f);

  PathPointTable t2;
  Writer w2;
  unit_step_projection(q, w2, t2, 7.0f, 10.0f, 40.5f, false);
  EXPECT_EQ(w2.clearances, 1) << "the clearance map is written all the same";
  EXPECT_EQ(w2.starts + w2.ends + int(w2.us.size()), 0);
}

// A rig with the section segments given and the adaptive projection run over [0, 20].
struct Adaptive {
  Rig rig;
  StrategyArgs args;
  explicit Adaptive(const std::vector<SectionSegment>& segs) {
    rig.set_run_tool(3.0f, 0.0f);
    rig.options.projection_mode = 1;
    int n = 0;
    for (const SectionSegment& s : segs) rig.kernel->sections().append(n, s.u1, s.z1, s.u2, s.z2, s.kind, 0.0f);
    args.sections = n;
    args.candidates = 0;
    args.position = 0;
    args.emin = 0;
    args.emax = 20;
    args.wmin = 0;
    args.wmax = 20;
    args.floor = -999999.0f;
    args.max_height = 0;
    args.tolerance = 0.01f;
    args.level_step = 99;
    rig.kernel->bandsec(0.0f, 0.0f, 3.0f, 0.0f, 20.0f);
  }
  int run() { return projsec(*rig.kernel, args); }
  const PathPointTable& path() const { return *rig.paths; }
};

TEST(Strategies, ProjsecOnAFlatSegmentKeepsOnlyStepsAndEnds) {
  Adaptive a({{-5, 5, 25, 5, 100}});
  const int n = a.run();
  ASSERT_GE(n, 2);
  for (int i = 1; i <= n; ++i) EXPECT_FLOAT_EQ(a.path().point(i).z, 5.0f) << i;
  EXPECT_FLOAT_EQ(a.path().point(1).u, 0.0f);
  EXPECT_FLOAT_EQ(a.path().point(n).u, 20.0f) << "the last sample at emax";
  // Three samples on one segment are accepted at once: about one point per kernel step,
  // no bisection.
  EXPECT_LE(n, 2 * int(20.0f / projection_step(3.0f)) + 3);
}

TEST(Strategies, ProjsecPlacesAPointAtTheCreaseOfTwoPlanes) {
  Adaptive a({{-5, -5, 10.3f, 10.3f, 100}, {10.3f, 10.3f, 25, -4.4f, 100}});
  const int n = a.run();
  bool found = false;
  for (int i = 1; i <= n; ++i) {
    const PathPoint& p = a.path().point(i);
    if (std::fabs(p.u - 10.3f) < 0.002f && std::fabs(p.z - 10.3f) < 0.003f) found = true;
    // Every vertex lies on the two planes.
    const float h = p.u <= 10.3f ? p.u : 10.3f - (p.u - 10.3f);
    EXPECT_NEAR(p.z, h, 2e-3) << p.u;
    EXPECT_EQ(p.c, p.z) << "the clearance is kept with every point";
  }
  EXPECT_TRUE(found);
}

TEST(Strategies, ProjsecAcceptsAJumpNarrowerThanAThousandth) {
  Adaptive a({{-5, 1, 10, 1, 100}, {10.0005f, 3, 25, 3, 100}});
  const int n = a.run();
  ASSERT_GE(n, 2);
  EXPECT_FLOAT_EQ(a.path().point(n).z, 3.0f);
  EXPECT_FLOAT_EQ(a.path().point(1).z, 1.0f);
  EXPECT_LT(n, 200);
}

TEST(Strategies, PairRunCrossings) {
  struct Case {
    const char* what;
    std::vector<float> u, z;
    std::vector<float> pairs;  // u1, u2 of each entry
  } cases[] = {
      {"four crossings: sorted, then paired", {5, 1, 7, 3}, {0, 0, 0, 0}, {1, 3, 5, 7}},
      {"three crossings: nothing", {1, 2, 3}, {0, 0, 0}, {}},
      {"three with two within 0.002: those two go, one is left", {1, 2, 2.001f}, {0, 0, 0}, {}},
      {"five with two within 0.002: the other three make an odd count", {1, 2, 2.001f, 4, 6}, {0, 0, 0, 0, 0}, {}},
      {"four with two close: two left, paired", {1, 2, 2.001f, 4}, {0, 0, 0, 0}, {1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> U = c.u, Z = c.z, got;
    std::vector<int> order;
    pair_run_crossings(U, Z, order, [&](float u1, float, float u2, float) {
      got.push_back(u1);
      got.push_back(u2);
    });
    EXPECT_EQ(got, c.pairs);
  }
}

}  // namespace
