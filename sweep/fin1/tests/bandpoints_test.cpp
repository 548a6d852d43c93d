#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "core/ident.h"
#include "sweep/fin1/bandpoints.h"

ZLM_IDENT("bandpoints_test.cpp ZLM")

using namespace sweep::fin1;

namespace {

TEST(SectionSegmentPoints, EvenRowOfWallPoints) {
  FirstContactPointTable t(100);
  int next = 1;
  const PlanBox box{-10, 10, -10, 10};
  section_segment_points({0, 0, 1}, {3, 4, 1}, 1.2f, box, 1.0f, t, next);  // |D| 5: m 5
  ASSERT_EQ(next, 7);
  for (int k = 0; k <= 5; ++k) {
    const ContactPoint p = t.get(k + 1);
    EXPECT_NEAR(p.x, 0.6 * k, 1e-5);
    EXPECT_NEAR(p.y, 0.8 * k, 1e-5);
    EXPECT_EQ(p.z, 1.0f);
    EXPECT_EQ(p.kind, 3);
    EXPECT_NEAR(p.r, 1.05, 1e-6);
  }
}

TEST(SectionSegmentPoints, RadiusRule) {
  EXPECT_NEAR(segment_point_radius(1.0f), 1.05, 1e-6);
  EXPECT_NEAR(segment_point_radius(-2.0f), 1.95, 1e-6);
  EXPECT_EQ(segment_point_radius(0.1f), 0.22f);
}

TEST(SectionSegmentPoints, OnlyPointsInsideTheBoxEitherWay) {
  const PlanBox box{0, 10, 0, 10};
  for (const bool entering : {false, true}) {
    FirstContactPointTable t(100);
    int next = 1;
    std::array<float, 3> a{5, 5, 0}, b{15, 5, 0};  // leaves the box at x = 10
    if (entering) std::swap(a, b);
    section_segment_points(a, b, 1.0f, box, 1.0f, t, next);  // m 11: x every 10/11
    // x = 5 + 10k/11 <= 10 for k = 0 .. 5: six points, whichever end starts.
    ASSERT_EQ(next, 7) << entering;
    for (int k = 1; k < next; ++k) {
      EXPECT_LE(t.get(k).x, 10.0f);
      EXPECT_GE(t.get(k).x, 5.0f);
    }
  }
}

TEST(SectionSegmentPoints, ASegmentThroughTheBoxKeepsTheRunInside) {
  const PlanBox box{0, 10, 0, 10};
  FirstContactPointTable t(100);
  int next = 1;
  section_segment_points({-5, 5, 1}, {15, 5, 3}, 1.0f, box, 1.0f, t, next);  // m 21: x every 20/21
  // x = -5 + 20k/21 lies in [0, 10] for k = 6 .. 15, in that order.
  ASSERT_EQ(next, 11);
  for (int k = 6; k <= 15; ++k) {
    const ContactPoint p = t.get(k - 5);
    EXPECT_FLOAT_EQ(p.x, -5.0f + float(k) / 21.0f * 20.0f) << k;
    EXPECT_FLOAT_EQ(p.z, 1.0f + float(k) / 21.0f * 2.0f) << k;
    EXPECT_EQ(p.kind, kWallKind);
  }
}

TEST(EntitySegmentPoints, InteriorPointsSharedEndsAndLongSegments) {
  FirstContactPointTable t(100);
  int next = 1;
  EntityPoints e;
  e.kind = 4;
  e.radius = 0.6f;
  e.steps = parsect(0.5f, 0.0f, 0.0f);  // step L about 0.176, long step 4 L
  const PlanBox box{-100, 100, -100, 100};
  const float L = e.steps.step;
  // A segment 2.5 L long: q = 2 interior points, then the start and the end.
  EXPECT_FALSE(entity_segment_points(e, {0, 0, 0}, {2.5f * L, 0, 0}, box, t, next));
  ASSERT_EQ(next, 5);
  EXPECT_NEAR(t.get(1).x, 2.5 * L / 3.0, 1e-5);
  EXPECT_NEAR(t.get(2).x, 5.0 * L / 3.0, 1e-5);
  EXPECT_EQ(t.get(3).x, 0.0f);
  EXPECT_NEAR(t.get(4).x, 2.5 * L, 1e-6);
  EXPECT_EQ(t.get(4).kind, 4);
  EXPECT_EQ(t.get(4).r, 0.6f);
  // The next segment starts within 0.01 of that end: its start is not added again. It is
  // longer than the long step: a cross-section, no interior points, both ends still added
  // (the start being shared, only the end).
  const std::array<float, 3> a{2.5f * L + 0.005f, 0.0f, 0.005f};
  EXPECT_TRUE(entity_segment_points(e, a, {2.5f * L, 10.0f, 0.0f}, box, t, next));
  ASSERT_EQ(next, 6);
  EXPECT_EQ(t.get(5).y, 10.0f);
  // A wall entity (kind 3) never makes cross-sections; its interior points are spaced by
  // the short step, and only those in the box are kept.
  EntityPoints w;
  w.kind = 3;
  w.radius = 0.6f;
  w.steps = e.steps;
  const PlanBox half{-100, 1.0f, -100, 100};
  int n = 1;
  FirstContactPointTable tw(1000);
  EXPECT_FALSE(entity_segment_points(w, {0, 0, 0}, {2.0f, 0, 0}, half, tw, n));
  const int q = int(2.0f / e.steps.short_step);
  int inside = 0;
  for (int k = 1; k <= q; ++k) inside += 2.0f * float(k) / float(q + 1) <= 1.0f ? 1 : 0;
  EXPECT_EQ(n - 1, inside + 2);
  EXPECT_EQ(tw.get(n - 1).x, 2.0f);  // the end point is added whatever the box
}

}  // namespace
