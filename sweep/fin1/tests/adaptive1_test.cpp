#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "core/ident.h"
#include "sweep/fin1/adaptive1.h"

ZLM_IDENT("adaptive1_test.cpp ZLM")

using namespace sweep;
using namespace sweep::fin1;

namespace {

// A query of a height function; the kind is 4 left of u = 5 and 0 right of it.
struct FnQuery {
  std::function<float(float)> f;
  int calls = 0;
  void operator()(float u, Sample& s) {
    ++calls;
    s.u = u;
    s.h = f(u);
    s.c = s.h + 1.0f;
    s.kind = u < 5.0f ? 4 : 0;
    s.path_kind = std::int16_t(s.kind);
  }
};

TEST(AdaptiveWalk1, CatchesACornerAndKeepsKinds) {
  FnQuery q{[](float u) { return std::fabs(u - 5.2f); }};
  auto t = std::make_unique<PathPointTable>();
  adaptive_walk1(q, *t, 0.0f, 10.0f);
  ASSERT_GE(t->count, 4);
  EXPECT_EQ(t->point(1).u, 0.0f);
  for (int i = 2; i <= t->count; ++i) EXPECT_GT(t->point(i).u, t->point(i - 1).u);
  EXPECT_LE(t->point(t->count).u, 10.0f);
  EXPECT_GT(t->point(t->count).u, 9.4f);
  float best = 99.0f;
  for (int i = 1; i <= t->count; ++i) {
    const PathPoint& p = t->point(i);
    EXPECT_EQ(p.z, std::fabs(p.u - 5.2f));
    EXPECT_EQ(p.c, p.z + 1.0f);
    EXPECT_EQ(t->kind(i), p.u < 5.0f ? 4 : 0);
    best = std::min(best, p.z);
  }
  // The corner is found to within the bisection's 0.01.
  EXPECT_LT(best, 0.011f);
  // Straight pieces are walked with the full step: few samples.
  EXPECT_LT(q.calls, 80);
}

TEST(AdaptiveWalk1, SmoothProfileWithinTheChordTolerance) {
  // An arc of radius 3: every chord of the path stays within sqrt(2.5e-5) of the arc at its
  // midpoint, more or less (the test is made at the midpoint only).
  auto f = [](float u) { return std::sqrt(std::max(9.0f - (u - 5.0f) * (u - 5.0f), 0.0f)); };
  FnQuery q{f};
  auto t = std::make_unique<PathPointTable>();
  adaptive_walk1(q, *t, 2.5f, 7.5f);
  ASSERT_GT(t->count, 10);
  for (int i = 1; i < t->count; ++i) {
    const PathPoint& a = t->point(i);
    const PathPoint& b = t->point(i + 1);
    const float m = (a.u + b.u) / 2.0f;
    EXPECT_NEAR((a.z + b.z) / 2.0f, f(m), 0.006f) << a.u;
  }
}

TEST(Redpoly1, LineReducedToItsEndsCornerKept) {
  auto t = std::make_unique<PathPointTable>();
  for (int i = 0; i <= 40; ++i) t->append(0.1f * float(i), 0.05f * float(i), 7.0f, 4);
  for (int i = 1; i <= 40; ++i) t->append(4.0f + 0.1f * float(i), 2.0f - 0.05f * float(i), 8.0f, 0);
  redpoly1(*t, 0.001f, 100.0f);
  // The turn at u = 4 (atan 0.5 against atan -0.5) breaks the chord; chords span at most
  // 101 points: 1, the corner, the last.
  ASSERT_EQ(t->count, 3);
  EXPECT_EQ(t->point(1).u, 0.0f);
  EXPECT_NEAR(t->point(2).u, 4.0f, 1e-5);
  EXPECT_NEAR(t->point(3).u, 8.0f, 1e-5);
  EXPECT_EQ(t->kind(2), 4);
  EXPECT_EQ(t->kind(3), 0);
  EXPECT_EQ(t->point(3).c, 8.0f);
}

TEST(Redpoly1, ShortLengthLimitAndGapsBreakChords) {
  auto t = std::make_unique<PathPointTable>();
  for (int i = 0; i <= 30; ++i) t->append(0.1f * float(i), 1.0f, 0.0f, 0);
  redpoly1(*t, 0.001f, 2.0f);  // T_len 0 past length 2.0: but the deviations are 0
  EXPECT_EQ(t->count, 2);
  auto g = std::make_unique<PathPointTable>();
  for (int i = 0; i <= 10; ++i) g->append(float(i), 1.0f, 0.0f, 0);
  g->append(99999.0f, 99999.0f, 0.0f, 0);
  for (int i = 0; i <= 10; ++i) g->append(100000.0f + float(i), 1.0f, 0.0f, 0);
  redpoly1(*g, 0.001f, 100.0f);
  // A chord ends before a marker point and after it: 0, 10, the marker, and the points
  // beyond it (their u is above 90000.0 too).
  ASSERT_GE(g->count, 4);
  EXPECT_EQ(g->point(2).u, 10.0f);
  EXPECT_EQ(g->point(3).u, 99999.0f);
  // A noisy profile: every dropped point within the tolerance of its chord.
  auto n = std::make_unique<PathPointTable>();
  for (int i = 0; i <= 200; ++i) n->append(0.01f * float(i), 0.0004f * float((i * 7) % 3), 0.0f, 0);
  const auto orig = std::make_unique<PathPointTable>();
  for (int i = 1; i <= n->count; ++i) orig->append(n->point(i).u, n->point(i).z, 0.0f, 0);
  redpoly1(*n, 0.001f, 100.0f);
  EXPECT_LT(n->count, orig->count);
  int j = 1;
  for (int k = 1; k < n->count; ++k) {
    const PathPoint a = n->point(k), b = n->point(k + 1);
    while (orig->point(j).u < a.u) ++j;
    for (int m = j + 1; orig->point(m).u < b.u; ++m) {
      const PathPoint p = orig->point(m);
      EXPECT_LE(sweep::fin1::distlig(a.u, a.z, b.u, b.z, p.u, p.z), 1e-6f * 1.01f);
    }
  }
}

}  // namespace
