/*
 * Checks the geometry of a tool's cross-sections step by step: the steps and radii derived from
 * the tool size, the angle table, the frame perpendicular to a segment, the points laid out in
 * that frame at both ends of the segment, and the thinning of a row of points. The table from
 * tabangl is the input of sectout and sectout0, which append two equal copies to a caller's arrays
 * and move its count of used points. Expected values are recomputed in double from the definitions
 * or counted by hand, so the tolerances cover single-precision rounding only.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/ident.h"
#include "sweep/fin1/toolsection.h"

ZLM_IDENT("toolsection_test.cpp ZLM")

using namespace sweep::fin1;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Point arrays of a given capacity, owning their storage.
struct Points {
  std::vector<float> x, y, z;
  // Refers to the storage of the vectors above, which is why the tests read results from x, y and
  // z. Resizing a vector, or copying a Points, would leave it on the old storage.
  PointArrays arrays;
  explicit Points(int cap) : x(std::size_t(cap)), y(std::size_t(cap)), z(std::size_t(cap)) {
    arrays.x = x;
    arrays.y = y;
    arrays.z = z;
  }
};

// ---- parsect --------------------------------------------------------------------------------

TEST(Parsect, StepsAndRadiiFollowTheToolSize) {
  struct Case {
    float a, b, c;
    double delta_extra;  // delta = p + this
    double inner_extra;  // inner = p + this
  };
  const Case cases[] = {
      {0.5f, 0.0f, 0.0f, 0.012, 0.012},   // s < 1.5, ball: delta and inner p + 0.012
      {1.0f, 0.4f, 0.0f, 0.012, 0.0},     // s < 1.5, bull-nose: inner p
      {2.0f, 1.0f, 0.0f, 0.01, 0.0},      // s >= 1.5: delta p + 0.01
      {1.5f, 0.0f, 0.0f, 0.01, 0.012},    // s exactly 1.5
      {0.5f, 0.0f, 0.3f, 0.012, 0.012},   // the thickness counts in p
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << " " << k.b << " " << k.c);
    const SectionSteps s = parsect(k.a, k.b, k.c);
    const double p = double(k.a) + double(k.c);
    const double ro = p + 0.015, delta = p + k.delta_extra;
    // Chord of the outer circle that is tangent to the circle of radius delta. For a = 0.5 with b
    // = c = 0: ro = 0.515, delta = 0.512, so L = 2 sqrt(0.265225 - 0.262144) = 0.111.
    const double L = 2.0 * std::sqrt(ro * ro - delta * delta);
    // The tolerance is relative because the difference of two nearly equal squares magnifies
    // single-precision rounding.
    EXPECT_NEAR(s.step, L, 2e-4 * L + 1e-6);
    EXPECT_FLOAT_EQ(s.long_step, 4.0f * s.step);
    EXPECT_FLOAT_EQ(s.short_step, s.step / 4.0f);
    EXPECT_NEAR(s.outer, ro, 1e-6);
    EXPECT_NEAR(s.inner, p + k.inner_extra, 1e-6);
  }
}

// The first two cases have a positive radicand and are refused for their size alone; the last two
// are large enough and are refused for the radicand, as with p = -0.4: 0.385^2 - 0.388^2 < 0. The
// values returned are fixed markers: here long_step is not four times step, so callers cannot
// derive one from the other.
TEST(Parsect, SmallToolsAndNegativeRadicandsHaveNoSection) {
  const std::array<float, 3> cases[] = {
      {0.05f, 0.05f, 0.0f},   // s = 0.1
      {0.0f, 0.0f, 0.0f},
      {0.1f, 1.0f, -0.5f},    // p = -0.4: ro^2 - delta^2 < 0, no NaN step
      {0.0f, 3.0f, -0.02f},   // p = -0.02, s >= 1.5: ro^2 - delta^2 < 0
  };
  for (const auto& k : cases) {
    const SectionSteps s = parsect(k[0], k[1], k[2]);
    EXPECT_EQ(s.step, 9999999.0f);
    EXPECT_EQ(s.long_step, 999999.0f);
    EXPECT_EQ(s.short_step, 9999999.0f);
    EXPECT_EQ(s.outer, 0.0f);
    EXPECT_EQ(s.inner, 0.0f);
  }
}

TEST(Parsect, RadiiAreAbsolute) {
  // A slightly negative p with a positive radicand.
  const SectionSteps s = parsect(-0.012f, 0.5f, 0.0f);  // s < 1.5: ro 0.003, delta 0
  EXPECT_NEAR(s.outer, 0.003, 1e-6);
  EXPECT_NEAR(s.inner, 0.012, 1e-6);  // |p| with b != 0
  // With delta at 0 the chord is the whole diameter of the outer circle, 2 x 0.003.
  EXPECT_NEAR(s.step, 2.0 * 0.003, 1e-5);
}

// ---- angsect and tabangl ----------------------------------------------------------------

TEST(Angsect, ChordAngleClampedAndFloored) {
  // The chord may leave the arc by 0.005: 1 - 0.005 / 10 = 0.9995, which gives about 3.62 degrees.
  // The tolerance is wide because acos is very sensitive to rounding near 1.
  EXPECT_NEAR(angsect(10.0f, 0.005f), 2.0 * std::acos(0.9995) * 180.0 / kPi, 2e-2);
  EXPECT_EQ(angsect(-99999.0f, 0.005f), 0.5f);  // argument above 1: d would be 0
  // Unfloored, the angle would be about 0.011 degrees and a table built from it would have
  // thousands of entries.
  EXPECT_EQ(angsect(1e6f, 0.005f), 0.5f);       // below the floor
  EXPECT_NEAR(angsect(0.001f, 0.005f), 360.0, 1e-3);  // argument below -1
  EXPECT_FALSE(std::isnan(angsect(0.0f, 0.005f)));
}

// Turns the table back into angles. atan2 jumps from 180 to -180 when the sine is a hair below
// zero, so an entry at 180 compares well only if its sine is not negative.
std::vector<double> degrees(const AngleTable& t) {
  std::vector<double> d;
  for (int i = 0; i < t.count(); ++i)
    d.push_back(std::atan2(double(t.sine[std::size_t(i)]), double(t.cosine[std::size_t(i)])) *
                180.0 / kPi);
  return d;
}

TEST(Tabangl, WithoutFlatRadiusStepsToOneEighty) {
  const AngleTable t = tabangl(7.0f, 0.0f);
  // Entries 0 to 25 run from 0 to 175 degrees; the next step would be 182, so an exact 180 is
  // appended as the 27th.
  ASSERT_EQ(t.count(), 27);
  const auto d = degrees(t);
  for (int i = 0; i < 26; ++i) EXPECT_NEAR(d[std::size_t(i)], 7.0 * i, 1e-4);
  EXPECT_EQ(t.sine[26], 0.0f);
  EXPECT_EQ(t.cosine[26], -1.0f);
  EXPECT_EQ(t.sine[0], 0.0f);
  EXPECT_EQ(t.cosine[0], 1.0f);
  // d = 5 reaches 180 itself: no entry appended.
  const AngleTable five = tabangl(5.0f, 0.0f);
  ASSERT_EQ(five.count(), 37);
  // Only the cosine is checked: this 180 is reached by stepping, so its sine may be a tiny value
  // of either sign.
  EXPECT_NEAR(five.cosine[36], -1.0f, 1e-6);
}

TEST(Tabangl, WithFlatRadiusDenseAroundNinety) {
  const AngleTable t = tabangl(5.0f, 0.5f);
  ASSERT_EQ(t.count(), 53);
  // The step narrows from 5 to 0.5 at 87 degrees and to 0.25 at 89, then widens again at 91 and
  // 93. The coarse part stops at 85 and restarts from 93, ending at 178 before the closing 180: 18
  // + 4 + 8 + 4 + 18 + 1 = 53 entries.
  std::vector<double> want;
  for (int i = 0; i < 18; ++i) want.push_back(5.0 * i);
  for (int i = 0; i < 4; ++i) want.push_back(87.0 + 0.5 * i);
  for (int i = 0; i < 8; ++i) want.push_back(89.0 + 0.25 * i);
  for (int i = 0; i < 4; ++i) want.push_back(91.0 + 0.5 * i);
  for (int i = 0; i < 18; ++i) want.push_back(93.0 + 5.0 * i);
  want.push_back(180.0);
  const auto d = degrees(t);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(d[i], want[i], 1e-4) << i;
  EXPECT_EQ(t.cosine[52], -1.0f);
}

TEST(Tabangl, DegenerateStepIsFloored) {
  const AngleTable zero = tabangl(0.0f, 0.0f);
  const AngleTable floor = tabangl(0.5f, 0.0f);
  EXPECT_EQ(zero.count(), floor.count());
  EXPECT_EQ(floor.count(), 361);
  // NaN fails every ordered comparison, so a floor written as a plain "less than 0.5" would let it
  // through. Equal counts show it is taken as 0.5.
  EXPECT_EQ(tabangl(std::nanf(""), 0.3f).count(), tabangl(0.5f, 0.3f).count());
}

// ---- repseg ----------------------------------------------------------------------------

TEST(Repseg, FailsForVerticalAndPlanShortSegments) {
  EXPECT_FALSE(repseg(1, 2, 0, 1, 2, 5).ok);
  EXPECT_FALSE(repseg(0, 0, 0, 0.007f, 0.007f, 1).ok);  // 0.0099 in plan
  // 0.0102 in plan: with the case above, this brackets the shortest accepted plan length around
  // 0.01. The rise of 1 does not count, since only the plan direction can define t.
  EXPECT_TRUE(repseg(0, 0, 0, 0.0072f, 0.0072f, 1).ok);
}

TEST(Repseg, FrameIsOrthonormalWithUpwardW) {
  // A level segment along x, a descending one, a steep climb and a run towards -y: w must point
  // upward whichever way the segment slopes.
  const std::array<std::array<float, 6>, 4> segs{{
      {0, 0, 0, 3, 0, 0}, {1, 1, 5, -2, 3, 1}, {0, 0, 0, 1, 1, 4}, {2, 0, 1, 2, -3, 1}}};
  for (const auto& s : segs) {
    const SegmentFrame f = repseg(s[0], s[1], s[2], s[3], s[4], s[5]);
    ASSERT_TRUE(f.ok);
    double D[3] = {s[3] - s[0], s[4] - s[1], s[5] - s[2]};
    const double len = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    auto dot = [](const std::array<float, 3>& u, const double* v) {
      return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    const double t[3] = {f.t[0], f.t[1], f.t[2]};
    const double w[3] = {f.w[0], f.w[1], f.w[2]};
    EXPECT_NEAR(dot(f.t, t), 1.0, 1e-6);
    EXPECT_NEAR(dot(f.w, w), 1.0, 1e-6);
    EXPECT_NEAR(dot(f.t, w), 0.0, 1e-6);
    EXPECT_NEAR(dot(f.t, D) / len, 0.0, 1e-6);
    EXPECT_NEAR(dot(f.w, D) / len, 0.0, 1e-6);
    EXPECT_EQ(f.t[2], 0.0f);
    EXPECT_GE(f.w[2], 0.0f);
    // t is (-Dy, Dx) turned left of the direction.
    EXPECT_NEAR(f.t[0] * D[1] - f.t[1] * D[0], -std::hypot(D[0], D[1]), 1e-5);
  }
}

// ---- sectout ---------------------------------------------------------------------------

TEST(Sectout, BallSectionIsUpperHalfCircleAtBothEnds) {
  const AngleTable a = tabangl(7.0f, 0.0f);
  Points p(200);
  p.arrays.used = 5;  // appended after the points in use
  const std::array<float, 3> s{1.0f, 2.0f, 3.0f}, e{6.0f, 2.0f, 3.0f};
  const float G = 1.5f;
  // The last argument asks for reduction, yet all 27 points stay: a dropped one would lie 1.5 (1 -
  // cos 7) = 0.011 off its chord.
  const SectResult r = sectout(a, 0.0f, p.arrays, s, e, G, true);
  ASSERT_EQ(r.status, SectStatus::ok);
  ASSERT_EQ(r.per_copy, 27);
  EXPECT_EQ(p.arrays.used, 5 + 54);
  for (int copy = 0; copy < 2; ++copy) {
    const float cx = copy ? e[0] : s[0];
    for (int i = 0; i < 27; ++i) {
      // The end copy follows the start copy directly, so it begins at index 5 + 27 = 32.
      const std::size_t j = std::size_t(5 + copy * 27 + i);
      EXPECT_NEAR(p.x[j], cx, 1e-5);  // in the plane perpendicular to the segment
      // Without a flat radius the heights come out lowered by 0.01; adding it back puts the centre
      // on the segment.
      const double dy = p.y[j] - s[1], dz = p.z[j] + 0.01 - s[2];
      EXPECT_NEAR(std::hypot(dy, dz), G, 1e-5);
      EXPECT_GE(dz, -1e-5);
      // angle i d from +t (the segment's left) over the top
      if (i < 26) {
        // The last entry is left out because it stands at 180 degrees, not at 7 x 26 = 182.
        EXPECT_NEAR(std::atan2(dz, dy) * 180.0 / kPi, 7.0 * i, 1e-3);
      }
    }
  }
  // The box covers both copies with a margin of 0.1 on each side, here 0.4 to 3.6 in y.
  EXPECT_NEAR(r.xmin, 1.0 - 0.1, 1e-5);
  EXPECT_NEAR(r.xmax, 6.0 + 0.1, 1e-5);
  EXPECT_NEAR(r.ymin, 2.0 - G - 0.1, 1e-5);
  EXPECT_NEAR(r.ymax, 2.0 + G + 0.1, 1e-5);
}

TEST(Sectout, FlatRadiusPushesPointsOutHorizontally) {
  const float R = 0.8f, G = 0.5f;
  const AngleTable a = tabangl(5.0f, R);
  Points p(400);
  const std::array<float, 3> s{0.0f, 0.0f, 1.0f}, e{0.0f, 4.0f, 1.0f};  // along +y
  // Unreduced, so that point i still belongs to entry i of the angle table.
  const SectResult r = sectout(a, R, p.arrays, s, e, G, false);
  ASSERT_EQ(r.status, SectStatus::ok);
  ASSERT_EQ(r.per_copy, a.count());
  // t = (-1, 0, 0), w = (0, 0, 1): no height offset, every point R further out in plan.
  for (int i = 0; i < r.per_copy; ++i) {
    const std::size_t j = std::size_t(i);
    const double c = a.cosine[j], sn = a.sine[j];
    // At 90 degrees the computed cosine is only nearly zero; taking its sign would throw the top
    // point R to one side. Elsewhere the shift is the full R, so at angle 0 x = -(0.5 + 0.8) =
    // -1.3.
    const double plan = std::fabs(c) < 0.0001 ? 0.0 : (c > 0 ? 1.0 : -1.0);
    EXPECT_NEAR(p.x[j], -(G * c + R * plan), 1e-5) << i;
    EXPECT_NEAR(p.y[j], 0.0, 1e-6);
    EXPECT_NEAR(p.z[j], 1.0 + G * sn, 1e-5) << i;
    EXPECT_NEAR(p.y[j + std::size_t(r.per_copy)], 4.0, 1e-6);
  }
  EXPECT_NEAR(r.xmin, -(G + R) - 0.1, 1e-5);
  EXPECT_NEAR(r.xmax, (G + R) + 0.1, 1e-5);
}

TEST(Sectout, SmallCornerRadiusLiesFlatAndLifted) {
  // A sloped segment: w tilts; with G < 0.05 it is laid horizontal and the heights rise by G.
  const float R = 1.0f, G = 0.03f;
  const AngleTable a = tabangl(10.0f, R);
  Points p(400);
  const std::array<float, 3> s{0.0f, 0.0f, 0.0f}, e{2.0f, 0.0f, 2.0f};
  const SectResult r = sectout(a, R, p.arrays, s, e, G, false);
  ASSERT_EQ(r.status, SectStatus::ok);
  for (int i = 0; i < r.per_copy; ++i)
    EXPECT_NEAR(p.z[std::size_t(i)], G, 1e-6) << i;  // every point at start.z + lift
  // Reduction of this flat row of collinear-ish points keeps fewer, never the ends lost.
  Points q(400);
  const SectResult rr = sectout(a, R, q.arrays, s, e, G, true);
  ASSERT_EQ(rr.status, SectStatus::ok);
  EXPECT_LT(rr.per_copy, r.per_copy);
  // Exact equality holds because reduction selects among the computed points and does not move
  // them.
  EXPECT_EQ(q.x[0], p.x[0]);
  EXPECT_EQ(q.x[std::size_t(rr.per_copy - 1)], p.x[std::size_t(r.per_copy - 1)]);
}

TEST(Sectout, NoFrameOrNoRoomAppendsNothing) {
  const AngleTable a = tabangl(7.0f, 0.0f);
  Points p(60);
  p.arrays.used = 7;
  // 7 + 54 points would not fit either, so this also fixes the order of the checks: a missing
  // frame is reported ahead of missing room.
  EXPECT_EQ(sectout(a, 0.0f, p.arrays, {0, 0, 0}, {0, 0, 3}, 1.0f, true).status, SectStatus::noframe);
  EXPECT_EQ(p.arrays.used, 7);
  // 7 + 54 > 60
  EXPECT_EQ(sectout(a, 0.0f, p.arrays, {0, 0, 0}, {3, 0, 0}, 1.0f, true).status, SectStatus::full);
  EXPECT_EQ(p.arrays.used, 7);
  // 6 + 54 = 60 fills the arrays exactly, which is still accepted.
  p.arrays.used = 6;
  EXPECT_EQ(sectout(a, 0.0f, p.arrays, {0, 0, 0}, {3, 0, 0}, 1.0f, true).status, SectStatus::ok);
  EXPECT_EQ(p.arrays.used, 60);
}

TEST(Sectout0, BuildsTheBallSection) {
  const AngleTable a = tabangl(4.0f, 0.0f);
  Points p(200), q(200);
  const std::array<float, 3> s{1.0f, -1.0f, 0.5f}, e{-2.0f, 3.0f, 1.5f};
  // per_copy is read from the result and not assumed to be the table's 46 entries, since reduction
  // can drop points at this fine angle.
  const SectResult r0 = sectout0(a, p.arrays, s, e, 0.75f);
  ASSERT_EQ(r0.status, SectStatus::ok);
  // every point G from its end, its height lowered by 0.01, perpendicular to the segment
  const double D[3] = {-3.0, 4.0, 1.0};
  for (int i = 0; i < 2 * r0.per_copy; ++i) {
    const auto& c = i < r0.per_copy ? s : e;
    const std::size_t j = std::size_t(i);
    const double v[3] = {p.x[j] - c[0], p.y[j] - c[1], p.z[j] + 0.01 - c[2]};
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.75, 1e-5);
    EXPECT_NEAR(v[0] * D[0] + v[1] * D[1] + v[2] * D[2], 0.0, 1e-5);
  }
  const SectResult r = sectout(a, 0.0f, q.arrays, s, e, 0.75f, true);
  EXPECT_EQ(r.per_copy, r0.per_copy);
  // Whole vectors are compared, unused tail included, so both need the same capacity and must
  // start zeroed.
  EXPECT_EQ(p.x, q.x);
  EXPECT_EQ(p.z, q.z);
}

// ---- redspan ---------------------------------------------------------------------------

TEST(Redspan, CollinearPointsKeepChordsOfTenPoints) {
  std::vector<float> x, y, z;
  for (int i = 0; i < 25; ++i) {
    x.push_back(float(i));
    y.push_back(2.0f * float(i));
    z.push_back(1.0f);
  }
  // The count is both input and output: the kept points are moved to the front in place and only
  // the first n are valid afterwards.
  int n = 25;
  redspan(x.data(), y.data(), z.data(), n, 0.005f);
  // No point leaves the line, so only the limit of ten points per chord, ends included, decides:
  // indices 0, 9, 18 and a shorter last chord to 24.
  ASSERT_EQ(n, 4);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_EQ(x[1], 9.0f);
  EXPECT_EQ(x[2], 18.0f);
  EXPECT_EQ(x[3], 24.0f);
  EXPECT_EQ(y[3], 48.0f);
}

TEST(Redspan, KeepsCornersAndEveryDroppedPointIsWithinTolerance) {
  // A quarter circle sampled finely, then a straight run: check against the definition.
  std::vector<float> x, y, z;
  // Steps of 2.25 degrees on a unit circle make the tolerance decide instead: a chord over 6 steps
  // is 1 - cos 6.75 = 0.0069 off at its middle, so at most 5 steps fit within 0.005.
  for (int i = 0; i <= 40; ++i) {
    const double a = kPi / 2 * i / 40.0;
    x.push_back(float(std::cos(a)));
    y.push_back(0.0f);
    z.push_back(float(std::sin(a)));
  }
  for (int i = 1; i <= 5; ++i) {
    x.push_back(-0.2f * float(i));
    y.push_back(0.0f);
    z.push_back(1.0f);
  }
  // Copied first because redspan overwrites its input; y is zero throughout and is not needed.
  const std::vector<float> ox = x, oz = z;
  int n = int(x.size());
  redspan(x.data(), y.data(), z.data(), n, 0.005f);
  ASSERT_LT(n, int(ox.size()));
  ASSERT_GE(n, 2);
  EXPECT_EQ(x[0], ox.front());
  EXPECT_EQ(x[std::size_t(n - 1)], ox.back());
  // Map the kept points back to their indices; each chord covers at most 10 points and
  // every point it drops lies within the tolerance.
  std::vector<int> idx;
  for (int k = 0; k < n; ++k)
    for (std::size_t j = 0; j < ox.size(); ++j)
      if (ox[j] == x[std::size_t(k)] && oz[j] == z[std::size_t(k)]) idx.push_back(int(j));
  // The input points are all distinct, so one match each proves that no kept point was altered or
  // repeated.
  ASSERT_EQ(int(idx.size()), n);
  for (int k = 0; k + 1 < n; ++k) {
    const int a = idx[std::size_t(k)], b = idx[std::size_t(k + 1)];
    EXPECT_LE(b - a + 1, 10);
    const double bx = ox[std::size_t(b)] - ox[std::size_t(a)], bz = oz[std::size_t(b)] - oz[std::size_t(a)];
    for (int j = a + 1; j < b; ++j) {
      const double px = ox[std::size_t(j)] - ox[std::size_t(a)], pz = oz[std::size_t(j)] - oz[std::size_t(a)];
      // Distance of the dropped point from the chord's line, as the cross product in the x-z plane
      // divided by the chord length.
      const double cross = (px * bz - pz * bx) / std::hypot(bx, bz);
      EXPECT_LE(std::fabs(cross), 0.005 + 1e-6);
    }
  }
  // The corner where the arc meets the straight run (index 40) is kept.
  EXPECT_NE(std::find(idx.begin(), idx.end(), 40), idx.end());
}

TEST(Redspan, TwoPointsUnchanged) {
  float x[2] = {0, 1}, y[2] = {0, 0}, z[2] = {0, 5};
  int n = 2;
  redspan(x, y, z, n, 0.005f);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(z[1], 5.0f);
}

}  // namespace
