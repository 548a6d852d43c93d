// sweepfin1 against sweepfin2 on the same zones of grid surfaces only, both run as processes
// after sweepprep: where the two builds agree (strategies 202 and 203, section mode, the
// flag files) and where they differ by design (clearance paths in projection mode 1, the
// boundary intervals, the safety height).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "sweep/tests/drop_cases.h"
#include "sweep/tests/fin_zone.h"
#include "sweep/tests/limit_square.h"
#include "sweep/tests/passfiles_bytes.h"

namespace {

using finzone::Pass;
using finzone::Zone;

std::string R(float v) { return passbytes::real(v); }
std::string rec(const std::string& d) { return passbytes::record(d); }
std::string segfile(const std::string& records) { return passbytes::file(records); }

struct Outputs {
  std::string usi, dega, section, zma;
};

struct Pair {
  Outputs fin2, fin1;
};

// Each program after a sweepprep of its own (sweepprep writes the same files each time),
// with the flag files given put into $TMP before it.
void sweep_both(Zone& z, const std::vector<std::string>& flags, Pair& out) {
  Outputs* o[2] = {&out.fin2, &out.fin1};
  const char* programs[2] = {"sweepfin2", "sweepfin1"};
  for (int k = 0; k < 2; ++k) {
    auto p = z.run("sweepprep");
    ASSERT_EQ(p.exit_code, 0) << p.out << p.err;
    for (const std::string& f : flags) z.put_tmp(f, "");
    z.sweep_again(programs[k]);
    if (::testing::Test::HasFatalFailure()) return;
    o[k]->usi = z.zone("outil1.usi");
    o[k]->dega = z.tmp("dega.res");
    o[k]->section = z.tmp("section.res");
    o[k]->zma = z.zone("outil1.zma");
    for (const char* f : {"dega.res", "section.res"}) z.remove_tmp(f);
    testkit::remove_tree(z.zone_dir() + "/outil1.usi");
    testkit::remove_tree(z.zone_dir() + "/outil1.zma");
  }
}

std::vector<Pass> read_passes(const std::string& bytes) {
  float tool = 0;
  int dir = -1;
  std::vector<Pass> ps;
  EXPECT_TRUE(finzone::passes(bytes, tool, dir, ps)) << testkit::hex(bytes.substr(0, 64));
  return ps;
}

// The largest slope between consecutive cutting points of a pass.
double largest_slope(const Pass& p) {
  double s = 0;
  for (std::size_t i = 0; i + 1 < p.points.size(); ++i) {
    const auto &a = p.points[i], &b = p.points[i + 1];
    if (std::fabs(a.z) > 90000.0f || std::fabs(b.z) > 90000.0f || a.u == b.u) continue;
    s = std::max(s, std::fabs(double(b.z - a.z) / double(b.u - a.u)));
  }
  return s;
}

// The same passes in the same order: positions and abscissae equal, heights within 0.005
// times the largest slope of the pass plus 0.0001 (the first-generation query reads the
// section segments within 0.001 of the sample instead of 0.005). Returns the points compared.
int expect_same_passes(const std::string& fin2, const std::string& fin1) {
  const std::vector<Pass> a = read_passes(fin2), b = read_passes(fin1);
  EXPECT_EQ(a.size(), b.size());
  int compared = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    EXPECT_EQ(a[i].position, b[i].position) << i;
    EXPECT_EQ(a[i].points.size(), b[i].points.size()) << "pass " << i << " at " << a[i].position;
    const double tol = 0.005 * std::max(largest_slope(a[i]), largest_slope(b[i])) + 0.0001;
    for (std::size_t k = 0; k < std::min(a[i].points.size(), b[i].points.size()); ++k) {
      const auto &p = a[i].points[k], &q = b[i].points[k];
      EXPECT_EQ(p.u, q.u) << "pass " << i << " point " << k;
      if (std::fabs(p.z) > 90000.0f || std::fabs(q.z) > 90000.0f) {
        EXPECT_EQ(p.z, q.z) << "pass " << i << " point " << k;
      } else {
        EXPECT_NEAR(p.z, q.z, tol) << "pass " << i << " point " << k << " u " << p.u;
        ++compared;
      }
    }
  }
  return compared;
}

void strategies_202_and_203(int shape) {
  struct Run {
    int strategy, direction, sweep_mode;
  } runs[] = {{203, 0, 1}, {203, 1, 3}, {202, 1, 1}, {202, 0, 3}};
  const dropcases::Shape& s = dropcases::shapes()[std::size_t(shape)];
  const std::size_t run_count = std::size(runs);
  // Every tool with every run, at the same time, each in a zone of its own.
  testkit::run_cases(dropcases::tools().size() * run_count, [&](std::size_t i) {
    const dropcases::ToolCase& t = dropcases::tools()[i / run_count];
    const Run& r = runs[i % run_count];
    SCOPED_TRACE(std::string(s.name) + ", " + t.name + ", strategy " + std::to_string(r.strategy) + ", direction " +
                 std::to_string(r.direction));
    Zone z(dropcases::zone_args(s, t, {r.strategy, r.direction, r.sweep_mode, false}));
    Pair out;
    sweep_both(z, {}, out);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_GT(expect_same_passes(out.fin2.usi, out.fin1.usi), 20);
    EXPECT_GT(expect_same_passes(out.fin2.dega, out.fin1.dega), 20);
  });
}

TEST(Sweepfin1Compare, Strategies202And203OnTheSphereCap) { strategies_202_and_203(0); }
TEST(Sweepfin1Compare, Strategies202And203OnTheWave) { strategies_202_and_203(1); }
TEST(Sweepfin1Compare, Strategies202And203OnTheVGroove) { strategies_202_and_203(2); }
TEST(Sweepfin1Compare, Strategies202And203OnTheCylinder) { strategies_202_and_203(3); }

TEST(Sweepfin1Compare, SectionModeWritesTheSameSectionFile) {
  for (const dropcases::Shape& s : dropcases::shapes()) {
    for (const char* dir : {"0", "1"}) {
      SCOPED_TRACE(std::string(s.name) + ", direction " + dir);
      Zone z(dropcases::zone_args(s, dropcases::tools()[0], {201, std::stoi(dir), 1, false}));
      Pair out;
      sweep_both(z, {"section.tmp"}, out);
      if (::testing::Test::HasFatalFailure()) return;
      EXPECT_GT(out.fin2.section.size(), 1000u);
      EXPECT_EQ(out.fin1.section.size(), out.fin2.section.size());
      EXPECT_TRUE(out.fin1.section == out.fin2.section);
      EXPECT_FALSE(z.in_tmp("section.tmp"));
    }
  }
}

// The flag files consumed as by sweepfin2; plat.tmp is left where it is and changes nothing.
TEST(Sweepfin1Compare, TheSameFlagFilesAreConsumedButPlatTmpStays) {
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> gone, kept;
  } cases[] = {
      {{"nobordpiece.tmp", "ebv.tmp", "dega.tmp"}, {"nobordpiece.tmp", "ebv.tmp"}, {"dega.tmp"}},
      {{"apr.tmp"}, {"apr.tmp"}, {}},
      {{"usibrut.tmp"}, {}, {"usibrut.tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags[0]);
    bool in_zone[2][8] = {};
    for (int k = 0; k < 2; ++k) {
      Zone z({"--radius", "3", "--step", "2", "--strategy", "203", "--window", "0,20,0,20", "--surface",
              "wave,x=0,y=0,lx=20,ly=20,z=0,amp=2,wx=20,wy=20,step=1"});
      ASSERT_EQ(z.run("sweepprep").exit_code, 0);
      for (const std::string& f : c.flags) z.put_tmp(f, "");
      z.sweep_again(k == 0 ? "sweepfin2" : "sweepfin1");
      if (::testing::Test::HasFatalFailure()) return;
      for (std::size_t i = 0; i < c.gone.size(); ++i) in_zone[k][i] = z.in_tmp(c.gone[i]);
      for (std::size_t i = 0; i < c.kept.size(); ++i) in_zone[k][4 + i] = z.in_tmp(c.kept[i]);
    }
    for (std::size_t i = 0; i < c.gone.size(); ++i) {
      EXPECT_FALSE(in_zone[0][i]) << c.gone[i];
      EXPECT_FALSE(in_zone[1][i]) << c.gone[i];
    }
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_TRUE(in_zone[0][4 + i]) << c.kept[i];
      EXPECT_TRUE(in_zone[1][4 + i]) << c.kept[i];
    }
  }

  // plat.tmp (with gap.tmp and gap2.tmp): not consulted, not deleted, the same bytes out.
  for (const char* strategy : {"201", "203"}) {
    SCOPED_TRACE(strategy);
    Outputs o[2];
    for (int k = 0; k < 2; ++k) {
      Zone z({"--radius", "3", "--step", "2", "--strategy", strategy, "--window", "0,10,0,10", "--floor", "1",
              "--surface", "plane,x=-10,y=-10,lx=30,ly=30,z=0,step=2"});
      ASSERT_EQ(z.run("sweepprep").exit_code, 0);
      if (k == 1) {
        z.put_tmp("plat.tmp", "");
        z.put_tmp("gap.tmp", " 0.1\r\n");
        z.put_tmp("gap2.tmp", " 0.5\r\n");
      }
      z.sweep_again("sweepfin1");
      if (::testing::Test::HasFatalFailure()) return;
      o[k] = {z.zone("outil1.usi"), z.tmp("dega.res"), "", z.zone("outil1.zma")};
      if (k == 1) {
        EXPECT_TRUE(z.in_tmp("plat.tmp"));
        EXPECT_TRUE(z.in_tmp("gap.tmp"));
        EXPECT_TRUE(z.in_tmp("gap2.tmp"));
      }
    }
    EXPECT_GT(o[0].usi.size(), 100u);
    EXPECT_TRUE(o[0].usi == o[1].usi);
    EXPECT_TRUE(o[0].dega == o[1].dega);
    EXPECT_EQ(o[0].zma, o[1].zma);
  }
}

// Projection mode 1 (strategy 201): sweepfin2 writes the clearance file's header alone,
// sweepfin1 a clearance path per pass, at the pass's position.
TEST(Sweepfin1Compare, ProjectionMode1WritesClearancePaths) {
  Zone z({"--radius", "3", "--step", "2", "--strategy", "201", "--window", "0,20,0,20", "--surface",
          "wave,x=0,y=0,lx=20,ly=20,z=0,amp=2,wx=20,wy=20,step=1"});
  Pair out;
  sweep_both(z, {}, out);
  if (::testing::Test::HasFatalFailure()) return;
  const std::vector<Pass> fin2 = read_passes(out.fin2.dega), fin1 = read_passes(out.fin1.dega);
  const std::vector<Pass> passes = read_passes(out.fin1.usi);
  EXPECT_TRUE(fin2.empty());
  ASSERT_FALSE(passes.empty());
  // Every section has its clearance path, also the edge sections where no pass remains.
  EXPECT_EQ(fin1.size(), read_passes(out.fin2.usi).size() + 1);
  EXPECT_GE(fin1.size(), passes.size());
  for (const Pass& p : passes) {
    EXPECT_TRUE(std::any_of(fin1.begin(), fin1.end(),
                            [&](const Pass& c) { return c.position == p.position && c.points.size() >= 2; }))
        << p.position;
  }
}

// Two limit squares across the sections: between them a boundary interval inside the pass.
// sweepfin1 gives its samples the path height 99998.0 and the surface beneath as clearance;
// sweepfin2 marks them 99999.0.
TEST(Sweepfin1Compare, ASampleInsideABoundaryIntervalIs99998WithTheSurfaceAsClearance) {
  auto pt = [](float x, float y) { return rec(R(x) + R(y) + R(0)); };
  const std::string limits = segfile(pt(5, 5) + pt(35, 5) + pt(35, 15) + pt(5, 15) + pt(5, 5) + pt(99999, 0) +
                                     pt(5, 25) + pt(35, 25) + pt(35, 35) + pt(5, 35) + pt(5, 25));
  Zone z({"--radius", "3", "--step", "5", "--strategy", "203", "--direction", "0", "--window", "0,40,0,40",
          "--surface", "plane,x=-10,y=-10,lx=60,ly=60,z=0,step=2"});
  z.put_zone("outil1.bin", limits);
  Pair out;
  sweep_both(z, {}, out);
  if (::testing::Test::HasFatalFailure()) return;
  const std::vector<Pass> p1 = read_passes(out.fin1.usi), c1 = read_passes(out.fin1.dega),
                          p2 = read_passes(out.fin2.usi);
  ASSERT_FALSE(p1.empty());
  ASSERT_EQ(p1.size(), c1.size());
  int inside = 0, cutting = 0;
  for (std::size_t i = 0; i < p1.size(); ++i) {
    for (const auto& q : p1[i].points) {
      if (q.u > 15.01f && q.u < 24.99f) {
        ++inside;
        EXPECT_EQ(q.z, 99998.0f) << p1[i].position << " " << q.u;
        for (const auto& k : c1[i].points)
          if (k.u == q.u) {
            EXPECT_NEAR(k.z, 3.0f, 1e-4) << "the plane's offset as clearance at " << q.u;
          }
      } else if (p1[i].position > 5.01f && p1[i].position < 34.99f && q.u > 5.01f && q.u < 34.99f &&
                 (q.u < 14.99f || q.u > 25.01f)) {
        ++cutting;
        EXPECT_NEAR(q.z, 3.0f, 1e-4) << p1[i].position << " " << q.u;
      }
    }
  }
  EXPECT_GT(inside, 10);
  EXPECT_GT(cutting, 10);
  int marked = 0;
  for (const Pass& p : p2)
    for (const auto& q : p.points)
      if (q.u > 15.01f && q.u < 24.99f) {
        ++marked;
        EXPECT_EQ(q.z, 99999.0f) << p.position << " " << q.u;
      }
  EXPECT_GT(marked, 10);
}

float zma_value(const std::string& text) { return text.empty() ? -1e30f : std::stof(text); }

// The safety height: sweepfin2 stores zsecmax's value (the part's top + tool + 1), sweepfin1
// the highest sample height, or a selected base entity's zmax + outer radius when higher.
TEST(Sweepfin1Compare, TheSafetyHeightIsTheHighestSampleOrEntity) {
  // A sphere cap of radius 30 whose top is at 30, ball 3: zsecmax gives 34; the samples
  // reach the offset top, 33, at the section through the top.
  {
    Zone z({"--radius", "3", "--step", "5", "--strategy", "203", "--window", "-10,10,-10,10", "--surface",
            "sphere,r=30,half=15,step=1"});
    Pair out;
    sweep_both(z, {}, out);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(out.fin2.zma, " 34.00000\r\n");
    // The files hold the samples the reducers kept: the stored value is at least their
    // highest, and a sample next to the top of the offset sheet (33) reaches it.
    float highest = -99999.0f;
    for (const std::string* f : {&out.fin1.dega, &out.fin1.usi})
      for (const Pass& p : read_passes(*f))
        for (const auto& q : p.points)
          if (std::fabs(q.z) < 90000.0f) highest = std::max(highest, q.z);
    const float stored = zma_value(out.fin1.zma);
    EXPECT_GE(stored, highest - 5e-5f) << out.fin1.zma;  // the file's 7 digits
    EXPECT_GE(stored, 32.99f) << out.fin1.zma;
    EXPECT_LE(stored, 33.0001f) << out.fin1.zma;
  }
  // A machining curve of zero thickness at height 20 over a plane at 0: its box's zmax plus
  // the outer radius of parsect (3 + 0.015) beats every sample.
  {
    Zone z({"--radius", "3", "--step", "2", "--strategy", "203", "--window", "0,20,0,20", "--surface",
            "plane,x=-10,y=-10,lx=40,ly=40,z=0,step=2", "--polyline", "1:8,8,20/9,8.5,20"});
    z.prepare_and_sweep("sweepfin1");
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_NEAR(zma_value(z.zone("outil1.zma")), 23.015f, 1e-4f) << z.zone("outil1.zma");
  }
}

// A limit square in outil1.bin: neither program puts a cutting point outside it by more
// than 0.01, and sweepfin1 cuts where sweepfin2 does (the unit-step strategies).
TEST(Sweepfin1Compare, NoCuttingPointOutsideTheLimitSquare) {
  for (const char* strategy : {"203", "201", "202"}) {
    for (const char* dir : {"0", "1"}) {
      SCOPED_TRACE(std::string(strategy) + " direction " + dir);
      Zone z(limitsquare::zone_args(strategy, dir));
      z.put_zone("outil1.bin", limitsquare::outil_bin());
      Pair out;
      sweep_both(z, {}, out);
      if (::testing::Test::HasFatalFailure()) return;
      const int fin2 = limitsquare::cutting_points_inside(out.fin2.usi);
      const int fin1 = limitsquare::cutting_points_inside(out.fin1.usi);
      EXPECT_GT(fin1, 20);
      if (std::string(strategy) != "201") {
        EXPECT_EQ(fin1, fin2);
      }
    }
  }
}

// An empty thickness range (tmin above tmax, as sweepprep writes it without entities) counts
// as tmax 0: the same passes as the range 0 .. 0.
TEST(Sweepfin1Compare, AnEmptyThicknessRangeCountsAsNone) {
  for (const char* strategy : {"203", "201"}) {
    SCOPED_TRACE(strategy);
    std::string usi[2];
    for (int k = 0; k < 2; ++k) {
      Zone z({"--radius", "3", "--step", "2", "--strategy", strategy, "--window", "0,10,0,10", "--surface",
              "wave,x=-10,y=-10,lx=30,ly=30,z=0,amp=1,wx=15,wy=15,step=1", "--polyline", "1:2,2,3/8,6,3.5"});
      ASSERT_EQ(z.run("sweepprep").exit_code, 0);
      z.put_tmp("para.tmp",
                k == 0 ? " 99999.00 -99999.00\r\n 0.0 10.0 0.0 10.0\r\n" : " 0.0 0.0\r\n 0.0 10.0 0.0 10.0\r\n");
      z.sweep_again("sweepfin1");
      if (::testing::Test::HasFatalFailure()) return;
      usi[k] = z.zone("outil1.usi");
    }
    EXPECT_GT(usi[0].size(), 100u);
    EXPECT_TRUE(usi[0] == usi[1]);
  }
}

}  // namespace
