// Intersections and proximity: the segment crossing against a double-precision reference,
// circles, the band crossings and the segment proximity test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/ident.h"
#include "curves/geometry.h"

ZLM_IDENT("geometry_intersect_test.cpp ZLM")

using namespace curves;

namespace {

struct Crossing {
  int flag;
  float x, y;
};

Crossing cross(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  const float a[2] = {x1, y1}, b[2] = {x2, y2}, c[2] = {x3, y3}, d[2] = {x4, y4};
  Crossing r{};
  intss(r.flag, a, b, c, d, r.x, r.y);
  return r;
}

// The crossing of two segments in double precision: the parameters on both and the point,
// and the sine of the angle between them.
struct Reference {
  bool parallel = true;
  double s = 0, t = 0, x = 0, y = 0, sine = 0;
};

Reference reference(const float p[8]) {
  const double x1 = p[0], y1 = p[1], x2 = p[2], y2 = p[3], x3 = p[4], y3 = p[5], x4 = p[6], y4 = p[7];
  const double ux = x2 - x1, uy = y2 - y1, vx = x4 - x3, vy = y4 - y3;
  const double den = ux * vy - uy * vx;
  Reference r;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (lu == 0 || lv == 0) return r;
  r.sine = std::fabs(den) / (lu * lv);
  if (r.sine < 1e-12) return r;
  r.parallel = false;
  r.s = ((x3 - x1) * vy - (y3 - y1) * vx) / den;
  r.t = ((x3 - x1) * uy - (y3 - y1) * ux) / den;
  r.x = x1 + r.s * ux;
  r.y = y1 + r.s * uy;
  return r;
}

// Whether (x, y) lies inside the box of the segment enlarged by `grow`.
bool in_box(double x, double y, double xa, double ya, double xb, double yb, double grow) {
  return x >= std::min(xa, xb) - grow && x <= std::max(xa, xb) + grow && y >= std::min(ya, yb) - grow &&
         y <= std::max(ya, yb) + grow;
}

// Runs n random pairs around an origin at the given scale; returns how many pairs were
// decided in each direction.
void random_pairs(unsigned seed, int n, float centre, float half, int& crossing, int& apart) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(centre - half, centre + half);
  crossing = apart = 0;
  for (int i = 0; i < n; ++i) {
    float p[8];
    for (float& v : p) v = u(rng);
    // Every fourth pair is made short, so that near misses and separate boxes occur too.
    if (i % 4 == 3) {
      p[6] = p[4] + (p[6] - p[4]) * 0.1f;
      p[7] = p[5] + (p[7] - p[5]) * 0.1f;
    }
    Reference ref = reference(p);
    Crossing got = cross(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    const double l1 = std::hypot(double(p[2]) - p[0], double(p[3]) - p[1]);
    const double l2 = std::hypot(double(p[6]) - p[4], double(p[7]) - p[5]);
    if (ref.parallel || ref.sine < 0.05) continue;  // nearly parallel: not decided here
    // Clearly inside both segments: away from their ends by 0.01 of length or more.
    const double m1 = 0.01 / l1, m2 = 0.01 / l2;
    const bool inside = ref.s > m1 && ref.s < 1 - m1 && ref.t > m2 && ref.t < 1 - m2;
    // Clearly outside: the lines cross outside a box enlarged well beyond the 0.002 band.
    const bool outside = !in_box(ref.x, ref.y, p[0], p[1], p[2], p[3], 0.01) ||
                         !in_box(ref.x, ref.y, p[4], p[5], p[6], p[7], 0.01);
    if (inside) {
      ++crossing;
      ASSERT_EQ(got.flag, 1) << i;
      const double tol = 1e-4 * (std::fabs(centre) + half) / ref.sine + 2e-3;
      ASSERT_NEAR(got.x, ref.x, tol) << i;
      ASSERT_NEAR(got.y, ref.y, tol) << i;
      // The order of the two segments does not matter.
      Crossing back = cross(p[4], p[5], p[6], p[7], p[0], p[1], p[2], p[3]);
      ASSERT_EQ(back.flag, 1);
      ASSERT_NEAR(back.x, got.x, tol);
    } else if (outside) {
      ++apart;
      ASSERT_EQ(got.flag, 0) << i << " at " << ref.x << " " << ref.y;
    }
  }
}

}  // namespace

TEST(GeometryIntss, TableCases) {
  // Two segments sharing an end point: that point, also when they are collinear.
  Crossing c = cross(0, 0, 5, 5, 5, 5, 9, 2);
  EXPECT_EQ(c.flag, 1);
  EXPECT_EQ(c.x, 5);
  EXPECT_EQ(c.y, 5);
  c = cross(0, 0, 5, 0, 5, 0, 9, 0);
  EXPECT_EQ(c.flag, 1);
  EXPECT_EQ(c.x, 5);
  EXPECT_EQ(c.y, 0);
  c = cross(5, 0, 9, 0, 0, 0, 5, 0);  // the other order
  EXPECT_EQ(c.flag, 1);
  EXPECT_EQ(c.x, 5);
  // The diagonals of a square cross at its centre.
  c = cross(0, 0, 10, 10, 0, 10, 10, 0);
  EXPECT_EQ(c.flag, 1);
  EXPECT_FLOAT_EQ(c.x, 5);
  EXPECT_FLOAT_EQ(c.y, 5);
  // Parallel segments 1 apart.
  c = cross(0, 0, 10, 0, 0, 1, 10, 1);
  EXPECT_EQ(c.flag, 0);
  c = cross(0, 0, 10, 10, 1, 0, 11, 10);
  EXPECT_EQ(c.flag, 0);
  // Collinear and overlapping without a common end point.
  c = cross(0, 0, 10, 0, 3, 0, 14, 0);
  EXPECT_EQ(c.flag, 0);
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  // Boxes apart.
  c = cross(0, 0, 1, 1, 2, 0, 3, 1);
  EXPECT_EQ(c.flag, 0);
  // Boxes that touch: the crossing at the end of one segment is found.
  c = cross(0, 0, 10, 0, 10, -1, 10, 1);
  EXPECT_EQ(c.flag, 1);
  EXPECT_FLOAT_EQ(c.x, 10);
  EXPECT_FLOAT_EQ(c.y, 0);
  // Boxes 0.001 apart: nothing, whatever the lines do.
  c = cross(0, 0, 10, 0, 10.001f, -1, 10.001f, 1);
  EXPECT_EQ(c.flag, 0);
  // The lines cross beyond the end of one segment, inside the boxes' overlap: nothing.
  c = cross(0, 0, 10, 1, 5, 0.9f, 6, 3);
  EXPECT_EQ(c.flag, 0);
  // A T junction: an end point on the other segment.
  c = cross(0, 0, 10, 0, 4, 0, 4, 5);
  EXPECT_EQ(c.flag, 1);
  EXPECT_FLOAT_EQ(c.x, 4);
  EXPECT_FLOAT_EQ(c.y, 0);
}

TEST(GeometryIntss, RandomPairsAgainstDouble) {
  int crossing = 0, apart = 0;
  random_pairs(2024, 10000, 0.0f, 100.0f, crossing, apart);
  // Both kinds of answer were put to the test many times.
  EXPECT_GT(crossing, 1500);
  EXPECT_GT(apart, 3000);
}

TEST(GeometryIntss, LargeCoordinates) {
  int crossing = 0, apart = 0;
  // Around 10^4 the local origin keeps the products small.
  random_pairs(77, 10000, 10000.0f, 20.0f, crossing, apart);
  EXPECT_GT(crossing, 1500);
  EXPECT_GT(apart, 3000);
  random_pairs(78, 2000, -15000.0f, 50.0f, crossing, apart);
  EXPECT_GT(crossing, 300);
  // A crossing near (12345.5, -9876.25) found to within the resolution of the inputs.
  Crossing c = cross(12340.5f, -9876.25f, 12350.5f, -9876.25f, 12345.5f, -9880.0f, 12345.5f, -9870.0f);
  EXPECT_EQ(c.flag, 1);
  EXPECT_FLOAT_EQ(c.x, 12345.5f);
  EXPECT_FLOAT_EQ(c.y, -9876.25f);
}

TEST(GeometryCircles, Intcir) {
  float w1, w2;
  intcir(1, 5, 0, 0, 3, w1, w2);  // x = 3
  EXPECT_FLOAT_EQ(w1, 4);
  EXPECT_FLOAT_EQ(w2, -4);
  intcir(2, 5, 10, 1, 5, w1, w2);  // y = 5
  EXPECT_FLOAT_EQ(w1, 13);
  EXPECT_FLOAT_EQ(w2, 7);
  intcir(1, 5, 0, 0, 6, w1, w2);  // a line that misses: its nearest point
  EXPECT_EQ(w1, 0);
  EXPECT_EQ(w2, 0);
}

TEST(GeometryCircles, Intcc) {
  float xa, ya, xb, yb;
  intcc(0, 0, 5, 8, 0, 5, xa, ya, xb, yb);
  EXPECT_FLOAT_EQ(xa, 4);
  EXPECT_FLOAT_EQ(xb, 4);
  EXPECT_FLOAT_EQ(std::fabs(ya), 3);
  EXPECT_FLOAT_EQ(ya, -yb);
  // The sign of r1 decides which comes first.
  float xc, yc, xd, yd;
  intcc(0, 0, -5, 8, 0, 5, xc, yc, xd, yd);
  EXPECT_FLOAT_EQ(yc, yb);
  EXPECT_FLOAT_EQ(yd, ya);
  // Apart, one inside the other, concentric.
  intcc(0, 0, 1, 5, 0, 1, xa, ya, xb, yb);
  EXPECT_EQ(xa, 99999.0f);
  EXPECT_EQ(yb, 99999.0f);
  intcc(0, 0, 10, 1, 0, 2, xa, ya, xb, yb);
  EXPECT_EQ(xa, 99999.0f);
  intcc(0, 0, 3, 0, 0, 3, xa, ya, xb, yb);
  EXPECT_EQ(xa, 99999.0f);
  EXPECT_EQ(ya, 99999.0f);
  // Touching circles meet in one point.
  intcc(0, 0, 2, 5, 0, 3, xa, ya, xb, yb);
  EXPECT_NEAR(xa, 2, 1e-3);
  EXPECT_NEAR(ya, 0, 2e-3);
  EXPECT_NEAR(xb, 2, 1e-3);

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-50, 50), rr(1, 40);
  int met = 0;
  for (int i = 0; i < 2000; ++i) {
    const float x1 = u(rng), y1 = u(rng), x2 = u(rng), y2 = u(rng), r1 = rr(rng), r2 = rr(rng);
    intcc(x1, y1, r1, x2, y2, r2, xa, ya, xb, yb);
    const double d = std::hypot(double(x2) - x1, double(y2) - y1);
    const bool meet = d < r1 + r2 - 1e-3 && d > std::fabs(r1 - r2) + 1e-3;
    if (!meet) continue;
    ++met;
    for (auto [x, y] : {std::pair{xa, ya}, std::pair{xb, yb}}) {
      EXPECT_NEAR(std::hypot(x - double(x1), y - double(y1)), r1, 2e-2);
      EXPECT_NEAR(std::hypot(x - double(x2), y - double(y2)), r2, 2e-2);
    }
  }
  EXPECT_GT(met, 500);
}

TEST(GeometryBand, Crxban) {
  // The band of half-width 1 around (0, 0)-(10, 0): its rectangle runs from y = -1 to 1.
  const float k[2] = {0, 0}, d[2] = {10, 0};
  float x[kCrxbanPoints], y[kCrxbanPoints];
  int n;
  const float a[2] = {5, -5}, b[2] = {5, 5};  // vertical, across the middle
  crxban(1, a, b, k, d, n, x, y);
  ASSERT_EQ(n, 2);
  std::vector<float> ys = {y[0], y[1]};
  std::sort(ys.begin(), ys.end());
  EXPECT_FLOAT_EQ(ys[0], -1);
  EXPECT_FLOAT_EQ(ys[1], 1);
  EXPECT_EQ(x[0], 5);

  // A vertical line near the end K crosses the cap's circle too.
  const float a2[2] = {0.5f, -5}, b2[2] = {0.5f, 5};
  crxban(1, a2, b2, k, d, n, x, y);
  ASSERT_EQ(n, 4);  // two sides of the rectangle, then the circle around K
  EXPECT_EQ(x[2], 0.5f);
  EXPECT_EQ(x[3], 0.5f);
  EXPECT_NEAR(y[2], std::sqrt(0.75), 1e-6);
  EXPECT_NEAR(y[3], -std::sqrt(0.75), 1e-6);

  // A horizontal line y = 0.5 along the band: the two caps and both circles.
  const float a3[2] = {-5, 0.5f}, b3[2] = {15, 0.5f};
  crxban(1, a3, b3, k, d, n, x, y);
  ASSERT_EQ(n, 6);
  std::vector<float> xs(x, x + n);
  std::sort(xs.begin(), xs.end());
  EXPECT_NEAR(xs[0], -std::sqrt(0.75), 1e-6);
  EXPECT_FLOAT_EQ(xs[1], 0);
  EXPECT_NEAR(xs[2], std::sqrt(0.75), 1e-6);
  EXPECT_NEAR(xs[3], 10 - std::sqrt(0.75), 1e-5);
  EXPECT_FLOAT_EQ(xs[4], 10);
  EXPECT_NEAR(xs[5], 10 + std::sqrt(0.75), 1e-5);
  for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], 0.5f);

  // An oblique segment gives nothing.
  const float a4[2] = {0, -5}, b4[2] = {1, 5};
  crxban(1, a4, b4, k, d, n, x, y);
  EXPECT_EQ(n, 0);
}

TEST(GeometryProximity, Segprc) {
  struct Case {
    float s1[4], s2[4], d;
    int flag;
  } cases[] = {
      {{0, 0, 10, 0}, {0, 0.5f, 10, 0.5f}, 1, 1},   // parallel, 0.5 apart
      {{0, 0, 10, 0}, {0, 1.5f, 10, 1.5f}, 1, 0},   // 1.5 apart
      {{0, 0, 10, 10}, {0, 10, 10, 0}, 0.1f, 1},    // crossing
      {{0, 0, 1, 0}, {1.5f, 0, 3, 0}, 1, 1},        // end to end 0.5
      {{0, 0, 1, 0}, {1.2f, 0.6f, 1.2f, 3}, 1, 1},  // end to end hypot(0.2, 0.6)
      {{0, 0, 1, 0}, {1.8f, 0.8f, 1.8f, 3}, 1, 0},  // end to end 1.13
      {{0, 0, 1, 0}, {5, 5, 6, 6}, 1, 0},           // boxes apart
  };
  for (const Case& c : cases) EXPECT_EQ(segprc(c.s1, c.s2, c.d), c.flag) << c.s2[0] << " " << c.s2[1];
}
