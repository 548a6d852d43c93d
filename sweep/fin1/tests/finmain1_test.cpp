// The first-generation program as a process in zonegen zones: its start lines and flag
// files, its passes on grid surfaces beside sweepfin2's, the safety height of its samples,
// the clearance paths of the adaptive projection, a long machining curve cut as a tool
// cross-section (against the closed form of the ball swept along it), deferred
// cross-sections rebuilt at each section writing the same bytes, and the rebuild area too
// small for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sweep/fin1/toolsection.h"
#include "sweep/tests/fin_zone.h"
#include "tools/testkit/testkit.h"

namespace {

using finzone::Pass;
using finzone::Zone;

const std::vector<std::string> kCylinderAndPlane = {
    "--param", "3=5", "--param", "10=0.5", "--param", "7=2", "--config", "0,0",
    "--surface", "cylinder,axis=x,r=20,length=60,x=0,y=0,z=0,a0=30,a1=150,nu=31,nv=25,thickness=0.2",
    "--surface", "plane,x=0,y=25,lx=60,ly=30,z=5,sx=0.05,nu=25,nv=15"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

void run_ok(const Zone& z, const char* program) {
  const platform::RunResult r = z.run(program);
  ASSERT_EQ(r.exit_code, 0) << program << r.out << r.err;
  ASSERT_FALSE(z.in_tmp("erreur.tmp")) << program << r.out << z.tmp("zlmerror.prg");
}

std::vector<Pass> read_passes(const std::string& bytes) {
  float tool = 0;
  int dir = -1;
  std::vector<Pass> ps;
  EXPECT_TRUE(finzone::passes(bytes, tool, dir, ps));
  return ps;
}

float max_height(const std::vector<Pass>& ps) {
  float h = -99999.0f;
  for (const Pass& p : ps)
    for (const auto& q : p.points)
      if (q.z < 90000.0f) h = std::max(h, q.z);
  return h;
}

TEST(Sweepfin1Program, StartLinesFlagFilesAndPassesBesideSweepfin2) {
  Zone z(with(kCylinderAndPlane, {"--strategy", "203"}));
  run_ok(z, "sweepprep");
  run_ok(z, "sweepfin2");
  const std::vector<Pass> second = read_passes(z.zone("outil1.usi"));
  ASSERT_GT(second.size(), 20u);

  z.put_tmp("plat.tmp", "");
  const platform::RunResult r = z.run("sweepfin1");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
  EXPECT_EQ(r.out.find("function sweepfin2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind(" $$$  4 @@@ 0\n", 0), 0u) << r.out;
  EXPECT_TRUE(z.in_tmp("plat.tmp"));
  const std::string with_flat = z.zone("outil1.usi");

  // Grid surfaces only, unit steps: the same records in the same order.
  const std::vector<Pass> first = read_passes(with_flat);
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].position, second[i].position);
    ASSERT_EQ(first[i].points.size(), second[i].points.size()) << first[i].position;
    for (std::size_t j = 0; j < first[i].points.size(); ++j) {
      EXPECT_EQ(first[i].points[j].u, second[i].points[j].u);
      EXPECT_NEAR(first[i].points[j].z, second[i].points[j].z, 0.005f * 0.8f + 0.0001f)
          << first[i].position << " " << first[i].points[j].u;
    }
  }

  // plat.tmp changes nothing.
  z.remove_tmp("plat.tmp");
  run_ok(z, "sweepfin1");
  EXPECT_EQ(z.zone("outil1.usi"), with_flat);

  // The safety height is the highest sample, not that of the surfaces' boxes.
  const float zma = std::stof(z.zone("outil1.zma"));
  EXPECT_NEAR(zma, max_height(first), 1e-4f);
}

TEST(Sweepfin1Program, NoModeOpt) {
  // Strategy 402 with operation parameter 113 set is the mode opt of sweepfin2; sweepfin1
  // does not read the parameter.
  std::string out[2], second[2];
  for (int k = 0; k < 2; ++k) {
    Zone z(with(kCylinderAndPlane, {"--strategy", "402", "--param", k ? "113=1" : "113=0", "--polyline",
                                    "1@0.1:5,-10,26/50,-10,26.5", "--polyline", "1@0.1:10,30,12/12,34,12"}));
    run_ok(z, "sweepprep");
    run_ok(z, "sweepfin1");
    out[k] = z.zone("outil1.usi") + z.tmp("dega.res") + z.zone("outil1.zma");
    run_ok(z, "sweepfin2");
    second[k] = z.zone("outil1.usi");
  }
  EXPECT_GT(out[0].size(), 1000u);
  EXPECT_TRUE(out[0] == out[1]);
  EXPECT_FALSE(second[0] == second[1]);  // the zones do tell mode opt apart
}

TEST(Sweepfin1Program, AdaptiveProjectionWritesClearancePaths) {
  Zone z(with(kCylinderAndPlane, {"--strategy", "201"}));
  run_ok(z, "sweepprep");
  run_ok(z, "sweepfin1");
  const std::vector<Pass> passes = read_passes(z.zone("outil1.usi"));
  const std::vector<Pass> clearance = read_passes(z.tmp("dega.res"));
  ASSERT_GT(passes.size(), 20u);
  // One clearance path per section, every pass at the position of one of them.
  ASSERT_GE(clearance.size(), passes.size());
  std::vector<float> at;
  for (const Pass& c : clearance) {
    EXPECT_GE(c.points.size(), 2u) << c.position;
    at.push_back(c.position);
  }
  for (const Pass& p : passes) EXPECT_NE(std::find(at.begin(), at.end(), p.position), at.end()) << p.position;
  // Over the crest of the cylinder (radius 20 with 0.2 of thickness) the ball of radius 5.5
  // stands at 25.7: every clearance path's highest point is there, within the sags.
  for (const Pass& c : clearance) {
    if (c.position < 1.0f || c.position > 59.0f) continue;  // the cylinder's ends
    float top = -99999.0f;
    for (const auto& q : c.points)
      if (q.z < 90000.0f) top = std::max(top, q.z);
    EXPECT_NEAR(top, 25.7f, 0.02f) << c.position;
  }
}

// A machining curve at height 30 along x over a low plane: longer than the long step, it is
// cut as the tool's cross-section, a ball of the corner radius swept along it, lowered by
// 0.01.
const std::vector<std::string> kCurveOverPlane = {
    "--radius", "5", "--step", "5", "--strategy", "202", "--window", "0,60,-30,30",
    "--surface", "plane,x=-5,y=-35,lx=70,ly=70,z=0,nu=5,nv=5",
    "--polyline", "1:5,-10,30/50,-10,30"};

TEST(Sweepfin1Program, LongMachiningCurveIsCutAsACrossSection) {
  const sweep::fin1::SectionSteps s = sweep::fin1::parsect(5.0f, 0.0f, 0.0f);
  ASSERT_GT(45.0f, s.long_step);
  const float G = s.inner;  // 5.012
  Zone z(kCurveOverPlane);
  run_ok(z, "sweepprep");
  run_ok(z, "sweepfin1");
  const std::vector<Pass> passes = read_passes(z.zone("outil1.usi"));
  int checked = 0;
  for (const Pass& p : passes) {
    if (p.position < 10.0f || p.position > 45.0f) continue;  // away from the curve's ends
    for (const auto& q : p.points) {
      const float du = std::fabs(q.u + 10.0f);
      if (du > 4.5f) continue;
      const float want = 30.0f + std::sqrt(G * G - du * du) - 0.01f;
      // The cross-section is a polygon whose chords lie within 0.005 of the circle.
      EXPECT_LE(q.z, want + 1e-4f) << p.position << " " << q.u;
      EXPECT_GE(q.z, want - 0.006f) << p.position << " " << q.u;
      ++checked;
    }
  }
  EXPECT_GE(checked, 40);
  // The curve's box raises the safety height to its height plus the outer radius.
  EXPECT_NEAR(std::stof(z.zone("outil1.zma")), 30.0f + s.outer, 1e-4f);
}

platform::RunResult fin1run(const Zone& z, const std::vector<std::string>& args) {
  return testkit::run("sweepfin1_fin1run", args, z.env(), z.zone_dir());
}

TEST(Sweepfin1Program, DeferredCrossSectionsWriteTheSameBytes) {
  Zone z(kCurveOverPlane);
  run_ok(z, "sweepprep");
  run_ok(z, "sweepfin1");
  const std::string passes = z.zone("outil1.usi"), clearance = z.tmp("dega.res");
  // 25 grid points loaded; a load limit of 100 leaves no room for a cross-section (three
  // times the angle count), which is rebuilt after index 100 at each section.
  z.put_zone("dbug.tmp", "");
  const platform::RunResult r = fin1run(z, {"load=100", "grid=400"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
  EXPECT_EQ(z.zone("outil1.usi"), passes);
  EXPECT_EQ(z.tmp("dega.res"), clearance);
  // The debug lines of a section: one grid element and one deferred cross-section, the
  // curve's two end points as contact points (next free index 3).
  EXPECT_NE(r.out.find(" nb de po     25 100\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" nb de el     2 30000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" debut inter surface 2 30000\n debut inter c  1\n debut des ce 3\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" debut des ftp fin des npc "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("nbinter"), std::string::npos) << r.out;
}

TEST(Sweepfin1Program, CrossSectionBeyondTheRebuildAreaStops) {
  Zone z(kCurveOverPlane);
  run_ok(z, "sweepprep");
  // The rebuild area of 50 points cannot hold the two copies.
  const platform::RunResult r = fin1run(z, {"load=100", "grid=150"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(z.in_tmp("erreur.tmp")) << r.out;
  const std::string trail = z.tmp("zlmerror.prg");
  EXPECT_NE(trail.find("does not fit the rebuild area of 50"), std::string::npos) << trail;
  EXPECT_NE(r.out.find(" Error number  100 : sect"), std::string::npos) << r.out;
}

}  // namespace
