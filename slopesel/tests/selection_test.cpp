// The steps of the selection of one pass, in memory: the settings of the modes, the
// resampling, the slope flags, the filters, the run boundaries and the three-dimensional
// measure against closed-form neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ident.h"
#include "slopesel/selection.h"

ZLM_IDENT("selection_test.cpp ZLM")

using namespace slopesel;

namespace {

// ---- settings ----

struct Params {
  float P[140] = {};
  Params() {
    P[0] = 1;     // usable
    P[1] = 3;     // operation 3
    P[2] = 0.5f;  // P(3)
    P[6] = 1;     // R
    P[8] = 0.01f; // P(9)
    P[17] = 100;  // H
    P[19] = 0.25f; // c
    P[44] = 45;   // A
  }
  Params& set(int k, float v) {
    P[k - 1] = v;
    return *this;
  }
};

const float kTan45 = std::tan(45.0f * kDegree);
const float kTan47 = std::tan(47.0f * kDegree);
const float kSin47 = std::sin(47.0f * kDegree);

TEST(SlopeselSettings, DegreeFactorIsTheFourByteRealOf314Over180) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kDegree), 0x3C8EE7A7u);
  EXPECT_NEAR(kTan45, 0.99920, 0.00001);
}

TEST(SlopeselSettings, ParametersAndDefaults) {
  Selection s = configure(Params().P, {});
  EXPECT_EQ(s.operation, 3);
  EXPECT_FLOAT_EQ(s.R, 1.0f);
  EXPECT_FLOAT_EQ(s.c, 0.25f);
  EXPECT_FLOAT_EQ(s.H, 100.0f);
  EXPECT_FLOAT_EQ(s.V, 0.0f);
  EXPECT_FLOAT_EQ(s.T, kTan45);
  EXPECT_TRUE(s.test3d);
  EXPECT_FLOAT_EQ(s.L, 0.5f);
  EXPECT_FLOAT_EQ(s.S, 0.5f);
  EXPECT_FLOAT_EQ(s.G, 0.1f);
  EXPECT_EQ(s.r2, 0.0f);
  EXPECT_EQ(s.hw, 0.0f);
  EXPECT_EQ(s.m, 0.0f);
  EXPECT_EQ(s.k, 0);
  // L is the smaller of 1 and P(3) + P(10); the test wants P(9) <= 0.05 and R <= 2.
  EXPECT_FLOAT_EQ(configure(Params().set(3, 2).set(10, 0.5f).P, {}).L, 1.0f);
  EXPECT_FLOAT_EQ(configure(Params().set(3, 0.25f).set(10, 0.5f).P, {}).L, 0.75f);
  EXPECT_TRUE(configure(Params().set(9, 0.05f).set(7, 2).P, {}).test3d);
  EXPECT_FALSE(configure(Params().set(9, 0.06f).P, {}).test3d);
  EXPECT_FALSE(configure(Params().set(7, 2.5f).P, {}).test3d);
}

TEST(SlopeselSettings, ModeTable) {
  struct Case {
    const char* what;
    ModeFiles modes;
    float R, L, r2, hw, m;
    int k;
    float T, t1, S;
    bool test3d;
  };
  // With R = 1 unless said. P(9) = 0.1: the test is off but for the flat-area mode.
  const Case cases[] = {
      {"optimisation", {true, false, false}, 1, 2, 2.25f, 2.5f, 0.6f, 2, kTan45, 0, 0.5f, false},
      // The finishing mode alone takes its limit as its search radius.
      {"finishing", {false, true, false}, 1, 0.5f, 3.24f, 2, 3.24f, 2, 0, 0, 0.5f, false},
      {"optimisation, finishing", {true, true, false}, 1, 2, 2.25f, 2, 3.24f, 2, 0, 0, 0.5f, false},
      {"flat", {false, false, true}, 1, 0.5f, 9, 2.5f, kSin47, 1, -kTan47, kTan47, 0.5f, true},
      {"flat, small tool", {false, false, true}, 0.05f, 0.5f, 0.0225f, 0.25f, kSin47, 1, -kTan47, kTan47, 0.5f, true},
      {"all three", {true, true, true}, 1, 2, 9, 2.5f, kSin47, 1, -kTan47, kTan47, 0.5f, true},
      {"finishing, flat", {false, true, true}, 1, 0.5f, 9, 2.5f, kSin47, 1, -kTan47, kTan47, 0.5f, true},
      {"optimisation, flat, R 2", {true, false, true}, 2, 4, 36, 5, kSin47, 1, -kTan47, kTan47, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Selection s = configure(Params().set(9, 0.1f).set(7, c.R).P, c.modes);
    EXPECT_FLOAT_EQ(s.L, c.L);
    EXPECT_FLOAT_EQ(s.r2, c.r2);
    EXPECT_FLOAT_EQ(s.hw, c.hw);
    EXPECT_FLOAT_EQ(s.m, c.m);
    EXPECT_EQ(s.k, c.k);
    EXPECT_FLOAT_EQ(s.T, c.T);
    EXPECT_FLOAT_EQ(s.t1, c.t1);
    EXPECT_FLOAT_EQ(s.S, c.S);
    EXPECT_EQ(s.test3d, c.test3d);
  }
  // The flat-area mode's step with P(113).
  EXPECT_FLOAT_EQ(configure(Params().set(113, 1).P, {false, false, true}).S, 0.1f);
  EXPECT_FLOAT_EQ(configure(Params().set(113, 1).P, {true, true, false}).S, 0.5f);
}

TEST(SlopeselSettings, SafetyHeight) {
  Selection s = configure(Params().P, {});
  apply_safety_height(s, true, 11.0f);
  EXPECT_FLOAT_EQ(s.H, 11.2f);
  EXPECT_FLOAT_EQ(s.V, 11.5f);
  // None found: H stays P(18) and the lift level follows it as if it were s + 0.2.
  Selection t = configure(Params().P, {});
  apply_safety_height(t, false, 0.0f);
  EXPECT_FLOAT_EQ(t.H, 100.0f);
  EXPECT_FLOAT_EQ(t.V, 100.3f);
}

// ---- resampling and slope flags ----

ResampledPass make(const std::vector<std::pair<float, float>>& pts, const std::vector<int>& K = {}) {
  ResampledPass p;
  for (std::size_t i = 0; i < pts.size(); ++i) p.append(pts[i].first, pts[i].second, K.empty() ? 0 : K[i], 0);
  return p;
}
std::vector<int> flags_K(const ResampledPass& p) {
  std::vector<int> v;
  for (int i = 1; i <= p.count; ++i) v.push_back(p.K(i));
  return v;
}
std::vector<int> flags_E(const ResampledPass& p) {
  std::vector<int> v;
  for (int i = 1; i <= p.count; ++i) v.push_back(p.E(i));
  return v;
}

TEST(SlopeselResampling, PiecesMarksAndHighEnds) {
  InputPass in;
  in.append(0, 0);
  in.append(1, 0);    // length 1: int(2) + 1 = 3 pieces
  in.append(1, 3);    // length 3, upright: int(6) + 1 = 7 pieces
  in.append(2, 200);  // ends at or above H: one piece
  ResampledPass p;
  echpass(in, 0.5f, 100.0f, p);
  ASSERT_EQ(p.count, 12);
  EXPECT_FLOAT_EQ(p.u(2), 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(p.u(3), 2.0f / 3.0f);
  EXPECT_EQ(p.u(4), 1.0f);
  EXPECT_EQ(p.z(4), 0.0f);
  for (int j = 1; j <= 6; ++j) {
    EXPECT_EQ(p.u(4 + j), 1.0f);
    EXPECT_FLOAT_EQ(p.z(4 + j), 3.0f * float(j) / 7.0f);
  }
  EXPECT_EQ(p.z(11), 3.0f);
  EXPECT_EQ(p.z(12), 200.0f);
  // Input points (4, 11, 12) and the first and last four are marked; nothing is kept yet.
  EXPECT_EQ(flags_E(p), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(flags_K(p), std::vector<int>(12, 0));

  // A short segment still gets two pieces; a pass of at most 4 points is marked whole.
  InputPass shortp;
  shortp.append(0, 0);
  shortp.append(0.1f, 0);
  echpass(shortp, 0.5f, 100.0f, p);
  ASSERT_EQ(p.count, 3);
  EXPECT_FLOAT_EQ(p.u(2), 0.05f);
  EXPECT_EQ(flags_E(p), (std::vector<int>{1, 1, 1}));

  // One point: itself.
  InputPass one;
  one.append(4, 5);
  echpass(one, 0.5f, 100.0f, p);
  ASSERT_EQ(p.count, 1);
  EXPECT_EQ(p.E(1), 1);
}

TEST(SlopeselSlope, FlagsBySlope) {
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> pts;
    float H, T;
    std::vector<int> K;
  };
  const Case cases[] = {
      // One steep segment between gentle ones keeps its two ends.
      {"steep", {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 2}}, 100, 1, {0, 1, 1, 0, 0}},
      {"exactly the limit", {{0, 0}, {1, 1}, {2, 1}}, 100, 1, {1, 1, 0}},
      // Negative T: the gentle segments are kept (a point with one kept segment is kept).
      {"flat", {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 6}}, 100, -1, {1, 1, 1, 1, 0}},
      // T = 0: every segment below H.
      {"every", {{0, 0}, {1, 0}, {2, 0}, {3, 150}}, 100, 0, {1, 1, 1, 0}},
      // A point at or above H is never kept, nor are the segments that touch it.
      {"high", {{0, 0}, {1, 1}, {2, 150}, {3, 151}, {4, 152}}, 100, 0.5f, {1, 1, 0, 0, 0}},
      {"high start", {{0, 150}, {1, 0}, {2, 1}}, 100, 0.5f, {0, 1, 1}},
      // An upright segment (du below 0.0001) counts as very steep.
      {"upright", {{1, 0}, {1, 5}, {2, 5}}, 100, 1, {1, 1, 0}},
      // In the flat-area mode: a rise of 0.00008 over 0.00005 counts as 0.8, gentle.
      {"tiny du, flat mode", {{1, 0}, {1.00005f, 0.00008f}, {2, 0.00008f}}, 100, -1, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResampledPass p = make(c.pts, std::vector<int>(c.pts.size(), 1));
    marqpente(p, c.H, c.T);
    EXPECT_EQ(flags_K(p), c.K);
  }
}

// ---- filters and boundaries ----

TEST(SlopeselFilters, RunsAndGaps) {
  struct Case {
    const char* what;
    std::vector<float> u;
    std::vector<int> K;
    float L, G;
    std::vector<int> after;
  };
  const Case cases[] = {
      {"a run shorter than L disappears", {0, 1, 1.2f, 2}, {0, 1, 1, 0}, 0.5f, 0, {0, 0, 0, 0}},
      {"a run of L stays", {0, 1, 1.5f, 2}, {0, 1, 1, 0}, 0.5f, 0, {0, 1, 1, 0}},
      {"a run of one point has no length", {0, 1, 2}, {0, 1, 0}, 0.5f, 0, {0, 0, 0}},
      {"a short run at the end", {0, 1, 1.1f}, {0, 1, 1}, 0.5f, 0, {0, 0, 0}},
      {"a single-point gap is bridged", {0, 1, 2, 3, 4}, {1, 1, 0, 1, 1}, 0, 0.1f, {1, 1, 1, 1, 1}},
      {"a long gap stays", {0, 1, 2, 3}, {1, 0, 0, 1}, 0, 0.1f, {1, 0, 0, 1}},
      {"a short gap at the start", {0, 0.05f, 0.1f, 1}, {0, 0, 1, 1}, 0, 0.1f, {1, 1, 1, 1}},
      {"a short gap at the end", {0, 1, 1.02f, 1.04f}, {1, 1, 0, 0}, 0, 0.1f, {1, 1, 1, 1}},
      {"a gap of G stays", {0, 1, 1.25f, 2}, {1, 0, 0, 1}, 0, 0.25f, {1, 0, 0, 1}},
      // The runs go first: a run dropped widens its gap before the gaps are looked at.
      // The runs go first: the one-point run at 4 is dropped, which joins its two one-point
      // gaps into a gap of 0.15, too long to bridge (the gaps first would have kept all).
      {"runs first", {0, 1, 1.05f, 1.1f, 1.2f, 1.3f, 2}, {1, 1, 0, 1, 0, 1, 1}, 0.05f, 0.1f, {1, 1, 0, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<float, float>> pts;
    for (float u : c.u) pts.push_back({u, 0.0f});
    ResampledPass p = make(pts, c.K);
    filter_runs(p, c.L);
    filter_gaps(p, c.G);
    EXPECT_EQ(flags_K(p), c.after);
  }
}

TEST(SlopeselFilters, RunBoundariesFromFourToMMinusThree) {
  std::vector<std::pair<float, float>> pts;
  for (int i = 0; i < 12; ++i) pts.push_back({float(i), 0.0f});
  {
    ResampledPass p = make(pts, {0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0});
    mark_bounds(p);
    EXPECT_EQ(flags_E(p), (std::vector<int>{0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0}));
  }
  {
    // After a run end at 4 the point 6 is skipped: the run starting there is not marked.
    ResampledPass p = make(pts, {0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1});
    mark_bounds(p);
    EXPECT_EQ(flags_E(p), (std::vector<int>{0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0}));
  }
  {
    // Changes before point 4 and after M - 3 are not looked at.
    ResampledPass p = make(pts, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1});
    mark_bounds(p);
    EXPECT_EQ(flags_E(p), std::vector<int>(12, 0));
  }
}

// ---- geometry ----

TEST(SlopeselGeometry, Basics) {
  const float A[3] = {0, 0, 0}, B[3] = {0, 3, 4};
  float u[3];
  vecunit(A, B, u);
  EXPECT_FLOAT_EQ(u[1], 0.6f);
  EXPECT_FLOAT_EQ(u[2], 0.8f);
  vecunit(A, A, u);
  EXPECT_EQ(u[0] + u[1] + u[2], 0.0f);
  EXPECT_FLOAT_EQ(dist2pt(A, B), 25.0f);

  const float S1[3] = {-1, 0, 0}, S2[3] = {1, 0, 0};
  const float P1[3] = {0.5f, 0, 1}, P2[3] = {3, 0, 1};
  float d2 = 0, Q[3];
  distseg(P1, S1, S2, d2, Q);
  EXPECT_FLOAT_EQ(d2, 1.0f);
  EXPECT_FLOAT_EQ(Q[0], 0.5f);
  distseg(P2, S1, S2, d2, Q);
  EXPECT_FLOAT_EQ(d2, 5.0f);
  EXPECT_FLOAT_EQ(Q[0], 1.0f);
  distseg(P2, S1, S1, d2, Q);  // no length: the end
  EXPECT_FLOAT_EQ(d2, 17.0f);

  const float along[3] = {0, 1, 0}, across[3] = {1, 0, 0}, up[3] = {0, 0, 1};
  // A horizontal plane: h = 0.
  EXPECT_FLOAT_EQ(calnorm(along, across, MEASURE_SLOPE), 0.0f);
  EXPECT_EQ(calnorm(along, across, MEASURE_ACROSS), kNoMeasure);
  // An upright plane across the passes: h = 1, all of it along the pass coordinate.
  EXPECT_FLOAT_EQ(calnorm(along, up, MEASURE_SLOPE), 1.0f);
  EXPECT_FLOAT_EQ(calnorm(along, up, MEASURE_ACROSS), 1.0f);
  // An upright plane along the passes.
  EXPECT_FLOAT_EQ(calnorm(across, up, MEASURE_ACROSS), 0.0f);
  // No plane.
  EXPECT_EQ(calnorm(along, along, MEASURE_SLOPE), 0.0f);
}

// A map of sections at x = 0, 1, 2 whose points are (y, f(x, y)) for y from -5 to 10.
template <class F>
ClearanceMap surface_map(F f, float step = 0.5f) {
  ClearanceMap map;
  int index = 1;
  for (int s = 0; s < 3; ++s) {
    const float x = float(s);
    const int first = index;
    for (float y = -5.0f; y <= 10.0f + 1e-4f; y += step) map.ecpoint(index++, x, y, f(x, y));
    map.add_section(x, first, index - 1);
  }
  return map;
}

TEST(SlopeselMeasure, InclinedPlaneGivesItsSlopeAndItsShareAcross) {
  const float a = 0.5f, b = 0.3f;
  ClearanceMap map = surface_map([&](float x, float y) { return a * x + b * y; });
  NeighbourSections nb;
  nb.clear();
  nb.copy_section(0, map, 1);
  nb.copy_section(1, map, 3);
  EXPECT_EQ(nb.entry[0].coordinate, 0.0f);
  EXPECT_EQ(nb.entry[1].coordinate, 2.0f);
  EXPECT_EQ(nb.entry[0].first, 1);
  EXPECT_EQ(nb.entry[1].first, nb.entry[0].last + 1);
  const float nd = std::sqrt(1.0f + b * b);
  const float d[3] = {0.0f, 1.0f / nd, b / nd};  // the pass direction
  const double slope = std::sqrt(a * a + b * b) / std::sqrt(1.0 + a * a + b * b);
  const double across = a / std::sqrt(a * a + b * b);
  for (float u = 0.0f; u <= 5.0f; u += 0.25f) {
    SCOPED_TRACE(u);
    const float z = a * 1.0f + b * u;
    EXPECT_NEAR(calmes3d(1.0f, u, z, 100.0f, 3.0f, 9.0f, nb, d, MEASURE_SLOPE, 10.0f), slope, 1e-4);
    EXPECT_NEAR(calmes3d(1.0f, u, z, 100.0f, 3.0f, 9.0f, nb, d, MEASURE_ACROSS, 0.0f), across, 1e-4);
  }
  // Nothing within the radius, or every neighbour at or above H, or (kind 1) every
  // neighbour segment steeper than t1: no measure.
  nb.clear();
  nb.copy_section(0, map, 1);
  nb.copy_section(1, map, 3);
  EXPECT_EQ(calmes3d(1.0f, 2.0f, a + 2 * b, 100.0f, 3.0f, 0.9f, nb, d, MEASURE_SLOPE, 10.0f), kNoMeasure);
  EXPECT_EQ(calmes3d(1.0f, 2.0f, a + 2 * b, -10.0f, 3.0f, 9.0f, nb, d, MEASURE_SLOPE, 10.0f), kNoMeasure);
  EXPECT_EQ(calmes3d(1.0f, 2.0f, a + 2 * b, 100.0f, 3.0f, 9.0f, nb, d, MEASURE_SLOPE, 0.2f), kNoMeasure);
  // An empty neighbour table.
  NeighbourSections none;
  none.clear();
  EXPECT_EQ(calmes3d(1.0f, 2.0f, 0.0f, 100.0f, 3.0f, 9.0f, none, d, MEASURE_SLOPE, 10.0f), kNoMeasure);
}

// The moving start index gives what a scan of every segment gives, along the pass and, since
// a measure at a smaller abscissa starts the walk again, against it.
TEST(SlopeselMeasure, MovingStartMatchesAFullScanBothWays) {
  auto f = [](float x, float y) { return std::sin(y) * (1.0f + x) + 0.2f * x; };
  ClearanceMap map = surface_map(f, 0.25f);
  NeighbourSections moving, full;
  for (NeighbourSections* nb : {&moving, &full}) {
    nb->clear();
    nb->copy_section(0, map, 1);
    nb->copy_section(1, map, 3);
  }
  std::vector<float> us;
  for (float u = -1.0f; u <= 9.0f; u += 0.1f) us.push_back(u);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::reverse(us.begin(), us.end());
    moving.measured = false;
    for (float u : us) {
      SCOPED_TRACE(u);
      const float z = std::sin(u) * 2.0f + 0.2f;
      const float d[3] = {0.0f, 0.8f, 0.6f};
      for (NeighbourSections::Entry& e : full.entry) e.start = e.first;
      full.measured = false;
      const float m1 = calmes3d(1.0f, u, z, 100.0f, 1.5f, 4.0f, moving, d, MEASURE_SLOPE, 100.0f);
      const float m2 = calmes3d(1.0f, u, z, 100.0f, 1.5f, 4.0f, full, d, MEASURE_SLOPE, 100.0f);
      EXPECT_EQ(m1, m2);
      EXPECT_NE(m1, kNoMeasure);
    }
  }
}

// ---- the three-dimensional test in the modes ----

TEST(SlopeselMeasure, ModesActOnPointsWhoseMeasureExceedsTheLimit) {
  // Neighbours only over y in [-5, 2.5]: the pass points beyond find none (measure 9999).
  ClearanceMap map;
  int index = 1;
  for (int s = 0; s < 3; ++s) {
    const int first = index;
    for (float y = -5.0f; y <= 2.5f; y += 0.5f) map.ecpoint(index++, float(s), y, 0.0f);
    map.add_section(float(s), first, index - 1);
  }
  auto pass = [] {
    ResampledPass p;
    for (int i = 0; i <= 10; ++i) p.append(float(i), 0.0f, 1, 0);
    return p;
  };
  Params prm;
  prm.set(9, 0.01f);
  auto run = [&](ModeFiles modes, ResampledPass& p) {
    Selection s = configure(prm.P, modes);
    NeighbourSections nb;
    nb.clear();
    nb.copy_section(0, map, 1);
    nb.copy_section(1, map, 3);
    select3d(p, 1.0f, s, nb);
  };
  {
    // Flat-area mode (r2 9, hw 2.5): a horizontal neighbour has h = 0; beyond u = 5 no
    // neighbour segment reaches into the window: no measure, dropped. The last point is not
    // tested.
    ResampledPass p = pass();
    run({false, false, true}, p);
    EXPECT_EQ(flags_K(p), (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1}));
  }
  {
    // Optimisation mode: kind 2 of a horizontal plane is 9999 (h below 0.01): every tested
    // point drops itself and its neighbours (points 1, 3, 5, 7, 9 are tested; the last point
    // is not).
    ResampledPass p = pass();
    run({true, false, false}, p);
    EXPECT_EQ(flags_K(p), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  }
  {
    // Finishing mode (r2 = m = 3.24, hw 2): raised by 2.0 instead; nothing is dropped. A
    // raised point tilts the direction seen at the next one: at u = 1 the direction to the
    // raised (0, 2) spans with the neighbour a plane whose normal has no part across
    // (measure 0); at u = 3 it is 1 / sqrt(5), under the limit. From u = 4 on no neighbour
    // lies within 1.8 (1 + 1.5^2 > 3.24): no measure.
    ResampledPass p = pass();
    run({false, true, false}, p);
    EXPECT_EQ(flags_K(p), std::vector<int>(11, 1));
    const float raised[11] = {2, 0, 2, 0, 2, 2, 2, 2, 2, 2, 0};
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(p.z(i), raised[i - 1]) << i;
  }
  {
    // Without a mode nothing changes.
    ResampledPass p = pass();
    run({}, p);
    EXPECT_EQ(flags_K(p), std::vector<int>(11, 1));
  }
}

}  // namespace
