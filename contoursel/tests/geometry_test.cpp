// The plane geometry: scan-line crossings, edge sampling, segment crossings and the order of
// the cuts of one edge.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "contoursel/geometry.h"
#include "fixtures.h"

namespace {

using contoursel::Cuts;
using contoursel::LimitTables;
using contoursel::Pt;

std::unique_ptr<LimitTables> limits_of(const std::vector<std::vector<Pt>>& contours) {
  auto l = std::make_unique<LimitTables>();
  for (const auto& c : contours) {
    for (Pt p : c) l->add_point(p.x, p.y);
    l->close_contour();
  }
  return l;
}

std::vector<Pt> square(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

TEST(Geometry, LimitTablesNumberTheContoursAndEndThem) {
  auto l = std::make_unique<LimitTables>();
  l->add_point(1, 1);
  l->add_point(2, 2);
  l->close_contour();
  l->close_contour();  // an empty contour
  l->add_point(3, 3);
  EXPECT_EQ(l->points, 3);
  EXPECT_EQ(l->contours, 2);
  EXPECT_EQ(l->end[0], 0);
  EXPECT_EQ(l->end[1], 2);
  EXPECT_EQ(l->end[2], 2);
  EXPECT_EQ(l->number[0], 1.0f);
  EXPECT_EQ(l->number[1], 1.0f);
  EXPECT_EQ(l->number[2], 3.0f);
}

TEST(Geometry, Dist3) {
  const float a[3] = {1, 2, 3}, b[3] = {4, 6, 15};
  EXPECT_EQ(contoursel::dist3(a, b), 13.0f);
  EXPECT_EQ(contoursel::dist2({0, 0}, {3, 4}), 5.0f);
}

TEST(Geometry, IntlignCrossingsAndTheVertexNudge) {
  float r = -1;
  // A plain crossing: the edge (a 0 -> 10, b 0 -> 20) meets a = 2.5 at b = 5.
  ASSERT_TRUE(contoursel::intlign(0, 0, 10, 20, 2.5f, r));
  EXPECT_FLOAT_EQ(r, 5.0f);
  // Beyond both ends.
  EXPECT_FALSE(contoursel::intlign(0, 0, 10, 20, 11, r));
  EXPECT_FALSE(contoursel::intlign(0, 0, 10, 20, -1, r));
  // An edge along the line.
  EXPECT_FALSE(contoursel::intlign(5.00004f, 0, 4.99996f, 20, 5.00003f, r));
  // A line through a vertex meets one of the two edges that meet there, the one that comes
  // from smaller a (its end is taken at 5.001); so does a line up to 0.001 beyond it.
  EXPECT_TRUE(contoursel::intlign(0, 0, 5, 3, 5, r));
  EXPECT_FALSE(contoursel::intlign(5, 3, 10, 8, 5, r));
  EXPECT_TRUE(contoursel::intlign(0, 0, 5, 3, 5.0005f, r));
  EXPECT_FALSE(contoursel::intlign(5, 3, 10, 8, 5.0005f, r));
  // The crossing is that of the edge with its end moved.
  EXPECT_NEAR(r, 3.0f, 0.001f);
  // 0.0011 beyond the vertex the line meets the other edge.
  EXPECT_FALSE(contoursel::intlign(0, 0, 5, 3, 5.0011f, r));
  EXPECT_TRUE(contoursel::intlign(5, 3, 10, 8, 5.0011f, r));
  // A vertex whose two edges go on to larger a: neither is met; to smaller a: both are.
  EXPECT_FALSE(contoursel::intlign(5, 3, 10, 0, 5, r));
  EXPECT_FALSE(contoursel::intlign(10, 8, 5, 3, 5, r));
  EXPECT_TRUE(contoursel::intlign(0, 0, 5, 3, 5, r));
  EXPECT_TRUE(contoursel::intlign(5, 3, 2, 8, 5, r));
}

TEST(Geometry, LignelimThroughALimitVertexCountsOneCrossing) {
  // A diamond: the line x = 10 passes through its top and bottom vertices, the line
  // y = 10 through its left and right ones.
  auto l = limits_of({{{10, 0}, {20, 10}, {10, 20}, {0, 10}, {10, 0}}});
  float c[contoursel::kCrossings];
  int n = contoursel::lignelim(*l, 1, 10, c);
  ASSERT_EQ(n, 2);
  EXPECT_NEAR(c[0], 0.0f, 0.002f);
  EXPECT_NEAR(c[1], 20.0f, 0.002f);
  n = contoursel::lignelim(*l, 2, 10, c);
  ASSERT_EQ(n, 2);
  EXPECT_NEAR(c[0], 0.0f, 0.002f);
  EXPECT_NEAR(c[1], 20.0f, 0.002f);
  // Through the middle: sorted ascending.
  n = contoursel::lignelim(*l, 1, 15, c);
  ASSERT_EQ(n, 2);
  EXPECT_FLOAT_EQ(c[0], 5.0f);
  EXPECT_FLOAT_EQ(c[1], 15.0f);
}

TEST(Geometry, LignelimMergesCrossingsCloserThanTheMergeDistanceKeepingTheLater) {
  // Two squares whose left edges are 0.0004 apart, then 0.0006 apart.
  auto close = limits_of({square(10, 0, 20, 10), square(10.0004f, 0, 30, 10)});
  float c[contoursel::kCrossings];
  int n = contoursel::lignelim(*close, 2, 5, c);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(c[0], 10.0004f);
  EXPECT_EQ(c[1], 20.0f);
  EXPECT_EQ(c[2], 30.0f);
  auto apart = limits_of({square(10, 0, 20, 10), square(10.0006f, 0, 30, 10)});
  n = contoursel::lignelim(*apart, 2, 5, c);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(c[0], 10.0f);
  EXPECT_EQ(c[1], 10.0006f);
}

TEST(Geometry, LignelimUsesClosedLimitContoursOnly) {
  // The points after the last closing record form no contour of the classification.
  auto l = limits_of({square(0, 0, 10, 10)});
  for (Pt p : square(20, 0, 30, 10)) l->add_point(p.x, p.y);
  float c[contoursel::kCrossings];
  EXPECT_EQ(contoursel::lignelim(*l, 2, 5, c), 2);
  EXPECT_EQ(c[1], 10.0f);
}

TEST(Geometry, DecsegSamples) {
  float x[contoursel::kSamples], y[contoursel::kSamples], z[contoursel::kSamples];
  const float a[3] = {0, 0, 0}, b[3] = {8, 4, 2};
  // A quarter of the length: the points at 1/4, 1/2 and 3/4.
  float len = contoursel::dist3(a, b);
  ASSERT_EQ(contoursel::decseg(a, b, len / 4.0f, x, y, z), 3);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_FLOAT_EQ(x[k - 1], 2.0f * k);
    EXPECT_FLOAT_EQ(y[k - 1], 1.0f * k);
    EXPECT_FLOAT_EQ(z[k - 1], 0.5f * k);
  }
  // m of 2 or less, a step below 1e-6, a segment shorter than 0.0001: the two ends.
  const float far[3] = {1e-5f, 0, 0};
  for (auto [step, end] : {std::pair<float, const float*>{len / 2.0f, b}, {5e-7f, b}, {2e-6f, far}}) {
    ASSERT_EQ(contoursel::decseg(a, end, step, x, y, z), 2);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[1], end[0]);
    EXPECT_EQ(y[1], end[1]);
    EXPECT_EQ(z[1], end[2]);
  }
  // A vertical segment: x stays, y steps.
  const float v[3] = {3, 1, 0}, w[3] = {3.0005f, 9, 0};
  ASSERT_EQ(contoursel::decseg(v, w, 2.0f, x, y, z), 3);
  EXPECT_EQ(x[0], 3.0f);
  EXPECT_FLOAT_EQ(y[0], 3.0f);
  EXPECT_FLOAT_EQ(y[2], 7.0f);
  // At most 1000 parts.
  const float longer[3] = {100, 0, 0};
  ASSERT_EQ(contoursel::decseg(a, longer, 0.01f, x, y, z), 999);
  EXPECT_FLOAT_EQ(x[998], 99.9f);
}

TEST(Geometry, DecsegOfEndsOrStepsThatAreNoNumbersGivesTheEnds) {
  // Ends so far apart that their distance overflows, infinite and NaN coordinates, a NaN
  // step: no count of parts exists, and the two ends stand for the segment.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float a[3], b[3], step;
  };
  for (const Case& c : std::vector<Case>{{{3e38f, -3e38f, 0}, {-3e38f, 3e38f, 0}, inf},
                                         {{3e38f, -3e38f, 0}, {-3e38f, 3e38f, 0}, 1.0f},
                                         {{0, 0, 0}, {inf, 0, 0}, 1.0f},
                                         {{0, 0, 0}, {-inf, inf, 0}, inf},
                                         {{nan, 0, 0}, {1, 1, 0}, 0.1f},
                                         {{0, 0, 0}, {8, 4, 2}, nan}}) {
    float x[contoursel::kSamples], y[contoursel::kSamples], z[contoursel::kSamples];
    const float length = contoursel::dist3(c.a, c.b);
    const float parts = length / c.step;
    if (!std::isnan(parts) && parts > 2.0f) {
      // Only an infinite count is left: the most parts.
      EXPECT_EQ(contoursel::decseg(c.a, c.b, c.step, x, y, z), contoursel::kSamples - 1);
      continue;
    }
    ASSERT_EQ(contoursel::decseg(c.a, c.b, c.step, x, y, z), 2);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>((k == 0 ? x : k == 1 ? y : z)[0]), std::bit_cast<std::uint32_t>(c.a[k]));
      EXPECT_EQ(std::bit_cast<std::uint32_t>((k == 0 ? x : k == 1 ? y : z)[1]), std::bit_cast<std::uint32_t>(c.b[k]));
    }
  }
  // Huge but with a finite distance: the count is a number again (four quarters).
  float x[contoursel::kSamples], y[contoursel::kSamples], z[contoursel::kSamples];
  const float a[3] = {-1e18f, 0, 0}, b[3] = {1e18f, 0, 0};
  ASSERT_EQ(contoursel::decseg(a, b, contoursel::dist3(a, b) / 4.0f, x, y, z), 3);
  EXPECT_FLOAT_EQ(x[1], 0.0f);
}

TEST(Geometry, DecsegElevenPartsGiveNineOrTenPointsAsTheStepRounds) {
  // The count follows length / (length / 11) in 4-byte reals: 11 parts, or 10 when the
  // quotient falls just short of 11.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.01f, 50.0f);
  int nine = 0, ten = 0;
  float x[contoursel::kSamples], y[contoursel::kSamples], z[contoursel::kSamples];
  for (int i = 0; i < 2000; ++i) {
    const float a[3] = {0, 0, 0}, b[3] = {u(rng), u(rng), 0};
    float len = std::sqrt(b[0] * b[0] + b[1] * b[1]);
    float step = len / 11.0f;
    int expected = int(len / step) - 1;
    int n = contoursel::decseg(a, b, step, x, y, z);
    ASSERT_EQ(n, expected);
    (n == 9 ? nine : ten)++;
    ASSERT_TRUE(n == 9 || n == 10);
  }
  EXPECT_GT(nine, 0);
  EXPECT_GT(ten, 0);
}

// The crossing of two segments in double precision, by their parameters: found when both
// parameters lie in [0, 1].
bool crossing(fixtures::P2 p1, fixtures::P2 p2, fixtures::P2 q1, fixtures::P2 q2, double& s, double& t) {
  double rx = p2.x - p1.x, ry = p2.y - p1.y, sx = q2.x - q1.x, sy = q2.y - q1.y;
  double den = rx * sy - ry * sx;
  if (den == 0) return false;
  double qpx = q1.x - p1.x, qpy = q1.y - p1.y;
  s = (qpx * sy - qpy * sx) / den;
  t = (qpx * ry - qpy * rx) / den;
  return s >= 0 && s <= 1 && t >= 0 && t <= 1;
}

TEST(Geometry, IntsegAgreesWithAnIndependentIntersection) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> u(-50.0f, 50.0f);
  int found = 0, missed = 0, compared = 0;
  for (int i = 0; i < 20000; ++i) {
    Pt p1{u(rng), u(rng)}, p2{u(rng), u(rng)}, q1{u(rng), u(rng)}, q2{u(rng), u(rng)};
    fixtures::P2 a{p1.x, p1.y}, b{p2.x, p2.y}, c{q1.x, q1.y}, d{q2.x, q2.y};
    // Keep away from the tolerance band: every end well away from the other segment, and
    // crossing at an angle.
    if (fixtures::seg_distance(a, c, d) < 0.1 || fixtures::seg_distance(b, c, d) < 0.1 ||
        fixtures::seg_distance(c, a, b) < 0.1 || fixtures::seg_distance(d, a, b) < 0.1)
      continue;
    double lp = std::hypot(b.x - a.x, b.y - a.y), lq = std::hypot(d.x - c.x, d.y - c.y);
    double sine = std::fabs((b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x)) / (lp * lq);
    if (sine < 0.05) continue;
    ++compared;
    double s, t;
    bool expect = crossing(a, b, c, d, s, t);
    float x, y;
    bool got = contoursel::intseg(p1, p2, q1, q2, x, y);
    ASSERT_EQ(got, expect) << i;
    if (expect) {
      ++found;
      double ex = a.x + s * (b.x - a.x), ey = a.y + s * (b.y - a.y);
      ASSERT_NEAR(x, ex, 2e-3) << i;
      ASSERT_NEAR(y, ey, 2e-3) << i;
    } else {
      ++missed;
    }
  }
  EXPECT_GT(compared, 5000);
  EXPECT_GT(found, 1000);
  EXPECT_GT(missed, 1000);
}

TEST(Geometry, IntsegCoincidentEndsParallelsAndTheBoxTolerance) {
  float x = 0, y = 0;
  // An edge whose end coincides with a limit point is cut there, whatever the directions.
  ASSERT_TRUE(contoursel::intseg({1, 1}, {5, 7}, {9, 2}, {1, 1}, x, y));
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 1.0f);
  ASSERT_TRUE(contoursel::intseg({1, 1}, {5, 7}, {5, 7}, {9, 9}, x, y));  // collinear continuation
  EXPECT_EQ(x, 5.0f);
  EXPECT_EQ(y, 7.0f);
  ASSERT_TRUE(contoursel::intseg({1, 1}, {5, 7}, {5, 7}, {10, 17}, x, y));
  EXPECT_EQ(x, 5.0f);
  // The start wins over the end.
  ASSERT_TRUE(contoursel::intseg({1, 1}, {5, 7}, {5, 7}, {1, 1}, x, y));
  EXPECT_EQ(x, 1.0f);
  // Parallel segments are never cut, even overlapping ones.
  EXPECT_FALSE(contoursel::intseg({0, 0}, {10, 0}, {5, 0}, {15, 0}, x, y));
  EXPECT_FALSE(contoursel::intseg({0, 0}, {10, 10}, {0, 1}, {10, 11}, x, y));
  // A crossing of the lines up to 0.02 beyond an end counts, beyond that not.
  ASSERT_TRUE(contoursel::intseg({0, 5}, {10, 5}, {10.015f, 0}, {10.015f, 10}, x, y));
  EXPECT_NEAR(x, 10.015f, 1e-5f);
  EXPECT_FALSE(contoursel::intseg({0, 5}, {10, 5}, {10.03f, 0}, {10.03f, 10}, x, y));
  EXPECT_TRUE(contoursel::intseg({0, 5}, {10, 5}, {4, 5.019f}, {4, 10}, x, y));
  EXPECT_FALSE(contoursel::intseg({0, 5}, {10, 5}, {4, 5.03f}, {4, 10}, x, y));
}

TEST(Geometry, CoupelimCutsInTheOrderOfTheLimitPoints) {
  // Two limit squares and points after the last closing record (they cut too); pairs across
  // two contours and pairs with a marker coordinate are not edges.
  auto l = limits_of({square(10, 10, 20, 20), square(30, 10, 40, 20)});
  l->add_point(25, 10);
  l->add_point(25, 20);
  l->add_point(26, 95000);
  l->add_point(26, 10);
  Cuts cuts;
  int n = contoursel::coupelim(*l, {8, 15}, {45, 15}, cuts);
  ASSERT_EQ(n, 5);
  const float ex[] = {20, 10, 40, 30, 25};
  const float en[] = {1, 1, 2, 2, 3};
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(cuts.x[i], ex[i]) << i;
    EXPECT_EQ(cuts.y[i], 15.0f) << i;
    EXPECT_EQ(cuts.number[i], en[i]) << i;
  }
  // The edge between the last point of square 1 and the first of square 2 would cross
  // (10, 10)-(30, 10) at y = 10: skipped, as the edge (26, 95000)-(26, 10) is.
  n = contoursel::coupelim(*l, {27, 5}, {27, 12}, cuts);
  EXPECT_EQ(n, 0);
  n = contoursel::coupelim(*l, {25.5f, 30}, {26.5f, 30}, cuts);
  EXPECT_EQ(n, 0);
}

TEST(Geometry, SortAlongTheEdgeAndTheWalkDirection) {
  Cuts cuts;
  const float xs[] = {20, 10, 30, 10};
  for (int i = 0; i < 4; ++i) {
    cuts.x[i] = xs[i];
    cuts.y[i] = 15;
    cuts.number[i] = float(i + 1);
  }
  cuts.count = 4;
  // In the order found, the walk from (8, 15) would go 20, 10, 30, 10.
  contoursel::CutWalk w = contoursel::ordcoup(cuts, {8, 15});
  EXPECT_EQ(w.first, 3);
  EXPECT_EQ(w.last, 0);
  EXPECT_EQ(w.step, -1);
  contoursel::sort_cuts_along_edge(cuts, {8, 15});
  const float sorted[] = {10, 10, 20, 30};
  const float numbers[] = {2, 4, 1, 3};  // stable: the two cuts at 10 keep their order
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cuts.x[i], sorted[i]);
    EXPECT_EQ(cuts.number[i], numbers[i]);
  }
  w = contoursel::ordcoup(cuts, {8, 15});
  EXPECT_EQ(w.first, 0);
  EXPECT_EQ(w.loop_start, 0);
  EXPECT_EQ(w.loop_end, 2);
  EXPECT_EQ(w.last, 3);
  EXPECT_EQ(w.step, 1);
  // From the other side the list is walked backwards.
  Cuts two;
  two.x[0] = 10;
  two.y[0] = 0;
  two.x[1] = 20;
  two.y[1] = 0;
  two.count = 2;
  w = contoursel::ordcoup(two, {25, 0});
  EXPECT_EQ(w.first, 1);
  EXPECT_EQ(w.loop_start, 1);
  EXPECT_EQ(w.loop_end, 1);
  EXPECT_EQ(w.last, 0);
  EXPECT_EQ(w.step, -1);
  w = contoursel::ordcoup(two, {5, 0});
  EXPECT_EQ(w.first, 0);
  EXPECT_EQ(w.last, 1);
  EXPECT_EQ(w.step, 1);
}

}  // namespace
