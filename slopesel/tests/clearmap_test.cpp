// The clearance map in memory and on its files: loading dega.res, the points beyond memory
// in dega.new, the section of a pass, and the height queries against the values written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/fileunits.h"
#include "passlink/toolpath.h"
#include "slopesel/clearmap.h"
#include "slopesel/tests/sel_fixtures.h"

ZLM_IDENT("clearmap_test.cpp ZLM")

using namespace slopesel;
using namespace selfix;
using testkit::hex;

namespace {

constexpr int kMapUnit = 81;
constexpr int kSpillUnit = 82;
constexpr int kDebugUnit = kMapDebugUnit;

std::string slice(const std::string& path, std::streamoff at, std::size_t n) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(at);
  std::string s(n, '\0');
  f.read(s.data(), std::streamsize(n));
  s.resize(std::size_t(f.gcount()));
  return s;
}

ClearanceMap map_of(const std::vector<float>& coordinates) {
  ClearanceMap m;
  for (float c : coordinates) m.add_section(c, 1, 0);
  return m;
}

TEST(SlopeselMap, SectionOfAPass) {
  ClearanceMap up = map_of({0, 10, 20});
  EXPECT_EQ(up.numsec(5), 1);
  EXPECT_EQ(up.numsec(10), 2);  // the first coordinate above 10 is 20: 3 - 1
  EXPECT_EQ(up.numsec(25), 3);
  EXPECT_EQ(up.numsec(-1), 0);
  // A map swept the other way is read in its own order.
  ClearanceMap down = map_of({20, 10, 0});
  EXPECT_EQ(down.numsec(20), 1);
  EXPECT_EQ(down.numsec(10), 2);
  EXPECT_EQ(down.numsec(15), 1);
  EXPECT_EQ(down.numsec(0), 3);
  EXPECT_EQ(down.numsec(25), 0);
  EXPECT_EQ(down.numsec(-5), 3);
  EXPECT_EQ(map_of({}).numsec(3), 0);
  EXPECT_EQ(map_of({7}).numsec(7), 1);
}

TEST(SlopeselMap, LoadsSectionsIndexesClampAndLowest) {
  testkit::TempDir dir;
  write_path_file(dir.file("dega.res"), 2.0f, 1,
                  {{4.0f, {{0, 1}, {1, 7}, {2, -0.5f}}}, {5.0f, {}}, {6.0f, {{0, 9}, {1, 3}}}});
  ClearanceMap map;
  int count = 0, direction = 0;
  float lowest = 0;
  map.lidega(count, lowest, 5.0f, direction, kMapUnit, dir.file("dega.res"));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(direction, 1);
  EXPECT_EQ(map.direction(), 1);
  EXPECT_EQ(lowest, -0.5f);
  EXPECT_EQ(map.section(1).coordinate, 4.0f);
  EXPECT_EQ(map.section(1).first, 1);
  EXPECT_EQ(map.section(1).last, 3);
  EXPECT_EQ(map.section(2).first, 4);  // a section without points: last below first
  EXPECT_EQ(map.section(2).last, 3);
  EXPECT_EQ(map.section(3).first, 4);
  EXPECT_EQ(map.section(3).last, 5);
  float c, y, z;
  // Heights above the clamp are stored as the clamp.
  const float expect[5][3] = {{4, 0, 1}, {4, 1, 5}, {4, 2, -0.5f}, {6, 0, 5}, {6, 1, 3}};
  const int sec[5] = {1, 1, 1, 3, 3};
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(map.lipoint(i, c, y, z, sec[i - 1]), 0);
    EXPECT_EQ(c, expect[i - 1][0]) << i;
    EXPECT_EQ(y, expect[i - 1][1]) << i;
    EXPECT_EQ(z, expect[i - 1][2]) << i;
  }
  // The unit was closed again.
  EXPECT_FALSE(core::unit_is_open(kMapUnit));

  // The lowest height is taken after clamping.
  write_path_file(dir.file("high.res"), 2.0f, 0, {{1.0f, {{0, 8}, {1, 9}}}});
  map.lidega(count, lowest, 5.0f, direction, kMapUnit, dir.file("high.res"));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(lowest, 5.0f);
}

TEST(SlopeselMap, MissingMapsAndRecordsPassedOver) {
  testkit::TempDir dir;
  ClearanceMap map;
  int count = 7, direction = 3;
  float lowest = 0;
  map.lidega(count, lowest, 5.0f, direction, kMapUnit, dir.file("none.res"));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(lowest, 99999.0f);
  EXPECT_FALSE(core::unit_is_open(kMapUnit));

  // Records whose first value is above 90000.0 between sections are passed over. (A map cut
  // short, or with a bad segment, ends the run: slopesel_e2e_test.)
  ASSERT_TRUE(testkit::write_bytes(
      dir.file("odd.res"),
      segfile(rec(R(1) + I(0)) + rrec({95000.0f}) + rrec({3.0f}) + rrec({0, 1}) + rrec({99999, 99999}) +
              rrec({4.0f}) + rrec({0, 2}) + rrec({1, 2.5f}) + rrec({99999, 99999}))));
  map.lidega(count, lowest, 5.0f, direction, kMapUnit, dir.file("odd.res"));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(map.section(1).coordinate, 3.0f);
  EXPECT_EQ(map.section(2).coordinate, 4.0f);
  EXPECT_EQ(map.section(2).first, 2);
  EXPECT_EQ(map.section(2).last, 3);
  EXPECT_EQ(lowest, 1.0f);
}

// The points beyond memory go to the direct file: record number = index, 12 bytes of which
// the first 8 hold y and z. A map that keeps 2 points in memory shows the layout.
TEST(SlopeselMap, PointsBeyondMemoryGoToTheDirectFile) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("dega.new"), "left over from an earlier run, longer than 60 bytes........"));
  write_path_file(dir.file("dega.res"), 2.0f, 0, {{1.0f, {{0, 1}, {1, 2}, {2, 3}}}, {2.0f, {{5, 6}, {7, 8}}}});
  ClearanceMap map(2, kSpillUnit);
  map.open_overflow(dir.file("dega.new"));
  int count = 0, direction = 0;
  float lowest = 0;
  map.lidega(count, lowest, 100.0f, direction, kMapUnit, dir.file("dega.res"));
  ASSERT_EQ(count, 2);
  float c, y, z;
  ASSERT_EQ(map.lipoint(5, c, y, z, 2), 0);
  EXPECT_EQ(c, 2.0f);
  EXPECT_EQ(y, 7.0f);
  EXPECT_EQ(z, 8.0f);
  ASSERT_EQ(map.lipoint(2, c, y, z, 1), 0);
  EXPECT_EQ(y, 1.0f);
  EXPECT_EQ(map.lipoint(6, c, y, z, 2), core::ZF_EOF);
  EXPECT_EQ(c, 99999.0f);
  core::close_unit(kSpillUnit);
  const std::string zero4(4, '\0');
  EXPECT_EQ(hex(testkit::read_bytes(dir.file("dega.new"))),
            hex(std::string(24, '\0') + R(2) + R(3) + zero4 + R(5) + R(6) + zero4 + R(7) + R(8) + zero4));
}

TEST(SlopeselMap, PointThreeMillionAndOneGoesToItsRecord) {
  testkit::TempDir dir;
  ClearanceMap map(ClearanceMap::kMemoryPoints, kSpillUnit);
  map.open_overflow(dir.file("dega.new"));
  map.ecpoint(3000000, 1.0f, 0.25f, 0.5f);
  map.ecpoint(3000001, 1.0f, 0.75f, 1.5f);
  map.add_section(1.0f, 3000000, 3000001);
  float c, y, z;
  ASSERT_EQ(map.lipoint(3000001, c, y, z, 1), 0);
  EXPECT_EQ(y, 0.75f);
  EXPECT_EQ(z, 1.5f);
  ASSERT_EQ(map.lipoint(3000000, c, y, z, 1), 0);
  EXPECT_EQ(y, 0.25f);
  core::close_unit(kSpillUnit);
  auto info = platform::stat_path(dir.file("dega.new"));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->size, 3000001LL * 12);
  EXPECT_EQ(hex(slice(dir.file("dega.new"), 3000000LL * 12, 12)), hex(R(0.75f) + R(1.5f) + std::string(4, '\0')));
  EXPECT_EQ(hex(slice(dir.file("dega.new"), 2999999LL * 12, 12)), hex(std::string(12, '\0')));
}

// ---- height queries ----

// Sections at x = 0, 1, 2, 3, points at y = 0 .. 4 with z = x + 2 y: linear interpolation
// gives the plane exactly.
ClearanceMap plane_map(int direction = 0) {
  testkit::TempDir dir;
  std::vector<Section> sections;
  for (int s = 0; s < 4; ++s) {
    Section sec{float(s), {}};
    for (int j = 0; j <= 4; ++j) sec.pts.push_back({float(j), float(s) + 2.0f * float(j)});
    sections.push_back(sec);
  }
  write_path_file(dir.file("dega.res"), 2.0f, direction, sections);
  ClearanceMap map;
  int count = 0, dir_flag = 0;
  float lowest = 0;
  map.lidega(count, lowest, 1000.0f, dir_flag, kMapUnit, dir.file("dega.res"));
  EXPECT_EQ(count, 4);
  return map;
}

TEST(SlopeselMapQueries, HeightAtAPoint) {
  ClearanceMap map = plane_map();
  float h = 0;
  ASSERT_TRUE(map.interzd(1.5f, 2.5f, h));
  EXPECT_FLOAT_EQ(h, 6.5f);
  ASSERT_TRUE(map.interzd(3.0f, 4.0f, h));
  EXPECT_FLOAT_EQ(h, 11.0f);
  h = -1;
  EXPECT_FALSE(map.interzd(3.5f, 1.0f, h));  // beyond the last section
  EXPECT_FALSE(map.interzd(1.0f, 4.5f, h));  // beyond the points of the sections
  EXPECT_EQ(h, -1.0f);

  map.zdegxy(0.25f, 1.0f, h, 0.0f);
  EXPECT_FLOAT_EQ(h, 2.25f);
  map.zdegxy(0.25f, 1.0f, h, 5.0f);  // never below the default
  EXPECT_EQ(h, 5.0f);
  map.zdegxy(7.0f, 1.0f, h, -3.0f);  // outside: the default
  EXPECT_EQ(h, -3.0f);

  // Direction flag 1: x and y are exchanged.
  ClearanceMap swapped = plane_map(1);
  swapped.zdegxy(2.5f, 1.5f, h, 0.0f);
  EXPECT_FLOAT_EQ(h, 6.5f);

  // Fewer than 3 sections: no height.
  ClearanceMap two;
  two.ecpoint(1, 0, 0, 1);
  two.ecpoint(2, 0, 1, 1);
  two.add_section(0, 1, 2);
  two.add_section(1, 1, 2);
  EXPECT_FALSE(two.interzd(0.5f, 0.5f, h));
}

TEST(SlopeselMapQueries, Interpolation) {
  float z = 0;
  ASSERT_TRUE(ClearanceMap::interlin(0, 1, 2, 5, 0.5f, z));
  EXPECT_FLOAT_EQ(z, 2.0f);
  ASSERT_TRUE(ClearanceMap::interlin(2, 5, 0, 1, 2, z));
  EXPECT_FLOAT_EQ(z, 5.0f);
  EXPECT_FALSE(ClearanceMap::interlin(0, 1, 2, 5, 2.5f, z));
  ASSERT_TRUE(ClearanceMap::interlin(1, 1, 1, 4, 1, z));  // no length: the higher end
  EXPECT_EQ(z, 4.0f);
}

TEST(SlopeselMapQueries, HighestUnderAWidenedSegmentAndItsDebugLines) {
  testkit::TempDir dir;
  ClearanceMap map = plane_map();
  float h = 0;
  // From (0.5, 1) to (2.5, 1), radius 1: int(2 / 2) + 1 = 2 steps on the lines y = 1, 2, 0;
  // the highest sample is (2.5, 2): 6.5.
  map.zdegseg(0.5f, 1.0f, 2.5f, 1.0f, h, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(h, 6.5f);
  map.zdegseg(0.5f, 1.0f, 2.5f, 1.0f, h, 9.0f, 1.0f);
  EXPECT_EQ(h, 9.0f);
  map.zdegseg(0.5f, 1.0f, 0.505f, 1.0f, h, 1.25f, 1.0f);  // shorter than 0.01
  EXPECT_EQ(h, 1.25f);

  // In debug mode every sample and a closing line go to outil99.res.
  passlink::crfres(kDebugUnit, dir.file("outil99.res"), 0, 2.0f);
  map.set_debug(true);
  map.zdegseg(0.5f, 1.0f, 2.5f, 1.0f, h, 0.0f, 1.0f);
  map.set_debug(false);
  core::close_unit(kDebugUnit);
  EXPECT_EQ(testkit::read_bytes(dir.file("outil99.res")),
            "      2.00         0         0     0\r\n"
            "      0.50      1.00      2.50  8000\r\n"
            "      1.50      1.00      3.50  8000\r\n"
            "      2.50      1.00      4.50  8000\r\n"
            "      0.50      2.00      4.50  8000\r\n"
            "      1.50      2.00      5.50  8000\r\n"
            "      2.50      2.00      6.50  8000\r\n"
            "      0.50      0.00      0.50  8000\r\n"
            "      1.50      0.00      1.50  8000\r\n"
            "      2.50      0.00      2.50  8000\r\n"
            "  99999.00  99999.00  99999.00   999\r\n");
}

TEST(SlopeselMapQueries, SampledProfiles) {
  ClearanceMap map = plane_map();
  std::vector<ProfilePoint> table;
  int count = 0;
  float maximum = 0;
  // Length 3: int(3) + 2 = 5 points from (0, 1) to (3, 1).
  map.zdegpts(0, 1, 3, 1, maximum, 0.0f, table, count);
  ASSERT_EQ(count, 5);
  ASSERT_EQ(table.size(), 5u);
  const float xs[5] = {0, 0.75f, 1.5f, 2.25f, 3};
  for (int j = 0; j < 5; ++j) {
    EXPECT_FLOAT_EQ(table[std::size_t(j)].x, xs[j]);
    EXPECT_FLOAT_EQ(table[std::size_t(j)].y, 1.0f);
    EXPECT_FLOAT_EQ(table[std::size_t(j)].h, xs[j] + 2.0f);
  }
  EXPECT_FLOAT_EQ(maximum, 5.0f);

  // A profile with a dip: raised to the lower neighbour, then 0.5 added.
  std::vector<ProfilePoint> prof = {{0, 0, 1}, {1, 0, 3}, {2, 0, 2}, {3, 0, 4}};
  ASSERT_TRUE(map.lissprof(prof));
  const float hs[4] = {1.5f, 3.5f, 3.5f, 4.5f};
  for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(prof[std::size_t(j)].h, hs[j]);
  EXPECT_EQ(prof[1].x, 1.0f);
  // A step above 2 rejects the profile, which stays as it was.
  std::vector<ProfilePoint> steep = {{0, 0, 1}, {1, 0, 3.5f}};
  EXPECT_FALSE(map.lissprof(steep));
  EXPECT_EQ(steep[1].h, 3.5f);
  // Direction flag 1: x and y exchanged.
  ClearanceMap swapped = plane_map(1);
  std::vector<ProfilePoint> p2 = {{1, 2, 0}, {3, 4, 0}};
  ASSERT_TRUE(swapped.lissprof(p2));
  EXPECT_EQ(p2[0].x, 2.0f);
  EXPECT_EQ(p2[0].y, 1.0f);
  EXPECT_EQ(p2[1].h, 0.5f);
}

}  // namespace
