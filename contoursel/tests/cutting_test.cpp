// The contour being read and its cutting at the limit contours: the state machine's cases,
// and on random limit sets the property that the pieces put back together give the contour
// with its cut points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "contoursel/cutting.h"
#include "fixtures.h"

namespace {

using contoursel::ContourCutter;
using contoursel::LimitTables;
using fixtures::P2;
using fixtures::Poly;

struct Piece {
  std::vector<P2> points;
  float z = 0;
};

struct Collector {
  std::vector<Piece> pieces;
  static void sink(void* context, int n, float z, const float* x, const float* y) {
    Piece p;
    p.z = z;
    for (int i = 0; i < n; ++i) p.points.push_back({x[i], y[i]});
    static_cast<Collector*>(context)->pieces.push_back(p);
  }
};

std::unique_ptr<LimitTables> limits_of(const std::vector<Poly>& set) {
  auto l = std::make_unique<LimitTables>();
  for (const Poly& c : set) {
    for (P2 p : c) l->add_point(float(p.x), float(p.y));
    l->close_contour();
  }
  return l;
}

Poly square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

struct Rig {
  std::unique_ptr<LimitTables> limits;
  Collector out;
  std::unique_ptr<ContourCutter> cutter;
  explicit Rig(const std::vector<Poly>& set, bool cut = true) : limits(limits_of(set)) {
    cutter = std::make_unique<ContourCutter>(*limits, Collector::sink, &out);
    cutter->start(cut);
  }
  void contour(const std::vector<P2>& pts, float z0 = 0) {
    float z = z0;
    for (P2 p : pts) cutter->point(float(p.x), float(p.y), z++);
    cutter->end_contour();
  }
};

// Two squares side by side, as in the program's own tests.
const std::vector<Poly> kTwoSquares = {square(10, 10, 20, 20), square(30, 10, 40, 20)};

void expect_pieces(const std::vector<Piece>& got, const std::vector<std::vector<P2>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].points.size(), want[i].size()) << "piece " << i;
    for (std::size_t j = 0; j < want[i].size(); ++j) {
      EXPECT_EQ(got[i].points[j].x, want[i][j].x) << "piece " << i << " point " << j;
      EXPECT_EQ(got[i].points[j].y, want[i][j].y) << "piece " << i << " point " << j;
    }
  }
}

TEST(Cutting, WithoutCuttingAContourGoesWholeWithTheLastZ) {
  Rig rig(kTwoSquares, false);
  rig.contour({{18, 14}, {22, 14}, {22, 16}, {18, 16}, {18, 14}}, 5);
  expect_pieces(rig.out.pieces, {{{18, 14}, {22, 14}, {22, 16}, {18, 16}, {18, 14}}});
  EXPECT_EQ(rig.out.pieces[0].z, 9.0f);
  // An end record with no point before it gives nothing.
  rig.cutter->end_contour();
  EXPECT_EQ(rig.out.pieces.size(), 1u);
}

TEST(Cutting, TwoEdgesCutGiveTwoPiecesTheLastJoinedToTheFirstWithoutDuplicate) {
  Rig rig(kTwoSquares);
  rig.cutter->point(18, 14, 1);
  rig.cutter->point(22, 14, 2);
  EXPECT_EQ(rig.cutter->held_count(), 2);
  EXPECT_FALSE(rig.cutter->second_cut());
  rig.cutter->point(22, 16, 3);
  rig.cutter->point(18, 16, 4);
  EXPECT_TRUE(rig.cutter->second_cut());
  rig.cutter->point(18, 14, 5);
  rig.cutter->end_contour();
  expect_pieces(rig.out.pieces, {{{20, 14}, {22, 14}, {22, 16}, {20, 16}}, {{20, 16}, {18, 16}, {18, 14}, {20, 14}}});
  EXPECT_EQ(rig.out.pieces[0].z, 4.0f);
  EXPECT_EQ(rig.out.pieces[1].z, 5.0f);
  EXPECT_EQ(rig.cutter->point_count(), 0);
  EXPECT_EQ(rig.cutter->held_count(), 0);
  EXPECT_FALSE(rig.cutter->second_cut());
}

TEST(Cutting, CutsOnOneEdgeOnlyAreNeverJoinedEvenWhenClosed) {
  Rig rig(kTwoSquares);
  rig.contour({{8, 15}, {22, 15}, {22, 25}, {8, 25}, {8, 15}});
  // The square's cuts come as (20, 15), (10, 15); the walk follows the edge.
  expect_pieces(rig.out.pieces,
                {{{10, 15}, {20, 15}}, {{20, 15}, {22, 15}, {22, 25}, {8, 25}, {8, 15}}, {{8, 15}, {10, 15}}});
  // A later contour cut on two edges is joined as usual.
  rig.out.pieces.clear();
  rig.contour({{18, 14}, {22, 14}, {22, 16}, {18, 16}, {18, 14}});
  expect_pieces(rig.out.pieces, {{{20, 14}, {22, 14}, {22, 16}, {20, 16}}, {{20, 16}, {18, 16}, {18, 14}, {20, 14}}});
}

TEST(Cutting, AnEdgeCutThreeTimesGivesTwoPiecesOfTwoPointsInTheOrderOfTheEdge) {
  Rig rig(kTwoSquares);
  // The edge (8, 15)-(35, 15) finds its cuts in the order 20, 10 (first square), 30.
  rig.contour({{8, 15}, {35, 15}, {35, 25}, {8, 25}, {8, 15}});
  expect_pieces(rig.out.pieces, {{{10, 15}, {20, 15}},
                                 {{20, 15}, {30, 15}},
                                 {{30, 15}, {35, 15}, {35, 20}},
                                 {{35, 20}, {35, 25}, {8, 25}, {8, 15}, {10, 15}}});
  // Walked the other way.
  rig.out.pieces.clear();
  rig.contour({{35, 15}, {8, 15}, {8, 25}, {35, 25}, {35, 15}});
  expect_pieces(rig.out.pieces, {{{30, 15}, {20, 15}},
                                 {{20, 15}, {10, 15}},
                                 {{10, 15}, {8, 15}, {8, 25}, {35, 25}, {35, 20}},
                                 {{35, 20}, {35, 15}, {30, 15}}});
}

TEST(Cutting, TheJoinNeedsTheEndsWithinOneTenth) {
  for (auto [gap, joined] : {std::pair<float, bool>{0.09f, true}, {0.11f, false}}) {
    Rig rig(kTwoSquares);
    rig.contour({{18, 14}, {22, 14}, {22, 16}, {18, 16}, {18, 14.0f - gap}});
    ASSERT_EQ(rig.out.pieces.size(), joined ? 2u : 3u) << gap;
    if (joined) {
      expect_pieces({rig.out.pieces[1]}, {{{20, 16}, {18, 16}, {18, 14}, {20, 14}}});
    } else {
      expect_pieces({rig.out.pieces[1], rig.out.pieces[2]},
                    {{{20, 16}, {18, 16}, {18, 14.0f - gap}}, {{18, 14}, {20, 14}}});
    }
  }
}

// ---- The reassembly property -------------------------------------------------------------

// The crossings of the segment ab with the limit edges, in double, sorted along ab.
std::vector<P2> crossings_along(const std::vector<Poly>& set, P2 a, P2 b) {
  std::vector<std::pair<double, P2>> found;
  for (const Poly& c : set) {
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
      P2 q1 = c[i], q2 = c[i + 1];
      double rx = b.x - a.x, ry = b.y - a.y, sx = q2.x - q1.x, sy = q2.y - q1.y;
      double den = rx * sy - ry * sx;
      if (den == 0) continue;
      double s = ((q1.x - a.x) * sy - (q1.y - a.y) * sx) / den;
      double t = ((q1.x - a.x) * ry - (q1.y - a.y) * rx) / den;
      if (s >= 0 && s <= 1 && t >= 0 && t <= 1) found.push_back({s, {a.x + s * rx, a.y + s * ry}});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  std::vector<P2> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

// Whether the contour keeps clear of the cut's tolerances: its points away from the limit
// edges and the limit points away from its edges, crossings at an angle and apart.
bool clear_for_cutting(const std::vector<Poly>& set, const std::vector<P2>& c) {
  for (P2 p : c)
    if (fixtures::boundary_distance(set, p) < 0.1) return false;
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    P2 a = c[i], b = c[i + 1];
    double lp = std::hypot(b.x - a.x, b.y - a.y);
    if (lp < 0.1) return false;
    for (const Poly& poly : set) {
      for (std::size_t k = 0; k + 1 < poly.size(); ++k) {
        if (fixtures::seg_distance(poly[k], a, b) < 0.1) return false;
        P2 q1 = poly[k], q2 = poly[k + 1];
        double lq = std::hypot(q2.x - q1.x, q2.y - q1.y);
        double sine = std::fabs((b.x - a.x) * (q2.y - q1.y) - (b.y - a.y) * (q2.x - q1.x)) / (lp * lq);
        if (sine < 0.05 && fixtures::seg_distance(q1, a, b) < 1.0) return false;
      }
    }
    std::vector<P2> x = crossings_along(set, a, b);
    for (std::size_t k = 0; k + 1 < x.size(); ++k)
      if (std::hypot(x[k + 1].x - x[k].x, x[k + 1].y - x[k].y) < 0.01) return false;
  }
  return true;
}

// The pieces that the cutting gives, from the contour and its crossings alone: the
// contour is split at every crossing; the piece up to the first crossing is held back and
// comes last, joined behind the final piece when the contour has cuts on two edges or more
// and ends within 0.1 of its start.
std::vector<std::vector<P2>> expected_pieces(const std::vector<Poly>& set, const std::vector<P2>& c, int& cuts,
                                             bool& joined) {
  std::vector<std::vector<P2>> out;
  std::vector<P2> current{c[0]}, held;
  bool has_held = false;
  int cut_edges = 0;
  cuts = 0;
  for (std::size_t i = 1; i < c.size(); ++i) {
    std::vector<P2> x = crossings_along(set, c[i - 1], c[i]);
    if (!x.empty()) ++cut_edges;
    for (P2 p : x) {
      ++cuts;
      current.push_back(p);
      if (!has_held) {
        held = current;
        has_held = true;
      } else {
        out.push_back(current);
      }
      current = {p};
    }
    current.push_back(c[i]);
  }
  joined = false;
  if (!has_held) {
    out.push_back(current);
  } else if (cut_edges >= 2 && std::hypot(current.back().x - held[0].x, current.back().y - held[0].y) <= 0.1) {
    current.pop_back();
    current.insert(current.end(), held.begin(), held.end());
    out.push_back(current);
    joined = true;
  } else {
    out.push_back(current);
    out.push_back(held);
  }
  return out;
}

TEST(Cutting, PiecesPutBackTogetherGiveTheContourWithItsCutPoints) {
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> coin(0, 1), spot(-5, 95);
  std::uniform_int_distribution<int> size(2, 12);
  int contours = 0, multi_cut_edges = 0, joins = 0, total_cuts = 0, rejected = 0;
  for (int s = 0; s < 300; ++s) {
    std::vector<Poly> set;
    for (const Poly& c : fixtures::limit_set(rng)) {
      Poly q;
      for (P2 p : c) q.push_back({double(float(p.x)), double(float(p.y))});
      set.push_back(q);
    }
    Rig rig(set);
    int accepted = 0;
    for (int attempt = 0; attempt < 40 && accepted < 4; ++attempt) {
      int n = size(rng);
      bool closed = n >= 3 && coin(rng) < 0.7;
      std::vector<P2> c;
      for (int i = 0; i < n - (closed ? 1 : 0); ++i) c.push_back({double(float(spot(rng))), double(float(spot(rng)))});
      if (closed) c.push_back(c.front());
      if (!clear_for_cutting(set, c)) {
        ++rejected;
        continue;
      }
      const int k = accepted++;
      int cuts = 0;
      bool joined = false;
      std::vector<std::vector<P2>> want = expected_pieces(set, c, cuts, joined);
      for (std::size_t i = 1; i < c.size(); ++i) multi_cut_edges += crossings_along(set, c[i - 1], c[i]).size() >= 3;
      rig.out.pieces.clear();
      for (P2 p : c) rig.cutter->point(float(p.x), float(p.y), 0);
      rig.cutter->end_contour();
      ++contours;
      total_cuts += cuts;
      joins += joined;
      const auto& got = rig.out.pieces;
      // Every point once, every cut point twice, the junction of a join once.
      std::size_t points = 0;
      for (const Piece& p : got) points += p.points.size();
      ASSERT_EQ(points, c.size() + 2 * std::size_t(cuts) - (joined ? 1 : 0)) << "set " << s << " contour " << k;
      ASSERT_EQ(got.size(), want.size()) << "set " << s << " contour " << k;
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].points.size(), want[i].size()) << "set " << s << " contour " << k << " piece " << i;
        for (std::size_t j = 0; j < want[i].size(); ++j) {
          ASSERT_NEAR(got[i].points[j].x, want[i][j].x, 2e-3) << "set " << s << " contour " << k << " piece " << i;
          ASSERT_NEAR(got[i].points[j].y, want[i][j].y, 2e-3) << "set " << s << " contour " << k << " piece " << i;
        }
        // No limit contour runs through a piece: all of it lies on one side.
        const auto& pts = got[i].points;
        int side = -1;
        for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
          P2 m{(pts[j].x + pts[j + 1].x) / 2, (pts[j].y + pts[j + 1].y) / 2};
          if (fixtures::boundary_distance(set, m) < 1e-4) continue;
          int here = fixtures::pip(set, m) ? 1 : 0;
          if (side < 0) side = here;
          ASSERT_EQ(here, side) << "set " << s << " contour " << k << " piece " << i;
        }
      }
    }
  }
  EXPECT_GT(contours, 300);
  EXPECT_GT(total_cuts, 1000);
  EXPECT_GT(multi_cut_edges, 100);
  EXPECT_GT(joins, 50);
  RecordProperty("contours", contours);
  RecordProperty("cuts", total_cuts);
  RecordProperty("edges_with_three_cuts_or_more", multi_cut_edges);
  RecordProperty("joins", joins);
  RecordProperty("rejected", rejected);
}

}  // namespace
