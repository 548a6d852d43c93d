// Distances, signs, products and constructions: the cases of the routines' descriptions
// and random properties against double-precision formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/ident.h"
#include "curves/geometry.h"

ZLM_IDENT("geometry_test.cpp ZLM")

using namespace curves;

namespace {

struct V3 {
  double x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 crs(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dt(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(V3 a) { return std::sqrt(dt(a, a)); }
V3 of(const float p[3]) { return {p[0], p[1], p[2]}; }

class Random {
 public:
  explicit Random(unsigned seed) : rng_(seed) {}
  float coord(float lo = -100.0f, float hi = 100.0f) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  void point(float p[3]) {
    p[0] = coord();
    p[1] = coord();
    p[2] = coord();
  }

 private:
  std::mt19937 rng_;
};

}  // namespace

TEST(GeometryDistances, TableCases) {
  EXPECT_FLOAT_EQ(dstp3d(1, 2, 3, 4, 6, 3), 5.0f);
  const float p[3] = {3, 4, 7}, a[3] = {0, 0, 7}, b[3] = {10, 0, 7};
  EXPECT_FLOAT_EQ(dstpdr(p, a, b), 4.0f);
  EXPECT_EQ(dstpdr(p, a, a), 99999.0f);

  // The x axis and the line through (0, 0, 1) parallel to the y axis are 1 apart.
  const float o[3] = {0, 0, 0}, x1[3] = {1, 0, 0}, c[3] = {0, 0, 1}, cy[3] = {0, 1, 1};
  EXPECT_FLOAT_EQ(dstdd(o, x1, c, cy), 1.0f);
  const float x2[3] = {5, 0, 3}, x3[3] = {7, 0, 3};
  EXPECT_EQ(dstdd(o, x1, x2, x3), 99999.0f);  // parallel lines

  int flag;
  float f[3];
  const float q[3] = {4, 3, 0}, s0[3] = {0, 0, 0}, s1[3] = {10, 0, 0};
  prjseg(flag, q, s0, s1, f);
  EXPECT_EQ(flag, 1);
  EXPECT_FLOAT_EQ(f[0], 4.0f);
  EXPECT_FLOAT_EQ(f[1], 0.0f);
  const float beyond[3] = {11, 3, 0};
  prjseg(flag, beyond, s0, s1, f);
  EXPECT_EQ(flag, 0);
  const float tiny[3] = {0.0002f, 0, 0};  // |B - A|^2 = 4e-8, not above 1e-7
  prjseg(flag, tiny, s0, tiny, f);
  EXPECT_EQ(flag, 0);
  const float end[3] = {10, 5, 0};  // s = 1 exactly: still a foot
  prjseg(flag, end, s0, s1, f);
  EXPECT_EQ(flag, 1);
  EXPECT_FLOAT_EQ(f[0], 10.0f);
}

TEST(GeometryDistances, RandomAgainstDouble) {
  Random r(106);
  for (int i = 0; i < 2000; ++i) {
    float p[3], a[3], b[3], c[3];
    r.point(p);
    r.point(a);
    r.point(b);
    r.point(c);
    const double dl = len(crs(sub(of(p), of(a)), sub(of(b), of(a)))) / len(sub(of(b), of(a)));
    EXPECT_NEAR(dstpdr(p, a, b), dl, 1e-4 * (1.0 + dl));
    V3 n = crs(sub(of(b), of(a)), sub(of(c), of(p)));
    const double dd = std::fabs(dt(sub(of(a), of(p)), n)) / len(n);
    EXPECT_NEAR(dstdd(a, b, p, c), dd, 1e-3 * (1.0 + dd));
    EXPECT_NEAR(detabs(a, b, c), std::fabs(dt(of(a), crs(of(b), of(c)))), 1e-5 * 1e6);
    float nn[3];
    prdvec(a, b, p, c, nn);
    EXPECT_NEAR(nn[0], n.x, 1e-5 * 4e4);
    EXPECT_NEAR(nn[1], n.y, 1e-5 * 4e4);
    EXPECT_NEAR(nn[2], n.z, 1e-5 * 4e4);
    // The foot: on the segment when flag 1, and the nearest point of the line.
    int flag;
    float f[3];
    prjseg(flag, p, a, b, f);
    const V3 ab = sub(of(b), of(a));
    const double s = dt(sub(of(p), of(a)), ab) / dt(ab, ab);
    EXPECT_EQ(flag, (s >= 0 && s <= 1) ? 1 : 0) << s;
    EXPECT_NEAR(f[0], a[0] + s * ab.x, 1e-3);
    EXPECT_NEAR(f[1], a[1] + s * ab.y, 1e-3);
    EXPECT_NEAR(f[2], a[2] + s * ab.z, 1e-3);
  }
}

TEST(GeometrySigns, TableCases) {
  const float a[2] = {0, 0}, b[2] = {4, 0}, k[2] = {0, 3};
  EXPECT_FLOAT_EQ(airtri(a, b, k), 6.0f);
  EXPECT_FLOAT_EQ(airtri(a, k, b), -6.0f);
  // (A - K) x (B - K) for A, B, K counter-clockwise.
  EXPECT_EQ(sgnori(a, b, k), 1);
  EXPECT_EQ(sgnori(b, a, k), -1);
  const float m[2] = {2, 0};
  EXPECT_EQ(sgnori(a, b, m), 0);  // collinear
  // sgnor2: nearly parallel directions count as parallel.
  const float d1[2] = {4, 0.00002f}, z[2] = {0, 0};
  EXPECT_EQ(sgnor2(a, b, z, d1), 0);
  const float d2[2] = {4, 0.001f};
  EXPECT_EQ(sgnor2(a, b, z, d2), 1);
  const float d3[2] = {4, -0.001f};
  EXPECT_EQ(sgnor2(a, b, z, d3), -1);

  // Angles between lines: 0 to pi/2, opposite directions are parallel.
  const float p1[3] = {0, 0, 0}, p2[3] = {1, 0, 0}, p3[3] = {5, 5, 5}, p4[3] = {3, 5, 5};
  EXPECT_EQ(angvec(p1, p2, p3, p4), 0.0f);
  const float q4[3] = {5, 7, 5};
  EXPECT_FLOAT_EQ(angvec(p1, p2, p3, q4), static_cast<float>(M_PI / 2));
  const float r4[3] = {3, 7, 5};  // 135 degrees between the directions: 45 between the lines
  EXPECT_NEAR(angvec(p1, p2, p3, r4), M_PI / 4, 1e-6);
  EXPECT_EQ(angvec(p1, p1, p3, r4), 99999.0f);
  EXPECT_EQ(angvec(p1, p2, p3, p3), 99999.0f);
}

TEST(GeometrySigns, Sousseg) {
  struct Case {
    float x1, z1, x2, z2, x, z;
    int flag;
  } cases[] = {
      {0, 0, 10, 10, 5, 4, 1},      // below the segment
      {0, 0, 10, 10, 5, 6, -1},     // above
      {0, 0, 10, 10, 5, 5, 0},      // on it
      {10, 10, 0, 0, 2, 1, 1},      // the same, drawn the other way
      {0, 0, 10, 10, 11, 0, 0},     // outside the range
      {0, 0, 10, 10, 10, 9, 1},     // at the end of the range
      {3, 0, 3, 10, 3, 5, 0},       // x1 = x2
  };
  for (const Case& c : cases)
    EXPECT_EQ(sousseg(c.x1, c.z1, c.x2, c.z2, c.x, c.z), c.flag) << c.x << " " << c.z;
}

TEST(GeometryConstructions, RotptAndLgcord) {
  const float r1[3] = {0, -1, 0}, r2[3] = {1, 0, 0}, r3[3] = {0, 0, 2};
  float x, y, z;
  rotpt(3, 4, 5, x, y, z, r1, r2, r3);
  EXPECT_EQ(x, -4.0f);
  EXPECT_EQ(y, 3.0f);
  EXPECT_EQ(z, 10.0f);

  EXPECT_FLOAT_EQ(lgcord(10, 10), 20.0f);  // the diameter
  EXPECT_FLOAT_EQ(lgcord(5, 1), 6.0f);     // 2 sqrt(25 - 16)
  EXPECT_EQ(lgcord(0, 1), 0.0f);
  EXPECT_EQ(lgcord(-3, 1), 0.0f);
  EXPECT_EQ(lgcord(5, 0), 0.0f);
  EXPECT_EQ(lgcord(5, 11), 0.0f);  // beyond the circle: no chord
  EXPECT_EQ(lgcord(5, -1), 0.0f);
}

TEST(GeometryConstructions, Dvseg3) {
  const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  float x[kDvseg3Points], y[kDvseg3Points], z[kDvseg3Points];
  int n;
  dvseg3(a, b, 1, n, x, y, z);
  ASSERT_EQ(n, 11);
  for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(x[i], static_cast<float>(i));
  dvseg3(a, b, 4, n, x, y, z);  // k = 2: the ends only
  ASSERT_EQ(n, 2);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_EQ(x[1], 10.0f);
  dvseg3(a, b, 0, n, x, y, z);  // no step
  EXPECT_EQ(n, 2);
  dvseg3(a, b, 0.001f, n, x, y, z);  // at most 1000 pieces
  ASSERT_EQ(n, 1001);
  EXPECT_FLOAT_EQ(x[500], 5.0f);
  EXPECT_EQ(x[1000], 10.0f);
  const float c[3] = {1, 2, 3}, d[3] = {1, 2, 3.00005f};
  dvseg3(c, d, 1e-6f, n, x, y, z);  // shorter than 0.0001
  EXPECT_EQ(n, 2);
  const float e[3] = {0, 0, 0}, g[3] = {0, 3, 4};
  dvseg3(e, g, 1.6f, n, x, y, z);  // k = 3
  ASSERT_EQ(n, 4);
  EXPECT_FLOAT_EQ(y[1], 1.0f);
  EXPECT_FLOAT_EQ(z[2], 8.0f / 3.0f);
}

TEST(GeometryConstructions, PtrapPtprol) {
  float x, y;
  ptrap(0, 0, 10, 20, 1, x, y);
  EXPECT_FLOAT_EQ(x, 5);
  EXPECT_FLOAT_EQ(y, 10);
  ptrap(0, 0, 10, 20, 3, x, y);
  EXPECT_FLOAT_EQ(x, 7.5f);
  EXPECT_FLOAT_EQ(y, 15);
  ptrap(0, 0, 10, 20, -1, x, y);
  EXPECT_EQ(x, 99999.0f);
  EXPECT_EQ(y, 99999.0f);

  ptprol(0, 0, 3, 4, 5, 1, x, y);  // beyond P1, away from P2
  EXPECT_FLOAT_EQ(x, -3);
  EXPECT_FLOAT_EQ(y, -4);
  ptprol(0, 0, 3, 4, 5, 2, x, y);  // beyond P2
  EXPECT_FLOAT_EQ(x, 6);
  EXPECT_FLOAT_EQ(y, 8);
  ptprol(0, 0, 3, 4, 0, 1, x, y);
  EXPECT_EQ(x, 0);
  ptprol(0, 0, 3, 4, 0, 0, x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  ptprol(1, 1, 1, 1.000001f, 2, 1, x, y);
  EXPECT_EQ(x, 99999.0f);
  EXPECT_EQ(y, 99999.0f);
}

TEST(GeometryConstructions, Cenarc) {
  float xc, yc;
  cenarc(0, 0, 2, 0, 1, xc, yc);
  EXPECT_FLOAT_EQ(xc, 1);
  EXPECT_FLOAT_EQ(yc, 0);
  cenarc(0, 0, 2, 0, 5, xc, yc);
  EXPECT_FLOAT_EQ(xc, 1);
  EXPECT_GT(yc, 0);  // to the left of P1 -> P2
  EXPECT_NEAR(std::hypot(xc, yc), 5, 1e-5);
  cenarc(0, 0, 2, 0, -5, xc, yc);
  EXPECT_LT(yc, 0);
  EXPECT_NEAR(std::hypot(xc - 2, yc), 5, 1e-5);
  cenarc(0, 0, 10, 0, 1, xc, yc);  // chord longer than the diameter: the midpoint
  EXPECT_FLOAT_EQ(xc, 5);
  EXPECT_FLOAT_EQ(yc, 0);
  cenarc(3, 4, 3, 4, 2, xc, yc);  // no chord at all: the midpoint, not a NaN
  EXPECT_EQ(xc, 3);
  EXPECT_EQ(yc, 4);

  // Random chords and radii: the centre lies at |R| from both ends, on R's side.
  Random r(7);
  for (int i = 0; i < 1000; ++i) {
    const float x1 = r.coord(), y1 = r.coord(), x2 = r.coord(), y2 = r.coord();
    const double chord = std::hypot(double(x2) - x1, double(y2) - y1);
    float rad = static_cast<float>(chord / 2 * (1.05 + std::fabs(r.coord(0, 3))));
    if (i % 2) rad = -rad;
    cenarc(x1, y1, x2, y2, rad, xc, yc);
    EXPECT_NEAR(std::hypot(xc - double(x1), yc - double(y1)), std::fabs(rad), 2e-3 * (1 + std::fabs(rad)));
    EXPECT_NEAR(std::hypot(xc - double(x2), yc - double(y2)), std::fabs(rad), 2e-3 * (1 + std::fabs(rad)));
    const double side = (double(x2) - x1) * (yc - double(y1)) - (double(y2) - y1) * (xc - double(x1));
    if (rad > 0)
      EXPECT_GT(side, 0);
    else
      EXPECT_LT(side, 0);
  }
}

TEST(GeometryConstructions, Offseg) {
  float a, b, c, d;
  offseg(1, 0, 0, 10, 0, 2, a, b, c, d);  // left
  EXPECT_FLOAT_EQ(a, 0);
  EXPECT_FLOAT_EQ(b, 2);
  EXPECT_FLOAT_EQ(c, 10);
  EXPECT_FLOAT_EQ(d, 2);
  offseg(1, 0, 0, 10, 0, -2, a, b, c, d);  // |d|
  EXPECT_FLOAT_EQ(b, 2);
  offseg(-1, 0, 0, 10, 0, 2, a, b, c, d);  // right
  EXPECT_FLOAT_EQ(b, -2);
  offseg(0, 0, 0, 10, 0, 2, a, b, c, d);  // signed: right for d > 0
  EXPECT_FLOAT_EQ(b, -2);
  offseg(0, 0, 0, 10, 0, -2, a, b, c, d);
  EXPECT_FLOAT_EQ(b, 2);
  offseg(1, 5, 5, 5, 5.000001f, 1, a, b, c, d);
  EXPECT_EQ(a, 99999.0f);
  EXPECT_EQ(b, 99999.0f);
  EXPECT_EQ(c, 99999.0f);
  EXPECT_EQ(d, 99999.0f);

  Random r(8);
  for (int i = 0; i < 1000; ++i) {
    const float x1 = r.coord(), y1 = r.coord(), x2 = r.coord(), y2 = r.coord(), dist = r.coord(0.1f, 10);
    const int mode = i % 2 ? 1 : -1;
    offseg(mode, x1, y1, x2, y2, dist, a, b, c, d);
    // Parallel, of the same length, at |d|, on the side asked for.
    const double ux = double(x2) - x1, uy = double(y2) - y1, l = std::hypot(ux, uy);
    EXPECT_NEAR(double(c) - a, ux, 1e-3);
    EXPECT_NEAR(double(d) - b, uy, 1e-3);
    const double side = (ux * (double(b) - y1) - uy * (double(a) - x1)) / l;
    EXPECT_NEAR(side, mode * dist, 1e-3);
  }
}
