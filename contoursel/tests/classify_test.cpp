// The inside/outside judgement: the sampling plan, the thresholds and, on random limit sets
// with holes, agreement with a double-precision point-in-polygon test.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "contoursel/classify.h"
#include "fixtures.h"

namespace {

using contoursel::LimitTables;
using fixtures::P2;
using fixtures::Poly;

std::unique_ptr<LimitTables> limits_of(const std::vector<Poly>& set) {
  auto l = std::make_unique<LimitTables>();
  for (const Poly& c : set) {
    for (P2 p : c) l->add_point(float(p.x), float(p.y));
    l->close_contour();
  }
  return l;
}

// The limit points as they are stored (4-byte reals), for the oracle.
std::vector<Poly> as_stored(const std::vector<Poly>& set) {
  std::vector<Poly> out;
  for (const Poly& c : set) {
    Poly q;
    for (P2 p : c) q.push_back({double(float(p.x)), double(float(p.y))});
    out.push_back(q);
  }
  return out;
}

Poly square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

struct Contour {
  std::vector<float> x, y;
  int n() const { return int(x.size()); }
};

Contour contour(std::initializer_list<std::pair<float, float>> pts) {
  Contour c;
  for (auto [x, y] : pts) {
    c.x.push_back(x);
    c.y.push_back(y);
  }
  return c;
}

TEST(Classify, ASinglePointIsOutside) {
  auto l = limits_of({square(0, 0, 100, 100)});
  Contour c = contour({{50, 50}});
  contoursel::Verdict v = contoursel::judge(*l, c.n(), c.x.data(), c.y.data());
  EXPECT_EQ(v.samples, 0);
  EXPECT_EQ(v.hits, 0);
  EXPECT_EQ(v.threshold, 15);
  EXPECT_FALSE(v.inside);
}

TEST(Classify, ASquareInsideOneLimitSquareScoresTwentyFour) {
  auto l = limits_of({square(0, 0, 100, 100)});
  Contour c = contour({{40, 40}, {50, 40}, {50, 50}, {40, 50}, {40, 40}});
  contoursel::Verdict v = contoursel::judge(*l, c.n(), c.x.data(), c.y.data());
  EXPECT_EQ(v.samples, 12);
  EXPECT_EQ(v.hits, 24);
  EXPECT_EQ(v.threshold, 12);
  EXPECT_TRUE(v.inside);
  // Half in, half out: the samples of the two edges across x = 100 score 1 or 2 each.
  Contour across = contour({{96, 40}, {104, 40}, {104, 50}, {96, 50}, {96, 40}});
  v = contoursel::judge(*l, across.n(), across.x.data(), across.y.data());
  // (98, 40), (98, 50) and the three samples of the left edge score 2 each; (100, 40) and
  // (100, 50) lie on the limit's edge: the line x = 100 meets the two edges that end there,
  // the line y = 40 crosses at x = 100 itself, so they score 1 each.
  EXPECT_EQ(v.hits, 12);
  EXPECT_TRUE(v.inside);
}

TEST(Classify, LongContoursAreSampledAtTheirOwnPoints) {
  auto l = limits_of({square(0, 0, 10, 10)});
  // 100 points; only the ones at 2, 11, ..., 92 (1-based) lie inside the limit square.
  Contour c;
  for (int i = 1; i <= 100; ++i) {
    bool sample = i >= 2 && (i - 2) % 9 == 0;
    c.x.push_back(sample ? 5.0f : 50.0f);
    c.y.push_back(sample ? 5.0f : 50.0f);
  }
  contoursel::Verdict v = contoursel::judge(*l, c.n(), c.x.data(), c.y.data());
  EXPECT_EQ(v.samples, 11);
  EXPECT_EQ(v.hits, 22);
  EXPECT_EQ(v.threshold, 10);
  EXPECT_TRUE(v.inside);
  // Five of them inside: 10 hits still reach the threshold, four do not.
  for (int keep : {5, 4}) {
    Contour d = c;
    int seen = 0;
    for (int i = 1; i <= 100; ++i) {
      if (d.x[std::size_t(i - 1)] == 5.0f && ++seen > keep) d.x[std::size_t(i - 1)] = 50.0f;
    }
    v = contoursel::judge(*l, d.n(), d.x.data(), d.y.data());
    EXPECT_EQ(v.hits, 2 * keep);
    EXPECT_EQ(v.inside, keep == 5);
  }
  // 22 points: stride 2, points 2, 4, ..., 20 (10 samples).
  Contour e;
  for (int i = 0; i < 22; ++i) {
    e.x.push_back(5);
    e.y.push_back(5);
  }
  v = contoursel::judge(*l, e.n(), e.x.data(), e.y.data());
  EXPECT_EQ(v.samples, 10);
  EXPECT_EQ(v.hits, 20);
  // 21 points: every edge (all degenerate here: two ends each), threshold 60.
  e.x.pop_back();
  e.y.pop_back();
  v = contoursel::judge(*l, e.n(), e.x.data(), e.y.data());
  EXPECT_EQ(v.samples, 40);
  EXPECT_EQ(v.threshold, 60);
  EXPECT_EQ(v.hits, 80);
}

TEST(Classify, TwoPointsAreSampledInElevenParts) {
  auto l = limits_of({square(0, 0, 100, 100)});
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(1.0f, 99.0f);
  for (int i = 0; i < 200; ++i) {
    Contour c = contour({{u(rng), u(rng)}, {u(rng), u(rng)}});
    float dx = c.x[1] - c.x[0], dy = c.y[1] - c.y[0];
    float len = std::sqrt(dx * dx + dy * dy);
    if (len < 0.01f) continue;
    int parts = int(len / (len / 11.0f));
    contoursel::Verdict v = contoursel::judge(*l, c.n(), c.x.data(), c.y.data());
    ASSERT_EQ(v.samples, parts - 1);
    ASSERT_EQ(v.hits, 2 * (parts - 1));
    ASSERT_EQ(v.threshold, 15);
    ASSERT_TRUE(v.inside);
  }
}

TEST(Classify, AnUnpairedCrossingScoresNothing) {
  // An open limit contour (three sides of a square): the line x = 5 meets only its top.
  auto l = std::make_unique<LimitTables>();
  for (auto [x, y] : {std::pair<float, float>{0, 0}, {0, 10}, {10, 10}, {10, 0}}) l->add_point(x, y);
  l->close_contour();
  EXPECT_EQ(contoursel::sample_hits(*l, 5, 5), 1);   // only y = 5 (crossings 0 and 10) scores
  EXPECT_EQ(contoursel::sample_hits(*l, 5, 15), 0);  // beyond the single crossing y = 10
  EXPECT_EQ(contoursel::sample_hits(*l, 5, -5), 0);
}

// ---- The property: agreement with an independent point-in-polygon test ------------------

// The samples of a contour by the sampling plan, in double (positions) with the counts
// decided in 4-byte reals as the judgement decides them.
std::vector<P2> sample_plan(const Contour& c, int& threshold) {
  std::vector<P2> s;
  const int n = c.n();
  int stride = (n - 2) / 10;
  if (stride < 1) stride = 1;
  if (stride == 1) {
    const float divisor = n <= 2 ? 11.0f : 4.0f;
    threshold = n <= 2 ? 15 : 3 * (n - 1);
    for (int i = 0; i + 1 < n; ++i) {
      float dx = c.x[std::size_t(i + 1)] - c.x[std::size_t(i)], dy = c.y[std::size_t(i + 1)] - c.y[std::size_t(i)];
      float len = std::sqrt(dx * dx + dy * dy);
      float step = len / divisor;
      int m = 0;
      if (step >= 1e-6f && len >= 0.0001f) m = int(len / step);
      P2 a{c.x[std::size_t(i)], c.y[std::size_t(i)]}, b{c.x[std::size_t(i + 1)], c.y[std::size_t(i + 1)]};
      if (m <= 2) {
        s.push_back(a);
        s.push_back(b);
      } else {
        for (int k = 1; k < m; ++k) s.push_back({a.x + (b.x - a.x) * k / m, a.y + (b.y - a.y) * k / m});
      }
    }
  } else {
    threshold = 10;
    for (int i = 2; i <= n - 1; i += stride) s.push_back({c.x[std::size_t(i - 1)], c.y[std::size_t(i - 1)]});
  }
  return s;
}

// Whether the sample is safe from the scan lines' tolerances: away from every limit edge,
// its two lines away from every limit vertex, and the crossings of each line well apart.
bool clear_of_degeneracies(const std::vector<Poly>& set, P2 p) {
  if (fixtures::boundary_distance(set, p) < 0.01) return false;
  for (int dir = 0; dir < 2; ++dir) {
    double v = dir == 0 ? p.x : p.y;
    std::vector<double> c;
    for (const Poly& poly : set) {
      for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
        double a1 = dir == 0 ? poly[i].x : poly[i].y, b1 = dir == 0 ? poly[i].y : poly[i].x;
        double a2 = dir == 0 ? poly[i + 1].x : poly[i + 1].y, b2 = dir == 0 ? poly[i + 1].y : poly[i + 1].x;
        if (std::fabs(a1 - v) < 0.002) return false;
        if ((a1 - v) * (a2 - v) < 0) c.push_back(b1 + (v - a1) / (a2 - a1) * (b2 - b1));
      }
    }
    std::sort(c.begin(), c.end());
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
      if (c[i + 1] - c[i] < 0.002) return false;
  }
  return true;
}

Contour random_contour(std::mt19937& rng, const std::vector<Poly>& set) {
  std::uniform_int_distribution<int> size_kind(0, 9), small(1, 21), large(22, 90);
  std::uniform_real_distribution<double> coin(0, 1), spot(-5, 95), wander(-3, 3);
  int n = size_kind(rng) < 6 ? small(rng) : large(rng);
  // Often around the middle of a limit contour, so that many contours lie inside; else
  // anywhere.
  P2 at{spot(rng), spot(rng)};
  double radius = 1 + 20 * coin(rng);
  if (coin(rng) < 0.5) {
    const Poly& target = set[std::size_t(coin(rng) * double(set.size())) % set.size()];
    double cx = 0, cy = 0;
    for (std::size_t i = 0; i + 1 < target.size(); ++i) {
      cx += target[i].x;
      cy += target[i].y;
    }
    at = {cx / double(target.size() - 1), cy / double(target.size() - 1)};
    radius = 0.5 + 9 * coin(rng);
  }
  Contour c;
  bool closed = coin(rng) < 0.5 && n >= 3;
  for (int i = 0; i < n - (closed ? 1 : 0); ++i) {
    double a = 6.283185307179586 * i / n;
    double r = radius * (0.6 + 0.4 * coin(rng));
    c.x.push_back(float(at.x + r * std::cos(a) + wander(rng) * 0.1));
    c.y.push_back(float(at.y + r * std::sin(a) + wander(rng) * 0.1));
  }
  if (closed) {
    c.x.push_back(c.x.front());
    c.y.push_back(c.y.front());
  }
  return c;
}

TEST(Classify, AgreesWithAPointInPolygonOracleOnRandomLimitSetsWithHoles) {
  std::mt19937 rng(90210);
  int sets = 0, contours = 0, inside = 0, outside = 0, rejected = 0, disagreements = 0;
  for (int s = 0; s < 300; ++s) {
    std::vector<Poly> set = as_stored(fixtures::limit_set(rng));
    auto limits = limits_of(set);
    ++sets;
    for (int k = 0; k < 8; ++k) {
      Contour c = random_contour(rng, set);
      int threshold = 0;
      std::vector<P2> samples = sample_plan(c, threshold);
      bool clear = true;
      for (P2 p : samples) clear = clear && clear_of_degeneracies(set, p);
      if (!clear) {
        ++rejected;
        continue;
      }
      int hits = 0;
      for (P2 p : samples) hits += fixtures::pip(set, p) ? 2 : 0;
      bool expect_inside = hits >= threshold;
      contoursel::Verdict v = contoursel::judge(*limits, c.n(), c.x.data(), c.y.data());
      ++contours;
      (expect_inside ? inside : outside)++;
      if (v.samples != int(samples.size()) || v.hits != hits || v.threshold != threshold ||
          v.inside != expect_inside) {
        ++disagreements;
        ADD_FAILURE() << "set " << s << " contour " << k << " of " << c.n() << " points: samples "
                      << v.samples << "/" << samples.size() << " hits " << v.hits << "/" << hits;
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
  EXPECT_EQ(sets, 300);
  EXPECT_GT(contours, 1200);
  EXPECT_GT(inside, 300);
  EXPECT_GT(outside, 300);
  RecordProperty("contours", contours);
  RecordProperty("inside", inside);
  RecordProperty("rejected", rejected);
}

}  // namespace
