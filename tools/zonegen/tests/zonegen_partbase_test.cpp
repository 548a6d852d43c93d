// The part base that zonegen writes, walked back by the readers of zonedata/partbase.h:
// the header, every entity record, every list and box, every point against the closed form
// of its shape and every normal against the exact normal; text grids with and without
// normals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/ident.h"
#include "tools/testkit/testkit.h"
#include "tools/zonegen/tests/zonegen_fixtures.h"
#include "zonedata/partbase.h"
#include "zonedata/transfer.h"

// shapes() pairs each --surface argument with the grid size, the record fields and a function for
// the exact point and normal. The main test passes all of them to one zonegen run, reads the base
// back with read_part and walks the entities in order, while running counters predict where each
// list must start. The later tests use smaller runs for boxes, text grids and stacked copies.
// Stored values are floats and the closed forms doubles, so most comparisons with a closed form
// carry a rounding tolerance, while values copied from one list to another must be identical.
ZLM_IDENT("zonegen_partbase_test.cpp ZLM")

namespace {

using zonedata::Point3;
constexpr double kPi = std::numbers::pi;

struct Exact {
  double x, y, z, nx, ny, nz;
};

// The defaults are what a surface gets when its argument does not name the key: state 1, group
// 1000, flag6 0 and no thickness.
struct Expected {
  std::string surface;  // the --surface argument
  int nu, nv;
  int state = 1, group = 1000, flag6 = 0;
  float thickness = 0.0f;
  std::function<Exact(int i, int j)> at;  // the closed form at column i, row j
};

// The reference is good only until the next add, which may move the vector's elements. shapes()
// therefore goes through e.back() each time.
Expected& add(std::vector<Expected>& e, const char* surface, int nu, int nv) {
  e.emplace_back();
  e.back().surface = surface;
  e.back().nu = nu;
  e.back().nv = nv;
  return e.back();
}

// extent is a length and not an end coordinate: lerp(-10, 120, 30, 31) is 110. n must be at least
// 2, or the division is by zero.
double lerp(double a, double extent, int k, int n) { return a + extent * k / (n - 1); }

// For a height z(x, y) the callers pass (-dz/dx, -dz/dy, 1), which points up for any slope.
Exact unit_normal(double x, double y, double z, double nx, double ny, double nz) {
  const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
  return {x, y, z, nx / l, ny / l, nz / l};
}

std::vector<Expected> shapes() {
  std::vector<Expected> e;
  add(e, "plane,x=-10,y=-20,lx=120,ly=80,step=4,z=3,sx=0.05,sy=-0.1", 31, 21);
  // 120 / 4 and 80 / 4 divide exactly into 30 and 20 cells, hence 31 x 21 points.
  e.back().at = [](int i, int j) {
    const double x = lerp(-10, 120, i, 31), y = lerp(-20, 80, j, 21);
    return unit_normal(x, y, 3 + 0.05 * (x + 10) - 0.1 * (y + 20), -0.05, 0.1, 1);
  };
  add(e, "cylinder,axis=x,r=20,a0=30,a1=150,length=60,x=0,y=50,z=-5,nu=13,nv=17", 13, 17);
  // Rows go around the angle in steps of 7.5 degrees. Row 8 is at 90 degrees, the top, with y = 50
  // and z = 15.
  e.back().at = [](int i, int j) {
    const double a = (30 + 120.0 * j / 16) * kPi / 180;
    return Exact{lerp(0, 60, i, 13), 50 + 20 * std::cos(a), -5 + 20 * std::sin(a),
                 0, std::cos(a), std::sin(a)};
  };
  add(e, "cylinder,axis=y,inside=1,r=15,length=40,x=100,y=0,z=30,nu=9,nv=11", 9, 11);
  // With axis y the angle follows the columns. Column 4 is at 270 degrees, the lowest line, at x =
  // 100 and z = 15.
  e.back().at = [](int i, int j) {  // the default range of a trough, 210 to 330 degrees
    const double a = (210 + 120.0 * i / 8) * kPi / 180;
    return Exact{100 + 15 * std::cos(a), lerp(0, 40, j, 11), 30 + 15 * std::sin(a),
                 -std::cos(a), 0, -std::sin(a)};
  };
  add(e, "sphere,x=40,y=10,z=5,r=25,half=15,step=1.5,thickness=0.2", 21, 21);
  e.back().thickness = 0.2f;
  // 625 is 25 squared. At a corner of the square the height over the centre is sqrt(625 - 450),
  // about 13.2.
  e.back().at = [](int i, int j) {
    const double dx = lerp(-15, 30, i, 21), dy = lerp(-15, 30, j, 21);
    const double h = std::sqrt(625 - dx * dx - dy * dy);
    return Exact{40 + dx, 10 + dy, 5 + h, dx / 25, dy / 25, h / 25};
  };
  add(e, "sphere,inside=1,x=-30,y=-30,z=40,r=20,nu=7,nv=5", 7, 5);
  // The bowl hangs below its centre, so h is subtracted, while the normal points back towards the
  // centre and keeps a positive z.
  e.back().at = [](int i, int j) {  // half defaults to r / 2
    const double dx = lerp(-10, 20, i, 7), dy = lerp(-10, 20, j, 5);
    const double h = std::sqrt(400 - dx * dx - dy * dy);
    return Exact{-30 + dx, -30 + dy, 40 - h, -dx / 20, -dy / 20, h / 20};
  };
  add(e, "wave,x=0,y=70,lx=30,ly=20,amp=2,wx=15,wy=40,step=1,group=2000,stock=1,state=0",
               31, 21);
  e.back().group = 2000;
  // stock=1 is stored as the value 3 in flag6, not as 1.
  e.back().flag6 = 3;
  e.back().state = 0;
  // The height is a product of two cosines counted from the corner (0, 70), where it peaks at 2.
  // Each slope differentiates one factor and keeps the other.
  e.back().at = [](int i, int j) {
    const double x = lerp(0, 30, i, 31), y = lerp(70, 20, j, 21);
    const double kx = 2 * kPi / 15, ky = 2 * kPi / 40;
    const double z = 2 * std::cos(kx * x) * std::cos(ky * (y - 70));
    const double zx = -2 * kx * std::sin(kx * x) * std::cos(ky * (y - 70));
    const double zy = -2 * ky * std::cos(kx * x) * std::sin(ky * (y - 70));
    return unit_normal(x, y, z, -zx, -zy, 1);
  };
  // A grid beyond 200 x 200 points.
  add(e, "wave,x=200,y=0,lx=100,ly=80,nu=250,nv=201,amp=1.5,wx=20,wy=25", 250, 201);
  // 250 x 201 is 50250 points. The phase starts at this surface's own corner, so x - 200 goes into
  // the cosine.
  e.back().at = [](int i, int j) {
    const double x = lerp(200, 100, i, 250), y = lerp(0, 80, j, 201);
    const double kx = 2 * kPi / 20, ky = 2 * kPi / 25;
    const double z = 1.5 * std::cos(kx * (x - 200)) * std::cos(ky * y);
    const double zx = -1.5 * kx * std::sin(kx * (x - 200)) * std::cos(ky * y);
    const double zy = -1.5 * ky * std::cos(kx * (x - 200)) * std::sin(ky * y);
    return unit_normal(x, y, z, -zx, -zy, 1);
  };
  return e;
}

// A stored float against its exact value: float rounding of the coordinate.
void expect_coordinate(float got, double want, const char* what, int i, int j) {
  EXPECT_NEAR(got, want, 1.2e-7 * std::max(1.0, std::fabs(want)))
      << what << " at (" << i << ", " << j << ")";
}

// Exact on purpose: it compares stored floats with each other, and a copied point must not change
// at all.
bool same(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(ZonegenPartBase, EveryValueReadsBackAsTheShapeGivesIt) {
  const auto expected = shapes();
  testkit::TempDir root;
  std::vector<std::string> args = {"--root", root.path()};
  for (const Expected& e : expected) {
    args.push_back("--surface");
    args.push_back(e.surface);
  }
  const auto run = zgfix::zonegen(args);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;

  zgfix::PartBack part;
  // A failed ASSERT inside read_part only leaves that helper. The macro stops this test too, so
  // that it does not go on with half a base.
  ASSERT_NO_FATAL_FAILURE(zgfix::read_part(root.path() + "/zone", part));
  const int count = int(expected.size());
  // Nine records come before the first entity, which is number 10, so the count is 9 plus the
  // entities.
  EXPECT_EQ(part.header.record_count(), 9 + count);
  EXPECT_EQ(part.header.kind1_count(), count);
  EXPECT_EQ(part.header.kind2_count(), 0);
  ASSERT_EQ(int(part.entities.size()), count);

  // Every base starts with a terminator (record 1); each list follows a terminator of its
  // own, and the base ends with one more.
  std::int64_t visu = 1, face = 1, usis = 1;
  for (int k = 0; k < count; ++k) {
    const Expected& e = expected[k];
    const zgfix::EntityBack& b = part.entities[k];
    SCOPED_TRACE(e.surface);
    const int nu = e.nu, nv = e.nv;
    const std::int64_t points = std::int64_t(nu) * nv;
    // Counts the points around the border once, plus the first one again to close the ring. For 31
    // x 21 that is 60 + 40 + 1 = 101.
    const int border = 2 * (nu - 1) + 2 * (nv - 1) + 1;

    EXPECT_EQ(b.record.kind(), 1);
    EXPECT_EQ(b.record.field[1], 0.0f);
    EXPECT_EQ(b.record.state(), e.state);
    EXPECT_EQ(b.record.field[3], 0.0f);
    EXPECT_EQ(b.record.group_code(), e.group);
    EXPECT_EQ(b.record.flag6(), e.flag6);
    EXPECT_EQ(b.record.thickness(), e.thickness);
    EXPECT_EQ(b.record.visu_start(), visu + 2);
    EXPECT_EQ(b.record.usib_start(), 0);
    EXPECT_EQ(b.record.face_start(), face + 2);
    EXPECT_EQ(b.record.usis_start(), usis + 2);
    // Outlines take one record per point. The face list adds two records ahead of its points, and
    // the normal list does the same but spends two records on each point. For the 31 x 21 plane
    // the counters go from 1 to 103, 655 and 1306, so the second entity starts at 105, 657 and
    // 1308.
    visu += 1 + border;
    face += 1 + 2 + points;
    usis += 1 + 2 + 2 * points;

    ASSERT_EQ(b.faces.size(), 1u);
    const zonedata::FaceSection& f = b.faces[0];
    EXPECT_EQ(f.kind, 1);
    ASSERT_EQ(f.nu, nu);
    ASSERT_EQ(f.nv, nv);
    ASSERT_EQ(std::int64_t(f.points.size()), points);
    ASSERT_EQ(b.normals.size(), 1u);
    const zonedata::NormalSection& s = b.normals[0];
    EXPECT_EQ(s.kind, 1);
    ASSERT_EQ(s.nu, nu);
    ASSERT_EQ(s.nv, nv);
    ASSERT_EQ(std::int64_t(s.points.size()), points);
    ASSERT_EQ(std::int64_t(s.normals.size()), points);

    // Starts inside out, with each minimum above its maximum, so that the first point added sets
    // all six values.
    zonedata::Box6 box{1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    int bad = 0;
    for (int j = 0; j < nv && bad < 20; ++j)
      for (int i = 0; i < nu && bad < 20; ++i) {
        const std::size_t at = std::size_t(j) * nu + i;
        const Exact x = e.at(i, j);
        const Point3& p = f.points[at];
        const int failures = ::testing::Test::HasFailure();
        expect_coordinate(p.x, x.x, "x", i, j);
        expect_coordinate(p.y, x.y, "y", i, j);
        expect_coordinate(p.z, x.z, "z", i, j);
        // Both lists store the point, and the two copies must agree bit for bit in value, not just
        // within rounding.
        EXPECT_TRUE(same(s.points[at], p)) << "the normal list's point (" << i << ", " << j << ")";
        const Point3& n = s.normals[at];
        const double l = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
        EXPECT_NEAR(l, 1.0, 1e-6) << "(" << i << ", " << j << ")";
        EXPECT_NEAR(n.x, x.nx, 1e-6) << "(" << i << ", " << j << ")";
        EXPECT_NEAR(n.y, x.ny, 1e-6) << "(" << i << ", " << j << ")";
        EXPECT_NEAR(n.z, x.nz, 1e-6) << "(" << i << ", " << j << ")";
        EXPECT_GE(n.z, 0.0f);
        if (!failures && ::testing::Test::HasFailure()) ++bad;
        // Grown from the floats read back and not from the closed form, which is what allows the
        // exact comparison of boxes further down.
        zonedata::trfadd(p.x, p.y, p.z, box);
      }
    // The outline: the grid's border, closed.
    ASSERT_EQ(int(b.outline.size()), border);
    // Walks row 0 forwards, the last column up, the last row backwards and column 0 down. Each leg
    // leaves out the corner the previous one has pushed, and the final step pushes point 0 again.
    // For 31 x 21 that makes 31 + 20 + 30 + 20 = 101.
    std::vector<Point3> ring;
    for (int i = 0; i < nu; ++i) ring.push_back(f.points[i]);
    for (int j = 1; j < nv; ++j) ring.push_back(f.points[std::size_t(j) * nu + nu - 1]);
    for (int i = nu - 2; i >= 0; --i) ring.push_back(f.points[std::size_t(nv - 1) * nu + i]);
    for (int j = nv - 2; j >= 0; --j) ring.push_back(f.points[std::size_t(j) * nu]);
    for (int k2 = 0; k2 < border; ++k2) EXPECT_TRUE(same(b.outline[k2], ring[k2])) << k2;
    EXPECT_TRUE(same(b.outline.front(), b.outline.back()));
    // The box: exactly the range of the stored points.
    EXPECT_EQ(b.box.xmin, box.xmin);
    EXPECT_EQ(b.box.xmax, box.xmax);
    EXPECT_EQ(b.box.ymin, box.ymin);
    EXPECT_EQ(b.box.ymax, box.ymax);
    EXPECT_EQ(b.box.zmin, box.zmin);
    EXPECT_EQ(b.box.zmax, box.zmax);
  }
  // The extra record is the terminator that closes each base. The usib base received no list, so
  // it still ends at record 1, which agrees with the start of 0 in every entity.
  EXPECT_EQ(part.header.last_used(zonedata::kBaseVisu), visu + 1);
  EXPECT_EQ(part.header.last_used(zonedata::kBaseFace), face + 1);
  EXPECT_EQ(part.header.last_used(zonedata::kBaseUsis), usis + 1);
  EXPECT_EQ(part.header.last_used(zonedata::kBaseUsib), 1);
}

// The box of a shape against its closed form: the sphere's cap reaches its top at the
// grid's centre point, the cylinder spans its angle range.
TEST(ZonegenPartBase, BoxesMatchTheShapes) {
  testkit::TempDir root;
  ASSERT_EQ(zgfix::zonegen({"--root", root.path(), "--surface",
                            "sphere,x=1,y=2,z=3,r=10,half=5,nu=11,nv=11", "--surface",
                            "cylinder,r=10,a0=0,a1=90,length=20,x=5,y=6,z=7,nu=5,nv=91"})
                .result.exit_code,
            0);
  zgfix::PartBack part;
  ASSERT_NO_FATAL_FAILURE(zgfix::read_part(root.path() + "/zone", part));
  ASSERT_EQ(part.entities.size(), 2u);
  const zonedata::Box6& s = part.entities[0].box;
  // The lowest points are the corners, 5 away in both x and y. The 11 points each way put one
  // exactly over the centre, so the top of 13 is reached; an even count would step over it.
  const double low = 3 + std::sqrt(100.0 - 50.0);
  const double want_s[6] = {-4, 6, -3, 7, low, 13};
  const double got_s[6] = {s.xmin, s.xmax, s.ymin, s.ymax, s.zmin, s.zmax};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(got_s[k], want_s[k], 2e-6) << k;
  const zonedata::Box6& c = part.entities[1].box;
  // No axis is given and the length shows up in x, 5 to 25. From 0 to 90 degrees cosine and sine
  // both cover 0 to 1, so y and z each span one radius.
  const double want_c[6] = {5, 25, 6, 16, 7, 17};
  const double got_c[6] = {c.xmin, c.xmax, c.ymin, c.ymax, c.zmin, c.zmax};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(got_c[k], want_c[k], 2e-6) << k;
}

// Two text grids of the same quadratic surface, one with normals and one without: the
// points are stored as read, the given normals normalised, the missing ones computed by
// central differences (exact for a quadratic at the inner points) and turned up, since the
// rows of the second grid run towards -y.
TEST(ZonegenTextGrid, GridFilesWithAndWithoutNormals) {
  testkit::TempDir root;
  auto f = [](double x, double y) { return 0.01 * x * x + 0.02 * x * y - 0.03 * y * y + 1; };
  auto fx = [](double x, double y) { return 0.02 * x + 0.02 * y; };
  auto fy = [](double x, double y) { return 0.02 * x - 0.06 * y; };
  const int nu = 9, nv = 6;
  char line[200];
  // The two headers also cover both layouts of the counts, on one line and on two.
  std::string with = "# with normals, scaled by 3\n9 6\n", without = "9\n6\n";
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double x = 2.5 * i, y = 4.0 * j;
      // The normal (-fx, -fy, 1) is written three times too long, so it reads back right only if
      // the program scales it.
      std::snprintf(line, sizeof line, "%.3f %.3f %.9f %.9f %.9f %.9f\n", x, y, f(x, y),
                    -3 * fx(x, y), -3 * fy(x, y), 3.0);
      with += line;
      // The second grid runs from y = 20 down to 0 over the same surface, which reverses its rows.
      const double y2 = 20.0 - 4.0 * j;
      std::snprintf(line, sizeof line, "%.3f,%.3f,%.9f\n", x, y2, f(x, y2));
      without += line;
    }
  ASSERT_TRUE(testkit::write_bytes(root.file("with.grid"), with));
  ASSERT_TRUE(testkit::write_bytes(root.file("without.grid"), without));
  // The second grid is named without a folder and is found because root.path() is passed as the
  // working directory.
  const auto run = zgfix::zonegen({"--root", root.path(), "--surface",
                                   "grid,file=" + root.file("with.grid"), "--surface",
                                   "grid,file=without.grid,thickness=0.5"},
                                  root.path());
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;

  zgfix::PartBack part;
  ASSERT_NO_FATAL_FAILURE(zgfix::read_part(root.path() + "/zone", part));
  ASSERT_EQ(part.entities.size(), 2u);
  EXPECT_EQ(part.entities[1].record.thickness(), 0.5f);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "with normals" : "without normals");
    const zonedata::NormalSection& s = part.entities[k].normals.at(0);
    ASSERT_EQ(s.nu, nu);
    ASSERT_EQ(s.nv, nv);
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        const Point3& p = s.points[std::size_t(j) * nu + i];
        const Point3& n = s.normals[std::size_t(j) * nu + i];
        const double x = 2.5 * i, y = k == 0 ? 4.0 * j : 20.0 - 4.0 * j;
        // Multiples of 2.5 and 4 are exact in three decimals and in a float, so equality holds
        // without a tolerance. z is rounded to nine decimals and gets one.
        EXPECT_EQ(p.x, float(x));
        EXPECT_EQ(p.y, float(y));
        EXPECT_NEAR(p.z, f(x, y), 1e-6);
        const double l = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
        EXPECT_NEAR(l, 1.0, 1e-6);
        EXPECT_GE(n.z, 0.0f);
        const bool inner = i > 0 && i < nu - 1 && j > 0 && j < nv - 1;
        // Given normals must be right everywhere, computed ones only where both neighbours exist.
        // The border of the second grid is held to unit length and a z that is not negative.
        if (k == 0 || inner) {
          const double m = std::sqrt(1 + fx(x, y) * fx(x, y) + fy(x, y) * fy(x, y));
          EXPECT_NEAR(n.x, -fx(x, y) / m, 1e-6) << i << "," << j;
          EXPECT_NEAR(n.y, -fy(x, y) / m, 1e-6) << i << "," << j;
          EXPECT_NEAR(n.z, 1 / m, 1e-6) << i << "," << j;
        }
      }
  }
}

}  // namespace

namespace {

// --stack N,DZ: the surface before it becomes N entities, copy k lifted by k DZ, in order;
// the surfaces before it are left alone.
TEST(ZonegenPartBase, StackedSurfacesAreLiftedCopies) {
  struct Case {
    const char* stack;
    int count;
    float dz;
  } cases[] = {{"1,0.5", 1, 0.5f}, {"4,0.25", 4, 0.25f}, {"3,-2", 3, -2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stack);
    testkit::TempDir root;
    // The flat plane at z = 9 comes first to show that --stack touches only the surface right
    // before it.
    const auto run = zgfix::zonegen({"--root", root.path(), "--surface", "plane,lx=4,ly=6,step=2,z=9", "--surface",
                                     "plane,x=1,y=2,lx=3,ly=9,nu=2,nv=4,z=1,sx=0.5", "--stack", c.stack});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    zgfix::PartBack part;
    ASSERT_NO_FATAL_FAILURE(zgfix::read_part(root.path() + "/zone", part));
    // N includes the original: with 4,0.25 the second surface becomes four entities, and with
    // 1,0.5 it stays one and is not lifted.
    ASSERT_EQ(int(part.entities.size()), 1 + c.count);
    EXPECT_EQ(part.header.kind1_count(), 1 + c.count);
    ASSERT_EQ(part.entities[0].faces.size(), 1u);
    for (const auto& p : part.entities[0].faces[0].points) EXPECT_EQ(p.z, 9.0f);
    for (int k = 0; k < c.count; ++k) {
      const auto& b = part.entities[std::size_t(1 + k)];
      ASSERT_EQ(b.faces.size(), 1u);
      const zonedata::FaceSection& f = b.faces[0];
      ASSERT_EQ(f.nu, 2);
      ASSERT_EQ(f.nv, 4);
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 2; ++i) {
          const auto& p = f.points[std::size_t(j * 2 + i)];
          EXPECT_FLOAT_EQ(p.x, 1.0f + 3.0f * i);
          EXPECT_FLOAT_EQ(p.y, 2.0f + 3.0f * j);
          // The slope 0.5 over 3 units adds 1.5 in column 1, and the lift comes on top. For 3,-2
          // the last copy has 1 + 1.5 - 4 = -1.5 there, so a negative DZ stacks downwards.
          EXPECT_FLOAT_EQ(p.z, float(1.0 + 0.5 * 3.0 * i + k * double(c.dz)));
        }
    }
  }
}

}  // namespace
