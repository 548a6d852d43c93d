// Corner post-processing: the line routines against closed forms, the corner test on
// V-shaped valleys built from their angle and side lengths, and the record structure of
// concoin through a recording writer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sweep/corners.h"

namespace {

using namespace sweep;

TEST(Corners, IntdroiCrossesTwoLinesOrRefusesParallelOnes) {
  struct Case {
    float xa, xb, xc, xd, ya, yb, yc, yd;
    int ok;
    float x, y;
  } cases[] = {
      {0, 1, 0, 1, 0, 1, 2, 1, 1, 1, 1},         // y = x and y = 2 - x
      {0, 2, 0, 2, 1, 2, 3, 4, 0, 0, 0},         // y = 1 + x/2 and y = 3 + x/2: parallel
      {0, 10, 0, 10, 0, 0, -5, 5, 1, 5, 0},      // y = 0 and y = x - 5 (y on the flatter line)
      {0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0},         // a vertical line: refused
  };
  for (const Case& c : cases) {
    float x = -1, y = -1;
    int ok = -1;
    intdroi(c.xa, c.xb, c.xc, c.xd, c.ya, c.yb, c.yc, c.yd, x, y, ok);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_FLOAT_EQ(x, c.x);
      EXPECT_FLOAT_EQ(y, c.y);
    }
  }
}

TEST(Corners, Intlig2dGivesTheSignedDistanceFromTheLine) {
  struct Case {
    float xa, ya, xb, yb, xm, ym, d;
  } cases[] = {
      {0, 0, 10, 0, 5, -1, 1.0f},            // below a level line
      {0, 0, 10, 0, 5, 1, -1.0f},            // above by more than 0.01: negative
      {0, 0, 10, 0, 5, 0.005f, 0.005f},      // above by less than 0.01: positive
      {0, 0, 1, 1, 1, 0, std::sqrt(0.5f)},   // below the diagonal
      {0, 0, 1, 1, 0, 1, -std::sqrt(0.5f)},  // above it
      {0, 0, 0, 10, 3, 5, 3.0f},             // a vertical line: the true distance
      {2, 0, 2, 10, -1, 4, 3.0f},
  };
  for (const Case& c : cases) {
    const float d = intlig2d(c.xa, c.ya, c.xb, c.yb, c.xm, c.ym);
    EXPECT_NEAR(d, c.d, 1e-5) << c.xm << " " << c.ym;
    EXPECT_FALSE(std::isnan(d));
  }
}

PathPointTable make_path(const std::vector<std::pair<float, float>>& pts) {
  PathPointTable t;
  for (auto [u, z] : pts) t.append(u, z, z);
  return t;
}

TEST(Corners, Cercle3pGivesTheCircumradius) {
  PathPointTable t = make_path({{-1, 0}, {0, 1}, {1, 0}, {2, -1}, {3, 99999}, {4, 0}});
  EXPECT_NEAR(cercle3p(t, 2), 1.0f, 1e-5);           // on the unit circle
  EXPECT_EQ(cercle3p(t, 3), 9999999.0f);             // collinear
  EXPECT_EQ(cercle3p(t, 4), 90000.0f);               // a gap among the three
  EXPECT_EQ(cercle3p(t, 1), 9999999.0f);             // the first point: no circle
  PathPointTable close = make_path({{0, 0}, {0.0005f, 1}, {1, 0}});
  EXPECT_EQ(cercle3p(close, 2), 9999999.0f);
}

// A valley whose two straight sides measure `side` (|du| + |dz|) in `pieces` equal pieces
// each and turn by `angle` radians, the bottom at (0, 0); ridge: the same upside down.
PathPointTable valley(float angle, float side, int pieces, bool ridge = false) {
  const float a = angle / 2.0f;
  const float du = side / (1.0f + std::tan(a)), dz = side - du;
  std::vector<std::pair<float, float>> pts;
  const float sign = ridge ? -1.0f : 1.0f;
  for (int k = pieces; k >= 1; --k) pts.push_back({-du * float(k) / float(pieces), sign * dz * float(k) / float(pieces)});
  pts.push_back({0, 0});
  for (int k = 1; k <= pieces; ++k) pts.push_back({du * float(k) / float(pieces), sign * dz * float(k) / float(pieces)});
  return make_path(pts);
}

struct Recorder {
  std::vector<float> factors;
  std::vector<float> us;
  int ends = 0, passes = 0, clearances = 0, reductions = 0;
  void reduce(PathPointTable& t, float tol, float len) {
    redpoly(t, tol, len);
    ++reductions;
  }
  void clearance(const PathPointTable&, float) { ++clearances; }
  void pass(const PathPointTable&, float) { ++passes; }
  void corner(float, float u, float, float f) {
    us.push_back(u);
    factors.push_back(f);
  }
  void end() { ++ends; }
};

TEST(Corners, ValleyFactorsGrowWithTheAngleAndTheSides) {
  struct Case {
    const char* what;
    float angle, side;
    int pieces;
    bool ridge;
    int records;
    float factor;
  } cases[] = {
      {"sides 1.0, 0.8 rad", 0.8f, 1.0f, 1, false, 1, 0.8f},
      {"sides 1.0 in four pieces, 0.8 rad", 0.8f, 1.0f, 4, false, 1, 0.8f},
      {"sides 3.0, 0.8 rad", 0.8f, 3.0f, 1, false, 1, 0.9f},
      {"sides 1.0, 1.0 rad", 1.0f, 1.0f, 1, false, 1, 0.9f},
      {"long sides, 0.12 rad", 0.12f, 3.0f, 1, false, 1, 0.16f},
      {"short sides, 0.12 rad", 0.12f, 1.0f, 1, false, 0, 0},
      {"a ridge", 0.8f, 1.0f, 1, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathPointTable t = valley(c.angle, c.side, c.pieces, c.ridge);
    Recorder r;
    int n = 0;
    concoin_with(r, t, 5.0f, n, false);
    ASSERT_EQ(int(r.factors.size()), c.records);
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(r.passes, 0);
    EXPECT_EQ(r.clearances, 1);
    EXPECT_EQ(r.reductions, 2);
    if (c.records) {
      EXPECT_NEAR(r.factors[0], c.factor, 1e-4);
      EXPECT_NEAR(r.us[0], 0.0f, 1e-6);
    }
  }
}

TEST(Corners, RecordStructure) {
  {
    PathPointTable t = make_path({{0, 1}, {1, 0}});
    Recorder r;
    int n = 0;
    concoin_with(r, t, 1.0f, n, true);
    EXPECT_EQ(r.ends + r.clearances + r.passes + r.reductions, 0) << "two points: nothing at all";
  }
  {
    PathPointTable t = make_path({{0, 99999}, {1, 0}, {2, 99999}});
    Recorder r;
    int n = 0;
    concoin_with(r, t, 1.0f, n, true);
    EXPECT_EQ(r.clearances, 1);
    EXPECT_EQ(r.passes, 1) << "with con3d.tmp the pass is written";
    EXPECT_EQ(r.ends, 0) << "a usable part of one point: no end record";
  }
}

TEST(Corners, TrtcoinSharpensASmallChamferAtAValley) {
  // Two sides meeting at (0, 0) with the corner cut by a chamfer from (-0.004, 0.004) to
  // (0.004, 0.004): the chamfer's first point moves to the crossing of the sides, which
  // lies within 0.01 of the chamfer.
  PathPointTable t = make_path({{-1, 1}, {-0.004f, 0.004f}, {0.004f, 0.004f}, {1, 1}});
  trtcoin(t, 1, 1, t.count);
  EXPECT_NEAR(t.point(2).u, 0.0f, 1e-5);
  EXPECT_NEAR(t.point(2).z, 0.0f, 1e-5);
  EXPECT_NEAR(t.point(2).c, 0.0f, 1e-5) << "the clearance follows the height";
  EXPECT_FLOAT_EQ(t.point(3).u, 0.004f);
  // A wider chamfer (its crossing 0.02 below it) stays.
  PathPointTable w = make_path({{-1, 1}, {-0.02f, 0.02f}, {0.02f, 0.02f}, {1, 1}});
  trtcoin(w, 1, 1, w.count);
  EXPECT_FLOAT_EQ(w.point(2).u, -0.02f);
  // A ridge is left alone.
  PathPointTable r = make_path({{-1, -1}, {-0.004f, -0.004f}, {0.004f, -0.004f}, {1, -1}});
  trtcoin(r, 1, 1, r.count);
  EXPECT_FLOAT_EQ(r.point(2).u, -0.004f);
}

}  // namespace
