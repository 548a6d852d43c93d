// slopesel run as a process at the capacities of its tables: the pass and resampled tables
// and the map's sections end with the numbered error 100 one point (or section) beyond them
// and work up to them; the map's points beyond memory go to dega.new; and the debug switch.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "slopesel/tests/sel_fixtures.h"

ZLM_IDENT("slopesel_tables_e2e_test.cpp ZLM")

using namespace selfix;
using testkit::hex;

namespace {

const std::string kIdent = "@(#)slopesel.cpp ZLM";

void expect_full(const WorkZone& z, const platform::RunResult& r, const std::string& message) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(" *** The following error(s) occurred ***\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Error number  100 : " + message + "\n in program : " + kIdent +
                       "\nStop - Program terminated.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(z.tmp("erreur.tmp"), kIdent + "\r\n");
  EXPECT_NE(z.tmp("zlmerror.prg").find(" Error number  100 : " + message + "\r\n"), std::string::npos);
}

Section line(float w, int points) {
  Section s{w, {}};
  for (int j = 0; j < points; ++j) s.pts.push_back({0.001f * float(j), 0.0f});
  return s;
}

TEST(SlopeselTables, InputPassHolds30000Points) {
  WorkZone z;
  z.params();
  z.map({{1.0f, {}}, {2.0f, {}}});
  z.passes({line(1.0f, 30000), line(2.0f, 30001)});
  auto r = z.run();
  expect_full(z, r, "InputPass: more than 30000 points");
  // The first pass (flat: nothing steep) was written before the second one was read.
  EXPECT_EQ(hex(z.tmp("outil.usi")), hex(segfile(rec(R(2.0f) + I(0)) + rrec({1.0f}) + rrec({99999.0f, 99999.0f}))));
}

TEST(SlopeselTables, ResampledPassHolds500000Points) {
  // One upright segment of length l gives int(l / 0.5) + 1 pieces after its first point:
  // 249999.4 makes 499999 of them (500000 points), 249999.6 one more. (Heights, not
  // abscissas: an abscissa above 90000.0 ends a pass.)
  WorkZone z;
  z.params({{18, 1e6}});
  z.map({{1.0f, {}}, {2.0f, {}}});
  z.passes({{1.0f, {{0, 0}, {0, 249999.4f}}}, {2.0f, {{0, 0}, {0, 249999.6f}}}});
  auto r = z.run();
  expect_full(z, r, "ResampledPass: more than 500000 points");
  // The first pass was written whole: it is steep all along, so its first and last four
  // points are written.
  const Output out = z.output();
  ASSERT_EQ(out.passes.size(), 1u);
  ASSERT_EQ(out.passes[0].records.size(), 8u);
  EXPECT_EQ(out.passes[0].records.front().z, 0.0f);
  EXPECT_EQ(out.passes[0].records.back().z, 249999.4f);
}

// The map's files, built here byte by byte: sections of no points.
std::string sections_file(int n, bool with_points) {
  std::string s = "\x4B" + rec(R(2.0f) + I(0));
  const std::string end = rec(R(99999.0f) + R(99999.0f) + I(99999));
  for (int k = 1; k <= n; ++k) {
    s += rrec({0.5f * float(k)});
    if (with_points) s += rrec({0.0f, 1.0f});
    s += end;
  }
  return s + "\x82";
}

TEST(SlopeselTables, ClearanceMapHolds100000Sections) {
  WorkZone z;
  z.params();
  z.put_tmp("dega.res", sections_file(100000, false));
  z.put_zone("outil1.usi", sections_file(100000, true));
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(z.in_tmp("erreur.tmp")) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
  const Output out = z.output();
  ASSERT_EQ(out.passes.size(), 100000u);
  EXPECT_EQ(out.passes.back().w, 50000.0f);

  z.put_tmp("dega.res", sections_file(100001, false));
  r = z.run();
  expect_full(z, r, "ClearanceMap: more than 100000 sections");
}

// The map's points above 3,000,000 go to record number = index of $TMP/dega.new (12 bytes,
// y and z in the first 8), and the neighbour sections of a pass are read back from there: a
// first section of 3,000,000 points far from the pass (above H), then the tilted map of the
// flat-area case around the pass at x = 12, whose neighbours are points 3,000,001 on.
TEST(SlopeselTables, MapPointsBeyondThreeMillionGoToDegaNew) {
  WorkZone z;
  z.params();
  z.flag("modpla.tmp");
  std::vector<Section> map;
  Section far{0.0f, {}};
  far.pts.reserve(3000000);
  for (int j = 0; j < 3000000; ++j) far.pts.push_back({5000.0f + 0.001f * float(j % 1000) + float(j / 1000), 150.0f});
  map.push_back(std::move(far));
  auto side = [](float x, float zt) {
    Section s{x, {}};
    for (float y = 0.0f; y <= 5.0f + 1e-4f; y += 0.125f) s.pts.push_back({y, 0.0f});
    for (float y = 5.125f; y <= 10.0f + 1e-4f; y += 0.125f) s.pts.push_back({y, zt});
    return s;
  };
  map.push_back(side(11.0f, -2.0f));
  map.push_back({12.0f, {{0, 0}}});
  map.push_back(side(13.0f, 2.0f));
  z.map(map);
  Section pass{12.0f, {}};
  for (int j = 0; j <= 100; ++j) pass.pts.push_back({0.1f * float(j), 0.0f});
  z.passes({{0.0f, {{0, 0}}}, {11.0f, {{0, 0}}}, pass, {13.0f, {{0, 0}}}});
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
  const Output out = z.output();
  ASSERT_EQ(out.passes.size(), 4u);
  const auto runs = out.passes[2].runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].front().u, 0.0f);
  EXPECT_NEAR(runs[0].back().u, 7.0, 0.1);

  // dega.new: nothing below record 3,000,001; the points of sections 2 to 4 from there.
  const std::string path = z.tmp_dir().file("dega.new");
  auto info = platform::stat_path(path);
  ASSERT_TRUE(info.has_value());
  const std::size_t extra = map[1].pts.size() + 1 + map[3].pts.size();
  EXPECT_EQ(std::size_t(info->size), (3000000 + extra) * 12);
  std::ifstream f(path, std::ios::binary);
  std::string head(12 * 1000, 'x');
  f.read(head.data(), std::streamsize(head.size()));
  EXPECT_EQ(head, std::string(12 * 1000, '\0'));
  f.seekg(std::streamoff(3000000) * 12);
  std::string tail(extra * 12, '\0');
  f.read(tail.data(), std::streamsize(tail.size()));
  std::string expect;
  for (int s : {1, 2, 3})
    for (const Pt& p : map[std::size_t(s)].pts) expect += R(p.u) + R(p.z) + std::string(4, '\0');
  EXPECT_TRUE(tail == expect);
}

TEST(SlopeselTables, DebugSwitchShowsTheMapModuleAndOpensItsListing) {
  WorkZone z;
  z.params();
  z.map({{1.0f, {{0, 0}, {1, 1}}}});
  z.passes({{1.0f, {{0, 0}, {1, 1}}}});
  z.put_zone("dbug.dat", "");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, std::string(" @(#)clearmap.cpp\t1.18 10/13/98\n") + good_console(1));
  EXPECT_EQ(z.zone("outil99.res"), "      2.00         0         0     0\r\n");
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
}

}  // namespace
