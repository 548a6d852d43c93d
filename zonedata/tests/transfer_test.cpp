// Frame transfers of points and boxes. The frame table is process-wide, so everything that
// loads a frame runs in the scenario driver, in a child process; the widening of a box is
// tested here directly. Coordinates from rotated frames are checked within 1e-4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "tools/testkit/testkit.h"
#include "zonedata/frames.h"
#include "zonedata/transfer.h"

ZLM_IDENT("transfer_test.cpp ZLM")

using namespace zonedata;

namespace {

constexpr double kTol = 1e-4;
constexpr double kPi = 3.14159265358979323846;

struct Line {
  std::string word;
  std::vector<double> v;
};

std::vector<Line> run(const std::vector<std::string>& commands) {
  testkit::TempDir zone;
  auto r = testkit::run("zonedata_partbase", commands, {"ZLMZONE=" + zone.path()}, zone.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Line> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Line l;
    words >> l.word;
    for (double d; words >> d;) l.v.push_back(d);
    out.push_back(l);
  }
  EXPECT_EQ(out.size(), commands.size()) << r.out;
  return out;
}

std::vector<double> box_of(const Box6& b) { return {b.xmin, b.xmax, b.ymin, b.ymax, b.zmin, b.zmax}; }

void expect_near(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], kTol) << i;
}

std::string box_args(const Box6& b) {
  std::ostringstream s;
  s << b.xmin << " " << b.xmax << " " << b.ymin << " " << b.ymax << " " << b.zmin << " " << b.zmax;
  return s.str();
}

TEST(Transfer, TrfaddWidensPerAxis) {
  Box6 b{0, 1, 0, 1, 0, 1};
  trfadd(0.5f, 0.5f, 0.5f, b);
  EXPECT_EQ(box_of(b), (std::vector<double>{0, 1, 0, 1, 0, 1}));
  trfadd(-2, 3, 0.25f, b);
  EXPECT_EQ(box_of(b), (std::vector<double>{-2, 1, 0, 3, 0, 1}));
  trfadd(4, -1, 9, b);
  EXPECT_EQ(box_of(b), (std::vector<double>{-2, 4, -1, 3, 0, 9}));
  Box6 empty{999999, -999999, 999999, -999999, 999999, -999999};
  trfadd(7, 8, 9, empty);
  EXPECT_EQ(box_of(empty), (std::vector<double>{7, 7, 8, 8, 9, 9}));
}

TEST(Transfer, PointsToAndFromTheComputationFrame) {
  auto out = run({"trfcal 1 1 2 3", "calcul 10 0 0", "trfcal 1 0 0 0", "trfrep 1 -10 0 0",
                  "trfcal 1 99999 5 5", "trfcal 6 1 2 3"});
  ASSERT_EQ(out.size(), 6u);
  expect_near(out[0].v, {1, 2, 3});  // the computation frame not loaded: unchanged
  expect_near(out[2].v, {-10, 0, 0});
  expect_near(out[3].v, {0, 0, 0});
  expect_near(out[4].v, {99999, 5, 5});  // a marker is never carried
  expect_near(out[5].v, {1, 2, 3});      // an empty slot: unchanged
}

TEST(Transfer, BoxOfAnIdentitySlotFromFiveCorners) {
  auto out = run({"calcul 0 0 0", "trfbox 1 0 1 0 1 0 1", "shear 4 0.00005",
                  "trfbox 4 0 1 0 1 0 1000", "shear 5 0.01", "trfbox 5 0 1 0 1 0 1000"});
  ASSERT_EQ(out.size(), 6u);
  expect_near(out[1].v, {0, 1, 0, 1, 0, 1});
  // x' = x + 0.00005 z moves (0, 0, 10) by 0.0005 only: the Z axis counts as vertical and
  // the top corners other than (xmin, ymin, zmax) are not taken, although (1, 0, 1000) goes
  // to x' = 1.05.
  expect_near(out[3].v, {0, 1, 0, 1, 0, 1000});
  // x' = x + 0.01 z: not vertical, all eight corners.
  expect_near(out[5].v, {0, 11, 0, 1, 0, 1000});
}

TEST(Transfer, BoxOfATiltedSlotEnclosesTheBruteForceBox) {
  const double a = 30.0 * kPi / 180.0;
  const Box6 in{-1, 2, 0, 3, -2, 1};
  auto out = run({"calcul 5 -3 1", "rotx 6 30", "trfbox 6 " + box_args(in)});
  ASSERT_EQ(out.size(), 3u);
  // The same rotation as the slot (row vectors: y' = y cos a - z sin a, z' = y sin a + z cos
  // a) followed by the computation frame's inverse translation, over a grid of points
  // covering the box, corners included.
  auto carry = [&](double x, double y, double z, double p[3]) {
    p[0] = x - 5;
    p[1] = y * std::cos(a) - z * std::sin(a) + 3;
    p[2] = y * std::sin(a) + z * std::cos(a) - 1;
  };
  std::vector<double> brute{1e9, -1e9, 1e9, -1e9, 1e9, -1e9};
  for (int i = 0; i <= 6; ++i)
    for (int j = 0; j <= 6; ++j)
      for (int k = 0; k <= 6; ++k) {
        double p[3];
        carry(in.xmin + (in.xmax - in.xmin) * i / 6.0, in.ymin + (in.ymax - in.ymin) * j / 6.0,
              in.zmin + (in.zmax - in.zmin) * k / 6.0, p);
        for (int c = 0; c < 3; ++c) {
          brute[std::size_t(2 * c)] = std::min(brute[std::size_t(2 * c)], p[c]);
          brute[std::size_t(2 * c + 1)] = std::max(brute[std::size_t(2 * c + 1)], p[c]);
        }
      }
  const std::vector<double>& got = out[2].v;
  ASSERT_EQ(got.size(), 6u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LE(got[std::size_t(2 * c)], brute[std::size_t(2 * c)] + kTol) << c;
    EXPECT_GE(got[std::size_t(2 * c + 1)], brute[std::size_t(2 * c + 1)] - kTol) << c;
  }
  expect_near(got, brute);  // an affine map: the corners give the tightest box
  // The five corners alone would miss the top of the tilted box.
  double five_zmax = -1e9;
  const double corners[5][3] = {{in.xmin, in.ymin, in.zmin}, {in.xmax, in.ymin, in.zmin},
                                {in.xmax, in.ymax, in.zmin}, {in.xmin, in.ymax, in.zmin},
                                {in.xmin, in.ymin, in.zmax}};
  for (const auto& c : corners) {
    double p[3];
    carry(c[0], c[1], c[2], p);
    five_zmax = std::max(five_zmax, p[2]);
  }
  EXPECT_LT(five_zmax, got[5] - 1.0);
}

}  // namespace
