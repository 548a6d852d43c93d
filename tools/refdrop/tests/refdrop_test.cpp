// The reference drop-cutter against closed forms: tilted planes (through a triangle, a
// polygon and a grid as well as the plane formula), spheres (the tangent point of the
// sphere holds the tool exactly there and no other point of the sphere holds it higher),
// edges (horizontal for every tool, inclined for a ball), a ridge and a notch, and the
// command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "tools/refdrop/refdrop.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("refdrop_test.cpp ZLM")

namespace {

using refdrop::NO_CONTACT;
using refdrop::P3;
using refdrop::Tool;

constexpr double kTol = 1e-9;

const Tool kTools[] = {{1.0, 0.0}, {0.5, 1.0}, {0.0, 2.0}, {2.0, 0.0}, {1.5, 0.25}};

std::string name(const Tool& t) {
  std::ostringstream s;
  s << "R " << t.R << " c " << t.c;
  return s.str();
}

struct Plane {
  double gx, gy, z0;
  double at(double x, double y) const { return z0 + gx * x + gy * y; }
  // The height of the reference point above the plane at the axis, from the plane's upward
  // unit normal n: (R + c |n_h|) / n_z.
  double lift(const Tool& t) const {
    const double s = std::sqrt(1.0 + gx * gx + gy * gy);
    const double nx = -gx / s, ny = -gy / s, nz = 1.0 / s;
    const double c = t.c > 0.0 ? t.c : 0.0;
    return (t.R + c * std::hypot(nx, ny)) / nz;
  }
};

const Plane kPlanes[] = {{0.0, 0.0, 0.5}, {0.3, -0.4, 1.25}, {-1.2, 0.7, -2.0}, {2.5, 0.1, 0.0}};

refdrop::Grid plane_grid(const Plane& p, double x0, double y0, double step, int n, bool rising) {
  refdrop::Grid g;
  g.nx = g.ny = n;
  g.rising_diagonal = rising;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double x = x0 + step * i, y = y0 + step * j;
      g.points.push_back({x, y, p.at(x, y)});
    }
  return g;
}

TEST(RefdropPlane, EveryTiltedPlaneHoldsTheToolAtTheClosedForm) {
  for (const Plane& p : kPlanes)
    for (const Tool& t : kTools)
      for (const double ax : {-1.0, 0.0, 2.5})
        for (const double ay : {-0.5, 0.75}) {
          const double want = p.at(ax, ay) + p.lift(t);
          const std::string where = name(t) + " plane " + std::to_string(p.gx) + "," + std::to_string(p.gy) +
                                    " at " + std::to_string(ax) + "," + std::to_string(ay);
          EXPECT_NEAR(refdrop::drop_plane(t, ax, ay, p.gx, p.gy, p.z0), want, kTol) << where;
          // A triangle, a pentagon and grids of the plane around the axis.
          const P3 a{ax - 20, ay - 20, p.at(ax - 20, ay - 20)};
          const P3 b{ax + 20, ay - 15, p.at(ax + 20, ay - 15)};
          const P3 c{ax - 2, ay + 25, p.at(ax - 2, ay + 25)};
          EXPECT_NEAR(refdrop::drop_triangle(t, ax, ay, a, b, c), want, kTol) << where;
          std::vector<P3> pent;
          for (int k = 0; k < 5; ++k) {
            const double phi = 2.0 * M_PI * k / 5.0 + 0.3;
            const double x = ax + 9.0 * std::cos(phi), y = ay + 9.0 * std::sin(phi);
            pent.push_back({x, y, p.at(x, y)});
          }
          EXPECT_NEAR(refdrop::drop_polygon(t, ax, ay, pent), want, kTol) << where;
          for (const bool rising : {true, false}) {
            const refdrop::Grid g = plane_grid(p, ax - 5.3, ay - 4.9, 0.7, 15, rising);
            EXPECT_NEAR(refdrop::drop_grid(t, ax, ay, g), want, kTol) << where << " rising " << rising;
            // The points alone never hold the tool higher than the plane does.
            EXPECT_LE(refdrop::drop_grid_points(t, ax, ay, g), want + kTol) << where;
          }
        }
}

TEST(RefdropPlane, APlaneFacetOutOfReachGivesNoContact) {
  const Plane p{0.3, -0.4, 1.25};
  for (const Tool& t : kTools) {
    const double far = refdrop::reach(t) + 0.01;
    const P3 a{far, -5, p.at(far, -5)}, b{far + 5, -5, p.at(far + 5, -5)}, c{far, 5, p.at(far, 5)};
    EXPECT_EQ(refdrop::drop_triangle(t, 0.0, 0.0, a, b, c), NO_CONTACT) << name(t);
  }
}

// The tangent contact of a tool whose reference point stands at `h` over the axis with a
// sphere: the point of the sphere nearest the tool's centre circle.
P3 sphere_contact(const Tool& t, double ax, double ay, double h, const P3& centre, double S) {
  double qx = ax, qy = ay;
  const double dx = centre.x - ax, dy = centre.y - ay, d = std::hypot(dx, dy);
  if (t.c > 0.0 && d > t.c) {
    qx += t.c * dx / d;
    qy += t.c * dy / d;
  } else if (t.c > 0.0) {
    qx = centre.x;
    qy = centre.y;
  }
  const double ex = qx - centre.x, ey = qy - centre.y, ez = h - centre.z;
  const double e = std::sqrt(ex * ex + ey * ey + ez * ez);
  return {centre.x + S * ex / e, centre.y + S * ey / e, centre.z + S * ez / e};
}

TEST(RefdropSphere, TheTangentPointHoldsTheToolThereAndNoPointOfTheSphereHigher) {
  const P3 centre{1.0, -2.0, -3.0};
  const double S = 4.0;
  for (const Tool& t : kTools) {
    if (t.R == 0.0) continue;  // a flat end on a sphere touches its rim circle: not in the closed form
    for (const double ax : {1.0, 2.0, -0.7, 3.9})
      for (const double ay : {-2.0, -1.1, 0.5}) {
        const double h = refdrop::drop_sphere(t, ax, ay, centre, S);
        const std::string where = name(t) + " at " + std::to_string(ax) + "," + std::to_string(ay);
        ASSERT_NE(h, NO_CONTACT) << where;
        // The height is the closed form over the centre: the tool's centre circle lies at
        // distance S + R from the sphere's centre.
        const double d = std::hypot(ax - centre.x, ay - centre.y);
        const double e = t.c > 0.0 ? std::max(0.0, d - t.c) : d;
        EXPECT_NEAR(h, centre.z + std::sqrt((S + t.R) * (S + t.R) - e * e), kTol) << where;
        EXPECT_NEAR(refdrop::drop_point(t, ax, ay, sphere_contact(t, ax, ay, h, centre, S)), h, kTol) << where;
        for (int i = 0; i <= 40; ++i)
          for (int j = 0; j <= 20; ++j) {
            const double phi = 2.0 * M_PI * i / 40.0, theta = 0.5 * M_PI * j / 20.0;
            const P3 q{centre.x + S * std::cos(theta) * std::cos(phi), centre.y + S * std::cos(theta) * std::sin(phi),
                       centre.z + S * std::sin(theta)};
            ASSERT_LE(refdrop::drop_point(t, ax, ay, q), h + kTol) << where;
          }
      }
  }
  EXPECT_EQ(refdrop::drop_sphere(Tool{1.0, 0.0}, 1.0 + 5.01, -2.0, centre, S), NO_CONTACT);
}

TEST(RefdropEdge, AHorizontalEdgeHoldsEveryToolAtItsProfile) {
  // The edge y = d, z = 0.75, long enough for any reach.
  const double z = 0.75;
  for (const Tool& t : kTools)
    for (const double d : {0.0, 0.2, 0.4, 0.9, 1.3, 2.1}) {
      double want = NO_CONTACT;
      if (t.c > 0.0 && d <= t.c)
        want = z + t.R;
      else if (const double e = d - (t.c > 0.0 ? t.c : 0.0); e <= t.R)
        want = z + std::sqrt(t.R * t.R - e * e);
      const double got = refdrop::drop_segment(t, 0.0, 0.0, P3{-10, d, z}, P3{10, d, z});
      if (want == NO_CONTACT)
        EXPECT_EQ(got, NO_CONTACT) << name(t) << " d " << d;
      else
        EXPECT_NEAR(got, want, kTol) << name(t) << " d " << d;
    }
}

TEST(RefdropEdge, AnInclinedEdgeHoldsABallAtItsDistanceFromTheLine) {
  // The line through (0, d, 0) along (1, 0, m): a ball of radius R centred on the axis at
  // height h is R from the line when d^2 + h^2 / (1 + m^2) = R^2.
  for (const double R : {0.5, 1.0, 3.0})
    for (const double m : {0.0, 0.4, 1.0, 3.0})
      for (const double d : {0.0, 0.3, 0.45}) {
        const double want = std::sqrt((R * R - d * d) * (1.0 + m * m));
        const double got = refdrop::drop_segment(Tool{R, 0.0}, 0.0, 0.0, P3{-10, d, -10 * m}, P3{10, d, 10 * m});
        EXPECT_NEAR(got, want, kTol) << "R " << R << " m " << m << " d " << d;
      }
}

TEST(RefdropTriangle, AnApexOutsideTheFacetHoldsTheToolAtThePoint) {
  // The triangle falls away from its apex; the axis stands beyond the apex, off the facet.
  const P3 apex{0, 0, 1}, b{-5, -5, 0}, c{5, -5, 0};
  for (const double r : {0.2, 0.5, 0.9}) {
    const double got = refdrop::drop_triangle(Tool{1.0, 0.0}, 0.0, r, apex, b, c);
    EXPECT_NEAR(got, 1.0 + std::sqrt(1.0 - r * r), kTol) << r;
  }
  // A wall (a vertical facet) is reached by its top edge only.
  const P3 w0{-3, 0.5, -2}, w1{3, 0.5, -2}, w2{0, 0.5, 1};
  EXPECT_NEAR(refdrop::drop_triangle(Tool{1.0, 0.0}, 0.0, 0.0, w0, w1, w2), 1.0 + std::sqrt(0.75), kTol);
}

TEST(RefdropGrid, ARidgeHoldsTheBallOnItsEdgeOrOnTheFacetBeyond) {
  // A roof along x: z = 1 - s |y|, its ridge a row of grid points at y = 0.
  const double s = 2.0, R = 1.0;
  refdrop::Grid g;
  g.nx = 21;
  g.ny = 13;
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) {
      const double x = -5.0 + 0.5 * i, y = -3.0 + 0.5 * j;
      g.points.push_back({x, y, 1.0 - s * std::fabs(y)});
    }
  // The tangent contact with the facet y > 0 lies at y = d - R s / sqrt(1 + s^2): on the far
  // side of the ridge for d below that, where the ridge holds the ball.
  const double edge = R * s / std::sqrt(1.0 + s * s);
  for (const double d : {0.0, 0.3, 0.6, 0.85}) {
    ASSERT_LT(d, edge);
    EXPECT_NEAR(refdrop::drop_grid(Tool{R, 0.0}, 0.25, d, g), 1.0 + std::sqrt(R * R - d * d), kTol) << d;
  }
  for (const double d : {1.0, 1.5, 2.0})
    EXPECT_NEAR(refdrop::drop_grid(Tool{R, 0.0}, 0.25, d, g), 1.0 - s * d + R * std::sqrt(1.0 + s * s), kTol) << d;
}

TEST(RefdropPolygon, ANotchOfAnLShapeHoldsTheToolOnItsEdges) {
  // [0,2]x[0,2] without [1,2]x[1,2], at height 0; the axis in the notch at (1.5, 1.5) is 0.5
  // from the two inner edges.
  const std::vector<P3> ell = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  EXPECT_NEAR(refdrop::drop_polygon(Tool{1.0, 0.0}, 1.5, 1.5, ell), std::sqrt(0.75), kTol);
  EXPECT_NEAR(refdrop::drop_polygon(Tool{0.5, 0.25}, 1.5, 1.5, ell), std::sqrt(0.25 - 0.0625), kTol);
  EXPECT_EQ(refdrop::drop_polygon(Tool{0.4, 0.0}, 1.5, 1.5, ell), NO_CONTACT);
  // Inside the shape the facet holds it.
  EXPECT_NEAR(refdrop::drop_polygon(Tool{1.0, 0.0}, 0.5, 1.5, ell), 1.0, kTol);
  EXPECT_NEAR(refdrop::drop_polygon(Tool{0.0, 2.0}, 1.5, 1.5, ell), 0.0, kTol);
}

TEST(RefdropCommand, PrintsTheDropOrNoContactAndRefusesBadInput) {
  const P3 a{-20, -20, 0.3 * -20 - 0.4 * -20 + 1.25}, b{20, -15, 0.3 * 20 - 0.4 * -15 + 1.25},
      c{-2, 25, 0.3 * -2 - 0.4 * 25 + 1.25};
  auto num = [](double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf);
  };
  std::vector<std::string> args = {"0.5", "1", "0", "0", "triangle"};
  for (const P3& p : {a, b, c})
    for (double v : {p.x, p.y, p.z}) args.push_back(num(v));
  platform::RunResult r = testkit::run("refdrop", args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const double want = refdrop::drop_plane(Tool{0.5, 1.0}, 0.0, 0.0, 0.3, -0.4, 1.25);
  EXPECT_NEAR(std::stod(r.out), want, kTol) << r.out;

  r = testkit::run("refdrop", {"1", "0", "0", "0", "point", "5", "0", "0"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "no contact\n");

  // A 2 x 2 grid of the plane z = 0.5 on standard input.
  r = testkit::run("refdrop", {"1", "0", "0.5", "0.5", "grid", "2", "2"}, {}, {}, "0 0 0.5\n1 0 0.5\n0 1 0.5\n1 1 0.5\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NEAR(std::stod(r.out), 1.5, kTol) << r.out;

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"1", "0", "0", "0", "point", "5", "0"},
           {"1", "0", "0", "0", "cone", "1"},
           {"x", "0", "0", "0", "point", "0", "0", "0"},
           {"-1", "0", "0", "0", "point", "0", "0", "0"},
       }) {
    r = testkit::run("refdrop", bad);
    EXPECT_EQ(r.exit_code, 2) << bad[4];
    EXPECT_NE(r.err.find("usage: refdrop"), std::string::npos) << r.err;
  }
  r = testkit::run("refdrop", {"1", "0", "0", "0", "grid", "2", "2"}, {}, {}, "0 0 0\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("fewer than 4 points"), std::string::npos) << r.err;
}

}  // namespace
