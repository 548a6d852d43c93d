// The pass-linking part of the generator: facets and passes files, the bytes of the pass
// point file and the pass table, the cell base as written and the program's options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/testkit/testkit.h"
#include "tools/zonegen/linkzone.h"
#include "tools/zonegen/options.h"
#include "tools/zonegen/zone.h"

namespace {

// One cell with a 20 x 20 square at height 1. The ring repeats its first corner, so it holds five
// points; the tests below rely on that count and on the height.
std::vector<zonegen::BaseCell> plate_cells() {
  zonegen::BaseCell c;
  zonegen::Facet f;
  f.ring = {{0, 0, 1}, {20, 0, 1}, {20, 20, 1}, {0, 20, 1}, {0, 0, 1}};
  f.normal = {0, 0, 1};
  c.facets.push_back(f);
  return {c};
}

TEST(LinkZoneFacets, RingsClosedNormalsFromTheOrderOrGiven) {
  std::vector<zonegen::FacetCell> cells;
  std::string error;
  ASSERT_TRUE(zonegen::parse_facets("# a wall and a floor\n"
                                    "cell state=2 thickness=0.5\n"
                                    "facet 0,0,0 1,0,0 1,0,1 0,0,1\n"
                                    "cell\n"
                                    "facet 0,0,0 0,1,0 1,1,0 normal=0,0,2\r\n",
                                    cells, error))
      << error;
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].state, 2);
  EXPECT_EQ(cells[0].thickness, 0.5);
  const auto& wall = cells[0].facets[0];
  // Four corners were given; the fifth is the first one, added by the parser to close the ring.
  ASSERT_EQ(wall.ring.size(), 5u);
  EXPECT_EQ(wall.ring[4].x, 0.0);
  EXPECT_NEAR(wall.normal.y, -1.0, 1e-12);  // right-hand rule: facing -y
  // By its corner order this facet would face down, so the result shows that the given normal
  // wins, and that its length of 2 is brought to 1.
  EXPECT_NEAR(cells[1].facets[0].normal.z, 1.0, 1e-12);
  // Each text breaks one rule: a facet before any cell, two corners only, a corner with two
  // coordinates, an unknown key, a cell without facets, and a coordinate of 95000.
  for (const char* bad : {"facet 0,0,0 1,0,0 1,1,0\n", "cell\nfacet 0,0,0 1,0,0\n", "cell\nfacet 0,0 1,0,0 1,1,0\n",
                          "cell colour=2\n", "cell\n", "cell\nfacet 0,0,0 95000,0,0 1,1,0\n"}) {
    cells.clear();
    EXPECT_FALSE(zonegen::parse_facets(bad, cells, error)) << bad;
  }
}

TEST(LinkZonePasses, SectionsMarkersPointsAndTheirBytes) {
  float header = 0;
  std::vector<zonegen::PassPlan> passes;
  std::string error;
  ASSERT_TRUE(zonegen::parse_passes("header 2.5\n"
                                    "pass group=3 type=2\n"
                                    "section x=5 y0=2 y1=4.5 step=1\n"
                                    "marker lift=7 code=1\n"
                                    "point 5 9 1.5 -1002\n"
                                    "end\n",
                                    plate_cells(), 2.0, 0.0, header, passes, error))
      << error;
  EXPECT_EQ(header, 2.5f);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].group, 3);
  EXPECT_EQ(passes[0].type, 2);
  const auto& r = passes[0].records;
  // The section ends at 4.5, which is no whole number of steps from 2, and still gets a point
  // there after the shorter last step.
  ASSERT_EQ(r.size(), 6u);  // y 2, 3, 4, 4.5, the marker, the point
  EXPECT_EQ(r[3].y, 4.5f);
  EXPECT_NEAR(r[0].z, 3.0f, 1e-6);  // the ball of radius 2 on the plate at 1
  EXPECT_EQ(r[0].code, -1003);
  // A marker is a record like the others: x holds 99999, z the lift and the code its own number,
  // so its position is no real point.
  EXPECT_EQ(r[4].x, 99999.0f);
  EXPECT_EQ(r[4].z, 7.0f);
  EXPECT_EQ(r[4].code, 1);
  EXPECT_EQ(r[5].code, -1002);
  // Hand-made bytes: the header record, then x, y, z, code little-endian.
  std::vector<zonegen::PassPlan> two(1);
  two[0].records = {{1.0f, 2.0f, 3.0f, -1003}};
  // The lengths are given explicitly because the pieces contain zero bytes, which would end a
  // plain C string. 2.5 is 0x40200000 and -1003 is 0xfffffc15, both written lowest byte first;
  // each record takes 16 bytes.
  const std::string want = std::string("\x00\x00\x20\x40", 4) + std::string("\x01\x00\x00\x00", 4) +
                           std::string(8, '\0') + std::string("\x00\x00\x80\x3f", 4) +
                           std::string("\x00\x00\x00\x40", 4) + std::string("\x00\x00\x40\x40", 4) +
                           std::string("\x15\xfc\xff\xff", 4);
  EXPECT_EQ(testkit::hex(zonegen::pass_point_bytes(2.5f, 1, two)), testkit::hex(want));
  two.push_back(two[0]);
  two[1].group = 4;
  // The first two columns are the first and last record of a pass. The header is record 1, so the
  // first one-record pass is 2 to 2 and the next 3 to 3; the third column is the group.
  EXPECT_EQ(zonegen::pass_table_text(two), "2 2 0 0\r\n3 3 4 0\r\n");
  // The cases are a section outside a pass, a pass with a single point, a section without y1, a
  // section beside the plate, and a pass that is never ended.
  for (const char* bad : {"section x=1 y0=0 y1=1 step=1\n", "pass\npoint 1 2 3\nend\n", "pass\nsection x=1 y0=0 step=1\nend\n",
                          "pass\nsection x=50 y0=50 y1=60 step=1\nend\n", "pass\npoint 1 2 3\npoint 1 3 3\n"}) {
    passes.clear();
    EXPECT_FALSE(zonegen::parse_passes(bad, plate_cells(), 2.0, 0.0, header, passes, error)) << bad;
  }
}

TEST(LinkZoneCellBase, RecordsOfTheCellsAndTheirValues) {
  testkit::TempDir d;
  std::vector<std::string> files;
  std::string error;
  auto cells = plate_cells();
  cells[0].entity = 12;
  cells[0].thickness = 0.25;
  ASSERT_TRUE(zonegen::write_cell_base(d.path(), cells, files, error)) << error;
  ASSERT_EQ(files.size(), 2u);
  // Typed direct record files: the 294-byte preamble, then the records.
  const std::string dim = testkit::read_bytes(d.file("base.dim"));
  const std::string res = testkit::read_bytes(d.file("base.res"));
  ASSERT_EQ(dim.size(), 294u + 2 * 60);
  // The 19 values are the ring's count, three for the normal and three for each of the five ring
  // points. So record 4 is nz and record 19 the z of the closing point.
  ASSERT_EQ(res.size(), 294u + 19 * 4);
  EXPECT_EQ(dim.substr(160, 6), std::string("015R \0", 6));
  // Records and words both count from 1: word 4 of record 2 in base.dim starts at byte 294 + 60 +
  // 12 = 366. The copy is needed because such an offset need not be aligned for a float.
  auto word = [&](const std::string& f, int rec, int size, int w) {
    float v;
    std::memcpy(&v, f.data() + 294 + (rec - 1) * size + 4 * (w - 1), 4);
    return v;
  };
  EXPECT_EQ(word(dim, 1, 60, 1), 2.0f);   // N
  EXPECT_EQ(word(dim, 2, 60, 1), 1.0f);   // first value
  EXPECT_EQ(word(dim, 2, 60, 2), 20.0f);  // one past the last
  EXPECT_EQ(word(dim, 2, 60, 4), 20.0f);  // xmax
  EXPECT_EQ(word(dim, 2, 60, 9), 0.25f);
  EXPECT_EQ(word(dim, 2, 60, 11), 12.0f);
  EXPECT_EQ(word(res, 1, 4, 1), 5.0f);  // the closed ring's count
  EXPECT_EQ(word(res, 4, 4, 1), 1.0f);  // nz
  EXPECT_EQ(word(res, 19, 4, 1), 1.0f);  // the last point's z
  // The reference drop on it: the ball of radius 2 with the thickness.
  double h = 0;
  ASSERT_TRUE(zonegen::reference_drop(cells, 2.0, 0.0, 10, 10, h));
  // The plate's height 1, the radius 2 and the thickness 0.25 add up to 3.25. The next drop, at
  // (50, 50), is beside the plate and finds nothing.
  EXPECT_NEAR(h, 3.25, 1e-9);
  EXPECT_FALSE(zonegen::reference_drop(cells, 2.0, 0.0, 50, 50, h));
}

TEST(LinkZoneOptions, CellBaseFacetsPassesAndSafetyHeight) {
  testkit::TempDir d;
  ASSERT_TRUE(testkit::write_bytes(d.file("f"), "cell\nfacet 0,0,0 20,0,0 20,20,0 0,20,0\n"));
  ASSERT_TRUE(testkit::write_bytes(d.file("p"), "pass\nsection x=5 y0=5 y1=15 step=5\nend\n"));
  // Runs the whole program, so the option names, the file locations and the formats are tested
  // together.
  auto r = testkit::run("zonegen", {"--root", d.path(), "--cellbase", "--facets", d.file("f"), "--passes", d.file("p"),
                                    "--safety-height", "12.5", "--radius", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(testkit::exists(d.file("zone/base.dim")));
  EXPECT_TRUE(testkit::exists(d.file("zone/base.res")));
  EXPECT_EQ(testkit::read_bytes(d.file("zone/outil1.zma")), "12.5000\r\n");
  // The section has points at y 5, 10 and 15. After the header record they fill records 2 to 4,
  // and the point file below is four records of 16 bytes.
  EXPECT_EQ(testkit::read_bytes(d.file("zlmhome/tmp/00000001/zlmfin.tab")), "2 4 0 0\r\n");
  EXPECT_EQ(testkit::read_bytes(d.file("zlmhome/tmp/00000001/zlmfin.res")).size(), 16u * 4);
  r = testkit::run("zonegen", {"--root", d.path(), "--facets", d.file("missing")});
  // An unreadable facets file must end the program with status 2.
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
