// sweepprep run as a process in a temporary work zone: the grid outputs byte for byte
// against layouts worked out by hand, the entity selection and the thickness range, and a
// run without a part base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sweepprep/tests/prep_fixtures.h"
#include "sweepprep/tests/prep_zone.h"

using namespace prepfix;
using testkit::hex;

namespace {

std::string element(int nx, int ny, int first, float x0, float x1, float y0, float y1, float z0, float z1) {
  return I(nx) + I(ny) + I(first) + I(0) + R(x0) + R(x1) + R(y0) + R(y1) + R(z0) + R(z1) + I(0) + I(0);
}

const std::string kNoCurve1 = I(1) + zeros(26);  // ftp1.tmp with no curve block
const std::string kNoCurve2 = I(1) + zeros(8);   // ftp2.tmp with no curve block

// The element of a plane grid (point (column c, row r) at (c - 1, r - 1, z)): by rows,
// rows r0 .. r0 + ny - 1 with columns c0 .. c0 + nx - 1 in each; by columns, columns
// c0 .. c0 + ny - 1 with rows r0 .. r0 + nx - 1 in each. Its zlm1 record has the box of
// those points widened by 1; its points are appended to zlm2.
struct Expected {
  int nx, ny, first, r0, c0;
  bool by_columns;
};

void expected_files(const std::vector<Expected>& es, float z, std::string& zlm1, std::string& zlm2) {
  std::vector<std::string> recs;
  zlm2.clear();
  for (const Expected& e : es) {
    const int ncols = e.by_columns ? e.ny : e.nx, nrows = e.by_columns ? e.nx : e.ny;
    recs.push_back(element(e.nx, e.ny, e.first, float(e.c0 - 1) - 1, float(e.c0 - 1 + ncols - 1) + 1,
                           float(e.r0 - 1) - 1, float(e.r0 - 1 + nrows - 1) + 1, z - 1, z + 1));
    for (int s = 0; s < e.ny; ++s)
      for (int f = 0; f < e.nx; ++f) {
        const int row = e.by_columns ? e.r0 + f : e.r0 + s, col = e.by_columns ? e.c0 + s : e.c0 + f;
        zlm2 += R(float(col - 1)) + R(float(row - 1)) + R(z);
      }
  }
  zlm1 = es.empty() ? "" : segfile(recs);
}

// One plane entity of 11 x 11 points, z = 0, normals up; tool value 2 + stock 0.5 and
// thickness 0.25: every point is raised by 2.75.
TEST(SweepprepRun, OneElementOfElevenByEleven) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  z.part("entity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  std::string zlm2;
  for (int v = 0; v <= 10; ++v)
    for (int u = 0; u <= 10; ++u) zlm2 += R(float(u)) + R(float(v)) + R(2.75f);
  EXPECT_EQ(hex(z.tmp("zlm1.tmp")), hex(segfile({element(11, 11, 1, -1, 11, -1, 11, 1.75f, 3.75f)})));
  EXPECT_EQ(z.tmp("zlm2.tmp"), zlm2);
  EXPECT_EQ(hex(z.tmp("ftp1.tmp")), hex(kNoCurve1));
  EXPECT_EQ(hex(z.tmp("ftp2.tmp")), hex(kNoCurve2));
  EXPECT_EQ(z.tmp("para.tmp"), " 0.2500000 0.2500000\r\n 0.000000 10.00000 0.000000 10.00000\r\n");
  // No limits, no flat area, no mode opt, and a normal end of the trail.
  EXPECT_FALSE(z.in_tmp("zlmlim.tmp"));
  EXPECT_FALSE(z.in_tmp("u45.tmp"));
  EXPECT_FALSE(z.in_tmp("u46.tmp"));
  EXPECT_FALSE(z.in_tmp("sweep2.tmp"));
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
  // The console: three blanks, label 15, three blanks, then the progress bar.
  EXPECT_EQ(r.out.substr(0, 4 + 24 + 4), "   \n" + std::string(kLabel15) + "\n   \n");
  EXPECT_NE(r.out.find("100%"), std::string::npos);
}

// Zone scale 2: the part's coordinates and the view's window are doubled in the
// computation frame, the length parameters read doubled (tool value 2 x 2 + stock 0.5 x 2),
// the thickness doubled (0.25 x 2), and the normals keep their unit length.
TEST(SweepprepRun, ZoneScaleTwo) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  z.part("scale 2\nentity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string zlm2;
  for (int v = 0; v <= 10; ++v)
    for (int u = 0; u <= 10; ++u) zlm2 += R(float(2 * u)) + R(float(2 * v)) + R(5.5f);
  EXPECT_EQ(hex(z.tmp("zlm1.tmp")), hex(segfile({element(11, 11, 1, -1, 21, -1, 21, 4.5f, 6.5f)})));
  EXPECT_TRUE(z.tmp("zlm2.tmp") == zlm2);
  EXPECT_EQ(z.tmp("para.tmp"), " 0.5000000 0.5000000\r\n 0.000000 20.00000 0.000000 20.00000\r\n");
}

TEST(SweepprepRun, PatchesAndStripsOfPlaneGrids) {
  struct Case {
    const char* what;
    int nu, nv;
    std::vector<Expected> es;
  } cases[] = {
      {"25 rows x 11 columns: two patches and a row strip", 11, 25,
       {{11, 11, 1, 1, 1, false}, {11, 11, 122, 11, 1, false}, {11, 5, 243, 21, 1, false}}},
      {"21 rows x 11 columns: two patches", 11, 21, {{11, 11, 1, 1, 1, false}, {11, 11, 122, 11, 1, false}}},
      {"15 rows x 25 columns: two patches, a row strip and a column strip", 25, 15,
       {{11, 11, 1, 1, 1, false},
        {11, 11, 122, 1, 11, false},
        {25, 5, 243, 11, 1, false},
        {15, 5, 368, 1, 21, true}}},
      {"5 x 5: one row strip", 5, 5, {{5, 5, 1, 1, 1, false}}},
      {"a single row: nothing", 11, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkZone z;
    z.standard_params();
    z.view(1, 0, 10, 0, 10);
    z.part("entity 1 1 0 0.25\nbox 0 30 0 30 0 0\nusis\ngrid " + std::to_string(c.nu) + " " +
           std::to_string(c.nv) + " 0 1 0 1 0\n");
    auto r = z.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string zlm1, zlm2;
    expected_files(c.es, 2.75f, zlm1, zlm2);
    EXPECT_EQ(hex(z.tmp("zlm1.tmp")), hex(zlm1));
    EXPECT_EQ(z.tmp("zlm2.tmp").size(), zlm2.size());
    EXPECT_TRUE(z.tmp("zlm2.tmp") == zlm2);
    EXPECT_TRUE(z.in_tmp("zlm2.tmp"));
    EXPECT_EQ(z.tmp("para.tmp"), " 0.2500000 0.2500000\r\n 0.000000 10.00000 0.000000 10.00000\r\n");
  }
}

// More than 200 x 200 points: the grid is cut whole.
TEST(SweepprepRun, GridLargerThanTwoHundredSquare) {
  WorkZone z;
  z.standard_params({{13, 0}, {14, 200}, {15, 0}, {16, 202}});
  z.view(1, 0, 200, 0, 202);
  z.part("entity 1 1 0 0\nbox 0 200 0 202 0 0\nusis\ngrid 201 203 0 1 0 1 0\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // npv = npu = 20: 400 patches; the row strip rows 201-203 across the 201 columns; no
  // column strip (201 = 10 x 20 + 1).
  const std::string zlm1 = z.tmp("zlm1.tmp");
  std::vector<Expected> es;
  for (int pv = 0; pv < 20; ++pv)
    for (int pu = 0; pu < 20; ++pu) es.push_back({11, 11, 1 + 121 * (20 * pv + pu), 10 * pv + 1, 10 * pu + 1, false});
  es.push_back({201, 3, 1 + 121 * 400, 201, 1, false});
  std::string want1, want2;
  expected_files(es, 2.5f, want1, want2);
  EXPECT_EQ(zlm1.size(), want1.size());
  EXPECT_TRUE(zlm1 == want1);
  EXPECT_EQ(z.tmp("zlm2.tmp").size(), std::size_t(48400 + 603) * 12);
  EXPECT_TRUE(z.tmp("zlm2.tmp") == want2);
}

// Kind, state, field 6 with and without usibrut.tmp, the box test widened by thickness,
// envelope and 2, and the thickness range of the entities kept.
TEST(SweepprepRun, EntitySelectionAndThicknessRange) {
  const std::string spec =
      "entity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n"     // 10 kept
      "entity 1 1 3 0.75\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n"     // 11 stock
      "entity 1 2 0 0.0078125\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n" // 12 state 2
      "entity 2 1 0 0.001\nbox 0 10 0 10 0 0\n"                                 // 13 kind 2
      "entity 1 1 0 0.125\nbox 15.625 20 0 10 0 0\n"                            // 14 on the edge
      "entity 1 1 0 0.0625\nbox 15.6 20 0 10 0 0\n";                            // 15 just out
  // The window is -1 .. 11 after its widening; the envelope 2.5; entity 14 meets it widened
  // by 0.125 + 2.5 + 2 (11 + 4.625 = 15.625), entity 15 does not (11 + 4.5625 < 15.6).
  {
    WorkZone z;
    z.standard_params();
    z.view(1, 0, 10, 0, 10);
    z.part(spec);
    auto r = z.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(z.tmp("para.tmp"), " 0.1250000 0.2500000\r\n 0.000000 10.00000 0.000000 10.00000\r\n");
    std::string zlm1, zlm2;
    expected_files({{11, 11, 1, 1, 1, false}}, 2.75f, zlm1, zlm2);
    EXPECT_EQ(hex(z.tmp("zlm1.tmp")), hex(zlm1));
    EXPECT_TRUE(z.tmp("zlm2.tmp") == zlm2);
  }
  {
    WorkZone z;
    z.standard_params();
    z.view(1, 0, 10, 0, 10);
    z.part(spec);
    z.flag("usibrut.tmp");
    auto r = z.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Only the stock entity: thickness 0.75, raised by 2.5 + 0.75.
    EXPECT_EQ(z.tmp("para.tmp"), " 0.7500000 0.7500000\r\n 0.000000 10.00000 0.000000 10.00000\r\n");
    std::string zlm1, zlm2;
    expected_files({{11, 11, 1, 1, 1, false}}, 3.25f, zlm1, zlm2);
    EXPECT_EQ(hex(z.tmp("zlm1.tmp")), hex(zlm1));
    EXPECT_TRUE(z.tmp("zlm2.tmp") == zlm2);
    EXPECT_TRUE(z.in_tmp("usibrut.tmp"));
  }
}

// A grid whose box misses the window is dropped; the entity's thickness still counts.
TEST(SweepprepRun, GridOutsideTheWindowIsDropped) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  // The entity's box meets the widened window; its grid (x 30 .. 40) does not.
  z.part("entity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 30 1 0 1 0\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(z.tmp("zlm1.tmp"), "");
  EXPECT_EQ(z.tmp("zlm2.tmp"), "");
  EXPECT_EQ(z.tmp("para.tmp"), " 0.2500000 0.2500000\r\n 0.000000 10.00000 0.000000 10.00000\r\n");
}

// The dump of the outputs used by the sample run.
TEST(SweepprepRun, DumpOfTheOutputs) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  z.part("entity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto d = testkit::run("sweepprep_dump", {z.tmp_dir().path()});
  ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
  EXPECT_EQ(d.out,
            "zlm1.tmp    52 bytes\n"
            "  element 1: 11 x 11 points from zlm2 record 1, box x -1 .. 11, y -1 .. 11, z 1.75 .. 3.75\n"
            "  1 element(s), 121 grid point(s)\n"
            "zlm2.tmp    1452 bytes\n"
            "  first points: (0, 0, 2.75) (1, 0, 2.75) (2, 0, 2.75)\n"
            "ftp1.tmp    30 bytes\n"
            "ftp2.tmp    12 bytes\n"
            "  0 curve block(s); last records 1 and 1\n"
            "para.tmp    60 bytes\n"
            "  thickness 0.25 .. 0.25; window x 0 .. 10, y 0 .. 10\n"
            "zlmlim.tmp  absent\n"
            "u45.tmp     absent\n"
            "u46.tmp     absent\n"
            "sweep2.tmp  absent\n");
}

// A zone without a part base ends normally with the outputs of a run that kept nothing.
TEST(SweepprepRun, ZoneWithoutPartBase) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(z.in_tmp("zlm1.tmp"));
  EXPECT_EQ(z.tmp("zlm1.tmp"), "");
  EXPECT_TRUE(z.in_tmp("zlm2.tmp"));
  EXPECT_EQ(z.tmp("zlm2.tmp"), "");
  EXPECT_EQ(hex(z.tmp("ftp1.tmp")), hex(kNoCurve1));
  EXPECT_EQ(hex(z.tmp("ftp2.tmp")), hex(kNoCurve2));
  EXPECT_EQ(z.tmp("para.tmp"), " 99999.00 -99999.00\r\n 0.000000 10.00000 0.000000 10.00000\r\n");
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
  EXPECT_FALSE(z.in_zone("basepart.bas"));
}

}  // namespace
