// Polygons, paths and output: point in polygon against winding numbers, reductions, the
// most interior point against brute-force clearance, the shortest chain against
// Floyd-Warshall, tangent arcs, and the console stops run in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/ident.h"
#include "curves/geometry.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("geometry_polygon_test.cpp ZLM")

using namespace curves;

namespace {

struct Poly {
  std::vector<float> x, y;
  void add(float px, float py) {
    x.push_back(px);
    y.push_back(py);
  }
  void close() { add(x.front(), y.front()); }
  int n() const { return static_cast<int>(x.size()); }
};

Poly square(float x0, float y0, float side) {
  Poly p;
  p.add(x0, y0);
  p.add(x0 + side, y0);
  p.add(x0 + side, y0 + side);
  p.add(x0, y0 + side);
  p.close();
  return p;
}

// A random star-shaped polygon around (cx, cy), closed, counter-clockwise.
Poly star(std::mt19937& rng, float cx, float cy, int n, float rmin, float rmax) {
  std::uniform_real_distribution<double> r(rmin, rmax);
  Poly p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double rad = r(rng);
    p.add(static_cast<float>(cx + rad * std::cos(a)), static_cast<float>(cy + rad * std::sin(a)));
  }
  p.close();
  return p;
}

// The winding number of (x, y) about the closed polygon, in double precision.
int winding(const Poly& p, double x, double y) {
  double total = 0;
  for (int i = 0; i + 1 < p.n(); ++i) {
    const double a1 = std::atan2(p.y[i] - y, p.x[i] - x), a2 = std::atan2(p.y[i + 1] - y, p.x[i + 1] - x);
    double da = a2 - a1;
    while (da > M_PI) da -= 2 * M_PI;
    while (da < -M_PI) da += 2 * M_PI;
    total += da;
  }
  return static_cast<int>(std::lround(total / (2 * M_PI)));
}

double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double ux = bx - ax, uy = by - ay, l2 = ux * ux + uy * uy;
  double s = l2 > 0 ? ((px - ax) * ux + (py - ay) * uy) / l2 : 0;
  s = std::clamp(s, 0.0, 1.0);
  return std::hypot(px - (ax + s * ux), py - (ay + s * uy));
}

double boundary_distance(const Poly& p, double x, double y) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i + 1 < p.n(); ++i) best = std::min(best, segment_distance(x, y, p.x[i], p.y[i], p.x[i + 1], p.y[i + 1]));
  return best;
}

double shoelace(const Poly& p) {
  double a = 0;
  for (int i = 0; i + 1 < p.n(); ++i) a += double(p.x[i]) * p.y[i + 1] - double(p.x[i + 1]) * p.y[i];
  return a / 2;
}

}  // namespace

TEST(GeometryPtinpl, TableCases) {
  Poly u = square(0, 0, 1);
  EXPECT_EQ(ptinpl(0, 0.5f, 0.5f, u.n(), u.x.data(), u.y.data()), 1);
  EXPECT_EQ(ptinpl(1, 0.5f, 0.5f, u.n(), u.x.data(), u.y.data()), 0);
  // On the vertical edge x = 0 the abscissa moves to 0.001: inside.
  EXPECT_EQ(ptinpl(0, 0.0f, 0.5f, u.n(), u.x.data(), u.y.data()), 1);
  EXPECT_EQ(ptinpl(1, 0.0f, 0.5f, u.n(), u.x.data(), u.y.data()), 0);
  // On the edge x = 1 the abscissa moves out: outside.
  EXPECT_EQ(ptinpl(0, 1.0f, 0.5f, u.n(), u.x.data(), u.y.data()), 0);
  EXPECT_EQ(ptinpl(0, 2.0f, 0.5f, u.n(), u.x.data(), u.y.data()), 0);
  EXPECT_EQ(ptinpl(1, 2.0f, 0.5f, u.n(), u.x.data(), u.y.data()), 1);
  // Fewer than 3 points: 0 in either mode.
  EXPECT_EQ(ptinpl(0, 0.5f, 0.5f, 2, u.x.data(), u.y.data()), 0);
  EXPECT_EQ(ptinpl(1, 0.5f, 0.5f, 2, u.x.data(), u.y.data()), 0);

  // Two squares in one list, apart by a separator: inside either of them.
  Poly two = square(0, 0, 1);
  two.add(99999, 99999);
  Poly b = square(5, 0, 1);
  two.x.insert(two.x.end(), b.x.begin(), b.x.end());
  two.y.insert(two.y.end(), b.y.begin(), b.y.end());
  EXPECT_EQ(ptinpl(0, 0.5f, 0.5f, two.n(), two.x.data(), two.y.data()), 1);
  EXPECT_EQ(ptinpl(0, 5.5f, 0.5f, two.n(), two.x.data(), two.y.data()), 1);
  EXPECT_EQ(ptinpl(0, 3.0f, 0.5f, two.n(), two.x.data(), two.y.data()), 0);
  EXPECT_EQ(ptinpl(1, 3.0f, 0.5f, two.n(), two.x.data(), two.y.data()), 1);
}

TEST(GeometryPtinpl, RandomPointsAgainstWindingNumbers) {
  std::mt19937 rng(4655);
  std::uniform_real_distribution<float> u(-25, 25);
  int inside = 0, outside = 0;
  for (int shape = 0; shape < 60; ++shape) {
    Poly p = star(rng, 0.3f, -0.2f, 5 + shape * 3, 3, 20);
    if (shape % 2) {  // drawn clockwise: the same region
      std::reverse(p.x.begin(), p.x.end());
      std::reverse(p.y.begin(), p.y.end());
    }
    for (int i = 0; i < 300; ++i) {
      const float x = u(rng), y = u(rng);
      if (boundary_distance(p, x, y) < 0.02) continue;  // too near the boundary to decide
      const bool in = winding(p, x, y) != 0;
      (in ? inside : outside)++;
      ASSERT_EQ(ptinpl(0, x, y, p.n(), p.x.data(), p.y.data()), in ? 1 : 0) << shape << " " << x << " " << y;
      ASSERT_EQ(ptinpl(1, x, y, p.n(), p.x.data(), p.y.data()), in ? 0 : 1);
    }
  }
  EXPECT_GT(inside, 2000);
  EXPECT_GT(outside, 2000);
}

TEST(GeometryMeasures, AreaOfRandomPolygons) {
  std::mt19937 rng(4656);
  for (int shape = 0; shape < 50; ++shape) {
    Poly p = star(rng, 1, 2, 10 + shape, 1, 9);
    // The triangle fan from the first vertex sums to the signed area.
    double fan = 0;
    for (int i = 1; i + 1 < p.n(); ++i) {
      const float a[2] = {p.x[0], p.y[0]}, b[2] = {p.x[i], p.y[i]}, c[2] = {p.x[i + 1], p.y[i + 1]};
      fan += airtri(a, b, c);
    }
    EXPECT_NEAR(fan, shoelace(p), 1e-3 * std::fabs(shoelace(p)));
    EXPECT_GT(fan, 0);  // counter-clockwise
  }
}

TEST(GeometryReduction, Redang) {
  // Collinear points reduce to their ends; corners stay; equal points count once.
  std::vector<float> x = {0, 1, 2, 3, 3, 3, 3, 2, 1, 1}, y = {0, 0, 0, 0, 0, 1, 2, 2, 2, 2}, z(x.size(), 0);
  int m;
  std::vector<float> xo(kRedangPoints), yo(kRedangPoints), zo(kRedangPoints);
  redang(0.01f, int(x.size()), x.data(), y.data(), z.data(), m, xo.data(), yo.data(), zo.data());
  ASSERT_EQ(m, 4);
  EXPECT_EQ(xo[0], 0);
  EXPECT_EQ(xo[1], 3);
  EXPECT_EQ(yo[1], 0);
  EXPECT_EQ(xo[2], 3);
  EXPECT_EQ(yo[2], 2);
  EXPECT_EQ(xo[3], 1);
  EXPECT_EQ(yo[3], 2);

  // A separator is kept, and no angle is taken across it.
  std::vector<float> sx = {0, 1, 2, 99999, 5, 6, 7}, sy = {0, 0, 0, 99999, 1, 1, 1}, sz(7, 0);
  redang(0.01f, 7, sx.data(), sy.data(), sz.data(), m, xo.data(), yo.data(), zo.data());
  ASSERT_EQ(m, 5);
  EXPECT_EQ(xo[0], 0);
  EXPECT_EQ(xo[1], 2);
  EXPECT_EQ(xo[2], 99999);
  EXPECT_EQ(xo[3], 5);
  EXPECT_EQ(xo[4], 7);

  // A dense zigzag of 12000 points fills the table at first; the tolerance doubles until
  // the output fits, and the output is a sub-list of the input with both ends.
  const int n = 12000;
  std::vector<float> zx(n), zy(n), zz(n, 0);
  for (int i = 0; i < n; ++i) {
    zx[static_cast<std::size_t>(i)] = static_cast<float>(i);
    zy[static_cast<std::size_t>(i)] = (i % 2) ? 0.1f : 0.0f;  // turns of about 0.2
  }
  redang(0.0001f, n, zx.data(), zy.data(), zz.data(), m, xo.data(), yo.data(), zo.data());
  EXPECT_LT(m, kRedangPoints);
  EXPECT_GE(m, n / 2);
  EXPECT_EQ(xo[0], 0);
  EXPECT_EQ(xo[static_cast<std::size_t>(m - 1)], static_cast<float>(n - 1));
  for (int i = 0; i + 1 < m; ++i) ASSERT_LT(xo[static_cast<std::size_t>(i)], xo[static_cast<std::size_t>(i + 1)]);
  for (int i = 0; i < m; ++i) ASSERT_EQ(yo[static_cast<std::size_t>(i)], (int(xo[static_cast<std::size_t>(i)]) % 2) ? 0.1f : 0.0f);
}

TEST(GeometryReduction, RedplgOnADenseCircle) {
  const int n = 2001;
  std::vector<float> x(n), y(n), z(n, 0);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / (n - 1);
    x[static_cast<std::size_t>(i)] = static_cast<float>(10 * std::cos(a));
    y[static_cast<std::size_t>(i)] = static_cast<float>(10 * std::sin(a));
  }
  x.back() = x.front();
  y.back() = y.front();
  std::vector<float> xo(kRedplgPoints), yo(kRedplgPoints), zo(kRedplgPoints);
  int m;
  const float tol = 0.05f;
  redplg(tol, n, x.data(), y.data(), z.data(), m, xo.data(), yo.data(), zo.data());
  // The sagitta of tol on radius 10 allows chords of about 2 sqrt(2 R tol) = 2: some 32
  // points.
  EXPECT_GT(m, 20);
  EXPECT_LT(m, 80);
  Poly out;
  for (int i = 0; i < m; ++i) out.add(xo[static_cast<std::size_t>(i)], yo[static_cast<std::size_t>(i)]);
  EXPECT_EQ(out.x.back(), x.back());
  EXPECT_EQ(out.y.back(), y.back());
  // Every input point stays within the tolerance of the reduced polygon.
  for (int i = 0; i < n; ++i) ASSERT_LE(boundary_distance(out, x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)]), tol + 0.01) << i;
  // Below a tolerance of 0.01 there is no chord pass: the angle-reduced points only.
  int m2;
  redplg(0.005f, n, x.data(), y.data(), z.data(), m2, xo.data(), yo.data(), zo.data());
  EXPECT_GT(m2, m);

  // A square keeps its corners.
  Poly sq = square(0, 0, 10);
  std::vector<float> sz(static_cast<std::size_t>(sq.n()), 0);
  redplg(0.02f, sq.n(), sq.x.data(), sq.y.data(), sz.data(), m, xo.data(), yo.data(), zo.data());
  ASSERT_EQ(m, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(xo[static_cast<std::size_t>(i)], sq.x[static_cast<std::size_t>(i)]);
    EXPECT_EQ(yo[static_cast<std::size_t>(i)], sq.y[static_cast<std::size_t>(i)]);
  }
}

TEST(GeometryInterior, MespolOnTheSquare) {
  Poly sq = square(0, 0, 10);
  float x, y, dmax;
  mespol(sq.n(), sq.x.data(), sq.y.data(), x, y, dmax);
  EXPECT_NEAR(dmax, 5 - 0.05 * std::sin(M_PI / 4), 1e-4);
  EXPECT_NEAR(dmax, 4.9646, 1e-4);
  // A point of the first ring, 0.05 from the centre, on a diagonal.
  EXPECT_NEAR(std::hypot(x - 5.0, y - 5.0), 0.05, 1e-5);
  EXPECT_NEAR(std::fabs(x - 5.0), std::fabs(y - 5.0), 1e-5);
  // Fewer than 3 points: the starting outputs.
  mespol(2, sq.x.data(), sq.y.data(), x, y, dmax);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(dmax, -10000);
}

TEST(GeometryInterior, MespolClearanceIsTheTrueDistance) {
  std::mt19937 rng(4657);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  for (int shape = 0; shape < 24; ++shape) {
    // A wavy outline of up to some 1900 points.
    const int n = 8 + shape * 80;
    Poly p;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      const double rad = 10 + 3 * std::sin(3 * a + shape) + noise(rng);
      p.add(static_cast<float>(50 + rad * std::cos(a)), static_cast<float>(-20 + rad * std::sin(a)));
    }
    p.close();
    float x, y, dmax;
    mespol(p.n(), p.x.data(), p.y.data(), x, y, dmax);
    ASSERT_GT(dmax, 0) << shape;
    EXPECT_NE(winding(p, x, y), 0) << shape;
    // The clearance is measured on the reduced polygon: within its tolerance of the truth
    // (0.02 for fewer than 1000 points, 0.04 up to 2000).
    EXPECT_NEAR(dmax, boundary_distance(p, x, y), p.n() < 1000 ? 0.021 : 0.041) << shape;
    EXPECT_GE(dmax, 6.0) << shape;  // the inner radius less the ring step
  }
}

TEST(GeometryInterior, MespolOnASpikyOutlineThatNoToleranceReduces) {
  // Random radii make points without a foot on the chords: the chord pass keeps more than
  // 498 of them whatever the tolerance. The search then works on the finest reduction.
  std::mt19937 rng(4660);
  Poly p = star(rng, 0, 0, 1200, 6, 15);
  float x, y, dmax;
  mespol(p.n(), p.x.data(), p.y.data(), x, y, dmax);
  ASSERT_GT(dmax, 0);
  EXPECT_NE(winding(p, x, y), 0);
  EXPECT_NEAR(dmax, boundary_distance(p, x, y), 0.041);
}

TEST(GeometryInterior, Mespo2ExcludesHoles) {
  Poly all = square(0, 0, 10);
  Poly hole = square(4, 4, 2);
  std::reverse(hole.x.begin(), hole.x.end());
  std::reverse(hole.y.begin(), hole.y.end());
  const int ends[2] = {all.n(), all.n() + hole.n()};
  all.x.insert(all.x.end(), hole.x.begin(), hole.x.end());
  all.y.insert(all.y.end(), hole.y.begin(), hole.y.end());
  float x, y, dmax;
  mespo2(all.n(), all.x.data(), all.y.data(), 2, ends, x, y, dmax);
  // The best clearance of the square ring is 4 sqrt(2) / (1 + sqrt(2)) = 2.343, near a
  // corner of the hole; the centre (clearance 1 to the hole's edges) is not interior.
  EXPECT_GT(dmax, 2.0f);
  EXPECT_LE(dmax, 2.344f);
  EXPECT_FALSE(x > 4 && x < 6 && y > 4 && y < 6);
  Poly outer = square(0, 0, 10), inner = square(4, 4, 2);
  EXPECT_NEAR(dmax, std::min(boundary_distance(outer, x, y), boundary_distance(inner, x, y)), 1e-4);
}

TEST(GeometryPaths, CheminTableCases) {
  std::vector<float> x = {0, 1, 2, 3, 4, 5}, y(6, 0), z(6, 0);
  std::vector<int> path(6, -1);
  float length = -1;
  chemin(1.5f, 3.0f, 6, x.data(), y.data(), z.data(), path.data(), length);
  EXPECT_FLOAT_EQ(length, 5);
  EXPECT_EQ(path, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  chemin(0.5f, 0.6f, 6, x.data(), y.data(), z.data(), path.data(), length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(path, (std::vector<int>(6, 0)));
  // A short cut: the chain holds fewer points, the entries before its first one are 0.
  std::vector<float> x2 = {0, 5, 1, 2, 3, 4}, y2 = {0, 0, 3, 3, 3, 3};
  chemin(5.5f, 6.0f, 6, x2.data(), y2.data(), z.data(), path.data(), length);
  EXPECT_FLOAT_EQ(length, std::hypot(4.0f, 3.0f));
  EXPECT_EQ(path, (std::vector<int>{0, 0, 0, 0, 1, 6}));
  // One point: the chain is that point.
  chemin(1, 2, 1, x.data(), y.data(), z.data(), path.data(), length);
  EXPECT_EQ(path[0], 1);
  EXPECT_EQ(length, 0);
}

TEST(GeometryPaths, CheminAgainstFloydWarshall) {
  std::mt19937 rng(4658);
  std::uniform_real_distribution<float> u(0, 20);
  int found = 0, none = 0;
  for (int set = 0; set < 150; ++set) {
    const int n = 2 + set % 40;
    std::vector<float> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n)), z(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = u(rng);
      y[static_cast<std::size_t>(i)] = u(rng);
      z[static_cast<std::size_t>(i)] = u(rng) / 4;
    }
    const float dmin = 2.0f + static_cast<float>(set % 7), dmax = dmin + 4.0f;
    std::vector<int> path(static_cast<std::size_t>(n));
    float length;
    chemin(dmin, dmax, n, x.data(), y.data(), z.data(), path.data(), length);

    auto d3 = [&](int i, int j) {
      return std::sqrt(double(x[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(j)]) * (x[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(j)]) +
                       double(y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(j)]) * (y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(j)]) +
                       double(z[static_cast<std::size_t>(i)] - z[static_cast<std::size_t>(j)]) * (z[static_cast<std::size_t>(i)] - z[static_cast<std::size_t>(j)]));
    };
    // The radii tried, as the routine grows them (in single precision).
    const float step = std::max(std::fabs(dmax - dmin) / 4.0f, 0.2f);
    const int attempts = static_cast<int>(std::trunc((dmax - dmin + step) / step));
    float rho = dmin;
    double expected = -1;
    float used = 0;
    bool close_call = false;
    for (int a = 0; a < attempts && expected < 0; ++a, rho += step) {
      std::vector<std::vector<double>> fw(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 1e300));
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          const double d = d3(i, j);
          if (std::fabs(d - rho) < 1e-4) close_call = true;
          if (i == j) fw[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = 0;
          else if (d <= rho) fw[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = d;
        }
      }
      for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j)
            fw[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                std::min(fw[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], fw[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] + fw[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)]);
      if (fw[0][static_cast<std::size_t>(n - 1)] < 1e299) {
        expected = fw[0][static_cast<std::size_t>(n - 1)];
        used = rho;
      }
    }
    if (close_call) continue;
    if (expected < 0) {
      ++none;
      EXPECT_EQ(length, 0) << set;
      EXPECT_TRUE(std::all_of(path.begin(), path.end(), [](int v) { return v == 0; })) << set;
      continue;
    }
    ++found;
    EXPECT_NEAR(length, expected, 1e-3 * (1 + expected)) << set;
    // The path: zeros, then a chain from point 1 to point n of links within the radius whose
    // lengths add up to the length.
    int first = 0;
    while (first < n && path[static_cast<std::size_t>(first)] == 0) ++first;
    ASSERT_LT(first, n);
    EXPECT_EQ(path[static_cast<std::size_t>(first)], 1);
    EXPECT_EQ(path.back(), n);
    double sum = 0;
    for (int i = first; i + 1 < n; ++i) {
      const double d = d3(path[static_cast<std::size_t>(i)] - 1, path[static_cast<std::size_t>(i + 1)] - 1);
      EXPECT_LE(d, used + 1e-4);
      sum += d;
    }
    EXPECT_NEAR(sum, expected, 1e-3 * (1 + expected)) << set;
  }
  EXPECT_GT(found, 60);
  EXPECT_GT(none, 5);
}

TEST(GeometryArcs, ArctgpPointsLieOnTheTangentCircle) {
  std::mt19937 rng(4659);
  std::uniform_real_distribution<float> u(-10, 10);
  int through = 0;
  for (int i = 0; i < 500; ++i) {
    float p1[3], p2[3], p3[3];
    for (int c = 0; c < 3; ++c) {
      p1[c] = u(rng);
      p2[c] = u(rng);
      p3[c] = u(rng);
    }
    float x[kArctgpPoints], y[kArctgpPoints], z[kArctgpPoints], r;
    int m, status;
    arctgp(p1, p2, p3, m, x, y, z, r, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(m, 11);
    // The frame: u along P1P2, v towards P3 in the plane of the three points.
    double uu[3], w[3], vv[3];
    double lu = 0;
    for (int c = 0; c < 3; ++c) lu += double(p2[c] - p1[c]) * (p2[c] - p1[c]);
    lu = std::sqrt(lu);
    for (int c = 0; c < 3; ++c) {
      uu[c] = (p2[c] - p1[c]) / lu;
      w[c] = p3[c] - p1[c];
    }
    const double a = uu[0] * w[0] + uu[1] * w[1] + uu[2] * w[2];
    double lv = 0;
    for (int c = 0; c < 3; ++c) {
      vv[c] = w[c] - a * uu[c];
      lv += vv[c] * vv[c];
    }
    const double b = std::sqrt(lv);
    for (double& c : vv) c /= b;
    const double rr = std::max((a * a + b * b) / (2 * b), a + 0.5);
    EXPECT_NEAR(r, rr, 1e-3 * (1 + rr));
    // Every point lies on the circle of radius R around P1 + R v, which touches u at P1.
    for (int k = 0; k < m; ++k) {
      double dist = 0;
      for (int c = 0; c < 3; ++c) {
        const double pc = (c == 0 ? x[k] : c == 1 ? y[k] : z[k]);
        const double cc = p1[c] + r * vv[c];
        dist += (pc - cc) * (pc - cc);
      }
      EXPECT_NEAR(std::sqrt(dist), r, 2e-3 * (1 + r)) << i << " " << k;
    }
    EXPECT_NEAR(x[10], p1[0], 1e-4);
    EXPECT_NEAR(y[10], p1[1], 1e-4);
    EXPECT_NEAR(z[10], p1[2], 1e-4);
    // With R from the chord rule and P3 ahead of P1 the arc starts at P3.
    if (rr == (a * a + b * b) / (2 * b) && a >= b) {
      ++through;
      EXPECT_NEAR(x[0], p3[0], 2e-3 * (1 + r));
      EXPECT_NEAR(y[0], p3[1], 2e-3 * (1 + r));
      EXPECT_NEAR(z[0], p3[2], 2e-3 * (1 + r));
    }
  }
  EXPECT_GT(through, 20);
}

TEST(GeometryArcs, ArctgpDegenerateCases) {
  float x[kArctgpPoints], y[kArctgpPoints], z[kArctgpPoints], r = -1;
  int m, status;
  const float a[3] = {1, 1, 1}, b[3] = {3, 1, 1}, on[3] = {7, 1, 1}, c[3] = {1, 5, 1};
  arctgp(a, a, c, m, x, y, z, r, status);  // P1 = P2
  EXPECT_EQ(status, 1);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(x[0], 0);
  arctgp(a, b, on, m, x, y, z, r, status);  // P3 on the line
  EXPECT_EQ(status, 1);
  // P3 straight beside P1 (a = 0): no point.
  arctgp(a, b, c, m, x, y, z, r, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(m, 0);
  EXPECT_FLOAT_EQ(r, 2.0f);  // max(16 / 8, 0.5)
}

// ---------------------------------------------------------------------------------------
// The stops and the console line, in a child process in a fabricated zone whose trail was
// started: the stop writes its text only, exits with 0 and leaves erreur.tmp behind.

namespace {

class Zone {
 public:
  Zone() { EXPECT_TRUE(platform::make_directory(dir.file("tmp"))); }
  platform::RunResult run(const std::string& scenario) const {
    return testkit::run("curves_geometry", {scenario}, {"ZLMTMPDIR=" + dir.file("tmp"), "ZLMZONE=" + dir.path()},
                        dir.path());
  }
  bool trail_left() const { return testkit::exists(dir.file("tmp/erreur.tmp")); }
  testkit::TempDir dir;
};

}  // namespace

TEST(GeometryStops, BareStopsOfTheFullTables) {
  struct Case {
    const char* scenario;
    const char* text;
  } cases[] = {{"mespol5001", "nn > 5000\n"}, {"chemin301", " n > 300\n"}};
  for (const Case& c : cases) {
    Zone zone;
    platform::RunResult r = zone.run(c.scenario);
    EXPECT_EQ(r.exit_code, 0) << c.scenario;
    EXPECT_EQ(r.out, std::string("started\n") + c.text) << c.scenario;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(zone.trail_left()) << c.scenario;
    EXPECT_FALSE(testkit::exists(zone.dir.file("tmp/zlmerror.prg")));
  }
}

TEST(GeometryStops, FullTablesWithinTheirLimits) {
  Zone zone;
  platform::RunResult r = zone.run("mespol5000");
  EXPECT_EQ(r.exit_code, 0);
  // A circle of radius 10: the first ring lies 0.1 from the centre, the reduction of
  // 0.12 moves the edges inwards by at most as much.
  ASSERT_EQ(r.out.substr(0, 8), "started\n");
  const double dmax = std::stod(r.out.substr(8, 8));
  EXPECT_GT(dmax, 9.75);
  EXPECT_LT(dmax, 9.91);
  EXPECT_EQ(r.out.substr(16), "\nended\n");
  EXPECT_FALSE(zone.trail_left());

  r = zone.run("chemin300");
  EXPECT_EQ(r.out, "started\n   299.0    1  300\nended\n");
  EXPECT_FALSE(zone.trail_left());
}

TEST(GeometryStops, CursorUpLine) {
  Zone zone;
  platform::RunResult r = zone.run("curup2");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string("started\n \x1b[2A\nended\n"));
}

TEST(GeometryStops, AReductionThatCannotFitItsTableEndsTheRun) {
  Zone zone;
  platform::RunResult r = zone.run("redang");
  EXPECT_EQ(r.exit_code, 0);
  std::string templ = "Table redang overflow, index=% > max=%";
  const std::string message = "Table redang overflow, index=9999 > max=9998" + std::string(80 - templ.size(), ' ');
  EXPECT_EQ(r.out, "started\nFatal error in redang : \n" + message + "\nProgram terminated.\nStop - Program terminated.\n");
  EXPECT_TRUE(zone.trail_left());
}
