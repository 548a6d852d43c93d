// The discretiser on curve entity files: the chordal tolerance on every chord of arcs and
// of Beziers shaped like the linking curves (the true curve sampled densely here, in double
// precision), the points on the curve, exact ends, the point counts the rules give, scale
// records, join compaction and the statuses; curvedump's output byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "curves/blockstore.h"
#include "curves/discretise.h"
#include "curves/tests/curvezone.h"
#include "tools/curvegen/curvegen.h"
#include "tools/testkit/testkit.h"

using namespace curves;

namespace {

// Status starts at -1, a value none of the tests expects, so a call that leaves it unset cannot
// pass for a result. The points keep their separator triples, so a single curve has one entry more
// than it has points.
struct Result {
  int status = -1;
  std::vector<std::array<float, 3>> points;
};

// Runs trtcrv into a heap buffer of exactly capacity triples and copies out the first count of
// them, whatever the status. A run that fills up therefore still shows the points it had stored.
Result discretise(const std::string& path, float scale, float tolerance, int capacity = 30000) {
  std::unique_ptr<float[][3]> buf(new float[static_cast<std::size_t>(capacity)][3]);
  int count = 0;
  Result r;
  trtcrv(scale, path, capacity, buf.get(), count, tolerance, r.status);
  for (int i = 0; i < count; ++i) r.points.push_back({buf[i][0], buf[i][1], buf[i][2]});
  return r;
}

// The comparison is exact and needs all three coordinates. It works only while the marker comes
// through untouched by scaling, which the scale test checks.
bool is_separator(const std::array<float, 3>& p) {
  return p[0] == kSeparator && p[1] == kSeparator && p[2] == kSeparator;
}

// Distance from q to the segment a-b, not to the endless line through it. The parameter t = w.d /
// d.d is held to 0..1: with a = (0,0,0), b = (4,0,0) and q = (6,0,0), t is 24 / 16 = 1.5, cut to
// 1, and the distance is 2. The float ends are widened to double before subtracting, so the
// measurement adds almost no rounding of its own.
double seg_distance(const double q[3], const std::array<float, 3>& a, const std::array<float, 3>& b) {
  double d[3], w[3], dd = 0, t = 0;
  for (int c = 0; c < 3; ++c) {
    d[c] = double(b[static_cast<std::size_t>(c)]) - a[static_cast<std::size_t>(c)];
    w[c] = q[c] - a[static_cast<std::size_t>(c)];
    dd += d[c] * d[c];
    t += w[c] * d[c];
  }
  // Two equal ends give dd = 0. Taking t = 0 then avoids the division and yields the distance to
  // a.
  t = dd > 0 ? std::clamp(t / dd, 0.0, 1.0) : 0.0;
  double s = 0;
  for (int c = 0; c < 3; ++c) s += (w[c] - t * d[c]) * (w[c] - t * d[c]);
  return std::sqrt(s);
}

// Renders the records to a file in the temporary folder and returns its path. The check is an
// EXPECT because a gtest ASSERT returns without a value and does not compile in a function that
// returns one. Loops pass the same name again, so each file must be read before the next is
// written.
std::string write(const testkit::TempDir& dir, const char* name, const curvegen::Lines& l,
                  const curvegen::Syntax& s = {}) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(curvegen::write_file(path, curvegen::render(l, s)));
  return path;
}

// De Casteljau's scheme on a copy of the poles: each round blends neighbours in place and shortens
// the list by one. Going up in i matters, since q[i + 1] must still hold the previous round's
// value. Poles at x = 0, 10, 20, 30 with t = 0.5 give 5, 15, 25, then 10, 20, then 15. The list
// must not be empty.
std::array<double, 3> bezier_point(const std::vector<curvegen::P3>& p, double t) {
  std::vector<curvegen::P3> q = p;
  for (std::size_t r = 1; r < q.size(); ++r)
    for (std::size_t i = 0; i + r < q.size(); ++i)
      for (int c = 0; c < 3; ++c) q[i][static_cast<std::size_t>(c)] = (1 - t) * q[i][static_cast<std::size_t>(c)] + t * q[i + 1][static_cast<std::size_t>(c)];
  return q[0];
}

}  // namespace

TEST(Discretise, StraightFourPoleBezierOfLength100) {
  testkit::TempDir dir;
  // The linking curve's file: header 4, 0, 1, 0.0 and four poles.
  ASSERT_TRUE(testkit::write_bytes(dir.file("poles.tmp"),
                                   "4, 0, 1, 0.0\r\n0.0, 0.0, 0.0\r\n33.3333333, 0.0, 0.0\r\n"
                                   "66.6666667, 0.0, 0.0\r\n100.0, 0.0, 0.0\r\n"));
  Result r = discretise(dir.file("poles.tmp"), 1.0f, 0.005f, 3000);
  EXPECT_EQ(r.status, 0);
  // Seven points spaced 100 / 6 apart, plus the closing separator.
  ASSERT_EQ(r.points.size(), 8u);
  for (int k = 0; k < 7; ++k) {
    EXPECT_NEAR(r.points[static_cast<std::size_t>(k)][0], 100.0 * k / 6.0, 1e-4) << k;
    EXPECT_EQ(r.points[static_cast<std::size_t>(k)][1], 0.0f);
  }
  EXPECT_EQ(r.points[0][0], 0.0f);
  EXPECT_EQ(r.points[6][0], 100.0f);
  EXPECT_TRUE(is_separator(r.points[7]));
  // A header 4 3 1 becomes type 2, a Bezier again on this road: the same points.
  ASSERT_TRUE(testkit::write_bytes(dir.file("m3.dat"),
                                   "4 3 1 0.0\n0 0 0\n33.3333333 0 0\n66.6666667 0 0\n100 0 0\n"));
  Result m3 = discretise(dir.file("m3.dat"), 1.0f, 0.005f, 3000);
  EXPECT_EQ(m3.points, r.points);
}

// Runs the tool as a child process and fixes its text format. The printed count of 8 includes the
// separator, and digits such as 66.666672 are single precision rounding, so a change in the order
// of arithmetic can break this test while the curve stays within tolerance.
TEST(Discretise, CurvedumpPrintsThePointsByteForByte) {
  curvetest::Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.dir.file("poles.tmp"),
                                   "4 0 1 0.0\n0 0 0\n33.3333333 0 0\n66.6666667 0 0\n100 0 0\n"));
  platform::RunResult r = zone.run("curvedump", {zone.dir.file("poles.tmp")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "status 0 count     8\n"
            "      0.000000      0.000000      0.000000\n"
            "     16.666666      0.000000      0.000000\n"
            "     33.333332      0.000000      0.000000\n"
            "     50.000000      0.000000      0.000000\n"
            "     66.666672      0.000000      0.000000\n"
            "     83.333336      0.000000      0.000000\n"
            "    100.000000      0.000000      0.000000\n"
            " 100000.000000 100000.000000 100000.000000\n");
  EXPECT_FALSE(zone.trail_left());
  r = zone.run("curvedump", {zone.dir.file("missing.dat")});
  EXPECT_EQ(r.out, "status 1 count     0\n");
}

TEST(Discretise, ArcsKeepTheTolerance) {
  testkit::TempDir dir;
  const double radii[] = {0.3, 0.8, 2.0, 10.0, 49.0, 51.0, 100.0, 700.0, 9000.0};
  const double taus[] = {0.001, 0.005, 0.02, 0.1};
  // The last span runs backwards, from 1.0 down to -2.0, so the end checks below also prove that
  // the direction is kept.
  const double spans[][2] = {{0.0, M_PI / 2}, {0.3, 2.9}, {1.0, -2.0}};
  for (double r : radii) {
    for (double tau : taus) {
      for (const auto& span : spans) {
        const double cx = 3.0, cy = -1.0, z = 2.0;
        const std::string path = write(dir, "arc.dat", curvegen::arc(span[0], span[1], r, {cx, cy, z}));
        Result run = discretise(path, 1.0f, static_cast<float>(tau));
        ASSERT_EQ(run.status, 0);
        ASSERT_GE(run.points.size(), 3u);
        ASSERT_TRUE(is_separator(run.points.back()));
        const std::size_t n = run.points.size() - 1;
        // Allowance for single precision, growing with the size of the coordinates: the radius
        // plus a margin for the centre. At radius 9000 it is about 0.0018, more than the smallest
        // tolerance, so there it dominates the chord check.
        const double eps = 2e-7 * (r + 4.0);
        // Exact ends, every point on the arc.
        EXPECT_NEAR(run.points[0][0], cx + r * std::cos(span[0]), eps);
        EXPECT_NEAR(run.points[0][1], cy + r * std::sin(span[0]), eps);
        EXPECT_NEAR(run.points[n - 1][0], cx + r * std::cos(span[1]), eps);
        EXPECT_NEAR(run.points[n - 1][1], cy + r * std::sin(span[1]), eps);
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i) {
          EXPECT_NEAR(std::hypot(run.points[i][0] - cx, run.points[i][1] - cy), r, eps);
          EXPECT_EQ(run.points[i][2], static_cast<float>(z));
        }
        // The true arc between consecutive points, densely sampled, against their chord.
        for (std::size_t i = 0; i + 1 < n; ++i) {
          const double a0 = std::atan2(run.points[i][1] - cy, run.points[i][0] - cx);
          double a1 = std::atan2(run.points[i + 1][1] - cy, run.points[i + 1][0] - cx);
          // The difference is folded into -pi..pi because atan2 jumps at the half turn: from 3.1
          // to -3.1 it would read -6.2 instead of about 0.083. This holds as long as neighbouring
          // points are less than half a turn apart.
          double da = a1 - a0;
          while (da > M_PI) da -= 2 * M_PI;
          while (da < -M_PI) da += 2 * M_PI;
          for (int k = 1; k < 16; ++k) {
            const double a = a0 + da * k / 16.0;
            const double q[3] = {cx + r * std::cos(a), cy + r * std::sin(a), z};
            worst = std::max(worst, seg_distance(q, run.points[i], run.points[i + 1]));
          }
        }
        // At 500 points the count is at its ceiling and the chords may be longer than the
        // tolerance allows, so only shorter runs are held to it.
        if (n < 500) {
          EXPECT_LE(worst, tau + eps) << "R " << r << " tau " << tau << " from " << span[0];
        }
        EXPECT_LE(n, 500u);
      }
    }
  }
}

TEST(Discretise, CountsOfTheStepRule) {
  testkit::TempDir dir;
  // The counts leave out the separator. For radius 10 and a quarter turn the length is 15.708 and
  // the chord 0.6324, so 24.84 is cut to 24 and 2 added: 26. The full circle of radius 100 has a
  // chord of about 1.0 at a quarter of the tolerance, which would ask for some 628 points, and
  // stops at 500.
  struct Case {
    double r, t1;
    std::size_t points;
  } cases[] = {{100.0, 2 * M_PI, 500}, {10.0, M_PI / 2, 26}};
  for (const Case& c : cases) {
    Result run = discretise(write(dir, "arc.dat", curvegen::arc(0.0, c.t1, c.r, {0, 0, 0})), 1.0f, 0.005f);
    ASSERT_FALSE(run.points.empty());
    EXPECT_EQ(run.points.size() - 1, c.points) << c.r;
  }
  // Up to a radius of 50 the count is the global one, trunc(L / c) + 2; above it the local
  // chord is that of a quarter of the tolerance, L / c(tau / 4) points.
  for (double r : {49.0, 51.0}) {
    Result run = discretise(write(dir, "arc.dat", curvegen::arc(0.0, 0.5, r, {0, 0, 0})), 1.0f, 0.005f);
    const double length = 0.5 * r;
    const double tau = r > 50 ? 0.005 / 4 : 0.005;
    // The chord whose arc rises tau above it, by Pythagoras on the radius and r - tau. Radius 49
    // gives 24.5 / 1.4 = 17.5, hence 19 points; radius 51 gives 25.5 / 0.714, about 35.7. The
    // margin of 1 below covers the rounding of the second form.
    const double c = 2 * std::sqrt(r * r - (r - tau) * (r - tau));
    const double expected = r > 50 ? length / c : std::floor(length / c) + 2;
    ASSERT_FALSE(run.points.empty());
    EXPECT_NEAR(static_cast<double>(run.points.size() - 1), expected, 1.0) << r;
  }
}

TEST(Discretise, LinkShapedBeziersKeepTheTolerance) {
  testkit::TempDir dir;
  // The fixed seed repeats the same curves on each run with one standard library. The
  // distributions are not specified to the bit, so another library may draw other curves, which is
  // why the number held is checked only against a lower bound.
  std::mt19937 rng(17);
  // Ends up to 10 apart, poles beside them (never a hairpin or a bend below a radius of
  // 0.3, which the rule does not hold).
  std::uniform_real_distribution<double> ud(1.0, 10.0), uy(-1.0, 1.0), uz(0.0, 1.0);
  int held = 0;
  for (int k = 0; k < 200; ++k) {
    const double d = ud(rng);
    // Braced lists are evaluated left to right, so the order of the draws is defined. Adding,
    // removing or moving a draw changes the curves that follow.
    const curvegen::P3 p0 = {0, 0, 0}, p3 = {d, uy(rng) * d * 0.2, uz(rng) * 0.3 * d};
    const curvegen::P3 p1 = {p0[0], uy(rng) * d * 0.4, p0[2] + uz(rng) * 0.3 * d};
    const curvegen::P3 p2 = {p3[0], uy(rng) * d * 0.4, p3[2] + uz(rng) * 0.3 * d};
    const std::vector<curvegen::P3> poles = {p0, p1, p2, p3};
    const double tau = d > 2 ? 0.02 : 0.005;
    Result run = discretise(write(dir, "poles.tmp", curvegen::bezier(poles, 1)), 1.0f, static_cast<float>(tau), 3000);
    ASSERT_EQ(run.status, 0);
    // Two points and a separator at least, so n - 1 below is 1 or more and can be divided by.
    ASSERT_GE(run.points.size(), 3u);
    ASSERT_TRUE(is_separator(run.points.back()));
    const std::size_t n = run.points.size() - 1;
    // The points are uniform in the parameter: point i at t = i / (n - 1).
    for (std::size_t i = 0; i < n; ++i) {
      const auto q = bezier_point(poles, static_cast<double>(i) / static_cast<double>(n - 1));
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(run.points[i][static_cast<std::size_t>(c)], q[static_cast<std::size_t>(c)], 2e-5);
    }
    for (int c = 0; c < 3; ++c) {
      // The first point must equal the pole exactly once that is rounded to float; the last may be
      // off by 1e-6.
      EXPECT_EQ(run.points[0][static_cast<std::size_t>(c)], static_cast<float>(p0[static_cast<std::size_t>(c)]));
      EXPECT_NEAR(run.points[n - 1][static_cast<std::size_t>(c)], p3[static_cast<std::size_t>(c)], 1e-6);
    }
    double worst = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      for (int s = 1; s < 16; ++s) {
        const double t = (static_cast<double>(i) + s / 16.0) / static_cast<double>(n - 1);
        const auto q = bezier_point(poles, t);
        const double qq[3] = {q[0], q[1], q[2]};
        worst = std::max(worst, seg_distance(qq, run.points[i], run.points[i + 1]));
      }
    }
    // Smallest radius of curvature along the curve, |d1|^3 / |d1 x d2|, with derivatives from
    // central differences. The samples stop at 0.001 and 0.999, so t - h and t + h stay inside
    // 0..1. On a straight stretch the quotient is infinite, or not a number if the speed is zero
    // too; std::min with rmin as its first argument keeps rmin in both cases.
    double rmin = 1e9;
    for (int s = 1; s < 1000; ++s) {
      const double t = s / 1000.0, h = 1e-4;
      const auto a = bezier_point(poles, t - h), b = bezier_point(poles, t), c = bezier_point(poles, t + h);
      double d1[3], d2[3];
      for (int q = 0; q < 3; ++q) {
        d1[q] = (c[q] - a[q]) / (2 * h);
        d2[q] = (c[q] - 2 * b[q] + a[q]) / (h * h);
      }
      const double cr[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
      const double sp = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
      rmin = std::min(rmin, sp * sp * sp / std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]));
    }
    // The chord rule holds for radii of curvature from 0.3 on.
    if (rmin >= 0.3) {
      ++held;
      EXPECT_LE(worst, tau + 1e-5) << "curve " << k << " d " << d << " rmin " << rmin << " n " << n;
    }
  }
  // Without this bound the test could pass with the tolerance check skipped for every curve.
  EXPECT_GT(held, 80);
}

// A curve that is too short is no error: the status is 0, and not even a separator is stored.
TEST(Discretise, ShortCurvesGiveNothing) {
  testkit::TempDir dir;
  Result run = discretise(write(dir, "s.dat", curvegen::sample("short")), 1.0f, 0.005f);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.points.empty());
}

TEST(Discretise, ScaleRecordsReplaceTheFactor) {
  testkit::TempDir dir;
  const curvegen::Lines line = curvegen::bezier({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}});
  Result plain = discretise(write(dir, "a.dat", line), 1.0f, 0.005f);
  Result doubled = discretise(write(dir, "b.dat", curvegen::join({curvegen::scale_record(2.0), line})), 1.0f, 0.005f);
  Result thrice = discretise(
      write(dir, "c.dat", curvegen::join({curvegen::scale_record(2.0), curvegen::scale_record(3.0), line})), 1.0f,
      0.005f);
  ASSERT_FALSE(plain.points.empty());
  // The entry before the last is the curve's end point, since the separator closes the list. The
  // third file gives 90 = 3 * 30 and not 180, so a later scale record takes the place of the
  // earlier one and does not multiply it.
  EXPECT_FLOAT_EQ(plain.points[plain.points.size() - 2][0], 30.0f);
  EXPECT_FLOAT_EQ(doubled.points[doubled.points.size() - 2][0], 60.0f);
  EXPECT_FLOAT_EQ(thrice.points[thrice.points.size() - 2][0], 90.0f);
  EXPECT_TRUE(is_separator(thrice.points.back()));  // markers are not scaled
  // The scale argument divides what the factor multiplies: the points come back as read.
  Result arg = discretise(dir.file("a.dat"), 4.0f, 0.005f);
  EXPECT_FLOAT_EQ(arg.points[arg.points.size() - 2][0], 30.0f);
  EXPECT_TRUE(is_separator(arg.points.back()));
}

TEST(Discretise, JoinedCurvesLoseTheirSeparatorAndStatuses) {
  testkit::TempDir dir;
  const curvegen::Lines a = curvegen::bezier({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {100, 0, 0}});
  const curvegen::Lines b = curvegen::bezier({{100, 0, 0}, {100, 50, 0}, {100, 60, 0}, {100, 100, 0}});
  Result one = discretise(write(dir, "a.dat", a), 1.0f, 0.005f);
  Result two = discretise(write(dir, "ab.dat", curvegen::join({a, b})), 1.0f, 0.005f);
  ASSERT_GT(one.points.size(), 6u);
  std::size_t separators = 0;
  // Each true adds 1 to the count.
  for (const auto& p : two.points) separators += is_separator(p);
  EXPECT_EQ(separators, 1u);
  EXPECT_TRUE(is_separator(two.points.back()));
  // The joint point is held once.
  const std::size_t joint = one.points.size() - 2;
  EXPECT_EQ(two.points[joint][0], 100.0f);
  EXPECT_EQ(two.points[joint][1], 0.0f);
  EXPECT_GT(two.points[joint + 1][1], 0.0f);
  // A missing file: status 1; too small a capacity: status 2 with the points so far.
  EXPECT_EQ(discretise(dir.file("none.dat"), 1.0f, 0.005f).status, 1);
  // Reads the joined file written above, now with room for 25 triples. The number returned is
  // checked as a range, since it depends on where the routine decides that the next piece no
  // longer fits.
  Result small = discretise(dir.file("ab.dat"), 1.0f, 0.005f, 25);
  EXPECT_EQ(small.status, 2);
  EXPECT_GE(small.points.size(), 5u);
  EXPECT_LE(small.points.size(), 15u);
  EXPECT_EQ(small.points[0][0], 0.0f);
}

TEST(Discretise, PolylinesAndBSplinesJoinTheirPieces) {
  testkit::TempDir dir;
  Result poly = discretise(write(dir, "p.dat", curvegen::sample("polyline")), 1.0f, 0.005f);
  // Points 1, 21 and 30 kept; 22.36 long then 10.06: 3 and 2 points, the joint once.
  ASSERT_EQ(poly.points.size(), 5u);
  // The five entries are 3 + 2 points less the shared joint, plus the separator. Index 2 is the
  // joint and index 3 the end.
  EXPECT_EQ(poly.points[2][0], 20.0f);
  EXPECT_EQ(poly.points[3][0], 29.0f);
  // A clamped cubic on [0, 3] with knots 0 0 0 0 1 2 3 3 3 3: three spans, every point on
  // the curve, span joints once.
  Result bs = discretise(write(dir, "b.dat", curvegen::sample("bspline")), 1.0f, 0.005f);
  ASSERT_TRUE(is_separator(bs.points.back()));
  EXPECT_EQ(bs.points.front()[0], 0.0f);
  EXPECT_NEAR(bs.points[bs.points.size() - 2][0], 25.0f, 1e-4);
  // The bound i + 2 leaves out the pair made of the last point and the separator. Equal neighbours
  // would mean that a span joint was stored twice.
  for (std::size_t i = 0; i + 2 < bs.points.size(); ++i) EXPECT_NE(bs.points[i], bs.points[i + 1]) << i;
  // The NURBS quarter circle of radius 10.
  Result nc = discretise(write(dir, "n.dat", curvegen::sample("nurbs")), 1.0f, 0.005f);
  for (std::size_t i = 0; i + 1 < nc.points.size(); ++i) EXPECT_NEAR(std::hypot(nc.points[i][0], nc.points[i][1]), 10.0, 2e-5);
}

TEST(Discretise, ReadingAndDiscretisingArcsLeavesTheStoreAsItStarted) {
  testkit::TempDir dir;
  const std::string path = write(dir, "arc.dat", curvegen::arc(0.0, 1.0, 5.0, {0, 0, 0}));
  // One run comes before the baseline is taken, so anything set up on first use does not count as
  // a change.
  discretise(path, 1.0f, 0.005f);
  // Walks the chain of blocks from address 1 along the next links until a link of 0, collecting
  // the raw first word of each block. Comparing bits instead of floats makes any difference in
  // that word show.
  auto snapshot = [] {
    std::vector<std::uint32_t> links;
    int a = 1;
    for (;;) {
      links.push_back(block_store().bits(a));
      int p, n;
      getlka(a, p, n);
      if (n == 0) break;
      a = n;
    }
    return links;
  };
  const std::vector<std::uint32_t> start = snapshot();
  ASSERT_EQ(start.size(), 2u);
  // A block left behind by a run would lengthen the chain or change its words. Capacity 200 is
  // ample: length 5 over a chord of 0.447 gives 11 + 2 = 13 points and a separator.
  for (int k = 0; k < 10000; ++k) {
    Result r = discretise(path, 1.0f, 0.005f, 200);
    ASSERT_EQ(r.status, 0);
  }
  EXPECT_EQ(snapshot(), start);
}

TEST(Discretise, CompactionAndTheSmallRoutines) {
  // Two curves, the second starting where the first ends, then a third apart.
  float p[][3] = {{0, 0, 0}, {1, 0, 0}, {kSeparator, kSeparator, kSeparator}, {1, 0, 0.0005f}, {2, 0, 0},
                  {kSeparator, kSeparator, kSeparator}, {5, 5, 5}, {6, 5, 5}, {kSeparator, kSeparator, kSeparator}};
  int n = 9;
  // The count goes in as 9 and comes back as 7. The first separator and the point before it are
  // dropped, although the two ends differ by 0.0005, so the match is by nearness and not equality.
  // The curve at (5, 5, 5) is far from (2, 0, 0) and keeps the separator before it.
  cmppts(p, n);
  ASSERT_EQ(n, 7);
  const float x[] = {0, 1, 2, kSeparator, 5, 6, kSeparator};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(p[k][0], x[k]) << k;
  EXPECT_EQ(p[1][2], 0.0005f);  // the first point of the next curve takes the joint's place
  EXPECT_FLOAT_EQ(dstent(0, 0, 0, 1, 2, 2), 3.0f);
  calpnv(1, 2);
  float q[3] = {4, 5, 6};
  set_surface_evaluator(nullptr);
  calpnu(1, 0.5f, 0.5f, q);  // no evaluator: nothing happens
  EXPECT_EQ(q[0], 4.0f);
  // trtcr1 discretises with the tolerance 0.001: more points than at 0.005.
  testkit::TempDir dir;
  const std::string path = write(dir, "a.dat", curvegen::arc(0.0, 1.0, 20.0, {0, 0, 0}));
  std::unique_ptr<float[][3]> buf(new float[3000][3]);
  int fine = 0, status = -1;
  // The two blanks before the path must be skipped by the routine; otherwise the file would not be
  // found and the status would not be 0.
  trtcr1(1.0f, "  " + path, 3000, buf.get(), fine, status);
  EXPECT_EQ(status, 0);
  const Result coarse = discretise(path, 1.0f, 0.005f);
  // The chord goes with the square root of the tolerance, so a fifth of it gives about 2.24 times
  // the points. Here that is some 53 entries against 25, a narrow margin over the factor of 2.
  EXPECT_GT(fine, static_cast<int>(coarse.points.size()) * 2);
  EXPECT_EQ(buf[fine - 1][0], kSeparator);
}
