// sweepfin2 as a process: the section positions of the window table, the flag files
// consumed, the output headers byte for byte, the failures (para.tmp missing, a step too
// small, a left-over outil<n>.usiNEW), the safety height, section mode on a plane against a
// hand-made section.res, the configuration file warnings, the drop onto the segments of
// section.int, and tiny capacities writing the same bytes as the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sweep/finmain.h"
#include "sweep/tests/fin_zone.h"
#include "sweep/tests/limit_square.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/refdrop/refdrop.h"

namespace {

using finzone::Pass;
using finzone::Zone;

std::string R(float v) { return passbytes::real(v); }
std::string I(int v) { return passbytes::integer(v); }
// Frames short data with one length byte before and one after, so 4 bytes of data take 6 in the
// file and 8 take 10. The byte offsets in the header test count on this.
std::string rec(const std::string& d) { return passbytes::record(d); }
// Puts 0x4B before the framed records and 0x82 after them. The expected files are thus built by
// hand from the layout, not read back from a run.
std::string segfile(const std::string& records) { return passbytes::file(records); }

// Keeps the order of the file, so comparing with a list also checks the direction in which the
// sections are swept, not just which positions occur.
std::vector<float> positions(const std::vector<Pass>& ps) {
  std::vector<float> out;
  for (const Pass& p : ps) out.push_back(p.position);
  return out;
}

// The rows pin down what happens to the rest of the window when the step does not divide it. With
// step 3.5 the rest after 7 is 3, and a last section is put on the edge at 10; with step 3 the
// rest is 1 and with step 4 it is 2, and both are left uncut. A negative step goes with sign -1
// and runs the same rule from 10 downwards. The other tests take section_positions as their
// expectation, so this table is what anchors them.
TEST(Sweepfin2Program, WindowTableOfSectionPositions) {
  struct Case {
    float step;
    int sign;
    std::vector<float> want;
  } cases[] = {
      {3.0f, 1, {0, 3, 6, 9}},
      {3.5f, 1, {0, 3.5f, 7, 10}},
      {4.0f, 1, {0, 4, 8}},
      {5.0f, 1, {0, 5, 10}},
      {-3.0f, -1, {10, 7, 4, 1}},
      {-3.5f, -1, {10, 6.5f, 3, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = sweep::section_positions(0.0f, 10.0f, c.step, c.sign);
    ASSERT_EQ(got.size(), c.want.size()) << c.step;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-5) << c.step;
  }
}

// The plane spans -10 to 20 both ways, 10 beyond the usual window of 0 to 10, so a ball of radius
// 3 does not meet its rim there. The extra options go last, and a repeated one counts by its last
// value: the header test passes radius 2.5 after the 3 given here and expects 2.5 in the file.
std::vector<std::string> plane_args(const std::vector<std::string>& more) {
  std::vector<std::string> a = {"--radius", "3", "--surface", "plane,x=-10,y=-10,lx=30,ly=30,z=0,step=2"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(Sweepfin2Program, WindowPositionsThroughTheProgram) {
  for (const char* step : {"3", "3.5", "4", "5"}) {
    SCOPED_TRACE(step);
    Zone z(plane_args({"--step", step, "--strategy", "203", "--window", "0,10,0,10"}));
    z.prepare_and_sweep();
    float tool = 0;
    int dir = -1;
    std::vector<Pass> ps;
    ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
    const std::vector<float> want = sweep::section_positions(0, 10, std::stof(step), 1);
    // Exact equality is meant: the file stores 4-byte reals, so the positions must come back bit
    // for bit as the function computes them.
    EXPECT_EQ(positions(ps), want);
    for (const Pass& p : ps) {
      // The window is 10 long and strategy 203 samples at unit steps with both ends included,
      // which gives 0, 1, ..., 10. The height is the ball centre over the plane, 0 + 3.
      ASSERT_EQ(p.points.size(), 11u);
      for (const auto& q : p.points) EXPECT_NEAR(q.z, 3.0f, 1e-5);
    }
  }
  // Sweep mode 3 starts at the far edge.
  Zone z(plane_args({"--step", "3", "--strategy", "203", "--window", "0,10,0,10", "--sweep-mode", "3"}));
  z.prepare_and_sweep();
  float tool = 0;
  int dir = -1;
  std::vector<Pass> ps;
  ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
  // The sections are counted from 10 downwards, so the uncut rest of 1 now lies at the near edge.
  // Reversing the forward list would give 9, 6, 3, 0 instead.
  EXPECT_EQ(positions(ps), (std::vector<float>{10, 7, 4, 1}));
}

TEST(Sweepfin2Program, HeadersAreByteExact) {
  Zone z(plane_args({"--step", "5", "--strategy", "203", "--window", "0,10,0,10", "--radius", "2.5", "--direction",
                     "1"}));
  z.prepare_and_sweep();
  // The pass file and the clearance map share this header: one record holding the tool radius as a
  // real and the direction as an integer.
  const std::string head = "\x4B" + rec(R(2.5f) + I(1));
  EXPECT_EQ(testkit::hex(z.zone("outil1.usi").substr(0, head.size())), testkit::hex(head));
  EXPECT_EQ(testkit::hex(z.tmp("dega.res").substr(0, head.size())), testkit::hex(head));
  // The first pass: its start, its first point, ..., the end record.
  const std::string usi = z.zone("outil1.usi");
  // 6 bytes are the record with the section position, 4 + 2, and 10 the record with the first
  // point, 8 + 2. The point is u = 0 at height 2.5, the radius above the plane at 0.
  EXPECT_EQ(testkit::hex(usi.substr(head.size(), 6 + 10)), testkit::hex(rec(R(0.0f)) + rec(R(0.0f) + R(2.5f))));
  // The closing record mixes types: two reals and then an integer, all 99999. Writing the third
  // one as a real would give other bytes of the same length. It takes 14 bytes, and the further 1
  // in the offset below is the 0x82 that ends the file.
  const std::string end = rec(R(99999.0f) + R(99999.0f) + I(99999));
  EXPECT_EQ(testkit::hex(usi.substr(usi.size() - 1 - end.size())), testkit::hex(end + "\x82"));

  // Strategy 601 with con3d.tmp: the corner file and outil1.usiNEW, both with the header.
  Zone c(plane_args({"--step", "5", "--strategy", "601", "--window", "0,10,0,10"}));
  c.put_tmp("con3d.tmp", "");
  c.prepare_and_sweep();
  const std::string h3 = "\x4B" + rec(R(3.0f) + I(0));
  EXPECT_EQ(testkit::hex(c.tmp("t1.res").substr(0, h3.size())), testkit::hex(h3));
  EXPECT_EQ(testkit::hex(c.zone("outil1.usiNEW").substr(0, h3.size())), testkit::hex(h3));
  // In this mode the passes stay under the NEW name, and no outil1.usi may appear beside it.
  EXPECT_FALSE(c.in_zone("outil1.usi"));
  EXPECT_TRUE(c.in_tmp("con3d.tmp")) << "con3d.tmp is kept";
}

TEST(Sweepfin2Program, FlagFilesAreConsumedAsTheirTableSays) {
  // The given step of 2 must lose against the tolerance of 3.7 once ebv.tmp is there. Were the
  // flag ignored, the positions would be 0, 2, ..., 10 instead of 0, 3, 6, 9.
  Zone z(plane_args({"--step", "2", "--strategy", "203", "--window", "0,10,0,10", "--tolerance", "3.7"}));
  // The two programs are started one by one here, not through prepare_and_sweep, so that the flag
  // files can be laid down between them and are met by sweepfin2 itself.
  auto p = z.run("sweepprep");
  ASSERT_EQ(p.exit_code, 0);
  for (const char* f : {"nobordpiece.tmp", "ebv.tmp", "dega.tmp"}) z.put_tmp(f, "");
  z.put_zone("dbug.tmp", "");
  auto r = z.run("sweepfin2");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
  EXPECT_FALSE(z.in_tmp("nobordpiece.tmp"));
  EXPECT_FALSE(z.in_tmp("ebv.tmp"));
  EXPECT_TRUE(z.in_tmp("dega.tmp"));
  EXPECT_TRUE(z.in_zone("dbug.tmp"));
  EXPECT_FALSE(z.in_tmp("dega.res")) << "dega.tmp: no clearance map";
  EXPECT_NE(r.out.find("@(#)sweepfin2.cpp"), std::string::npos) << "the debug flag shows the identification";
  EXPECT_NE(r.out.find("nbinter"), std::string::npos);
  // ebv.tmp: the step is max(1, int P(9)) = 3.
  float tool = 0;
  int dir = -1;
  std::vector<Pass> ps;
  ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
  EXPECT_EQ(positions(ps), sweep::section_positions(0, 10, 3.0f, 1));

  // apr.tmp with strategy 203: no pass, the clearance map all the same.
  Zone a(plane_args({"--step", "5", "--strategy", "203", "--window", "0,10,0,10"}));
  ASSERT_EQ(a.run("sweepprep").exit_code, 0);
  a.put_tmp("apr.tmp", "");
  ASSERT_EQ(a.run("sweepfin2").exit_code, 0);
  EXPECT_FALSE(a.in_tmp("apr.tmp"));
  // The file must still be readable with its framing complete: passes has to succeed and find no
  // pass, which is a different result from a missing or broken file.
  ASSERT_TRUE(finzone::passes(a.zone("outil1.usi"), tool, dir, ps));
  EXPECT_TRUE(ps.empty());
  ASSERT_TRUE(finzone::passes(a.tmp("dega.res"), tool, dir, ps));
  EXPECT_EQ(positions(ps), sweep::section_positions(0, 10, 5.0f, 1));

  // usibrut.tmp is kept; the stock entities are taken (there are none: no contact at all).
  Zone u(plane_args({"--step", "5", "--strategy", "203", "--window", "0,10,0,10"}));
  ASSERT_EQ(u.run("sweepprep").exit_code, 0);
  u.put_tmp("usibrut.tmp", "");
  u.put_tmp("plat.tmp", "");
  auto ur = u.run("sweepfin2");
  ASSERT_EQ(ur.exit_code, 0) << ur.out << ur.err;
  EXPECT_TRUE(u.in_tmp("usibrut.tmp"));
  EXPECT_FALSE(u.in_tmp("plat.tmp"));
  // With nothing touched, the height written is the marker -99999 itself, without radius or
  // clearance added to it.
  EXPECT_EQ(u.zone("outil1.zma"), " -99999.00\r\n") << "no entity meets the window";
}

// sweepprep is left out on purpose, so para.tmp does not exist. An error of this numbered kind
// still ends with exit code 0; what tells the failure is erreur.tmp together with the number in
// zlmerror.prg, so a test that looked at the exit code alone would miss it.
TEST(Sweepfin2Program, ParaTmpMissingIsError11) {
  Zone z(plane_args({"--strategy", "203"}));
  auto r = z.run("sweepfin2");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(z.in_tmp("erreur.tmp"));
  const std::string prg = z.tmp("zlmerror.prg");
  EXPECT_NE(prg.find("Error number   11"), std::string::npos) << prg;
  EXPECT_NE(r.out.find("para.tmp : no thing to  do"), std::string::npos) << r.out;
}

TEST(Sweepfin2Program, AStepBelowATenThousandthStopsWithError12) {
  // A negative step is refused like a zero one. The backward sweep is asked for by the sweep mode
  // with a positive step, although section_positions itself takes a signed one.
  for (const char* step : {"0", "0.00005", "-2"}) {
    Zone z(plane_args({"--strategy", "203", "--step", step}));
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    auto r = z.run("sweepfin2");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(z.in_tmp("erreur.tmp"));
    EXPECT_NE(z.tmp("zlmerror.prg").find("Error number   12"), std::string::npos) << z.tmp("zlmerror.prg");
  }
}

TEST(Sweepfin2Program, ALeftOverUsiNewFailsNamingIt) {
  Zone z(plane_args({"--strategy", "601", "--step", "5", "--window", "0,10,0,10"}));
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  z.put_zone("outil1.usiNEW", "old");
  auto r = z.run("sweepfin2");
  // Unlike the numbered errors, this failure also gives exit code 1 and names the file on the
  // error output. The old content must survive, which the last check confirms.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("outil1.usiNEW"), std::string::npos) << r.err;
  EXPECT_TRUE(z.in_tmp("erreur.tmp"));
  EXPECT_EQ(z.zone("outil1.usiNEW"), "old");
}

TEST(Sweepfin2Program, SafetyHeightIsThatOfZsecmax) {
  // A sphere cap of radius 30 whose top is at 30, ball 3: 0 + 3 + 30 + 1.
  Zone z({"--radius", "3", "--step", "5", "--strategy", "203", "--window", "-10,10,-10,10", "--surface",
          "sphere,r=30,half=15,step=1"});
  // The terms are thickness 0, ball radius 3, top of the cap 30 and a margin of 1, together 34.
  z.prepare_and_sweep();
  EXPECT_EQ(z.zone("outil1.zma"), " 34.00000\r\n");
  // Key 41 of the tool store holds the same value: read there first, without the notice
  // that the .zma file is used; and it stays when the .zma file is gone.
  auto r = testkit::run("sweep_safety", {}, z.env(), z.zone_dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("safety 34.00000 1"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("attention"), std::string::npos) << r.out;
  // While both sources exist, the right value alone does not prove where it was read. With the
  // .zma file gone, the second run can take it from the store and not from there.
  testkit::remove_tree(z.zone_dir() + "/outil1.zma");
  auto k = testkit::run("sweep_safety", {}, z.env(), z.zone_dir());
  EXPECT_NE(k.out.find("safety 34.00000 1"), std::string::npos) << k.out;
}

TEST(Sweepfin2Program, SectionModeOnAPlaneWritesTheHandMadeSectionFile) {
  // Three grid points over a length of 4 lie at 0, 2 and 4, so a section across the plane breaks
  // at 2 into two segments. The window from 0.5 to 1.5 at step 0.5 gives three sections, which
  // keeps the expected file small enough to write by hand.
  Zone z({"--radius", "3", "--step", "0.5", "--strategy", "201", "--window", "0.5,1.5,0,4", "--surface",
          "plane,x=0,y=0,lx=4,ly=4,z=0,nu=3,nv=3"});
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  z.put_tmp("section.tmp", "");
  auto r = z.run("sweepfin2");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
  EXPECT_FALSE(z.in_tmp("section.tmp"));
  std::string want = rec(I(0));
  for (float pos : {0.5f, 1.0f, 1.5f}) {
    // A record of five 99999 precedes the segments of a section. A segment record then holds the
    // position, followed by u and z of its start and of its end; z is 3, the ball centre over the
    // plane.
    want += rec(R(99999) + R(99999) + R(99999) + R(99999) + R(99999));
    want += rec(R(pos) + R(0) + R(3) + R(2) + R(3));
    want += rec(R(pos) + R(2) + R(3) + R(4) + R(3));
  }
  EXPECT_EQ(testkit::hex(z.tmp("section.res")), testkit::hex(segfile(want)));
  // The pass file holds its header only.
  EXPECT_EQ(testkit::hex(z.zone("outil1.usi")), testkit::hex(segfile(rec(R(3.0f) + I(0)))));
}

TEST(Sweepfin2Program, ConfigurationFileMissingOrShortGivesAWarning) {
  struct Case {
    const char* text;
    // A null text means that the folder exists but holds no config.zlm. One line is too short and
    // two are enough. The sweep must succeed in all three cases, so the warning on the error
    // output is the one difference checked.
    bool warn;
  } cases[] = {{nullptr, true}, {"1.0\r\n", true}, {"1.0\r\n2.5\r\n", false}};
  for (const Case& c : cases) {
    Zone z(plane_args({"--strategy", "203", "--step", "5", "--window", "0,10,0,10"}));
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    testkit::TempDir cfg;
    if (c.text) {
      ASSERT_TRUE(testkit::write_bytes(cfg.file("config.zlm"), c.text));
    }
    z.add_env("CFGPATH=" + cfg.path());
    auto r = z.run("sweepfin2");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(z.in_tmp("erreur.tmp"));
    EXPECT_EQ(r.err.find("config.zlm") != std::string::npos, c.warn) << r.err;
  }
}

// Random 3-D segments of slope under 2 above a low plane, in $TMP/section.int.
std::string section_int(const std::vector<std::array<float, 6>>& segs) {
  std::string recs;
  for (const auto& s : segs) {
    // Six reals make 24 bytes, well under the 128 of one segment, so a record here needs no
    // continuation.
    std::string d;
    for (float v : s) d += R(v);
    recs += rec(d);
  }
  return segfile(recs);
}

std::vector<std::array<float, 6>> random_segments(int n, unsigned seed) {
  // The fixed seed repeats the same segments from run to run with a given standard library. The
  // draws below must keep their order, since moving one changes all the segments that follow.
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> pos(2.0f, 18.0f), len(0.5f, 4.0f), ang(0.0f, 6.2831853f), slope(-1.9f, 1.9f),
      height(0.0f, 4.0f);
  std::vector<std::array<float, 6>> out;
  for (int i = 0; i < n; ++i) {
    const float x = pos(g), y = pos(g), z = height(g), a = ang(g), l = len(g), s = slope(g);
    // The cosine and sine have unit length, so l is the horizontal length and s * l the rise,
    // which makes s the true slope. A start lies within 2 to 18 and a length is at most 4, so an
    // end may reach from -2 to 22, outside the window.
    out.push_back({x, y, z, x + l * std::cos(a), y + l * std::sin(a), z + s * l});
  }
  return out;
}

TEST(Sweepfin2Program, Strategy203DropsOntoTheSegmentsOfSectionInt) {
  const auto segs = random_segments(60, 7);
  Zone z({"--radius", "3", "--step", "0.5", "--strategy", "203", "--window", "0,20,0,20", "--surface",
          "plane,x=-10,y=-10,lx=40,ly=40,z=-30,step=5"});
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  z.put_tmp("section.int", section_int(segs));
  auto r = z.run("sweepfin2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
  float tool = 0;
  int dir = -1;
  std::vector<Pass> ps;
  ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
  const refdrop::Tool t{3.1, 0.0};  // |R + 0.1|
  int checked = 0;
  for (const Pass& p : ps) {
    for (const auto& q : p.points) {
      // The tool rests on the highest contact, so the reference is the maximum over all segments,
      // starting from no contact.
      double h = refdrop::NO_CONTACT;
      for (const auto& s : segs) {
        h = std::max(h, refdrop::drop_segment(t, p.position, q.u, {s[0], s[1], s[2]}, {s[3], s[4], s[5]}));
      }
      // The reference knows the segments but not the plane. Where no segment is under the tool,
      // the plane at -30 carries it at about -27, and such a point has nothing to be compared
      // with.
      if (h == refdrop::NO_CONTACT || h < -20) continue;
      ++checked;
      // The kernel's drop bound: never more than 0.0051 below (no gouge), and above only
      // by the tabulated profile's rounding, which grows near the rim.
      EXPECT_GE(q.z, h - 0.0052) << p.position << " " << q.u;
      EXPECT_LE(q.z, h + 0.02) << p.position << " " << q.u;
    }
  }
  // Guards against a test that passes because it compared nothing. The window gives 41 sections of
  // 21 unit samples, 861 in all, and more than 500 of them must meet a segment.
  EXPECT_GT(checked, 500);
}

// Boundary curves written by hand into ftp1.tmp and ftp2.tmp (layouts of the sweep input
// files): closed runs (rectangles at a height) and an open zigzag, one block each.
struct CurveFiles {
  std::string ftp1, ftp2;
};
CurveFiles hand_made_curves() {
  std::vector<std::vector<std::array<float, 3>>> runs = {
      {{2, 3, 4.5f}, {18, 3, 4.5f}, {18, 17, 4.5f}, {2, 17, 4.5f}, {2, 3, 4.5f}},
      {{5, 6, 5.0f}, {15, 6, 5.0f}, {15, 14, 5.5f}, {5, 14, 5.5f}, {5, 6, 5.0f}},
      {{1, 1, 4}, {4, 19, 6.5f}, {7, 1, 4}, {10, 19, 6.5f}, {13, 1, 4}, {16, 19, 6.5f}, {19, 1, 4}},
  };
  // Both files begin with a header record of the same size as the records after it: 12 bytes in
  // ftp2 and 30 in ftp1. The zeros are filled in at the end, when the number of records is known.
  std::string f2 = std::string(12, '\0'), f1 = std::string(30, '\0');
  int rec2 = 1;
  for (const auto& run : runs) {
    // The index of the run's count record, counted from 0 with the header as 0. A run takes its
    // points plus two records, so runs of 5, 5 and 7 points start at 1, 8 and 15, and rec2 ends at
    // 24.
    const int start = rec2;
    f2 += I(int(run.size())) + std::string(8, '\0');
    ++rec2;
    // The limits start inverted, so the first point replaces all six. They are kept as minimum and
    // maximum of x, then y, then z.
    float b[6] = {1e9f, -1e9f, 1e9f, -1e9f, 1e9f, -1e9f};
    for (const auto& p : run) {
      f2 += R(p[0]) + R(p[1]) + R(p[2]);
      ++rec2;
      b[0] = std::min(b[0], p[0]);
      b[1] = std::max(b[1], p[0]);
      b[2] = std::min(b[2], p[1]);
      b[3] = std::max(b[3], p[1]);
      b[4] = std::min(b[4], p[2]);
      b[5] = std::max(b[5], p[2]);
    }
    f2 += I(0) + std::string(8, '\0');
    ++rec2;
    // Six reals, one integer and two bytes of padding are 24 + 4 + 2 = 30 bytes. The box is
    // widened by 0.2 on all sides before it is written.
    f1 += R(b[0] - 0.2f) + R(b[1] + 0.2f) + R(b[2] - 0.2f) + R(b[3] + 0.2f) + R(b[4] - 0.2f) + R(b[5] + 0.2f) +
          I(start) + std::string(2, '\0');
  }
  const int last1 = 1 + int(runs.size());
  // Four bytes replace four, so no record moves. The values are the total numbers of records,
  // headers included: 4 for ftp1 and 24 for ftp2.
  f1.replace(0, 4, I(last1));
  f2.replace(0, 4, I(rec2));
  return {f1, f2};
}

TEST(Sweepfin2Program, TinyCapacitiesWriteTheSameBytes) {
  for (int strategy : {203, 201, 601}) {
    SCOPED_TRACE(strategy);
    std::vector<std::string> files[3];
    // Run 0 is the normal program with the curves, run 1 the tiny build on the same input, and run
    // 2 the normal program without the curves. Runs 0 and 1 must agree, and 0 and 2 must differ.
    for (int k = 0; k < 3; ++k) {
      Zone z({"--radius", "2", "--step", "1", "--strategy", std::to_string(strategy), "--window", "0,20,0,20",
              "--surface", "wave,x=-5,y=-5,lx=30,ly=30,z=0,amp=2,wx=15,wy=15,step=0.5", "--surface",
              "plane,x=-5,y=-5,lx=30,ly=30,z=-1,step=1"});
      ASSERT_EQ(z.run("sweepprep").exit_code, 0);
      z.put_tmp("section.int", section_int(random_segments(80, 11)));
      if (k < 2) {
        const CurveFiles cf = hand_made_curves();
        z.put_tmp("ftp1.tmp", cf.ftp1);
        z.put_tmp("ftp2.tmp", cf.ftp2);
      }
      if (strategy == 601) z.put_tmp("con3d.tmp", "");
      auto r = z.run(k == 1 ? "sweep_tiny_capacities" : "sweepfin2");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      ASSERT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
      files[k] = {z.zone(strategy == 601 ? "outil1.usiNEW" : "outil1.usi"), z.tmp("dega.res"),
                  strategy == 601 ? z.tmp("t1.res") : std::string()};
      if (k == 1) {
        // Files that are not empty prove that the tables did spill. Without this, equal bytes
        // would say nothing about the spilling if the capacities were ever large enough for this
        // zone.
        EXPECT_GT(z.tmp("tec.tmp").size(), 0u);
        EXPECT_GT(z.tmp("bil.tmp").size(), 0u);
        EXPECT_GT(z.tmp("ftp3.tmp").size(), 0u);
      }
    }
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(files[0][std::size_t(f)].size(), files[1][std::size_t(f)].size()) << f;
      // Compared as a plain condition, since EXPECT_EQ would print both binary files on a
      // mismatch. The sizes above give the first hint instead.
      EXPECT_TRUE(files[0][std::size_t(f)] == files[1][std::size_t(f)]) << f;
    }
    // The curves take part: without them the passes differ.
    EXPECT_FALSE(files[0][0] == files[2][0]);
  }
}

}  // namespace

namespace {

// Kind-1 and kind-2 polyline entities of the part base and segments of section.int, made
// by zonegen: strategy 203 against drops with their radii (the curves: r' = R + thickness,
// plus the config value for kind 2, a ball of r' + 0.005 lowered by 0.005; the segments:
// |R + 0.1|).
TEST(Sweepfin2Program, Strategy203DropsOntoPartBaseCurvesAndSegments) {
  std::mt19937 g(5);
  std::uniform_real_distribution<float> pos(3.0f, 17.0f), step(-2.0f, 2.0f), slope(-1.8f, 1.8f);
  struct Curve {
    int kind;
    float t;
    std::vector<refdrop::P3> pts;
  };
  // With tool radius 3 and the config value 0.3, the radii to be met are 3 + 0.2 = 3.2 for kind 1
  // and 3 + 0.1 + 0.3 = 3.4 for kind 2. They differ, so mixing up the kinds would show in the
  // heights.
  std::vector<Curve> curves = {{1, 0.2f, {}}, {1, 0.2f, {}}, {2, 0.1f, {}}, {2, 0.1f, {}}};
  std::vector<std::string> args = {"--radius", "3", "--step", "0.5", "--strategy", "203", "--window", "0,20,0,20",
                                   "--config", "7,0.3", "--surface", "plane,x=-10,y=-10,lx=40,ly=40,z=-30,step=5"};
  for (Curve& c : curves) {
    float x = pos(g), y = pos(g), z = 2.0f;
    std::string text = std::to_string(c.kind) + "@" + std::to_string(c.t) + ":";
    for (int i = 0; i < 6; ++i) {
      // The point is stored before the walk moves on, so the step drawn after the sixth point is
      // not used: six points give five segments.
      c.pts.push_back({x, y, z});
      text += (i ? "/" : "") + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z);
      const float dx = step(g), dy = step(g);
      x += dx;
      y += dy;
      // The rise is the slope times the horizontal length of the step, which keeps the segments
      // below a slope of 1.8 however short the step is.
      z += slope(g) * std::sqrt(dx * dx + dy * dy);
    }
    args.push_back("--polyline");
    args.push_back(text);
  }
  const std::vector<std::array<float, 6>> segs = {{4, 4, 1, 8, 5, 2}, {12, 14, 3, 15, 11, 2}};
  for (const auto& s : segs) {
    std::string t;
    for (int i = 0; i < 6; ++i) t += (i ? "," : "") + std::to_string(s[std::size_t(i)]);
    args.push_back("--segment");
    args.push_back(t);
  }
  Zone z(args);
  z.prepare_and_sweep();
  float tool = 0;
  int dir = -1;
  std::vector<Pass> ps;
  ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
  // zonegen writes the points as floats: the reference takes the same values.
  auto f = [](double v) { return double(float(v)); };
  int checked = 0;
  for (const Pass& p : ps) {
    for (const auto& q : p.points) {
      double h = refdrop::NO_CONTACT;
      for (const Curve& c : curves) {
        const double r = 3.0 + double(c.t) + (c.kind == 2 ? 0.3 : 0.0);
        const refdrop::Tool t{double(float(r + 0.005)), 0.0};
        for (std::size_t i = 0; i + 1 < c.pts.size(); ++i) {
          const refdrop::P3 a{f(c.pts[i].x), f(c.pts[i].y), f(c.pts[i].z)};
          const refdrop::P3 b{f(c.pts[i + 1].x), f(c.pts[i + 1].y), f(c.pts[i + 1].z)};
          // Straight above a level segment the two 0.005 cancel and the height is that of a ball
          // of radius r. To the side the slightly larger ball stands a little higher, which is the
          // shape the program is compared with.
          h = std::max(h, refdrop::drop_segment(t, p.position, q.u, a, b) - 0.005);
        }
      }
      for (const auto& s : segs) {
        h = std::max(h, refdrop::drop_segment({3.1, 0.0}, p.position, q.u, {s[0], s[1], s[2]}, {s[3], s[4], s[5]}));
      }
      if (h == refdrop::NO_CONTACT || h < -20) continue;
      ++checked;
      EXPECT_GE(q.z, h - 0.0052) << p.position << " " << q.u;
      EXPECT_LE(q.z, h + 0.02) << p.position << " " << q.u;
    }
  }
  EXPECT_GT(checked, 300);
}

}  // namespace

namespace {

// A limit square in outil1.bin: no cutting point lies outside it by more than 0.01.
TEST(Sweepfin2Program, NoCuttingPointOutsideTheLimitSquare) {
  for (const char* strategy : {"203", "201", "202"}) {
    for (const char* dir : {"0", "1"}) {
      SCOPED_TRACE(std::string(strategy) + " direction " + dir);
      Zone z(limitsquare::zone_args(strategy, dir));
      z.put_zone("outil1.bin", limitsquare::outil_bin());
      z.prepare_and_sweep();
      // The count must exceed 20, so a run that stays inside the square by cutting next to nothing
      // fails too.
      EXPECT_GT(limitsquare::cutting_points_inside(z.zone("outil1.usi")), 20);
    }
  }
}

}  // namespace

namespace {

// The flat-area variant over a plane (its crossings are walls there): with a floor above the
// plane's offset sheet every cutting height is the floor height P(17) + tool value + gap,
// less the second gap.
TEST(Sweepfin2Program, FlatAreaVariantStandsOnTheFloor) {
  // A null means that the file is not written. Without gap.tmp the gap is 0.03, so the three
  // heights are 4.03, 4.1 and 3.6, the last being 1 + 3 + 0.1 - 0.5.
  struct Case {
    const char* gap;
    const char* gap2;
    float height;
  } cases[] = {{nullptr, nullptr, 1 + 3 + 0.03f}, {"0.1", nullptr, 1 + 3 + 0.1f}, {"0.1", "0.5", 1 + 3 + 0.1f - 0.5f}};
  for (const Case& c : cases) {
    Zone z(plane_args({"--step", "2", "--strategy", "201", "--window", "0,10,0,10", "--floor", "1"}));
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    z.put_tmp("plat.tmp", "");
    if (c.gap) z.put_tmp("gap.tmp", std::string(" ") + c.gap + "\r\n");
    if (c.gap2) z.put_tmp("gap2.tmp", std::string(" ") + c.gap2 + "\r\n");
    auto r = z.run("sweepfin2");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
    EXPECT_FALSE(z.in_tmp("plat.tmp"));
    float tool = 0;
    int dir = -1;
    std::vector<Pass> ps;
    ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
    int cutting = 0;
    for (const Pass& p : ps)
      for (const auto& q : p.points) {
        // Skips the 99999 values that mark something other than a cutting height; real heights
        // here are near 4.
        if (std::fabs(q.z) > 90000.0f) continue;
        ++cutting;
        EXPECT_NEAR(q.z, c.height, 1e-5);
      }
    EXPECT_GT(cutting, 5);
  }
}

// The thickness range: an empty one (tmin above tmax, sweepprep without entities) counts as
// none; one so negative that the enlarged tool cannot reach below its margin is error 13.
TEST(Sweepfin2Program, ThicknessRange) {
  std::string usi[2];
  // Run 0 writes the empty range and run 1 the plain range of 0 to 0, with the same window in the
  // second line. Equal pass files show that the huge limits do not leak into the tool size.
  for (int k = 0; k < 2; ++k) {
    Zone z(plane_args({"--step", "2", "--strategy", "203", "--window", "0,10,0,10"}));
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    z.put_tmp("para.tmp", k == 0 ? " 99999.00 -99999.00\r\n 0.0 10.0 0.0 10.0\r\n" : " 0.0 0.0\r\n 0.0 10.0 0.0 10.0\r\n");
    auto r = z.run("sweepfin2");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
    usi[k] = z.zone("outil1.usi");
  }
  EXPECT_TRUE(usi[0] == usi[1]);
  // A file with just its header has 12 bytes, so this rules out two runs that agree because
  // neither wrote a pass.
  EXPECT_GT(usi[0].size(), 100u);

  Zone z(plane_args({"--step", "2", "--strategy", "203", "--window", "0,10,0,10"}));
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  // Ball radius 3 with a thickness of -10 leaves 3 - 10 = -7, so no usable tool remains.
  z.put_tmp("para.tmp", " -10.0 -10.0\r\n 0.0 10.0 0.0 10.0\r\n");
  auto r = z.run("sweepfin2");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(z.in_tmp("erreur.tmp"));
  EXPECT_NE(z.tmp("zlmerror.prg").find("Error number   13"), std::string::npos) << z.tmp("zlmerror.prg");
}

// An element whose points cannot fit the reread area is refused (error 100), never read past
// a table.
TEST(Sweepfin2Program, AnElementTooLargeForTheRereadAreaIsError100) {
  Zone z(plane_args({"--step", "2", "--strategy", "203", "--window", "0,10,0,10"}));
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  // Twelve values of 4 bytes make 48, which fits one segment, so the framing is valid and the
  // refusal has to come from the values. The file is put after sweepprep, so that it replaces what
  // that program wrote.
  const std::string e = I(100) + I(100) + I(1) + I(0) + R(0) + R(10) + R(0) + R(10) + R(0) + R(1) + I(0) + I(0);
  z.put_tmp("zlm1.tmp", segfile(rec(e)));
  auto r = z.run("sweepfin2");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(z.in_tmp("erreur.tmp"));
  const std::string prg = z.tmp("zlmerror.prg");
  // The number is right-aligned in five places, hence two blanks before 100 where the two-digit
  // errors have three.
  EXPECT_NE(prg.find("Error number  100"), std::string::npos) << prg;
  EXPECT_NE(r.out.find("reread area"), std::string::npos) << r.out;
}

}  // namespace
