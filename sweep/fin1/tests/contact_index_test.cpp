// The index of the contact points of a first-generation band load: at every section it
// hands mkcer the points within reach, in index order, so that the candidates are those of
// a scan of the whole table, one by one; the points beyond the table's memory are read from
// bil.tmp once, at the build.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "sweep/fin1/band1.h"
#include "sweep/fin1/contactpoints.h"
#include "sweep/fin1/kernel1.h"
#include "sweep/tests/kernel_fixture.h"
#include "tools/testkit/testkit.h"

namespace {

using namespace sweep;
using namespace sweep::fin1;

constexpr int kUnit = 119;
constexpr int kMemory = 50;

// Points in rows along both axes, ties of the axis coordinate among them, a wide range of
// radii (or one radius: the largest reach at every point), and a few whose coordinate or
// radius is not finite or far above the others.
std::vector<ContactPoint> band_points(bool one_radius = false) {
  std::mt19937 gen(26);
  std::uniform_real_distribution<float> at(0.0f, 40.0f), radius(0.05f, 4.0f), height(-2.0f, 5.0f);
  std::vector<ContactPoint> pts;
  for (int i = 0; i < 400; ++i) {
    ContactPoint p{at(gen), at(gen), height(gen), radius(gen), std::int16_t(i % 3 == 0 ? 4 : i % 3 == 1 ? 3 : 0)};
    if (i % 37 == 5) p.x = p.y = 12.5f;  // ties on both axes
    if (one_radius) p.r = 2.0f;
    pts.push_back(p);
  }
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  pts[7].r = inf;    // in memory
  pts[120].x = nan;  // spilled
  pts[121].y = -inf;
  pts[300].r = nan;
  pts[301].r = 1e30f;
  if (one_radius) {
    // Reaches that end a hair from a multiple of 0.5 (rho 2 for c 0, 2.7 for c 0.7).
    for (float a : {12.493f, 22.693f, 8.507f, 17.807f}) pts.push_back(ContactPoint{a, a, 1.0f, 2.0f, 4});
  }
  return pts;
}

struct Table {
  testkit::TempDir dir;
  FirstContactPointTable table{kMemory, kUnit};
  explicit Table(const std::vector<ContactPoint>& pts) {
    core::open_unit(kUnit, dir.file("bil.tmp"), core::direct_file(kContactPointRecordLength, core::OpenStatus::unknown));
    for (std::size_t i = 0; i < pts.size(); ++i) table.put(int(i) + 1, pts[i]);
  }
  ~Table() { core::close_unit(kUnit); }
};

// The same bits (a NaN reach of a point of an infinite radius included).
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

void expect_same_candidates(kerneltest::Rig& a, int na, kerneltest::Rig& b, int nb, float position) {
  ASSERT_EQ(na, nb) << "position " << position;
  for (int k = 1; k <= na; ++k) {
    const Candidate p = a.kernel->candidates().get(k), q = b.kernel->candidates().get(k);
    EXPECT_EQ(bits(p.u), bits(q.u)) << position << " " << k;
    EXPECT_EQ(bits(p.z), bits(q.z)) << position << " " << k;
    EXPECT_EQ(bits(p.reach), bits(q.reach)) << position << " " << k;
    EXPECT_EQ(bits(p.d2), bits(q.d2)) << position << " " << k;
    EXPECT_EQ(p.segment, q.segment) << position << " " << k;
  }
}

TEST(ContactPointIndex, EverySectionGetsTheCandidatesOfTheWholeTableInTheirOrder) {
  for (bool one_radius : {false, true}) {
    SCOPED_TRACE(one_radius ? "one radius" : "radii from 0.05 to 4");
    const std::vector<ContactPoint> pts = band_points(one_radius);
    Table t(pts);
    // Positions across the band, beyond it, and on the very edges of the points' reach.
    std::vector<float> positions = {-10.0f, 0.0f, 12.5f, 20.0f, 39.99f, 55.0f,
                                    std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < pts.size(); i += i + 4 >= 400 ? 1 : 11) {
      const ContactPoint& p = pts[i];
      for (float c : {0.0f, 0.7f}) {
        const float rho = c <= 0.0f ? p.r : p.r + c;
        for (float a : {p.x, p.y}) {
          for (float edge : {a - rho + 0.005f, a + rho - 0.005f}) {
            positions.push_back(edge);
            positions.push_back(std::nextafter(edge, 1e9f));
            positions.push_back(std::nextafter(edge, -1e9f));
          }
        }
      }
    }
    for (float c : {0.0f, -0.5f, 0.7f}) {
      for (int direction : {0, 1}) {
        SCOPED_TRACE("c " + std::to_string(c) + ", direction " + std::to_string(direction));
        ContactPointIndex index;
        index.build(t.table, int(pts.size()), direction, c, 0.0f, 40.0f);
        std::size_t taken = 0, sections = 0;
        kerneltest::Rig whole, indexed;
        for (float position : positions) {
          int n_whole = 0, n_indexed = 0;
          mkcer(*whole.kernel, c, pts, position, direction, n_whole);
          const std::span<const ContactPoint> near = index.near(position);
          mkcer(*indexed.kernel, c, near, position, direction, n_indexed);
          expect_same_candidates(whole, n_whole, indexed, n_indexed, position);
          if (std::isfinite(position) && position >= 0.0f && position <= 40.0f) {
            taken += near.size();
            ++sections;
          }
        }
        // A section takes the points within the largest reach (4.7 of a band of 40) and the
        // few whose coordinate or reach is not finite or far beyond the others', not the whole
        // table.
        ASSERT_GT(sections, 0u);
        EXPECT_LT(double(taken) / double(sections), 0.35 * double(pts.size()));
      }
    }
  }
}

TEST(ContactPointIndex, TheSpilledPointsAreReadOnceAtTheBuild) {
  std::vector<ContactPoint> pts = band_points();
  for (ContactPoint& p : pts) p.r = std::isfinite(p.r) ? p.r : 1.0f;
  Table t(pts);
  ContactPointIndex index;
  index.build(t.table, int(pts.size()), 0, 0.0f, 0.0f, 40.0f);
  EXPECT_EQ(index.count(), int(pts.size()));
  // bil.tmp changed after the build: the sections still see the points of the band load.
  for (std::size_t i = kMemory; i < pts.size(); ++i) {
    ContactPoint other = pts[i];
    other.z += 100.0f;
    t.table.put(int(i) + 1, other);
  }
  kerneltest::Rig whole, indexed;
  int n_whole = 0, n_indexed = 0;
  for (float position : {3.0f, 17.5f, 31.0f}) {
    mkcer(*whole.kernel, 0.0f, pts, position, 0, n_whole);
    mkcer(*indexed.kernel, 0.0f, index.near(position), position, 0, n_indexed);
  }
  expect_same_candidates(whole, n_whole, indexed, n_indexed, 0.0f);
  EXPECT_GT(n_whole, 30);
}

}  // namespace
