// The offsetting of closed contours: the exact results of simple squares, the corner arcs
// of islands, the edge cases, and a table of fixtures checked by an independent oracle made
// of distances to the input contours and a grid of membership tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/ident.h"
#include "curves/contouroffset.h"
#include "curves/geometry.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("contouroffset_test.cpp ZLM")

using namespace curves;

namespace {

constexpr float kSep = 99999.0f;

struct Pt {
  double x, y;
};
using Ring = std::vector<Pt>;

// An input list: contours one after the other, each followed by a separator.
struct Input {
  std::vector<float> x, y;
  std::vector<Ring> rings;  // the contours as given, for the oracle
  void add(const Ring& r, bool close = true) {
    for (const Pt& p : r) {
      x.push_back(static_cast<float>(p.x));
      y.push_back(static_cast<float>(p.y));
    }
    Ring c = r;
    if (close && (r.front().x != r.back().x || r.front().y != r.back().y)) {
      x.push_back(static_cast<float>(r.front().x));
      y.push_back(static_cast<float>(r.front().y));
      c.push_back(r.front());
    }
    x.push_back(kSep);
    y.push_back(kSep);
    rings.push_back(c);
  }
  int n() const { return static_cast<int>(x.size()); }
};

Ring reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}
Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
Ring circle(double cx, double cy, double r, int n) {
  Ring c;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return c;
}

struct Result {
  int m = 0;
  std::vector<float> x, y;
  std::vector<Ring> contours;  // split at the separators
};

Result offset(const Input& in, float d) {
  Result r;
  cur11s(d, in.n(), in.x.data(), in.y.data(), r.m, r.x, r.y);
  EXPECT_EQ(static_cast<int>(r.x.size()), r.m);
  Ring cur;
  for (int i = 0; i < r.m; ++i) {
    if (r.x[static_cast<std::size_t>(i)] >= 99990.0f) {
      EXPECT_EQ(r.x[static_cast<std::size_t>(i)], kSep);
      EXPECT_EQ(r.y[static_cast<std::size_t>(i)], kSep);
      if (!cur.empty()) r.contours.push_back(cur);
      cur.clear();
    } else {
      cur.push_back({r.x[static_cast<std::size_t>(i)], r.y[static_cast<std::size_t>(i)]});
    }
  }
  if (!cur.empty()) r.contours.push_back(cur);
  return r;
}

double seg_dist(Pt p, Pt a, Pt b) {
  const double ux = b.x - a.x, uy = b.y - a.y, l2 = ux * ux + uy * uy;
  double s = l2 > 0 ? ((p.x - a.x) * ux + (p.y - a.y) * uy) / l2 : 0;
  s = std::clamp(s, 0.0, 1.0);
  return std::hypot(p.x - (a.x + s * ux), p.y - (a.y + s * uy));
}

double ring_dist(const std::vector<Ring>& rings, Pt p) {
  double best = std::numeric_limits<double>::max();
  for (const Ring& r : rings)
    for (std::size_t i = 0; i + 1 < r.size(); ++i) best = std::min(best, seg_dist(p, r[i], r[i + 1]));
  return best;
}

// Whether p lies inside the closed ring (even-odd; the ring need not repeat its first point).
bool in_ring(const Ring& r, Pt p) {
  bool in = false;
  const std::size_t n = r.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Pt a = r[i], b = r[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double signed_area(const Ring& r) {
  double a = 0;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += r[j].x * r[i].y - r[i].x * r[j].y;
  return a / 2;
}

// The region of a set of contours: counter-clockwise ones count +1 around the points they
// contain, clockwise ones -1. With an outer contour the region is where the count is at
// least 1 (inside the outer boundary, outside its islands); islands alone leave the plane
// outside them (a count of 0).
bool inside(const std::vector<Ring>& rings, Pt p) {
  int count = 0;
  bool any_outer = false;
  for (const Ring& r : rings) {
    const bool ccw = signed_area(r) > 0;
    any_outer = any_outer || ccw;
    if (in_ring(r, p)) count += ccw ? 1 : -1;
  }
  return any_outer ? count >= 1 : count == 0;
}

// The oracle: every output vertex in the region at distance d (a little less on arc
// chords), every edge midpoint no nearer than the chord error, the right membership of a
// grid of points away from the offset boundary, and the orientations.
struct Expect {
  int ccw = -1, cw = -1;  // output contours of each orientation (-1: not checked)
};

void check_oracle(const std::string& name, const Input& in, float d, const Result& r, Expect e) {
  SCOPED_TRACE(name);
  const OffsetTrace& tr = last_offset_trace();
  const double grow = 0.05 * (tr.chain_retries + tr.merge_retries);
  const double dmax = d + grow;
  const double eps = 2e-3;
  for (const Ring& c : r.contours) {
    ASSERT_GE(c.size(), 3u);
    for (const Pt& p : c) {
      ASSERT_TRUE(inside(in.rings, p)) << p.x << " " << p.y;
      const double dist = ring_dist(in.rings, p);
      ASSERT_GE(dist, d - 0.012 - eps) << p.x << " " << p.y;
      ASSERT_LE(dist, dmax + eps) << p.x << " " << p.y;
    }
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
      const Pt mid{(c[i].x + c[i + 1].x) / 2, (c[i].y + c[i + 1].y) / 2};
      ASSERT_GE(ring_dist(in.rings, mid), d - 0.02 - eps) << mid.x << " " << mid.y;
    }
    // Closed: the last point repeats the first.
    EXPECT_NEAR(c.front().x, c.back().x, 1e-6);
    EXPECT_NEAR(c.front().y, c.back().y, 1e-6);
  }
  // The grid over the box of the input.
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (const Ring& rr : in.rings)
    for (const Pt& p : rr) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
  const int steps = 120;
  int checked_in = 0, checked_out = 0;
  for (int i = 0; i <= steps; ++i) {
    for (int j = 0; j <= steps; ++j) {
      const Pt p{x0 - 1 + (x1 - x0 + 2) * i / steps + 1e-4, y0 - 1 + (y1 - y0 + 2) * j / steps + 1.3e-4};
      const bool in_region = inside(in.rings, p);
      const double dist = ring_dist(in.rings, p);
      const bool in_out = inside(r.contours, p);
      if (in_region && dist > dmax + 0.02) {
        ++checked_in;
        ASSERT_TRUE(in_out) << "kept point missing " << p.x << " " << p.y;
      } else if (!in_region || dist < d - 0.02) {
        ++checked_out;
        ASSERT_FALSE(in_out) << "removed point kept " << p.x << " " << p.y;
      }
    }
  }
  EXPECT_GT(checked_out, 0);
  if (!r.contours.empty()) {
    EXPECT_GT(checked_in, 0);
  }
  int ccw = 0, cw = 0;
  for (const Ring& c : r.contours) (signed_area(c) > 0 ? ccw : cw)++;
  if (e.ccw >= 0) {
    EXPECT_EQ(ccw, e.ccw);
  }
  if (e.cw >= 0) {
    EXPECT_EQ(cw, e.cw);
  }
  // Several contours come each with a separator; one comes without one when it is the
  // offset of a single piece (the merge of several pieces ends each contour it makes with
  // a separator, also when it makes one).
  const int seps = static_cast<int>(std::count(r.x.begin(), r.x.end(), kSep));
  if (r.contours.size() == 1) {
    EXPECT_LE(seps, 1);
    if (in.rings.size() == 1 && e.ccw + e.cw == 1) {
      EXPECT_EQ(seps, 0);
    }
  }
  if (r.contours.size() > 1) {
    EXPECT_EQ(seps, static_cast<int>(r.contours.size()));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Exact results.

TEST(ContourOffset, CounterClockwiseSquareByOne) {
  Input in;
  in.add(rect(0, 0, 10, 10));
  Result r = offset(in, 1);
  ASSERT_EQ(r.m, 5);
  const float ex[5] = {1, 9, 9, 1, 1}, ey[5] = {1, 1, 9, 9, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.x[static_cast<std::size_t>(i)], ex[i]) << i;
    EXPECT_EQ(r.y[static_cast<std::size_t>(i)], ey[i]) << i;
  }
  EXPECT_EQ(last_offset_trace().chain_retries, 0);
  EXPECT_EQ(last_offset_trace().merge_retries, 0);
}

TEST(ContourOffset, CounterClockwiseSquareBy4p9LeavesASquareOfSide0p2) {
  Input in;
  in.add(rect(0, 0, 10, 10));
  Result r = offset(in, 4.9f);
  ASSERT_EQ(r.m, 5);
  const float ex[5] = {4.9f, 5.1f, 5.1f, 4.9f, 4.9f}, ey[5] = {4.9f, 4.9f, 5.1f, 5.1f, 4.9f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(r.x[static_cast<std::size_t>(i)], ex[i]) << i;
    EXPECT_FLOAT_EQ(r.y[static_cast<std::size_t>(i)], ey[i]) << i;
  }
  EXPECT_NEAR(signed_area(r.contours[0]), 0.04, 1e-5);
}

TEST(ContourOffset, VanishingOuterContourEmptiesTheResult) {
  Input in;
  in.add(rect(0, 0, 10, 10));
  Result r = offset(in, 6);
  EXPECT_EQ(r.m, 0);
  EXPECT_TRUE(r.x.empty());
  // Even when islands were listed before it.
  Input with_islands;
  with_islands.add(reversed(rect(2, 2, 3, 3)));
  with_islands.add(reversed(rect(6, 6, 7, 8)));
  with_islands.add(rect(0, 0, 10, 10));
  r = offset(with_islands, 6);
  EXPECT_EQ(r.m, 0);
  // The islands alone grow.
  Input islands;
  islands.add(reversed(rect(2, 2, 3, 3)));
  r = offset(islands, 6);
  EXPECT_GT(r.m, 5);
}

TEST(ContourOffset, IslandCornersBecomeArcsOfTheOffsetRadius) {
  Input in;
  in.add(reversed(rect(0, 0, 10, 10)));  // clockwise: an island
  const float d = 1;
  Result r = offset(in, d);
  ASSERT_EQ(r.contours.size(), 1u);
  const Ring& c = r.contours[0];
  int on_arcs = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Pt p = c[i];
    // A point beside a side is at d from it; a point beyond a corner lies on the arc of
    // radius d around that corner.
    const bool beyond_x = p.x < 0 || p.x > 10, beyond_y = p.y < 0 || p.y > 10;
    if (beyond_x && beyond_y) {
      ++on_arcs;
      const double kx = p.x < 0 ? 0 : 10, ky = p.y < 0 ? 0 : 10;
      EXPECT_NEAR(std::hypot(p.x - kx, p.y - ky), d, 1e-5) << p.x << " " << p.y;
    } else {
      EXPECT_NEAR(ring_dist(in.rings, p), d, 1e-5);
    }
    if (i + 1 < c.size()) {
      // Every chord stays within 0.01 of the arc (or on the side).
      const Pt mid{(p.x + c[i + 1].x) / 2, (p.y + c[i + 1].y) / 2};
      EXPECT_GE(ring_dist(in.rings, mid), d - 0.01 - 1e-5);
    }
  }
  EXPECT_GE(on_arcs, 4 * 4);
  // Clockwise, and of the area of the rounded square less the chords' segments.
  const double full = 100 + 4 * 10 * d + M_PI * d * d;
  EXPECT_LT(signed_area(c), 0);
  EXPECT_LT(-signed_area(c), full);
  EXPECT_GT(-signed_area(c), full - 0.01 * 2 * M_PI * d);
  check_oracle("island", in, d, r, {0, 1});
}

TEST(ContourOffset, ClosingTheInput) {
  // A gap of 0.1 is closed by the first point; equal consecutive points count once.
  Input in;
  in.x = {0, 10, 10, 10, 10, 0, 0.1f, kSep};
  in.y = {0, 0, 0, 10, 10, 10, 0, kSep};
  in.rings = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.1, 0}, {0, 0}}};
  Result r = offset(in, 1);
  ASSERT_EQ(r.contours.size(), 1u);
  check_oracle("gap 0.1", in, 1, r, {1, 0});
  // Without the equal points and the gap: the same square.
  Input plain;
  plain.add(rect(0, 0, 10, 10));
  Result p = offset(plain, 1);
  EXPECT_EQ(p.m, 5);
  // The closing point makes the left side lean by 0.1 over its height: a sliver of some
  // 0.05 x 8 less than the square's 64.
  EXPECT_NEAR(signed_area(p.contours[0]), 64, 1e-4);
  EXPECT_NEAR(signed_area(r.contours[0]), 64 - 0.4, 0.02);
}

TEST(ContourOffset, NonPositiveDistanceGivesNothing) {
  Input in;
  in.add(rect(0, 0, 10, 10));
  for (float d : {0.0f, -1.0f}) {
    Result r = offset(in, d);
    EXPECT_EQ(r.m, 0);
  }
  // offcon itself leaves its count and outputs alone.
  std::vector<float> xo = {7}, yo = {8};
  int r = 42;
  offcon(1, 0.0f, 5, in.x.data(), in.y.data(), r, xo, yo);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(xo, std::vector<float>{7});
}

TEST(ContourOffset, LastContourNeedsItsSeparator) {
  Input in;
  in.add(reversed(rect(20, 20, 22, 22)));
  in.add(rect(0, 0, 10, 10));
  in.x.pop_back();  // the outer contour without its separator: not processed
  in.y.pop_back();
  Result r = offset(in, 1);
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_LT(signed_area(r.contours[0]), 0);  // only the island's offset
}

// ---------------------------------------------------------------------------------------
// The fixture table, checked by the oracle.

TEST(ContourOffsetOracle, SquarePocketAndIsland) {
  Input in;
  in.add(rect(0, 0, 40, 30));
  in.add(reversed(rect(10, 10, 18, 16)));
  Result r = offset(in, 1.5f);
  check_oracle("pocket with an island", in, 1.5f, r, {1, 1});
}

TEST(ContourOffsetOracle, LShapedPocket) {
  Input in;
  in.add({{0, 0}, {20, 0}, {20, 8}, {8, 8}, {8, 20}, {0, 20}});
  Result r = offset(in, 2);
  check_oracle("L pocket", in, 2, r, {1, 0});
  // The reflex corner (8, 8) gets an arc of radius 2 on the inner offset, from (8, 6) to
  // (6, 8).
  ASSERT_EQ(r.contours.size(), 1u);
  int on_arc = 0;
  for (const Pt& p : r.contours[0])
    if (p.x >= 6 - 1e-4 && p.x <= 8 + 1e-4 && p.y >= 6 - 1e-4 && p.y <= 8 + 1e-4) {
      ++on_arc;
      EXPECT_NEAR(std::hypot(p.x - 8, p.y - 8), 2, 1e-4) << p.x << " " << p.y;
    }
  EXPECT_GE(on_arc, 5);
}

TEST(ContourOffsetOracle, TwoIslandsWhoseOffsetsOverlapMerge) {
  Input in;
  in.add(rect(0, 0, 40, 30));
  in.add(reversed(rect(10, 10, 18, 18)));
  in.add(reversed(rect(19.3, 12.4, 26.3, 20.4)));
  Result r = offset(in, 1);
  check_oracle("merged islands", in, 1, r, {1, 1});
  EXPECT_EQ(r.contours.size(), 2u);
  // The same with the offsets crossing exactly at a vertex of one of them: (19, 11) is where
  // the second island's offset turns from its bottom side into its corner arc, and the
  // first island's offset side x = 19 passes through it.
  Input at_vertex;
  at_vertex.add(rect(0, 0, 40, 30));
  at_vertex.add(reversed(rect(10, 10, 18, 18)));
  at_vertex.add(reversed(rect(19, 12, 26, 20)));
  r = offset(at_vertex, 1);
  check_oracle("merged islands crossing at a vertex", at_vertex, 1, r, {1, 1});
  EXPECT_EQ(r.contours.size(), 2u);
}

TEST(ContourOffsetOracle, DumbbellSplitsInTwo) {
  // Two lobes joined by a neck 1 wide: offset by 1 the neck closes.
  Input in;
  in.add({{0, 0}, {10, 0}, {10, 4.5}, {14, 4.5}, {14, 0}, {24, 0}, {24, 10}, {14, 10}, {14, 5.5}, {10, 5.5}, {10, 10}, {0, 10}});
  Result r = offset(in, 1);
  check_oracle("dumbbell", in, 1, r, {2, 0});
  EXPECT_EQ(r.contours.size(), 2u);
}

TEST(ContourOffsetOracle, AcuteIslandCorner) {
  // A thin triangle island with a 30 degree apex inside a pocket.
  const double c15 = std::cos(M_PI / 12), s15 = std::sin(M_PI / 12);
  Input in;
  in.add(rect(-20, -20, 30, 20));
  in.add({{0, 0}, {10 * c15, 10 * s15}, {10 * c15, -10 * s15}});  // clockwise
  Result r = offset(in, 1);
  check_oracle("acute island", in, 1, r, {1, 1});
}

TEST(ContourOffsetOracle, AcuteIslandCornersAtManyAngles) {
  // Apexes of 10 to 40 degrees, turned about the pocket's centre: the corner arcs turn by
  // 140 to 170 degrees.
  for (double apex : {10.0, 20.0, 30.0, 40.0}) {
    for (int turn = 0; turn < 12; ++turn) {
      const double h = apex / 2 * M_PI / 180, rot = turn * 30.0 * M_PI / 180 + 0.1;
      auto at = [&](double x, double y) {
        return Pt{5 + x * std::cos(rot) - y * std::sin(rot), x * std::sin(rot) + y * std::cos(rot)};
      };
      Input in;
      in.add(rect(-20, -25, 30, 25));
      in.add({at(0, 0), at(10 * std::cos(h), 10 * std::sin(h)), at(10 * std::cos(h), -10 * std::sin(h))});
      Result r = offset(in, 1);
      check_oracle("apex " + std::to_string(apex) + " turn " + std::to_string(turn), in, 1, r, {1, 1});
      if (HasFatalFailure()) return;
      // The island alone, and a pocket with a sharp spike of material reaching into it.
      Input alone;
      alone.add(in.rings[1]);
      r = offset(alone, 1);
      check_oracle("island alone, apex " + std::to_string(apex), alone, 1, r, {0, 1});
      if (HasFatalFailure()) return;
      Input spike;
      const Pt tip = at(0, 0), b1 = at(10 * std::cos(h), 10 * std::sin(h)), b2 = at(10 * std::cos(h), -10 * std::sin(h));
      // The spike's base lies on the pocket's side x = 30 when it points to the left.
      if (turn != 0) continue;
      spike.add({{-20, -25}, {30, -25}, {30, b2.y}, {tip.x, tip.y}, {30, b1.y}, {30, 25}, {-20, 25}});
      r = offset(spike, 1);
      check_oracle("spike, apex " + std::to_string(apex), spike, 1, r, {1, 0});
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ContourOffsetOracle, DenseCircles) {
  Input pocket;
  pocket.add(circle(0, 0, 10, 2000));
  Result r = offset(pocket, 2);
  check_oracle("circle pocket", pocket, 2, r, {1, 0});
  EXPECT_NEAR(signed_area(r.contours[0]), M_PI * 64, 0.5);

  Input island;
  island.add(circle(0, 0, 10, 400));
  island.rings[0] = island.rings[0];
  Input reversed_island;
  reversed_island.add(reversed(circle(0, 0, 10, 400)));
  r = offset(reversed_island, 2);
  check_oracle("circle island", reversed_island, 2, r, {0, 1});
  EXPECT_NEAR(-signed_area(r.contours[0]), M_PI * 144, 1.0);
}

TEST(ContourOffsetOracle, WavyPocketWithIslands) {
  Ring wavy;
  for (int i = 0; i < 360; ++i) {
    const double a = 2 * M_PI * i / 360;
    const double rad = 30 + 4 * std::sin(5 * a);
    wavy.push_back({rad * std::cos(a), rad * std::sin(a)});
  }
  Input in;
  in.add(wavy);
  in.add(reversed(circle(-8, 3, 4, 60)));
  in.add(reversed(rect(5, -6, 12, 4)));
  Result r = offset(in, 1.25f);
  check_oracle("wavy pocket", in, 1.25f, r, {1, 2});
}

TEST(ContourOffsetOracle, RandomStarPockets) {
  std::srand(4779);
  auto uniform = [] { return static_cast<double>(std::rand()) / RAND_MAX; };
  for (int t = 0; t < 60; ++t) {
    const int n = 5 + t % 37;
    const double rmin = 2 + 8 * uniform(), rmax = rmin + 10 * uniform();
    Ring star;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n, rad = rmin + (rmax - rmin) * uniform();
      star.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    const float d = static_cast<float>(0.2 + 2 * uniform());
    Input in;
    if (t % 3 == 2) {
      in.add(reversed(star));  // an island
    } else {
      in.add(star);
      if (t % 3 == 1) in.add(reversed(rect(-0.5, -0.5, 0.5, 0.5)));  // with a small island
    }
    Result r = offset(in, d);
    check_oracle("star " + std::to_string(t), in, d, r, {});
    if (HasFatalFailure()) return;
  }
}

TEST(ContourOffsetOracle, RandomIslandsInAPocket) {
  // Pockets with two to five polygonal islands that touch, overlap and cross each other and
  // the pocket's offset; merged or apart as it comes.
  std::srand(4862);
  auto uniform = [] { return static_cast<double>(std::rand()) / RAND_MAX; };
  for (int t = 0; t < 80; ++t) {
    Input in;
    in.add(rect(0, 0, 40, 30));
    const int k = 2 + t % 4;
    for (int i = 0; i < k; ++i) {
      const double cx = 5 + 30 * uniform(), cy = 5 + 20 * uniform(), rad = 1 + 4 * uniform(), ph = uniform();
      const int n = 4 + static_cast<int>(10 * uniform());
      Ring island;
      for (int j = 0; j < n; ++j) {
        const double a = -2 * M_PI * j / n + ph;
        island.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
      }
      in.add(island);
    }
    const float d = static_cast<float>(0.3 + 2 * uniform());
    Result r = offset(in, d);
    check_oracle("islands " + std::to_string(t), in, d, r, {});
    if (HasFatalFailure()) return;
  }
}

TEST(ContourOffsetOracle, AChainThatCannotCloseIsMadeAgainFurther) {
  // A neck 1.97 wide offset by 1: the pieces on either side of it cannot be chained at the
  // first distance; the second attempt at 1.05 closes them.
  Input in;
  in.add({{0, 0}, {10, 0}, {10, 4.015}, {14, 4.015}, {14, 0}, {24, 0}, {24, 10}, {14, 10}, {14, 5.985}, {10, 5.985}, {10, 10}, {0, 10}});
  Result r = offset(in, 1);
  EXPECT_EQ(last_offset_trace().chain_retries, 1);
  EXPECT_EQ(last_offset_trace().merge_retries, 0);
  check_oracle("narrow neck", in, 1, r, {2, 0});
  double nearest = 1e300;
  for (const Ring& c : r.contours)
    for (const Pt& p : c) nearest = std::min(nearest, ring_dist(in.rings, p));
  EXPECT_GT(nearest, 1.05 - 0.012);  // the whole contour was offset by 1.05
}

TEST(ContourOffsetOracle, AMergeThatFailsIsMadeAgainFurther) {
  // Random islands of which one pokes a sliver 0.016 long through the pocket's offset: the
  // merge cannot chain its pieces at the first distance and succeeds at d + 0.05.
  const float pts[][2] = {
      {24.0394573f, 15.7251596f}, {25.1659012f, 13.3895464f}, {24.7043762f, 10.8378868f}, {22.8311672f, 9.04482937f},
      {20.2617741f, 8.695261f},   {17.977623f, 9.92270374f},  {16.8511772f, 12.258317f},  {17.3127022f, 14.8099766f},
      {19.1859131f, 16.603035f},  {21.7553043f, 16.9526024f}, {24.0394573f, 15.7251596f}, {kSep, kSep},
      {35.567482f, 7.5950141f},   {36.0535507f, 5.54334402f}, {34.5197868f, 4.09656f},    {32.4999542f, 4.70144653f},
      {32.0138817f, 6.75311708f}, {33.5476456f, 8.19990063f}, {35.567482f, 7.5950141f},   {kSep, kSep},
      {9.19993877f, 24.4870033f}, {8.6662693f, 22.6271324f},  {7.06195211f, 21.5454235f}, {5.13766479f, 21.7480221f},
      {3.79380298f, 23.1401291f}, {3.65917444f, 25.0703621f}, {4.79677343f, 26.6355457f}, {6.67430496f, 27.1033096f},
      {8.41325092f, 26.2547855f}, {9.19993877f, 24.4870033f}, {kSep, kSep},
      {21.1143894f, 21.7296543f}, {21.033514f, 20.9286289f},  {20.5629597f, 20.2753563f}, {19.8288116f, 19.9448853f},
      {19.0277863f, 20.0257607f}, {18.3745155f, 20.496315f},  {18.0440426f, 21.230463f},  {18.1249199f, 22.0314903f},
      {18.5954723f, 22.684761f},  {19.3296204f, 23.0152321f}, {20.1306477f, 22.9343567f}, {20.7839184f, 22.4638023f},
      {21.1143894f, 21.7296543f}, {kSep, kSep}};
  Input in;
  in.add(rect(0, 0, 40, 30));
  Ring island;
  for (const auto& p : pts) {
    in.x.push_back(p[0]);
    in.y.push_back(p[1]);
    if (p[0] == kSep) {
      in.rings.push_back(island);
      island.clear();
    } else {
      island.push_back({p[0], p[1]});
    }
  }
  const float d = 1.82981029f;
  Result r = offset(in, d);
  EXPECT_EQ(last_offset_trace().merge_retries, 1);
  check_oracle("sliver", in, d, r, {});
}

// ---------------------------------------------------------------------------------------
// The helpers.

TEST(ContourOffsetHelpers, Oripol) {
  Input in;
  in.add(rect(0, 0, 10, 10));
  float d = 0;
  EXPECT_EQ(oripol(5, in.x.data(), in.y.data(), d), 1);
  EXPECT_EQ(d, 0.2f);
  Input cw;
  cw.add(reversed(rect(0, 0, 10, 10)));
  d = 0.5f;
  EXPECT_EQ(oripol(5, cw.x.data(), cw.y.data(), d), -1);
  EXPECT_EQ(d, 0.5f);
  EXPECT_EQ(oripol(0, cw.x.data(), cw.y.data(), d), 1);
  // Random star polygons: the orientation of the signed area.
  std::srand(5);
  for (int t = 0; t < 100; ++t) {
    Ring r;
    const int n = 8 + t * 3;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n, rad = 5 + 4.0 * std::rand() / RAND_MAX;
      r.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    if (t % 2) r = reversed(r);
    Input p;
    p.add(r);
    d = 0.2f;
    EXPECT_EQ(oripol(n + 1, p.x.data(), p.y.data(), d), signed_area(p.rings[0]) > 0 ? 1 : -1) << t;
  }
}

TEST(ContourOffsetHelpers, Arccor) {
  // A quarter arc of radius 1 around the origin from (1, 0) to (0, 1).
  float tol = 0.01f;
  float x[kArcPoints], y[kArcPoints];
  int n;
  arccor(tol, 0, 0, 1, 1, 0, 0, 1, n, x, y);
  ASSERT_GE(n, 7);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(y[n - 1], 1);
  const double step = 2 * std::acos(1 - 0.01);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(std::hypot(x[i], y[i]), 1, 1e-6);
    EXPECT_GE(x[i], -1e-6);
    EXPECT_GE(y[i], -1e-6);
    if (i > 0) {
      const double a0 = std::atan2(y[i - 1], x[i - 1]), a1 = std::atan2(y[i], x[i]);
      EXPECT_GE(a1, a0);  // counter-clockwise, in order (the first sample may be A itself)
      EXPECT_LE(a1 - a0, step + 1e-6);
    }
  }
  // The other way round, around another centre, wrapping over the angle 0.
  arccor(tol, 5, 5, 2, 5, 3, 7, 5, n, x, y);  // from (5, 3) to (7, 5): counter-clockwise
  for (int i = 1; i + 1 < n; ++i) {
    EXPECT_GE(x[i], 5);  // the samples at 0 and 270 degrees are B and A themselves
    EXPECT_LE(y[i], 5);
  }
  arccor(tol, 5, 5, 2, 7, 5, 5, 3, n, x, y);  // clockwise
  ASSERT_GE(n, 3);
  EXPECT_EQ(x[0], 7);
  EXPECT_EQ(x[n - 1], 5);
  for (int i = 1; i < n; ++i) EXPECT_LT(std::atan2(y[i] - 5, x[i] - 5), std::atan2(y[i - 1] - 5, x[i - 1] - 5) + 1e-6);
  // Sharp corners: every sample lies on the arc from A to B, none on the far side of the
  // circle, for turns up to 175 degrees at every position around the centre.
  for (double turn_deg : {90.0, 120.0, 140.0, 150.0, 160.0, 170.0, 175.0}) {
    for (int rot = 0; rot < 360; rot += 7) {
      const double a0 = rot * M_PI / 180, turn = turn_deg * M_PI / 180;
      for (int dir : {1, -1}) {
        const double a1 = a0 + dir * turn;
        arccor(tol, 2, 3, 1.5f, static_cast<float>(2 + 1.5 * std::cos(a0)), static_cast<float>(3 + 1.5 * std::sin(a0)),
               static_cast<float>(2 + 1.5 * std::cos(a1)), static_cast<float>(3 + 1.5 * std::sin(a1)), n, x, y);
        ASSERT_GE(n, 3);
        double previous = 0;
        for (int i = 1; i + 1 < n; ++i) {
          double off = dir * (std::atan2(y[i] - 3, x[i] - 2) - a0);
          off = std::fmod(off + 4 * M_PI + 1e-4, 2 * M_PI) - 1e-4;
          ASSERT_GE(off, -1e-4) << turn_deg << " " << rot << " " << dir;
          ASSERT_LE(off, turn + 1e-4) << turn_deg << " " << rot << " " << dir;
          ASSERT_GE(off, previous - 1e-4);  // in order from A to B
          previous = off;
        }
      }
    }
  }
  // Collinear: the two ends only. A radius below the tolerance lowers it.
  arccor(tol, 0, 0, 1, 1, 0, -1, 0, n, x, y);
  EXPECT_EQ(n, 2);
  tol = 0.01f;
  arccor(tol, 0, 0, 0.005f, 0.005f, 0, 0, 0.005f, n, x, y);
  EXPECT_EQ(tol, 0.005f);
}

TEST(ContourOffsetHelpers, PrxconChdvalLopchkTriprx) {
  Input in;
  in.add(rect(0, 0, 10, 10));
  int hit;
  float hx, hy;
  prxcon(0.01f, 5, in.x.data(), in.y.data(), 5, 0.5f, 1, hit, hx, hy);
  EXPECT_EQ(hit, 1);
  EXPECT_FLOAT_EQ(hx, 5);
  EXPECT_FLOAT_EQ(hy, 0);
  prxcon(0.01f, 5, in.x.data(), in.y.data(), 5, 0.995f, 1, hit, hx, hy);  // beyond 1 - 0.012
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(hx, 10000000.0f);

  int flag;
  float amin = -1;
  chdval(flag, 1, 5, in.x.data(), in.y.data(), 2, 1.5f, 8, 1.5f, amin);  // band 0.98: clear
  EXPECT_EQ(flag, 0);
  EXPECT_FLOAT_EQ(amin, 0);  // parallel to the bottom side
  chdval(flag, 1, 5, in.x.data(), in.y.data(), 0.5f, 0.5f, 5, 5, amin);  // two sides cross it
  EXPECT_EQ(flag, 1);
  // A side that runs along the band without crossing its long sides, from outside it, is
  // not seen.
  chdval(flag, 1, 5, in.x.data(), in.y.data(), 2, 0.9f, 8, 0.9f, amin);
  EXPECT_EQ(flag, 0);
  chdval(flag, 1, 5, in.x.data(), in.y.data(), 2, 0.5f, 2.05f, 0.5f, amin);  // too short to test
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(amin, 100);

  // A list that comes back onto its second segment at its sixth point.
  std::vector<float> vx = {0, 2, 4, 4, 3, 3, 9, 9}, vy = {0, 0, 0, 3, 3, 0.02f, 0, 5};
  int loop;
  lopchk(8, 5, vx.data(), vy.data(), 6, loop);
  EXPECT_EQ(loop, 1);
  lopchk(8, 5, vx.data(), vy.data(), 4, loop);
  EXPECT_EQ(loop, 0);
  lopchk(8, 5, vx.data(), vy.data(), 1, loop);
  EXPECT_EQ(loop, 0);
  lopchk(4, 5, vx.data(), vy.data(), 3, loop);
  EXPECT_EQ(loop, 0);

  std::vector<float> tx = {5, 1, 3, -1, 2}, ty = {0, 0, 0, 0, 0};
  triprx(0, 0, 5, tx.data(), ty.data());
  EXPECT_EQ(tx, (std::vector<float>{1, -1, 2, 3, 5}));  // the equal distances keep their order
}

// ---------------------------------------------------------------------------------------
// The stops, in a child process in a fabricated zone whose trail was started.

TEST(ContourOffsetStops, ConsoleStops) {
  struct Case {
    const char* scenario;
    const char* text;
  } cases[] = {
      {"gap", "no closing contour\n"},
      {"contour", "nb > 20000 in cur11s\n"},
      {"store", "m > 20000\n"},
      {"storepieces", "m > 20000\n"},
      {"raw", "mb > 20000\n"},
      {"pieces", "n > 500\n"},
      {"chains", "no closing contour\n"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    ASSERT_TRUE(platform::make_directory(dir.file("tmp")));
    platform::RunResult r = testkit::run("curves_contouroffset", {c.scenario},
                                         {"ZLMTMPDIR=" + dir.file("tmp"), "ZLMZONE=" + dir.path()}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << c.scenario;
    EXPECT_EQ(r.out, std::string("started\n") + c.text) << c.scenario;
    EXPECT_EQ(r.err, "") << c.scenario;
    EXPECT_TRUE(testkit::exists(dir.file("tmp/erreur.tmp"))) << c.scenario;
  }
}

TEST(ContourOffsetStops, TheMergesTablesEndTheRunWithTheTableCheck) {
  struct Case {
    std::vector<std::string> args;
    std::string table, index;
  } cases[] = {
      {{"split", "28"}, "split points", "20001 > max=20000"},
      {{"splitpieces"}, "split pieces", "2001 > max=2000"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    ASSERT_TRUE(platform::make_directory(dir.file("tmp")));
    platform::RunResult r = testkit::run("curves_contouroffset", c.args,
                                         {"ZLMTMPDIR=" + dir.file("tmp"), "ZLMZONE=" + dir.path()}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    const std::string templ = "Table " + c.table + " overflow, index=% > max=%";
    const std::string line = "Table " + c.table + " overflow, index=" + c.index + std::string(80 - templ.size(), ' ');
    EXPECT_EQ(r.out, "started\nFatal error in mrgcon : \n" + line + "\nProgram terminated.\nStop - Program terminated.\n");
    EXPECT_TRUE(testkit::exists(dir.file("tmp/erreur.tmp")));
  }
  // 27 such islands stay within the table.
  testkit::TempDir dir;
  ASSERT_TRUE(platform::make_directory(dir.file("tmp")));
  platform::RunResult r = testkit::run("curves_contouroffset", {"split", "27"},
                                       {"ZLMTMPDIR=" + dir.file("tmp"), "ZLMZONE=" + dir.path()}, dir.path());
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "ended\n");
}

TEST(ContourOffsetStops, WithinTheLimits) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::make_directory(dir.file("tmp")));
  platform::RunResult r = testkit::run("curves_contouroffset", {"gapok"},
                                       {"ZLMTMPDIR=" + dir.file("tmp"), "ZLMZONE=" + dir.path()}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "started\n5\nended\n");
  EXPECT_FALSE(testkit::exists(dir.file("tmp/erreur.tmp")));
}
