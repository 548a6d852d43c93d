// passlink's error paths, each a run of the program in a generated zone: the reports of the
// error trail (exit code 0, erreur.tmp left behind) and the files each leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "passlink/tests/link_fixtures.h"
#include "platform/fs.h"
#include "tools/zonegen/linkzone.h"

namespace {

std::map<int, double> values() { return linkfix::plate_boss_values(3.0, 1.0); }

// The plate and boss part with the parameters above and lead mode p47.
linkfix::Zone plate_zone(double p47, const std::string& passes, double safety) {
  auto vals = values();
  vals[47] = p47;
  return linkfix::make_zone(linkfix::plate_boss_facets(), {}, vals, passes, safety);
}

const char kTwoPasses[] =
    "pass\nsection x=10 y0=5 y1=55 step=5\nend\n"
    "pass\nsection x=14 y0=55 y1=5 step=5\nend\n";

struct Outcome {
  platform::RunResult run;
  std::string trail;  // zlmerror.prg
  bool erreur = false;
};

Outcome run_passlink(const linkfix::Zone& z, const std::string& input = "") {
  Outcome o;
  o.run = testkit::run("passlink", {}, z.result.environment, z.zone(), input);
  o.trail = testkit::read_bytes(z.tmp() + "/zlmerror.prg");
  o.erreur = testkit::exists(z.tmp() + "/erreur.tmp");
  return o;
}

void expect_report(const Outcome& o, const std::string& report) {
  EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
  EXPECT_TRUE(o.erreur);
  EXPECT_NE(o.trail.find(report), std::string::npos) << o.trail;
  EXPECT_NE(o.run.out.find(report), std::string::npos) << o.run.out;
}

TEST(PasslinkErrors, UnusableParameters) {
  for (auto [k, v] : {std::pair{1, 0.0}, std::pair{2, 3e9}, std::pair{27, -3e9}, std::pair{28, 5e9}, std::pair{47, 1e10}}) {
    SCOPED_TRACE(k);
    auto vals = values();
    vals[k] = v;
    linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets(), {}, vals, kTwoPasses, 20.0);
    const Outcome o = run_passlink(z);
    expect_report(o, " Error number   10 : outil.par");
    EXPECT_FALSE(testkit::exists(z.tmp() + "/outil.res"));
  }
}

TEST(PasslinkErrors, MissingCellBaseGivesTheThreeLinesWithoutWaiting) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets(), {}, values(), kTwoPasses, 20.0);
  ASSERT_TRUE(platform::remove_file(z.zone() + "/base.dim"));
  // Standard input is a pipe with a line waiting: not a terminal, so nothing is read.
  const Outcome o = run_passlink(z, "go on\n");
  expect_report(o, " Error number  100 : pb dans inibase");
  EXPECT_EQ(o.run.out.substr(0, o.run.out.find(" ***")),
            "erreur dans inibase\n"
            "les fichiers base.dim et base.res sont absents\n"
            "ils sont crees a partir de facet.res par basemake >2.1\n"
            "pause : entree pour continuer\n");
  EXPECT_FALSE(testkit::exists(z.tmp() + "/zlmcon.res"));
}

TEST(PasslinkErrors, DamagedCellBaseNamesTheCell) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets(), {}, values(), kTwoPasses, 20.0);
  // The boss's first facet holds 0 points.
  linkfix::run_queries(z, "poke res 20 1 0\n");
  const Outcome o = run_passlink(z);
  expect_report(o, " Error number  100 : pb dans inibase");
  EXPECT_EQ(o.run.out.substr(0, o.run.out.find('\n')), "erreur dans inibase : cellule 3, facette sans point");
}

TEST(PasslinkErrors, NoSafetyHeightStopsBeforeAnyWorkFile) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets(), {}, values(), kTwoPasses);
  const Outcome o = run_passlink(z);
  expect_report(o, " Error number   10 : outil.zma");
  EXPECT_FALSE(testkit::exists(z.tmp() + "/outil.res"));
  EXPECT_FALSE(testkit::exists(z.tmp() + "/zlmcon.res"));
  EXPECT_FALSE(testkit::exists(z.tmp() + "/zlmcon.tab"));
}

TEST(PasslinkErrors, NothingLeftToLinkLeavesTheWorkFiles) {
  // Two short runs: the first is dropped, the one after it is never tested (kept); with only
  // one short run, nothing is left.
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets(), {}, values(),
                                       "pass\nsection x=30 y0=50 y1=50.5 step=0.5\nend\n", 20.0);
  const Outcome o = run_passlink(z);
  expect_report(o, " Error number   11 : No thing to do");
  EXPECT_TRUE(testkit::exists(z.tmp() + "/zlmcon.res"));
  EXPECT_TRUE(testkit::exists(z.tmp() + "/zlmcon.tab"));
  // An empty table likewise.
  linkfix::Zone e = linkfix::make_zone(linkfix::plate_boss_facets(), {}, values(), kTwoPasses, 20.0);
  ASSERT_TRUE(testkit::write_bytes(e.tmp() + "/zlmfin.tab", ""));
  expect_report(run_passlink(e), " Error number   11 : No thing to do");
}

TEST(PasslinkErrors, PassTablePastThePointFileIsTheUnitLayersError) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets(), {}, values(), kTwoPasses, 20.0);
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/zlmfin.tab", "2 12 0 0\r\n13 40 0 0\r\n"));
  const Outcome o = run_passlink(z);
  EXPECT_EQ(o.run.exit_code, 1);
  EXPECT_TRUE(o.erreur);
  EXPECT_NE(o.run.err.find("File error on unit 1, file "), std::string::npos) << o.run.err;
  EXPECT_NE(o.run.err.find("zlmfin.res"), std::string::npos) << o.run.err;
}

// A pass table cut part-way (inside a line) is refused by the run, naming the table: the
// passes no longer listed are never dropped as if the table ended there. The whole table
// links both passes.
TEST(PasslinkErrors, APassTableCutInsideALineIsTheUnitLayersError) {
  linkfix::Zone whole = linkfix::make_zone(linkfix::plate_boss_facets(), {}, values(), kTwoPasses, 20.0);
  const std::string table = testkit::read_bytes(whole.tmp() + "/zlmfin.tab");
  ASSERT_GT(table.size(), 4u);
  const Outcome good = run_passlink(whole);
  EXPECT_EQ(good.run.exit_code, 0) << good.run.out << good.run.err;
  EXPECT_FALSE(good.erreur);
  for (std::size_t cut : {table.size() - 1, table.size() - 2, table.size() - 4}) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
    linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets(), {}, values(), kTwoPasses, 20.0);
    ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/zlmfin.tab", table.substr(0, cut)));
    const Outcome o = run_passlink(z);
    EXPECT_EQ(o.run.exit_code, 1) << o.run.out;
    EXPECT_TRUE(o.erreur);
    EXPECT_EQ(o.run.err.rfind("File error on unit 10, file \"", 0), 0u) << o.run.err;
    EXPECT_NE(o.run.err.find("zlmfin.tab\": read: line "), std::string::npos) << o.run.err;
    EXPECT_NE(o.run.err.find("has no line end: the file is cut inside a line\n"), std::string::npos) << o.run.err;
  }
}

TEST(PasslinkErrors, MarkersAtThePassEndsReadNothingOutsideTheirPass) {
  // A marker right after a pass's first point (no record two before it), one as its last
  // record, and one with a single record after it: the arcs on the missing sides are refused,
  // the run ends normally and every point written belongs to these passes.
  linkfix::Zone z = plate_zone(99.0,
                                       "pass\nsection x=10 y0=5 y1=5 step=1\nmarker lift=4\n"
                                       "section x=10 y0=10 y1=30 step=5\nmarker lift=4\nend\n"
                                       "pass\nsection x=14 y0=30 y1=10 step=5\nmarker lift=4\npoint 14 5 2\nend\n",
                                       20.0);
  const Outcome o = run_passlink(z);
  EXPECT_EQ(o.run.exit_code, 0) << o.run.out << o.run.err;
  EXPECT_FALSE(o.erreur) << o.run.out;
  const std::string text = testkit::read_bytes(z.tmp() + "/outil.res");
  ASSERT_FALSE(text.empty());
  const std::vector<std::string> lines = testkit::lines(text);
  int n = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const auto v = linkfix::numbers(line);
    ASSERT_EQ(v.size(), 4u);
    ++n;
    // Plan positions of these passes, their arcs and the links between them only.
    EXPECT_GE(v[0], 10.0) << line;
    EXPECT_LE(v[0], 14.0) << line;
    EXPECT_GE(v[1], 0.0) << line;
    EXPECT_LE(v[1], 35.0) << line;
    EXPECT_LE(v[2], 25.0 + 1e-3) << line;
  }
  EXPECT_GT(n, 20);
}

TEST(PasslinkErrors, OverflowingQueriesFallBackEverywhere) {
  // A mesh so dense that every query overflows its element table ("ncermax "): the lead arcs
  // are refused, the approach height is the safe height less the allowance, the low link is
  // refused and the clearance link rises to the safe height.
  auto vals = values();
  vals[3] = 8.0;  // a ball of radius 8: D 16, L2 32
  std::string passes = "pass\n";
  for (int y = 5; y <= 25; y += 5) passes += "point 10 " + std::to_string(y) + " 8\n";
  passes += "end\npass\n";
  for (int y = 25; y >= 5; y -= 5) passes += "point 14 " + std::to_string(y) + " 8\n";
  passes += "end\n";
  linkfix::Zone z = linkfix::make_zone("", {"plane,x=0,y=0,lx=30,ly=30,z=0,step=0.05"}, vals, passes, 20.0);
  const Outcome o = run_passlink(z);
  EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
  EXPECT_FALSE(o.erreur) << o.run.out;
  EXPECT_NE(o.run.out.find("ncermax \n"), std::string::npos);
  const std::string text = testkit::read_bytes(z.tmp() + "/outil.res");
  EXPECT_EQ(text,
            "      2.00         0         0     0\r\n"
            "    10.000     5.000    25.000 -1001\r\n"
            "    10.000     5.000    23.000 -1001\r\n"
            "    10.000     5.000     8.000 -1002\r\n"
            "    10.000    10.000     8.000 -1003\r\n"
            "    10.000    15.000     8.000 -1003\r\n"
            "    10.000    20.000     8.000 -1003\r\n"
            "    10.000    25.000     8.000 -1003\r\n"
            "    10.000    25.000    25.000 -1001\r\n"
            "    14.000    25.000    25.000 -1001\r\n"
            "    14.000    25.000    23.000 -1001\r\n"
            "    14.000    25.000     8.000 -1002\r\n"
            "    14.000    20.000     8.000 -1003\r\n"
            "    14.000    15.000     8.000 -1003\r\n"
            "    14.000    10.000     8.000 -1003\r\n"
            "    14.000     5.000     8.000 -1003\r\n"
            "    14.000     5.000    25.000 -1001\r\n");
}

std::vector<std::vector<double>> result_lines(const linkfix::Zone& z) {
  const std::vector<std::string> lines = testkit::lines(testkit::read_bytes(z.tmp() + "/outil.res"));
  std::vector<std::vector<double>> out;
  for (std::size_t i = 1; i < lines.size(); ++i) out.push_back(linkfix::numbers(lines[i]));
  return out;
}

TEST(PasslinkOrientation, QueriesExchangeXAndYBack) {
  // The records hold x and y exchanged: the passes at file x 50 and 54 lie on the plate at part
  // y 50 and 54 (the boss lies under file x 50 only without the exchange). Their arcs are
  // accepted and the low link between them lies on the plate.
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets(), {}, values(),
                                       "flag 1\n"
                                       "pass\nsection x=50 y0=25 y1=35 step=5\nend\n"
                                       "pass\nsection x=54 y0=35 y1=25 step=5\nend\n",
                                       20.0);
  const Outcome o = run_passlink(z);
  ASSERT_EQ(o.run.exit_code, 0) << o.run.err;
  ASSERT_FALSE(o.erreur) << o.run.out;
  const std::string text = testkit::read_bytes(z.tmp() + "/outil.res");
  EXPECT_EQ(text.substr(0, 38), "      2.00         1         0     0\r\n");
  const auto lines = result_lines(z);
  // Start, entry arc and first point, 2 more points, exit arc; the low link; the second pass.
  ASSERT_GE(lines.size(), 3u + 9 + 1 + 2 + 9);
  EXPECT_EQ(lines[3][3], -1002);  // the entry arc's second point
  EXPECT_NEAR(lines[2][2], 2.0 + 3 - 3 * std::sqrt(0.5), 1e-3);
  int low = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto& a = lines[i - 1];
    const auto& b = lines[i];
    if (a[3] == -1004 || b[3] == -1004) continue;
    if (b[3] == -1002 && b[0] > 50.01 && b[0] < 53.99) ++low;
    // In part coordinates (y, x) every move stays on or above the plate's drop.
    for (int k = 0; k <= 20; ++k) {
      const double u = k / 20.0, px = a[1] + u * (b[1] - a[1]), py = a[0] + u * (b[0] - a[0]);
      double ground = 0;
      if (zonegen::reference_drop(z.cells, 2.0, 0.0, px, py, ground)) {
        EXPECT_GE(a[2] + u * (b[2] - a[2]), ground - 0.101) << i;
      }
    }
  }
  EXPECT_GE(low, 1);
}

TEST(PasslinkLinks, LowLinkOverThePartsEdgeFallsBackToTheClearanceLink) {
  // The second pass lies beyond the plate's edge (x 100): the low link's profile finds nothing
  // under the tool there, counts it at the safe height and is refused.
  linkfix::Zone z = plate_zone(0.0,
                                       "pass\nsection x=97 y0=5 y1=15 step=5\nend\n"
                                       "pass\npoint 103 15 2\npoint 103 10 2\npoint 103 5 2\nend\n",
                                       20.0);
  const Outcome o = run_passlink(z);
  ASSERT_EQ(o.run.exit_code, 0);
  const auto lines = result_lines(z);
  ASSERT_EQ(lines.size(), 3u + 2 + 4 + 2 + 1);
  // The clearance height: the plate under the tool enlarged by allowance + 2 (6), its edge's
  // contacts within the margin.
  EXPECT_EQ(lines[5][3], -1001);
  EXPECT_EQ(lines[6][3], -1001);
  EXPECT_EQ(lines[6][0], 103);
  EXPECT_NEAR(lines[5][2], 6.03, 0.031);
  EXPECT_EQ(lines[6][2], lines[5][2]);
  EXPECT_EQ(lines[7], (std::vector<double>{103, 15, 4, -1001}));
  EXPECT_EQ(lines[8], (std::vector<double>{103, 15, 2, -1002}));
}

TEST(PasslinkOrder, NearestFirstPointTheFirstInTableOrderOnATie) {
  linkfix::Zone z = plate_zone(0.0,
                                       "pass\nsection x=10 y0=5 y1=15 step=5\nend\n"
                                       "pass\nsection x=80 y0=5 y1=15 step=5\nend\n"
                                       "pass\nsection x=6 y0=15 y1=5 step=5\nend\n"
                                       "pass\nsection x=14 y0=15 y1=5 step=5\nend\n",
                                       20.0);
  const Outcome o = run_passlink(z);
  ASSERT_EQ(o.run.exit_code, 0);
  ASSERT_FALSE(o.erreur) << o.run.out;
  // The passes' first points in the order written: x 10, then 6 (tied with 14, first in the
  // table), 14, and 80 last.
  std::vector<double> xs;
  for (const auto& l : result_lines(z))
    if (l[3] == -1003 && (xs.empty() || xs.back() != l[0])) xs.push_back(l[0]);
  EXPECT_EQ(xs, (std::vector<double>{10, 6, 14, 80}));
}

TEST(PasslinkOrder, EveryGroupOtherThanZeroReachesTheSecondPassByAGroupChange) {
  linkfix::Zone z = plate_zone(0.0,
                                       "pass group=1\nsection x=10 y0=5 y1=15 step=5\nend\n"
                                       "pass group=1\nsection x=14 y0=15 y1=5 step=5\nend\n"
                                       "pass group=1\nsection x=16 y0=5 y1=15 step=5\nend\n",
                                       20.0);
  const Outcome o = run_passlink(z);
  ASSERT_EQ(o.run.exit_code, 0);
  const auto lines = result_lines(z);
  int breaks = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i][3] == -1004) ++breaks, at = i;
  ASSERT_EQ(breaks, 1);
  // Between the first pass's end and the second's start; the third follows by a direct link.
  EXPECT_EQ(lines[at - 1], (std::vector<double>{10, 15, 25, -1001}));
  EXPECT_EQ(lines[at + 1], (std::vector<double>{14, 15, 25, -1001}));
  EXPECT_EQ(lines[at + 3], (std::vector<double>{14, 15, 2, -1002}));
  EXPECT_EQ(lines[at + 6], (std::vector<double>{14, 5, 2.1, -1002}));
  EXPECT_EQ(lines[at + 7], (std::vector<double>{16, 5, 2.1, -1002}));
  EXPECT_EQ(lines[at + 8], (std::vector<double>{16, 5, 2, -1002}));
}

}  // namespace
