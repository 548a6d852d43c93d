// sweepfin1 run as a process after sweepprep on the zones, tools and strategies of
// sweepfin2's drop tests (sweep/tests/drop_cases.h), and on a machining curve long enough to
// become a tool cross-section. The first-generation bound, against the reference drop of
// the same tool onto the same geometry:
//   not below the drop by more than 0.005 plus the sags of the grids (those of the surface
//   grids, or of the cross-section's; the first-generation profile sits up to 0.004 low
//   between contact points), and
//   not above the drop of the tool with its radius enlarged by 0.05 by more than 0.01.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "sweep/tests/drop_cases.h"
#include "sweep/tests/fin_zone.h"
#include "tools/refdrop/refdrop.h"

namespace {

using finzone::Pass;
using finzone::Zone;

using dropcases::enlarged;
using dropcases::first_generation_bound;

const dropcases::Program kSweepfin1{"sweepfin1", first_generation_bound, true};

// One test per shape and tool, each with every run.
class Sweepfin1Drop : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Sweepfin1Drop, EveryStrategyWithinTheFirstGenerationBound) {
  dropcases::run_shape_tool(kSweepfin1, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(ShapesAndTools, Sweepfin1Drop, dropcases::every_shape_and_tool(),
                         dropcases::shape_tool_name);

// A machining curve (a kind-1 polyline of the part base) of two segments far longer than
// the long step (4 L, L = 2 sqrt(ro^2 - delta^2), about 1.4 for these tools): each becomes a
// cross-section of the tool swept along it, and the path over it meets the first-generation
// bound of the drop of the tool, enlarged by the curve's thickness, onto the segments. A
// low plane under everything keeps the sections from running dry.
TEST(Sweepfin1CrossSection, ALongMachiningCurveMeetsTheBoundOfItsDrop) {
  struct Case {
    const char* name;
    double p3, p4;     // tip and outer radius
    double thickness;  // of the curve: 0 makes contact points of kind 0
    const char* strategy;
    const char* direction;
  } cases[] = {
      {"ball, thickness 0.2, 203", 3, 0, 0.2, "203", "0"},
      {"ball, thickness 0.2, 201", 3, 0, 0.2, "201", "1"},
      {"ball, thickness 0, 203", 3, 0, 0.0, "203", "1"},
      {"bull-nose, thickness 0.1, 203", 1, 3, 0.1, "203", "0"},
      {"bull-nose, thickness 0.1, 201", 1, 3, 0.1, "201", "0"},
  };
  const std::vector<refdrop::P3> curve = {{4, 5, 1}, {14, 9, 4}, {17, 17, 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string poly = "1@" + std::to_string(c.thickness) + ":";
    for (std::size_t i = 0; i < curve.size(); ++i)
      poly += (i ? "/" : "") + std::to_string(curve[i].x) + "," + std::to_string(curve[i].y) + "," +
              std::to_string(curve[i].z);
    Zone z({"--radius", std::to_string(c.p3), "--outer-radius", std::to_string(c.p4), "--step", "0.5",
            "--strategy", c.strategy, "--direction", c.direction, "--window", "0,20,0,20", "--surface",
            "plane,x=-10,y=-10,lx=40,ly=40,z=-30,step=5", "--polyline", poly});
    z.prepare_and_sweep("sweepfin1");
    if (::testing::Test::HasFatalFailure()) return;
    float tool = 0;
    int dir = -1;
    std::vector<Pass> ps;
    ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
    ASSERT_EQ(dir, std::stoi(c.direction));
    const double cen = c.p4 != 0 ? c.p4 - c.p3 : 0.0;
    const refdrop::Tool t{c.p3 + c.thickness, cen};
    // The sags of the cross-section grid: its corner (radius G, the inner radius of parsect)
    // is a polygon over the angle table, whose step keeps the chord of the radius
    // rho = thickness + tip radius + centre offset within 0.005, so within G 0.005 / rho
    // here; with a flat radius the points are thinned within 0.005 besides.
    const double G = c.p3 + c.thickness + (cen != 0 ? 0.0 : 0.012), rho = c.thickness + c.p3 + cen;
    const double sag = G * 0.005 / rho + (cen != 0 ? 0.005 : 0.0);
    auto drop = [&](const refdrop::Tool& tool_used, double x, double y) {
      double h = refdrop::NO_CONTACT;
      for (std::size_t i = 0; i + 1 < curve.size(); ++i)
        h = std::max(h, refdrop::drop_segment(tool_used, x, y, curve[i], curve[i + 1]));
      return h;
    };
    int checked = 0, on_the_curve = 0;
    for (const Pass& p : ps) {
      for (const auto& q : p.points) {
        if (!(std::fabs(q.z) < 90000.0f)) continue;
        const double x = dir == 0 ? p.position : q.u, y = dir == 0 ? q.u : p.position;
        const double h = drop(t, x, y), high = drop(enlarged(t), x, y);
        if (high == refdrop::NO_CONTACT) {
          // Beyond the reach of the enlarged tool: it stands on the low plane.
          EXPECT_LT(q.z, -20.0f) << p.position << " " << q.u;
          continue;
        }
        EXPECT_LE(q.z, high + 0.01) << p.position << " " << q.u;
        if (h == refdrop::NO_CONTACT) continue;
        ++checked;
        if (h > 0) ++on_the_curve;
        EXPECT_GE(q.z, h - (0.005 + sag)) << p.position << " " << q.u;
      }
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(on_the_curve, 50);
  }

  // The two segments are elements of the band beside the plane's grid element (the debug
  // line "debut inter surface" gives the element count of each section).
  long elements[2] = {-1, -1};
  for (int k = 0; k < 2; ++k) {
    std::vector<std::string> args = {"--radius", "3", "--step", "0.5", "--strategy", "203", "--window", "0,20,0,20",
                                     "--surface", "plane,x=-10,y=-10,lx=40,ly=40,z=-30,step=5"};
    if (k == 1) {
      args.push_back("--polyline");
      args.push_back("1@0.2:4,5,1/14,9,4/17,17,2.5");
    }
    Zone z(args);
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    z.put_zone("dbug.tmp", "");
    auto r = z.run("sweepfin1");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string label = "debut inter surface";
    const std::size_t at = r.out.find(label);
    ASSERT_NE(at, std::string::npos) << r.out.substr(0, 2000);
    elements[k] = std::strtol(r.out.c_str() + at + label.size(), nullptr, 10);
  }
  EXPECT_GE(elements[0], 1);
  EXPECT_EQ(elements[1], elements[0] + 2);
}

// Short machining-curve segments (within the long step) and the segments of section.int
// become rows of contact points, each a ball (or a torus corner) the tool stays above: the
// path meets the first-generation bound of the drop onto the segments, 0.004 more allowed
// below for the profile between the points. Contact points of section.int (kind 3) blank the
// path unless the mini flag is set (P(52) 1 with a floor) or the projection mode (4, strategy
// 203) clears the kind of every sample; the clearance keeps the heights.
TEST(Sweepfin1ContactPoints, ShortSegmentsWithinTheBoundOfTheirDrop) {
  // A zigzag of steps of about 1.2 (below the long step of every tool here) with slopes up
  // and down, and a long segment of section.int that enters the window from far outside
  // (its points outside the widened box are left out, those inside kept: checked from x 4
  // on, where the tool reaches only the part inside).
  const std::vector<refdrop::P3> zigzag = {{3, 4, 2},     {4, 4.8, 2.6},  {5.1, 4.3, 3.1}, {6.2, 5, 2.4},
                                           {7, 5.9, 3.3}, {8.1, 6.2, 3.9}, {9, 7, 3.2},     {10.1, 7.4, 2.8}};
  const std::vector<refdrop::P3> entering = {{-25, 6, 1}, {9, 7, 4}};
  struct Case {
    const char* name;
    double p3, p4;
    bool section_int;  // the segments in section.int, else a kind-1 polyline
    double thickness;  // of the polyline
    bool mini;
    const char* strategy;
    const std::vector<refdrop::P3>* points;
    double checked_from = -1e9;  // the least x checked
  } cases[] = {
      {"polyline, thickness 0, ball, 203", 3, 0, false, 0.0, false, "203", &zigzag},
      {"polyline, thickness 0.2, ball, 201", 3, 0, false, 0.2, false, "201", &zigzag},
      {"polyline, thickness 0.2, bull-nose, 203", 1, 3, false, 0.2, false, "203", &zigzag},
      {"section.int, ball, 203", 3, 0, true, 0.0, false, "203", &zigzag},
      {"section.int, ball, 202 (blanked)", 3, 0, true, 0.0, false, "202", &zigzag},
      {"section.int, bull-nose, 202 (blanked)", 1, 3, true, 0.0, false, "202", &zigzag},
      {"section.int, ball, mini flag, 203", 3, 0, true, 0.0, true, "203", &zigzag},
      {"section.int, bull-nose, mini flag, 201", 1, 3, true, 0.0, true, "201", &zigzag},
      {"section.int entering the window, ball, 203", 3, 0, true, 0.0, false, "203", &entering, 4.0},
      {"section.int entering the window, bull-nose, mini flag, 201", 1, 3, true, 0.0, true, "201", &entering, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<refdrop::P3>& pts = *c.points;
    std::vector<std::string> args = {"--radius", std::to_string(c.p3), "--outer-radius", std::to_string(c.p4),
                                     "--step", "0.5", "--strategy", c.strategy, "--window", "0,13,0,11",
                                     "--surface", "plane,x=-10,y=-10,lx=40,ly=40,z=-30,step=5"};
    if (c.mini) {
      for (const char* a : {"--param", "52=1", "--floor", "-50"}) args.push_back(a);
    }
    if (c.section_int) {
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const refdrop::P3 &a = pts[i], &b = pts[i + 1];
        args.push_back("--segment");
        args.push_back(std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.z) + "," +
                       std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.z));
      }
    } else {
      std::string poly = "1@" + std::to_string(c.thickness) + ":";
      for (std::size_t i = 0; i < pts.size(); ++i)
        poly += (i ? "/" : "") + std::to_string(pts[i].x) + "," + std::to_string(pts[i].y) + "," +
                std::to_string(pts[i].z);
      args.push_back("--polyline");
      args.push_back(poly);
    }
    Zone z(args);
    z.prepare_and_sweep("sweepfin1");
    if (::testing::Test::HasFatalFailure()) return;
    float tool = 0;
    int dir = -1;
    std::vector<Pass> ps, clearance;
    ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
    ASSERT_TRUE(finzone::passes(z.tmp("dega.res"), tool, dir, clearance));
    const double cen = c.p4 != 0 ? c.p4 - c.p3 : 0.0;
    const refdrop::Tool t{c.p3 + c.thickness, cen};
    auto drop = [&](const refdrop::Tool& tool_used, double x, double y) {
      double h = refdrop::NO_CONTACT;
      for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        h = std::max(h, refdrop::drop_segment(tool_used, x, y, pts[i], pts[i + 1]));
      return h;
    };
    // Heights within the bound where the tool meets the segments; `blanked`: the marker.
    auto check = [&](const std::vector<Pass>& passes, bool blanked, int& n) {
      for (const Pass& p : passes)
        for (const auto& q : p.points) {
          const double x = p.position, y = q.u;  // sections of constant x
          if (x < c.checked_from) continue;
          const double h = drop(t, x, y), high = drop(enlarged(t), x, y);
          // Near the rim of the reach the lower bound is left out: there the points'
          // enlarged radius meets what the tool's does not.
          if (h == refdrop::NO_CONTACT || h < -20 || high - h > 0.2) continue;
          ++n;
          if (blanked) {
            EXPECT_EQ(q.z, 99999.0f) << p.position << " " << q.u;
            continue;
          }
          EXPECT_GE(q.z, h - 0.009) << p.position << " " << q.u;
          EXPECT_LE(q.z, high + 0.01) << p.position << " " << q.u;
        }
    };
    int in_passes = 0, in_clearance = 0;
    const bool blanked = c.section_int && !c.mini && std::string(c.strategy) != "203";
    check(ps, blanked, in_passes);
    check(clearance, false, in_clearance);
    EXPECT_GT(in_passes, 30);
    EXPECT_GT(in_clearance, 30);
  }
}

}  // namespace
