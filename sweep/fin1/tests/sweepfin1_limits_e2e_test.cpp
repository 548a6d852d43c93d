// sweepfin1's own limits, run as processes in zones made by zonegen: a crowded section of
// stacked thin elements beyond sweepfin2's crossing capacity; then, through the scenario
// driver sweepfin1_fin1run (sweep/fin1/tests/drivers/fin1run.cpp) that lowers the
// capacities, the stops at the crossing capacity ("lr"), the fine list ("lpoint") and the
// active candidates ("ncerm"), and the spills to the scratch files and the deferred
// cross-sections writing the bytes of the default run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sweep/tests/fin_zone.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/testkit/fault_sweep.h"

namespace {

using finzone::Pass;
using finzone::Zone;

const std::string kIdent = "@(#)fin1run.cpp ZLM";
const std::string kProgramIdent = "@(#)sweepfin1.cpp ZLM";
const std::string kTail = std::string(18, ' ') + "to many points call your support";

std::string R(float v) { return passbytes::real(v); }

using finzone::lines;

// The driver in the zone with the capacities given.
platform::RunResult run_lowered(const Zone& z, const std::vector<std::string>& capacities) {
  return testkit::run("sweepfin1_fin1run", capacities, z.env(), z.zone_dir());
}

// A fresh zone of `args` prepared, and the driver with `capacities` ending well.
void expect_completes(const std::vector<std::string>& args, const std::vector<std::string>& capacities) {
  Zone z(args);
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  auto r = run_lowered(z, capacities);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(z.in_tmp("erreur.tmp")) << z.tmp("zlmerror.prg");
}

// A run stopped through the error trail: exit code 0, erreur.tmp holding the program's
// identification, and the trail file holding the report's messages, the date, the number
// line and the program line.
void expect_stopped(const Zone& z, const platform::RunResult& r, const std::vector<std::string>& messages,
                    const std::string& report, const std::string& ident = kIdent) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(z.tmp("erreur.tmp"), ident + "\r\n");
  const std::vector<std::string> trail = lines(z.tmp("zlmerror.prg"));
  ASSERT_EQ(trail.size(), messages.size() + 3) << z.tmp("zlmerror.prg");
  for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(trail[i], messages[i]);
  EXPECT_EQ(trail[messages.size() + 1], " Error number  100 : " + report);
  EXPECT_EQ(trail[messages.size() + 2], " in program : " + ident);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "Stop - Program terminated.");
}

// The first integer after `label` on a console line holding it (-1 when there is none).
long count_after(const std::string& console, const std::string& label) {
  for (const std::string& l : lines(console)) {
    const std::size_t at = l.find(label);
    if (at == std::string::npos) continue;
    std::istringstream in(l.substr(at + label.size()));
    long n = -1;
    if (in >> n) return n;
  }
  return -1;
}

// `count` planes 0.5 long on the sweep axis (x) and `length` across, `cells` cells across,
// stacked 0.01 apart: a section through them crosses count x cells grid cells.
std::vector<std::string> stack_args(int count, int cells, double length, const std::string& window,
                                    const std::string& step = "1") {
  return {"--radius", "3", "--step", step, "--strategy", "203", "--window", window, "--surface",
          "plane,x=0,y=0,lx=0.5,ly=" + std::to_string(length) + ",nu=2,nv=" + std::to_string(cells + 1) + ",z=0",
          "--stack", std::to_string(count) + ",0.01"};
}

// Every cutting point of the passes within [u0, u1] across at the height h.
int expect_flat(const std::vector<Pass>& ps, float u0, float u1, float h) {
  int n = 0;
  for (const Pass& p : ps)
    for (const auto& q : p.points) {
      if (q.u < u0 || q.u > u1) continue;
      ++n;
      EXPECT_NEAR(q.z, h, 1e-4) << p.position << " " << q.u;
    }
  return n;
}

TEST(Sweepfin1Limits, ASectionOfMoreThan100000CrossingsCompletes) {
  // 56 planes of 1950 cells: 109200 crossings in each section, beyond sweepfin2's 100000.
  // sweepfin1 and sweepfin2 at the same time, each in a zone of its own.
  const auto args = stack_args(56, 1950, 195, "0.2,0.3,0,195");
  testkit::run_cases(2, [&](std::size_t k) {
    Zone z(args);
    if (k == 1) z.put_zone("dbug.tmp", "");  // both with the debug flag, sweepprep too here
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    if (k == 0) {
      z.put_zone("dbug.tmp", "");
      auto r = z.run("sweepfin1");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      ASSERT_FALSE(z.in_tmp("erreur.tmp")) << z.tmp("zlmerror.prg");
      EXPECT_EQ(count_after(r.out, "debut des ftp fin des npc"), 109200) << r.out.substr(0, 2000);
      float tool = 0;
      int dir = -1;
      std::vector<Pass> ps;
      ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
      ASSERT_FALSE(ps.empty());
      // The tool stands on the top plane, 0.55 + 3, at every sample 1.0 apart.
      EXPECT_EQ(expect_flat(ps, 1, 194, 3.55f), int(ps.size()) * 194);
    } else {
      // sweepfin2 stops on the same section.
      auto f = z.run("sweepfin2");
      EXPECT_EQ(f.exit_code, 0);
      EXPECT_TRUE(z.in_tmp("erreur.tmp"));
      EXPECT_NE(z.tmp("zlmerror.prg").find("Error number  100 : lr"), std::string::npos) << z.tmp("zlmerror.prg");
    }
  }, 2);
}

// Five planes of 100 cells: 500 crossings per section. At a capacity of 500 the section
// stops the run; one more and the run writes the default run's bytes.
TEST(Sweepfin1Limits, ASectionAtTheCrossingCapacityStopsWithLrdim) {
  const auto args = stack_args(5, 100, 10, "0.2,0.3,0,10");
  Zone d(args);
  d.prepare_and_sweep("sweepfin1");
  const std::string usi = d.zone("outil1.usi");
  ASSERT_GT(usi.size(), 100u);
  struct Case {
    int capacity;
    bool stops;
  } cases[] = {{499, true}, {500, true}, {501, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Zone z(args);
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    auto r = run_lowered(z, {"sections=" + std::to_string(c.capacity)});
    if (!c.stops) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_FALSE(z.in_tmp("erreur.tmp")) << z.tmp("zlmerror.prg");
      EXPECT_TRUE(z.zone("outil1.usi") == usi);
      continue;
    }
    expect_stopped(z, r, {"lrdim to many points call your support", "try to limit the window"}, "lr");
    // The console: the count reached (the capacity), the capacity and the position.
    const std::string cap = std::to_string(c.capacity);
    const std::vector<std::string> out = lines(r.out);
    const std::string lead = " lrdim " + cap + " " + cap + " to many points call your support 0.2000000";
    EXPECT_NE(std::find(out.begin(), out.end(), lead), out.end()) << r.out;
  }
}

// Five planes of 0.1 cells: about 150 section segments in the fine band of 3.
TEST(Sweepfin1Limits, ACrowdedFineListStopsWithLpoint) {
  const auto args = stack_args(5, 100, 10, "0.2,0.3,0,10");
  Zone z(args);
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  auto r = run_lowered(z, {"fine=40"});
  // The report gives the count of the crowded list, made as "(a3,i10,a50)": every plane
  // gives the same segments, and there are more than the room for them.
  const std::vector<std::string> trail = lines(z.tmp("zlmerror.prg"));
  ASSERT_FALSE(trail.empty());
  ASSERT_EQ(trail[0].size(), 3u + 10u + 50u) << trail[0];
  EXPECT_EQ(trail[0].substr(0, 3), " nu");
  EXPECT_EQ(trail[0].substr(13), std::string(18, ' ') + "to many points call your support");
  const long count = std::strtol(trail[0].substr(3, 10).c_str(), nullptr, 10);
  EXPECT_GT(count, 40);
  EXPECT_EQ(count % 5, 0) << count;
  expect_stopped(z, r, {trail[0], "try to reduce the radius"}, "lpoint");
  // With room for them the run completes.
  expect_completes(args, {"fine=400"});
}

// A section.int segment along the section: all of its contact points become candidates of
// the sections near it, more than the room for active candidates. The band is not halved:
// the first sweep of the candidates stops the run.
TEST(Sweepfin1Limits, TooManyActiveCandidatesStopWithNcerm) {
  const std::vector<std::string> args = {"--radius", "3", "--step", "1", "--strategy", "203", "--window",
                                         "9.5,10.5,0,20", "--surface", "plane,x=0,y=0,lx=20,ly=20,z=-30,step=5",
                                         "--segment", "10,2,0,10,18,0"};
  Zone z(args);
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  auto r = run_lowered(z, {"active=20"});
  expect_stopped(z, r, {" ncerm        21" + kTail, "try to reduce the radius"}, "ncerm");
  expect_completes(args, {"active=200"});
}

// One section.int segment of length 2.5 along x, ball 3: the section step of parsect is
// 2 sqrt(3.015^2 - 3.01^2) = 0.3466, so m = INT(2.5 / 0.3466) + 1 = 8 and the points
// (4 + 0.3125 k, 10, 1), k = 0 .. 8, of kind 3 and radius |3 + 0.05|. With 3 in memory,
// points 4 to 9 are records 4 to 9 of bil.tmp (records 1 to 3 never written).
TEST(Sweepfin1Limits, ContactPointsBeyondMemoryAreTheHandMadeBilRecords) {
  const std::vector<std::string> args = {"--radius", "3", "--step", "2", "--strategy", "203", "--window",
                                         "0,20,0,20", "--surface", "plane,x=-10,y=-10,lx=40,ly=40,z=-30,step=5",
                                         "--segment", "4,10,1,6.5,10,1"};
  Zone d(args);
  d.prepare_and_sweep("sweepfin1");
  Zone z(args);
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  auto r = run_lowered(z, {"contacts=3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_FALSE(z.in_tmp("erreur.tmp")) << z.tmp("zlmerror.prg");
  std::string want(60, '\0');
  for (int k = 3; k <= 8; ++k) {
    want += R(4.0f + 0.3125f * float(k)) + R(10.0f) + R(1.0f);
    want += std::string("\x03\x00", 2);
    want += R(3.05f) + std::string(2, '\0');
  }
  EXPECT_EQ(testkit::hex(z.tmp("bil.tmp")), testkit::hex(want));
  EXPECT_TRUE(z.zone("outil1.usi") == d.zone("outil1.usi"));
  EXPECT_TRUE(z.tmp("dega.res") == d.tmp("dega.res"));
}

// A zone with every kind of input: grid elements of two surfaces, machining curves with
// segments longer and shorter than the long step (cross-sections and contact points), a
// visualisation curve and section.int segments. Lowered to a few entries each, the tables
// spill to tec.tmp, bil.tmp and cer.tmp, and with the grid
// points loaded only up to 300 every cross-section is deferred and rebuilt where a section
// needs it: the files are those of the default run.
TEST(Sweepfin1Limits, SpillsAndDeferredCrossSectionsWriteTheDefaultBytes) {
  for (const char* strategy : {"203", "201", "601"}) {
    SCOPED_TRACE(strategy);
    const std::vector<std::string> args = {
        "--radius", "2", "--step", "1", "--strategy", strategy, "--window", "0,20,0,20", "--surface",
        "wave,x=-5,y=-5,lx=30,ly=30,z=0,amp=2,wx=15,wy=15,step=0.5", "--surface",
        "plane,x=-5,y=-5,lx=30,ly=30,z=-1,step=1", "--polyline", "1@0.2:2,3,3/9,5,4.5/9.5,5.4,4.6/17,12,3",
        "--polyline", "1:4,16,2.5/15,18,3.5", "--polyline", "2@0.1:3,10,3/8,11,3.5", "--segment",
        "5,5,2,12,8,3.5", "--segment", "14,3,1,15,17,2"};
    std::string files[2][3];
    std::string console[2];
    const std::vector<std::string> lowered = {"elements=3", "contacts=3", "candidates=5", "load=300",
                                              "grid=4300"};
    for (int k = 0; k < 2; ++k) {
      Zone z(args);
      if (std::string(strategy) == "601") z.put_tmp("con3d.tmp", "");
      ASSERT_EQ(z.run("sweepprep").exit_code, 0);
      z.put_zone("dbug.tmp", "");
      auto r = k == 0 ? z.run("sweepfin1") : run_lowered(z, lowered);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      ASSERT_FALSE(z.in_tmp("erreur.tmp")) << z.tmp("zlmerror.prg");
      console[k] = r.out;
      const bool corner = std::string(strategy) == "601";
      files[k][0] = z.zone(corner ? "outil1.usiNEW" : "outil1.usi");
      files[k][1] = z.tmp("dega.res");
      files[k][2] = corner ? z.tmp("t1.res") : z.zone("outil1.zma");
      if (k == 1) {
        EXPECT_GT(z.tmp("tec.tmp").size(), 0u);
        EXPECT_GT(z.tmp("bil.tmp").size(), 0u);
        EXPECT_GT(z.tmp("cer.tmp").size(), 0u);
      }
    }
    // Only the lowered run defers cross-sections.
    EXPECT_EQ(console[0].find("debut inter c "), std::string::npos);
    EXPECT_NE(console[1].find("debut inter c "), std::string::npos) << console[1].substr(0, 3000);
    EXPECT_GT(files[0][0].size(), 100u);
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(files[0][f].size(), files[1][f].size()) << f;
      EXPECT_TRUE(files[0][f] == files[1][f]) << f;
    }
  }
}

// The path table holds 20000 points: strategy 203 samples every 1.0 across, so a window
// 20500 across overflows it at the 20001st sample of the first section.
TEST(Sweepfin1Limits, ASectionOfMoreThan20000SamplesStopsWithSortie) {
  Zone z({"--radius", "3", "--step", "5", "--strategy", "203", "--window", "0,5,0,20500", "--surface",
          "plane,x=-5,y=-5,lx=15,ly=20510,nu=2,nv=2"});
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  auto r = z.run("sweepfin1");
  expect_stopped(z, r, {"ngt to many points call your support", "try to reduce the window"}, "sortie",
                 kProgramIdent);
  const std::vector<std::string> out = lines(r.out);
  EXPECT_NE(std::find(out.begin(), out.end(), "  ngt 20001 to many points call your support"), out.end()) << r.out;
  // Within the table the run completes.
  Zone w({"--radius", "3", "--step", "5", "--strategy", "203", "--window", "0,5,0,19990", "--surface",
          "plane,x=-5,y=-5,lx=15,ly=20000,nu=2,nv=2"});
  w.prepare_and_sweep("sweepfin1");
}

}  // namespace
