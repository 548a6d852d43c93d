// The band's tables and curve crossings: element entries in memory and in tec.tmp (the
// record layout by hand), contact points beyond memory in bil.tmp, the crossings of
// hand-made boundary curves with a section and in a turned frame (intcourbr, kind 101),
// and the uncalled point-file readers (a scenario driver in a folder of its own).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "sweep/band.h"
#include "sweep/tests/kernel_fixture.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/testkit/testkit.h"

namespace {

using namespace sweep;

std::string R(float v) { return passbytes::real(v); }
std::string I(int v) { return passbytes::integer(v); }

TEST(Band, ElementEntriesInMemoryAndInTecTmp) {
  testkit::TempDir dir;
  const std::string tec = dir.file("tec.tmp");
  constexpr int kUnit = 118;
  core::open_unit(kUnit, tec, core::direct_file(kElementRecordLength, core::OpenStatus::unknown));
  ElementTable t(1, kUnit);
  ElementEntry g;
  g.xmin = 1, g.xmax = 2, g.ymin = 3, g.ymax = 4, g.nx = 11, g.ny = 5, g.grid_index = 296000, g.kind = 4, g.first = 77;
  ElementEntry c;
  c.contact = true;
  c.xmin = -1, c.xmax = 9, c.ymin = -2, c.ymax = 8, c.start = 12, c.end = 140, c.slot = 3, c.tip_radius = 3.1f;
  EXPECT_EQ(t.append(g), 1);
  EXPECT_EQ(t.append(g), 2);
  EXPECT_EQ(t.append(c), 3);
  core::flush_unit(kUnit);
  const std::string bytes = testkit::read_bytes(tec);
  const std::string grid_rec = R(1) + R(2) + R(3) + R(4) + I(11) + I(5) + I(296000) + I(4) + I(0) + I(0) + I(77) +
                               std::string(4, '\0');
  const std::string contact_rec = R(-1) + R(9) + R(-2) + R(8) + I(12) + I(140) + I(3) + R(3.1f) + std::string(16, '\0');
  ASSERT_EQ(bytes.size(), 3u * 48u);
  EXPECT_EQ(testkit::hex(bytes.substr(48, 48)), testkit::hex(grid_rec));
  EXPECT_EQ(testkit::hex(bytes.substr(96, 48)), testkit::hex(contact_rec));
  const ElementEntry back = t.get(3, true);
  EXPECT_EQ(back.start, 12);
  EXPECT_EQ(back.end, 140);
  EXPECT_EQ(back.slot, 3);
  EXPECT_EQ(back.tip_radius, 3.1f);
  EXPECT_EQ(t.get(2, false).first, 77);
  EXPECT_EQ(t.get(1, false).nx, 11);
  EXPECT_EQ(t.box(3)[1], 9.0f);
  core::close_unit(kUnit);
}

TEST(Band, ContactPointsBeyondMemoryGoToBilTmp) {
  testkit::TempDir dir;
  constexpr int kUnit = 119;
  core::open_unit(kUnit, dir.file("bil.tmp"), core::direct_file(kContactRecordLength, core::OpenStatus::unknown));
  ContactPointTable t(2, kUnit);
  t.put(1, 1, 2, 3);
  t.put(3, 4, 5, 6);
  core::flush_unit(kUnit);
  const std::string bytes = testkit::read_bytes(dir.file("bil.tmp"));
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(testkit::hex(bytes.substr(40)), testkit::hex(R(4) + R(5) + R(6) + std::string(8, '\0')));
  float x, y, z;
  t.get(3, x, y, z);
  EXPECT_EQ(y, 5.0f);
  t.get(1, x, y, z);
  EXPECT_EQ(z, 3.0f);
  core::close_unit(kUnit);
}

// One closed rectangle [2, 18] x [3, 17] at height 5 in ftp1.tmp / ftp2.tmp.
void write_rectangle(const testkit::TempDir& dir) {
  std::string f2 = I(8) + std::string(8, '\0');
  f2 += I(5) + std::string(8, '\0');
  for (auto [x, y] : std::vector<std::pair<float, float>>{{2, 3}, {18, 3}, {18, 17}, {2, 17}, {2, 3}})
    f2 += R(x) + R(y) + R(5);
  f2 += I(0) + std::string(8, '\0');
  std::string f1 = I(2) + std::string(26, '\0');
  f1 += R(1.8f) + R(18.2f) + R(2.8f) + R(17.2f) + R(4.8f) + R(5.2f) + I(1) + std::string(2, '\0');
  ASSERT_TRUE(testkit::write_bytes(dir.file("ftp1.tmp"), f1));
  ASSERT_TRUE(testkit::write_bytes(dir.file("ftp2.tmp"), f2));
}

TEST(Band, CurveCrossingsAndTheTurnedFrame) {
  testkit::TempDir dir;
  write_rectangle(dir);
  BandConfig cfg;
  cfg.curve_box_unit = 141;
  cfg.curve_point_unit = 142;
  cfg.selected_curve_unit = 143;
  core::open_unit(141, dir.file("ftp1.tmp"), core::direct_file(30, core::OpenStatus::unknown));
  core::open_unit(142, dir.file("ftp2.tmp"), core::direct_file(12, core::OpenStatus::unknown));
  kerneltest::Rig rig;
  Band band(cfg, *rig.kernel);
  band.run().direction = 0;
  band.run().xmin = 0, band.run().xmax = 20, band.run().ymin = 0, band.run().ymax = 20;
  band.select_curves(4.9f, 20.0f);
  ASSERT_EQ(band.curves().count(), 1);
  int n = 0;
  band.intcourb(5.0f, n);
  ASSERT_EQ(n, 1);
  const SectionSegment& s = rig.kernel->sections()[1];
  EXPECT_FLOAT_EQ(s.u1, 3.0f);
  EXPECT_FLOAT_EQ(s.u2, 17.0f);
  EXPECT_FLOAT_EQ(s.z1, 5.0f);
  EXPECT_EQ(s.kind, 4);
  // A section beyond the curve's box: nothing.
  int m = 0;
  band.intcourb(19.0f, m);
  EXPECT_EQ(m, 0);
  // The turned frame: rot2d takes (x, y) to (y, x), so the section x = 5 now meets the
  // rectangle's sides y = 5, at x = 18 and then 2: one entry in the order of the run.
  const float swap[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  int k = 0;
  band.intcourb(5.0f, k, swap);
  ASSERT_EQ(k, 1);
  EXPECT_FLOAT_EQ(rig.kernel->sections()[1].u1, 18.0f);
  EXPECT_FLOAT_EQ(rig.kernel->sections()[1].u2, 2.0f);
  EXPECT_EQ(rig.kernel->sections()[1].kind, 101);
  core::close_unit(141);
  core::close_unit(142);
}

TEST(Band, UncalledPointFileReaders) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("limit.res"), " 3\r\n 1.0 2.0 3.0\r\n 4.0 5.0 6.0\r\n"));
  auto r = testkit::run("sweep_readers", {}, {}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "lilimit 1 2\n1 2 3\n4 5 6\nlibordp 0 0\n");
  ASSERT_TRUE(testkit::write_bytes(dir.file("bordproj.res"), " 1\n 7 8 9\n"));
  auto s = testkit::run("sweep_readers", {}, {}, dir.path());
  EXPECT_NE(s.out.find(" lecture\n"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find(" lecture fin  1\n"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("libordp 1 1\n7 8 9\n"), std::string::npos) << s.out;
}

}  // namespace
