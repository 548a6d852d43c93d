// The shapes and text grids of the generator, in memory: grid counts from steps, every
// point and normal against the closed forms of the shapes, central-difference normals of
// text grids, and the messages for shapes and grids that cannot be made.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/ident.h"
#include "tools/zonegen/options.h"
#include "tools/zonegen/surfaces.h"

// Each test calls the builders directly: it fills a shape struct and a GridSize, or passes a plan
// string or grid text, and gets back a Grid or an error string. Grids are read through point(i, j)
// and normal(i, j), with i below nu and j below nv, and each point is compared with a value worked
// out again in the test. Sizes are asserted first wherever they come from a step or a parser,
// because the loops index by them. Refusals are matched by a fragment of the message, so the
// wording around that fragment may change freely.
ZLM_IDENT("surfaces_test.cpp ZLM")

using namespace zonegen;

namespace {

constexpr double kPi = std::numbers::pi;

double len(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Components are compared one by one, so a failure shows which one is off. A tol of 0 asks for
// exact equality.
void expect_near3(const Vec3& got, const Vec3& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

TEST(ZonegenSteps, FewestPointsWhoseSpacingIsAtMostTheStep) {
  struct Case {
    double extent, step;
    // Counts points, one more than the cells. 100 / 3 needs 34 cells, spaced 2.94 apart; 33 cells
    // would be spaced 3.03, more than the step. Cutting the quotient to an integer would leave 0.3
    // / 0.1 with 2 cells instead of 3.
    int n;
  } cases[] = {
      {100, 2, 51},    // exact division
      {100, 3, 35},    // 33.3 cells -> 34 cells
      {40, 1.5, 28},   // 26.7 cells -> 27
      {1, 5, 2},       // never fewer than 2
      {0.3, 0.1, 4},   // 0.3 / 0.1 is a hair below 3 in doubles
      {1.1, 0.1, 12},  // and 1.1 / 0.1 a hair above 11
      {199, 1, 200},
  };
  for (const Case& c : cases) {
    int n = 0;
    std::string error;
    ASSERT_TRUE(points_for_step(c.extent, c.step, n, error)) << error;
    EXPECT_EQ(n, c.n) << c.extent << " / " << c.step;
  }
  int n = 0;
  std::string error;
  EXPECT_FALSE(points_for_step(10, 0, n, error));
  EXPECT_NE(error.find("step must be positive"), std::string::npos) << error;
  // A valid step can still fail through the size of the result: this one would need 1,000,001
  // points.
  EXPECT_FALSE(points_for_step(1e6, 1, n, error));
}

TEST(ZonegenShapes, TiltedPlane) {
  // The fields are the corner x, y, the lengths along x and y, the height at the corner, and the
  // slopes along x and y.
  PlaneShape s{10, -5, 40, 30, 2, 0.1, -0.2};
  Grid g;
  std::string error;
  // GridSize holds the step and then the two counts. Here the step rules and the counts are 0: 40
  // / 1.5 gives 27 cells and 28 points, 30 / 1.5 exactly 20 cells and 21 points.
  ASSERT_TRUE(make_plane(s, GridSize{1.5, 0, 0}, g, error)) << error;
  ASSERT_EQ(g.nu, 28);
  ASSERT_EQ(g.nv, 21);
  const double l = std::sqrt(1 + 0.01 + 0.04);
  for (int j = 0; j < g.nv; ++j)
    for (int i = 0; i < g.nu; ++i) {
      const double x = 10 + 40.0 * i / 27, y = -5 + 30.0 * j / 20;
      expect_near3(g.point(i, j), {x, y, 2 + 0.1 * (x - 10) - 0.2 * (y + 5)}, 1e-12, "point");
      expect_near3(g.normal(i, j), {-0.1 / l, 0.2 / l, 1 / l}, 1e-15, "normal");
    }
  // The far corner must land on the full extent. The spacing in x shrinks to 40 / 27 = 1.48 to
  // fit; steps of 1.5 would miss the edge at 50.
  EXPECT_NEAR(g.point(27, 20).x, 50, 1e-12);
  EXPECT_NEAR(g.point(27, 20).y, 25, 1e-12);
}

TEST(ZonegenShapes, CylinderAlongXOutside) {
  CylinderShape s;
  s.axis = 'x';
  s.r = 20;
  s.a0 = 0;
  s.a1 = 180;
  s.length = 50;
  s.z = -5;
  Grid g;
  std::string error;
  // With axis x the columns run along the axis and the rows around the angle. The trough along y
  // below swaps the two roles.
  ASSERT_TRUE(make_cylinder(s, GridSize{0, 11, 9}, g, error)) << error;
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 11; ++i) {
      // Rows are 22.5 degrees apart. Row 4 is at 90 degrees, so its points are (t, 0, 15) with the
      // normal straight up.
      const double t = 50.0 * i / 10, a = kPi * j / 8;
      expect_near3(g.point(i, j), {t, 20 * std::cos(a), -5 + 20 * std::sin(a)}, 1e-12, "point");
      expect_near3(g.normal(i, j), {0, std::cos(a), std::sin(a)}, 1e-15, "normal");
      EXPECT_GE(g.normal(i, j).z, 0.0);
    }
}

TEST(ZonegenShapes, TroughAlongYInside) {
  CylinderShape s;
  s.axis = 'y';
  s.r = 15;
  s.a0 = 180;
  s.a1 = 360;
  s.length = 40;
  s.x = 60;
  s.z = 30;
  s.inside = true;
  Grid g;
  std::string error;
  ASSERT_TRUE(make_cylinder(s, GridSize{0, 7, 5}, g, error)) << error;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 7; ++i) {
      // Column 3 is at 270 degrees, the bottom of the trough: the point is (60, t, 15), and the
      // outward direction (0, 0, -1) is reversed to point up.
      const double a = kPi + kPi * i / 6, t = 40.0 * j / 4;
      const Vec3& p = g.point(i, j);
      expect_near3(p, {60 + 15 * std::cos(a), t, 30 + 15 * std::sin(a)}, 1e-12, "point");
      expect_near3(g.normal(i, j), {-std::cos(a), 0, -std::sin(a)}, 1e-15, "normal");
      // This check has no tolerance, so even a rounding residue below zero fails. In doubles
      // -sin(kPi) is about -1.2e-16, which the 1e-15 of the line above would let through.
      EXPECT_GE(g.normal(i, j).z, 0.0) << i;  // both rims, at 180 and 360 degrees
    }
}

TEST(ZonegenShapes, SphereCapAndBowl) {
  for (bool inside : {false, true}) {
    // The fields are the radius, the centre x, y, z, half the side of the square seen from above,
    // and the inside flag. A side of 40 with step 2 gives 21 points each way.
    SphereShape s{30, 50, 40, 5, 20, inside};
    Grid g;
    std::string error;
    ASSERT_TRUE(make_sphere(s, GridSize{2, 0, 0}, g, error)) << error;
    ASSERT_EQ(g.nu, 21);
    ASSERT_EQ(g.nv, 21);
    for (int j = 0; j < 21; ++j)
      for (int i = 0; i < 21; ++i) {
        const Vec3& p = g.point(i, j);
        const Vec3 d{p.x - 50, p.y - 40, p.z - 5};
        EXPECT_NEAR(len(d), 30, 1e-12);
        EXPECT_NEAR(p.x, 30 + 2.0 * i, 1e-12);
        EXPECT_NEAR(p.y, 20 + 2.0 * j, 1e-12);
        const double sign = inside ? -1 : 1;
        // x, y and the radius leave two possible heights, and the sign picks one: the cap lies
        // above the centre and the bowl below it. At a corner the height differs from the centre's
        // by sqrt(900 - 800) = 10, so d.z is never near zero.
        EXPECT_GT(sign * d.z, 0);
        // The normal is the direction from the centre, reversed for the bowl, so that it points up
        // in both cases.
        expect_near3(g.normal(i, j), {sign * d.x / 30, sign * d.y / 30, sign * d.z / 30}, 1e-15,
                     "normal");
      }
  }
}

TEST(ZonegenShapes, Wave) {
  // The fields are the corner x, y, the lengths, the mean height, the amplitude and the two
  // wavelengths. A wavelength of 0 means no variation in that direction, hence the zero y
  // component of the normal below.
  WaveShape s{-10, 0, 60, 40, 3, 2.5, 30, 0};
  Grid g;
  std::string error;
  ASSERT_TRUE(make_wave(s, GridSize{0, 13, 5}, g, error)) << error;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 13; ++i) {
      const double x = -10 + 5.0 * i, y = 10.0 * j, k = 2 * kPi / 30;
      // The phase counts from the corner at x = -10. Column 0 is a crest at 3 + 2.5 = 5.5, and
      // column 3, half a wavelength on, a trough at 0.5.
      const double z = 3 + 2.5 * std::cos(k * (x + 10));
      const double zx = -2.5 * k * std::sin(k * (x + 10));
      const double l = std::sqrt(1 + zx * zx);
      expect_near3(g.point(i, j), {x, y, z}, 1e-12, "point");
      expect_near3(g.normal(i, j), {-zx / l, 0, 1 / l}, 1e-15, "normal");
    }
}

// Most rows break one rule and leave the other keys at their defaults. For the sphere, 2 * 8^2 =
// 128 exceeds 10^2, so the corners of the square would lie outside the ball. 20000 x 2 is only
// 40000 points, so that row depends on the single count and not on the total.
TEST(ZonegenShapes, RefusedWithAReason) {
  struct Case {
    const char* plan;
    const char* message;
  } cases[] = {
      {"plane,lx=0", "lx must be positive"},
      {"plane,nu=1,nv=5", "at least 2 x 2 points"},
      {"plane,nu=5", "nu and nv go together"},
      {"plane,nu=20000,nv=2", "too large"},
      {"plane,nu=2500,nv=2500", "too large"},
      {"plane,step=-1", "step must be positive"},
      {"plane,step=1,nu=3,nv=3", "either step or nu and nv"},
      {"plane,z=95000", "marker limit"},
      {"cylinder,a0=-10", "0 <= a0 < a1 <= 180"},
      {"cylinder,inside=1,a0=100,a1=200", "180 <= a0 < a1 <= 360"},
      {"cylinder,axis=z", "axis of a cylinder is x or y"},
      {"sphere,r=10,half=8", "2 half^2 <= r^2"},
      {"wave,wx=-1", "wavelengths"},
      {"cone,r=1", "unknown surface kind 'cone'"},
      {"plane,radius=3", "a plane has no key 'radius'"},
      {"plane,x=1,x=2", "given twice"},
      {"plane,x", "not KEY=VALUE"},
      {"plane,x=one", "'one' is not a number (key x)"},
      {"sphere,inside=2", "not 0 or 1"},
      {"grid,step=1,file=a", "a grid has no key 'step'"},
      {"grid", "a grid needs file=PATH"},
      {"grid,file=/nonexistent/zonegen.grid", "cannot read the grid file"},
  };
  for (const Case& c : cases) {
    Surface s;
    std::string error;
    EXPECT_FALSE(parse_surface(c.plan, s, error)) << c.plan;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.plan << ": " << error;
  }
}

// One plan string feeds two places: thickness, group, state and stock go to the entity, the
// remaining keys to the shape and its grid.
TEST(ZonegenShapes, SurfaceKeysReachTheEntityAndTheShape) {
  Surface s;
  std::string error;
  ASSERT_TRUE(parse_surface("sphere,r=12,thickness=0.5,group=3001,state=2,stock=1,nu=3,nv=4",
                            s, error))
      << error;
  EXPECT_FLOAT_EQ(s.entity.thickness, 0.5f);
  EXPECT_EQ(s.entity.group_code, 3001);
  EXPECT_EQ(s.entity.state, 2);
  EXPECT_TRUE(s.entity.stock);
  ASSERT_EQ(s.grid.nu, 3);
  ASSERT_EQ(s.grid.nv, 4);
  // half defaults to r / 2: the first point is at (-6, -6).
  EXPECT_DOUBLE_EQ(s.grid.point(0, 0).x, -6);
  EXPECT_DOUBLE_EQ(s.grid.point(0, 0).y, -6);
  // Three columns span -6 to 6, so column 1 is at x = 0 while row 0 stays at y = -6. The height is
  // sqrt(144 - 0 - 36), about 10.39.
  EXPECT_NEAR(s.grid.point(1, 0).z, std::sqrt(144 - 36), 1e-12);
}

// A quadratic surface sampled in a text grid: central differences are exact for it, so the
// inner normals equal the closed form; the rows run towards -y, so the raw cross product
// points down and must be turned up.
TEST(ZonegenTextGrid, NormalsByCentralDifferences) {
  auto f = [](double x, double y) { return 0.05 * x * x - 0.02 * x * y + 0.1 * y; };
  std::string text = "# a saddle\n5 4\n";
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) {
      const double x = 2.0 * i, y = 6.0 - 1.5 * j;
      // The text mixes spaces, tabs, trailing comments and CRLF line ends on purpose, and the
      // parser must take them all. std::to_string writes six decimals, which sets the tolerances
      // near 1e-6 below.
      text += std::to_string(x) + " " + std::to_string(y) + "\t" + std::to_string(f(x, y)) +
              (j == 1 ? "  # a comment\r\n" : "\n");
    }
  text += "\n";
  Grid g;
  std::string error;
  ASSERT_TRUE(parse_text_grid(text, "saddle", g, error)) << error;
  ASSERT_EQ(g.nu, 5);
  ASSERT_EQ(g.nv, 4);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) {
      const Vec3& p = g.point(i, j);
      EXPECT_NEAR(p.z, f(p.x, p.y), 1e-6);
      const Vec3& n = g.normal(i, j);
      EXPECT_NEAR(len(n), 1.0, 1e-12);
      EXPECT_GT(n.z, 0.0);
      // Border points lack a neighbour on one side, so the exact slopes are expected at the inner
      // points only. For 0.05 x^2 with spacing 2, (f(x + 2) - f(x - 2)) / 4 is exactly 0.1 x.
      if (i > 0 && i < 4 && j > 0 && j < 3) {
        const double zx = 0.1 * p.x - 0.02 * p.y, zy = -0.02 * p.x + 0.1;
        const double l = std::sqrt(1 + zx * zx + zy * zy);
        expect_near3(n, {-zx / l, -zy / l, 1 / l}, 2e-6, "inner normal");
      }
    }
}

// Counts may stand on separate lines and numbers may be parted by commas. The first index runs
// fastest, so the second point line is (1, 0). Its normal 0 3 4 has length 5 and becomes 0, 0.6,
// 0.8. A given normal that points down stays down, unlike a computed one.
TEST(ZonegenTextGrid, GivenNormalsAreNormalisedAndKept) {
  const std::string text =
      "2\n2\n"
      "0 0 0 0 0 2\n"
      "1,0,0, 0,3,4\n"
      "0 1 0 0 0 -1\n"
      "1 1 0 1e0 0 0\n";
  Grid g;
  std::string error;
  ASSERT_TRUE(parse_text_grid(text, "given", g, error)) << error;
  expect_near3(g.normal(0, 0), {0, 0, 1}, 0, "n1");
  expect_near3(g.normal(1, 0), {0, 0.6, 0.8}, 1e-15, "n2");
  expect_near3(g.normal(0, 1), {0, 0, -1}, 0, "n3 keeps its direction");
  expect_near3(g.normal(1, 1), {1, 0, 0}, 0, "n4");
}

// Line numbers start at 1 and include the line of the counts. The first point line settles whether
// all lines hold 3 or 6 numbers. A zero normal is refused because it has no direction to scale,
// and four points on one line because they span no surface.
TEST(ZonegenTextGrid, BadFilesAreRefusedWithTheLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "no grid"},
      {"# nothing\n\n", "no grid"},
      {"2 x\n", "line 1: the grid starts with its two counts"},
      {"2 2 2\n", "line 1: the grid starts with its two counts"},
      {"1 2\n0 0 0\n0 1 0\n", "at least 2 x 2 points"},
      {"2 2\n0 0 0\n1 0\n", "line 3: a point line holds x y z"},
      {"2 2\n0 0 0\n1 0 0 0 0 1\n", "line 3: every point line must hold 3 numbers"},
      {"2 2\n0 0 0\n1 0 z\n", "line 3: 'z' is not a number"},
      {"2 2\n0 0 0\n1 0 0\n0 1 0\n", "3 points for a 2 x 2 grid of 4"},
      {"2 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n2 2 0\n", "line 6: more than the 4 points"},
      {"2 2\n0 0 0 0 0 0\n", "line 2: the normal is zero"},
      {"2 2\n0 0 0\n1 0 0\n2 0 0\n3 0 0\n", "degenerate at point (1, 1)"},
      {"2 2\n0 0 0\n1 0 0\n0 1 0\n1 1 99999\n", "marker limit"},
  };
  for (const Case& c : cases) {
    Grid g;
    std::string error;
    EXPECT_FALSE(parse_text_grid(c.text, "bad.grid", g, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    // rfind with position 0 can match only at the start, so each message must begin with the name
    // passed to the parser.
    EXPECT_EQ(error.rfind("bad.grid", 0), 0u) << error;
  }
}

}  // namespace
