// slopesel run as a process on passes whose slopes are known in closed form: the steep
// portions of a sine, the flat-area mode on a sine and on a surface that tilts across the
// passes, the finishing mode's lift, and the neighbour points beyond memory in zlmdv3.tmp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ident.h"
#include "slopesel/tests/sel_fixtures.h"

ZLM_IDENT("slopesel_profiles_e2e_test.cpp ZLM")

using namespace selfix;
using testkit::hex;

namespace {

const double kPi = 3.14159265358979;
// The limits of the parameters' angle A = 45 as the program turns it (3.14 / 180 per degree).
const double kTan45 = std::tan(double(45.0f * 0.017444445f));
const double kTan47 = std::tan(double(47.0f * 0.017444445f));

// A pass or map section of the function f at u = from, from + step, ..., to.
template <class F>
Section profile(float w, float from, float to, float step, F f) {
  Section s{w, {}};
  const int n = int(std::lround((to - from) / step));
  for (int j = 0; j <= n; ++j) {
    const float u = from + step * float(j);
    s.pts.push_back({u, f(u)});
  }
  return s;
}
Section one_point(float w) { return {w, {{0.0f, 0.0f}}}; }

float sine(float u) { return 2.0f * std::sin(u); }

// Checks the runs of a pass against the expected [start, end] intervals, within tol.
void expect_runs(const OutPass& p, const std::vector<std::pair<double, double>>& expected, double tol) {
  const auto runs = p.runs();
  ASSERT_EQ(runs.size(), expected.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE("run " + std::to_string(r + 1));
    EXPECT_NEAR(runs[r].front().u, expected[r].first, tol);
    EXPECT_NEAR(runs[r].back().u, expected[r].second, tol);
  }
  // One GapRecord before every run but the first, with the u of the point just before it.
  std::size_t gaps = 0;
  for (std::size_t i = 0; i < p.records.size(); ++i) {
    if (p.records[i].z != 99999.0f) continue;
    ++gaps;
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, p.records.size());
    EXPECT_LT(p.records[i - 1].u, p.records[i].u);
    EXPECT_LT(p.records[i].u, p.records[i + 1].u);
    EXPECT_NEAR(p.records[i].u, p.records[i + 1].u, 0.05 + 1e-4);  // one resampled piece before
  }
  EXPECT_EQ(gaps, expected.empty() ? 0 : expected.size() - 1);
}

TEST(SlopeselProfiles, SteepPortionsOfASine) {
  // z = 2 sin u, sampled every 0.1 on [0.5, 11.5]; |dz/du| = |2 cos u| >= T = tan(45 deg)
  // where |u - k pi| <= acos(T / 2). The runs start and end there within the sampling step
  // (the pieces of one input segment share its chord's slope).
  WorkZone z;
  z.params();
  std::vector<Section> passes, map;
  for (int w = 0; w < 3; ++w) {
    passes.push_back(profile(float(w), 0.5f, 11.5f, 0.1f, sine));
    map.push_back(passes.back());
  }
  z.passes(passes);
  z.map(map);
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, good_console(3));
  const Output out = z.output();
  EXPECT_EQ(out.tool, 2.0f);
  ASSERT_EQ(out.passes.size(), 3u);
  const double c = std::acos(kTan45 / 2.0);
  const std::vector<std::pair<double, double>> expected = {
      {0.5, c}, {kPi - c, kPi + c}, {2 * kPi - c, 2 * kPi + c}, {3 * kPi - c, 3 * kPi + c}};
  for (int w = 0; w < 3; ++w) {
    SCOPED_TRACE("pass " + std::to_string(w));
    const OutPass& p = out.passes[std::size_t(w)];
    EXPECT_EQ(p.w, float(w));
    expect_runs(p, expected, 0.1);
    // Every written point lies on the pass (the chord's sag over 0.1 is 0.0025), and every
    // input point of a run is written.
    std::size_t written = 0;
    for (const auto& run : p.runs()) {
      for (const Pt& q : run) {
        EXPECT_NEAR(q.z, sine(q.u), 0.003) << q.u;
        EXPECT_GE(std::fabs(2.0 * std::cos(double(q.u))), kTan45 - 0.2) << q.u;
      }
      written += run.size();
    }
    EXPECT_GE(written, std::size_t((c - 0.5 + 3 * 2 * c) / 0.1));
  }
}

TEST(SlopeselProfiles, OptimisationModeDropsRunsShorterThanTwoRadii) {
  // The optimisation mode asks kept runs to be 2R long: the sine's first run, from 0.5 to
  // acos(T / 2) (about 1.0 along the curve), disappears; the others (about 2.1 in u alone)
  // stay. Its three-dimensional test (kind 2) against neighbours of the same profile finds
  // planes whose normals have no part across the passes: nothing more is dropped.
  WorkZone z;
  z.params({{9, 0.01}});
  z.flag("modopt.tmp");
  std::vector<Section> passes, map;
  for (int w = 0; w < 3; ++w) {
    passes.push_back(w == 1 ? profile(1.0f, 0.5f, 11.5f, 0.1f, sine) : one_point(float(w)));
    map.push_back(profile(float(w), 0.5f, 11.5f, 0.1f, sine));
  }
  z.passes(passes);
  z.map(map);
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Output out = z.output();
  ASSERT_EQ(out.passes.size(), 3u);
  const double c = std::acos(kTan45 / 2.0);
  expect_runs(out.passes[1], {{kPi - c, kPi + c}, {2 * kPi - c, 2 * kPi + c}, {3 * kPi - c, 3 * kPi + c}}, 0.1);
  EXPECT_TRUE(z.in_tmp("modopt.tmp"));
}

TEST(SlopeselProfiles, FlatModeKeepsTheGentlePortionsOfASine) {
  // The flat-area mode keeps |2 cos u| < tan(47 deg): |u - (pi/2 + k pi)| < asin(tan(47
  // deg) / 2). Its three-dimensional test against neighbours of the same profile measures
  // the sine of the pass's own slope, which gives the same limit.
  WorkZone z;
  z.params();
  z.flag("modpla.tmp");
  std::vector<Section> passes, map;
  for (int w = 0; w < 3; ++w) {
    passes.push_back(w == 1 ? profile(1.0f, 0.5f, 11.5f, 0.1f, sine) : one_point(float(w)));
    map.push_back(profile(float(w), 0.5f, 11.5f, 0.1f, sine));
  }
  z.passes(passes);
  z.map(map);
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Output out = z.output();
  ASSERT_EQ(out.passes.size(), 3u);
  EXPECT_TRUE(out.passes[0].records.empty());
  EXPECT_TRUE(out.passes[2].records.empty());
  const double h = std::asin(kTan47 / 2.0);
  expect_runs(out.passes[1],
              {{kPi / 2 - h, kPi / 2 + h}, {3 * kPi / 2 - h, 3 * kPi / 2 + h}, {5 * kPi / 2 - h, 5 * kPi / 2 + h},
               {7 * kPi / 2 - h, 11.5}},
              0.1);
  EXPECT_TRUE(z.in_tmp("modpla.tmp"));  // never deleted here
}

// A pass lying flat at x = 1 between neighbour sections at x = 0 and 2 that are flat for
// y <= 5 and, beyond a step, tilt across the passes: z = 2 (x - 1) for y >= 5.1. Seen along
// the pass everything is flat; the flat-area mode's three-dimensional test finds, at (1, y,
// 0), the nearest neighbour point: the flat part's end (x, 5, 0) while 1 + (y - 5)^2 < 1 + 2^2,
// that is y < 7, where the plane through it is horizontal (measure 0); beyond, a point of the
// tilted part, whose plane has the slope sine 2 / sqrt(5) = 0.894 > sin(47 deg): dropped.
// (The step itself, steeper than tan(47 deg), is no segment of the measure.)
std::vector<Section> tilted_map(float step_y) {
  auto side = [&](float x, float zt) {
    Section s{x, {}};
    for (float y = 0.0f; y <= step_y + 1e-4f; y += 0.125f) s.pts.push_back({y, 0.0f});
    for (float y = step_y + 0.125f; y <= step_y + 5.0f + 1e-4f; y += 0.125f) s.pts.push_back({y, zt});
    return s;
  };
  return {side(0.0f, -2.0f), Section{1.0f, {}}, side(2.0f, 2.0f)};
}

TEST(SlopeselProfiles, FlatModeDropsWhatTiltsAcrossThePasses) {
  WorkZone z;
  z.params();
  z.flag("modpla.tmp");
  auto flat = [](float) { return 0.0f; };
  z.passes({one_point(0.0f), profile(1.0f, 0.0f, 10.0f, 0.1f, flat), one_point(2.0f)});
  z.map(tilted_map(5.0f));
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Output out = z.output();
  ASSERT_EQ(out.passes.size(), 3u);
  const auto runs = out.passes[1].runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].front().u, 0.0f);
  EXPECT_NEAR(runs[0].back().u, 7.0, 0.1);
  for (const Pt& q : runs[0]) EXPECT_EQ(q.z, 0.0f);

  // Without the mode, the same flat pass has no steep portion at all.
  platform::remove_file(z.tmp_dir().file("modpla.tmp"));
  r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(z.output().passes[1].records.empty());
}

TEST(SlopeselProfiles, FinishingModeLiftsThePointsWithoutNeighbours) {
  // The finishing mode keeps every point below H (T = 0) and raises by 2.0 the points whose
  // measure exceeds (1.8R)^2. Pass z = y / 2 at x = 1; the neighbours at x = 0 and 2 follow
  // the same plane up to y = 5 only. A neighbour lies within the search radius 1.8 while
  // 1 + 1.25 (y - 5)^2 < 3.24, that is y < 6.3387; there the plane is the pass's own, whose
  // normal has no part across (measure 0). Beyond, no neighbour: lifted. The last point is
  // not tested. (The test runs with P(9) <= 0.05 and R <= 2.)
  WorkZone z;
  z.params({{9, 0.01}});
  z.flag("modfin.tmp");
  auto ramp = [](float u) { return 0.5f * u; };
  z.passes({one_point(0.0f), profile(1.0f, 0.0f, 10.0f, 0.1f, ramp), one_point(2.0f)});
  z.map({profile(0.0f, 0.0f, 5.0f, 0.5f, ramp), Section{1.0f, {}}, profile(2.0f, 0.0f, 5.0f, 0.5f, ramp)});
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Output out = z.output();
  ASSERT_EQ(out.passes.size(), 3u);
  const auto runs = out.passes[1].runs();
  ASSERT_EQ(runs.size(), 1u);
  // Every input point, and the two pieces among the first and the last four points.
  EXPECT_EQ(runs[0].size(), 105u);
  const double boundary = 5.0 + std::sqrt(2.24 / 1.25);
  for (const Pt& q : runs[0]) {
    if (q.u < boundary - 0.06 || q.u == 10.0f) {
      EXPECT_NEAR(q.z, 0.5 * q.u, 1e-5) << q.u;
    } else if (q.u > boundary + 0.06) {
      EXPECT_NEAR(q.z, 0.5 * q.u + 2.0, 1e-5) << q.u;
    }
  }
}

TEST(SlopeselProfiles, NeighbourPointsBeyondMemoryGoToZlmdv3) {
  // The first neighbour section holds 45,000 points far along the pass and above H (never
  // measured), so the second neighbour's points take the indexes 45,001 on: all of them in
  // zlmdv3.tmp. The flat-area result is that of the tilted map: kept up to y = 22.
  WorkZone z;
  z.params();
  z.flag("modpla.tmp");
  std::vector<Section> map = tilted_map(20.0f);
  Section far{0.0f, {}};
  for (int j = 0; j < 45000; ++j) far.pts.push_back({1000.0f + 0.001f * float(j), 150.0f});
  map[0] = far;
  z.map(map);
  auto flat = [](float) { return 0.0f; };
  z.passes({one_point(0.0f), profile(1.0f, 0.0f, 25.0f, 0.1f, flat), one_point(2.0f)});
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Output out = z.output();
  ASSERT_EQ(out.passes.size(), 3u);
  const auto runs = out.passes[1].runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].front().u, 0.0f);
  EXPECT_NEAR(runs[0].back().u, 22.0, 0.1);

  // zlmdv3.tmp: records 40,000 to 45,000 hold the far points (their heights clamped to
  // H + 1 = 101), 45,001 on the second neighbour's; the records below 40,000 were never
  // written.
  const std::string f = z.tmp("zlmdv3.tmp");
  const std::size_t n2 = map[2].pts.size();
  ASSERT_EQ(f.size(), (45000 + n2) * 8);
  EXPECT_EQ(f.substr(0, 39999 * 8), std::string(39999 * 8, '\0'));
  for (std::size_t j : {39999u, 40000u, 44999u})
    EXPECT_EQ(hex(f.substr(j * 8, 8)), hex(R(far.pts[j].u) + R(101.0f))) << j;
  for (std::size_t j = 0; j < n2; ++j)
    ASSERT_EQ(hex(f.substr((45000 + j) * 8, 8)), hex(R(map[2].pts[j].u) + R(map[2].pts[j].z))) << j;
}

}  // namespace
