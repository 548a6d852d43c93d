// sweepprep run as a process on zones made by the work-zone generator: plane grids cut into
// their elements byte for byte, and a part of a cylinder whose offset points must lie at
// the cylinder's radius plus tool value, stock and thickness from its axis.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "sweepprep/tests/prep_fixtures.h"
#include "tools/testkit/generated_zone.h"
#include "tools/testkit/testkit.h"

using namespace prepfix;
using testkit::hex;

namespace {

// A zone from zonegen under a fresh folder, and sweepprep run in it with the environment
// that zonegen printed.
class GeneratedZone {
 public:
  explicit GeneratedZone(std::vector<std::string> args) : g_(std::move(args)) {
    EXPECT_EQ(g_.generated().exit_code, 0) << g_.generated().out << g_.generated().err;
  }
  std::string value(const std::string& name) const { return g_.value(name); }
  platform::RunResult run() const { return g_.run("sweepprep"); }
  std::string tmp(const std::string& name) const { return testkit::read_bytes(g_.tmp() + "/" + name); }
  bool in_tmp(const std::string& name) const { return testkit::exists(g_.tmp() + "/" + name); }

 private:
  testkit::GeneratedZone g_;
};

std::string element(int nx, int ny, int first, float x0, float x1, float y0, float y1, float z0, float z1) {
  return I(nx) + I(ny) + I(first) + I(0) + R(x0) + R(x1) + R(y0) + R(y1) + R(z0) + R(z1) + I(0) + I(0);
}

// Planes z = 0 over whole-number grids (nu columns along x, nv rows along y, spacing 1),
// tool value 2, stock 0.5, thickness 0.25: every point raised by 2.75. The elements and
// their points, worked out from the cutting rules: full 11 x 11 patches row by row, the row
// strip, the column strip (stored column by column).
TEST(SweepprepZonegen, PlaneGridsCutIntoTheirElements) {
  struct Elem {
    int nx, ny, first, r0, c0;
    bool by_columns;
  };
  struct Case {
    const char* what;
    int nu, nv;
    std::vector<Elem> es;
  } cases[] = {
      {"11 x 11: one element", 11, 11, {{11, 11, 1, 1, 1, false}}},
      {"25 rows x 11 columns: two patches and a row strip", 11, 25,
       {{11, 11, 1, 1, 1, false}, {11, 11, 122, 11, 1, false}, {11, 5, 243, 21, 1, false}}},
      {"15 rows x 25 columns: two patches, a row strip and a column strip", 25, 15,
       {{11, 11, 1, 1, 1, false},
        {11, 11, 122, 1, 11, false},
        {25, 5, 243, 11, 1, false},
        {15, 5, 368, 1, 21, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string surface = "plane,x=0,y=0,lx=" + std::to_string(c.nu - 1) + ",ly=" + std::to_string(c.nv - 1) +
                                ",nu=" + std::to_string(c.nu) + ",nv=" + std::to_string(c.nv) + ",thickness=0.25";
    GeneratedZone z({"--param", "3=2", "--param", "10=0.5", "--window", "0,10,0,10", "--surface", surface});
    auto r = z.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> recs;
    std::string zlm2;
    for (const Elem& e : c.es) {
      const int ncols = e.by_columns ? e.ny : e.nx, nrows = e.by_columns ? e.nx : e.ny;
      recs.push_back(element(e.nx, e.ny, e.first, float(e.c0 - 2), float(e.c0 + ncols - 1), float(e.r0 - 2),
                             float(e.r0 + nrows - 1), 1.75f, 3.75f));
      for (int s = 0; s < e.ny; ++s)
        for (int f = 0; f < e.nx; ++f) {
          const int row = e.by_columns ? e.r0 + f : e.r0 + s, col = e.by_columns ? e.c0 + s : e.c0 + f;
          zlm2 += R(float(col - 1)) + R(float(row - 1)) + R(2.75f);
        }
    }
    EXPECT_EQ(hex(z.tmp("zlm1.tmp")), hex(segfile(recs)));
    EXPECT_EQ(z.tmp("zlm2.tmp").size(), zlm2.size());
    EXPECT_TRUE(z.tmp("zlm2.tmp") == zlm2);
    EXPECT_EQ(hex(z.tmp("ftp1.tmp")), hex(I(1) + zeros(26)));
    EXPECT_EQ(hex(z.tmp("ftp2.tmp")), hex(I(1) + zeros(8)));
    EXPECT_EQ(z.tmp("para.tmp"), " 0.2500000 0.2500000\r\n 0.000000 10.00000 0.000000 10.00000\r\n");
    EXPECT_FALSE(z.in_tmp("erreur.tmp"));
  }
}

// A part of a cylinder of radius 20 along x (30 to 150 degrees), exact unit normals; tool
// value 5, stock 0.5, thickness 0.25: every offset point lies 25.75 from the axis, at the
// x of its surface point.
TEST(SweepprepZonegen, CylinderOffsetPointsLieAtRadiusPlusToolAndStock) {
  GeneratedZone z({"--param", "3=5", "--param", "10=0.5", "--surface",
                   "cylinder,axis=x,r=20,length=40,x=0,y=0,z=0,a0=30,a1=150,nu=21,nv=25,thickness=0.25"});
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // 21 columns along the axis, 25 rows around it: four patches and a row strip of 5 rows.
  const std::string zlm1 = z.tmp("zlm1.tmp");
  ASSERT_EQ(zlm1.size(), 2 + 5 * 50u);
  const std::string zlm2 = z.tmp("zlm2.tmp");
  ASSERT_EQ(zlm2.size(), (4 * 121 + 21 * 5) * 12u);
  double worst = 0;
  for (std::size_t at = 0; at < zlm2.size(); at += 12) {
    const double x = get_r(zlm2, at), y = get_r(zlm2, at + 4), zz = get_r(zlm2, at + 8);
    const double d = std::sqrt(y * y + zz * zz);
    worst = std::max(worst, std::fabs(d - 25.75));
    EXPECT_GE(x, -1e-4);
    EXPECT_LE(x, 40 + 1e-4);
    // The offset points stay on the cylinder's side of the angles 30 to 150 degrees.
    EXPECT_GE(zz, 25.75 * 0.5 - 1e-3);
  }
  EXPECT_LT(worst, 1e-3);
  EXPECT_EQ(z.tmp("para.tmp").substr(0, 22), " 0.2500000 0.2500000\r\n");
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
}

}  // namespace
