// Curve lists: the plane routines against closed forms, the list classes, the contact groups
// of ajcycle (breaks inside and closing a group, the z modes, the box widening), chevbox,
// and licourb with a list start of 0 and of the last record number.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "sweep/curvelists.h"

namespace {

using namespace sweep;

TEST(CurveLists, VecnormProvecNormpl3) {
  float out[4];
  int st = -1;
  const float p[3] = {1, 2, 3}, q[3] = {4, 6, 3};
  vecnorm(p, q, out, st);
  EXPECT_EQ(st, 1);
  EXPECT_FLOAT_EQ(out[0], 0.6f);
  EXPECT_FLOAT_EQ(out[1], 0.8f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  EXPECT_FLOAT_EQ(out[3], -(0.6f * 1 + 0.8f * 2));
  const float near[3] = {1.00005f, 2, 3};
  vecnorm(p, near, out, st);
  EXPECT_EQ(st, 0);

  const float u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  float w[3];
  provec(u, v, w);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1], 0.0f);
  EXPECT_EQ(w[2], 1.0f);

  struct Case {
    float a[3], b[3], c[3];
    int status;
    float n[3];
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, {0, 0, 1}},     // counter-clockwise from above
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, -1, {0, 0, 1}},    // clockwise: turned up
      {{0, 0, 0}, {1, 0, 0}, {2, 0.01f, 0}, 0, {0, 0, 0}}, // nearly aligned
      {{0, 0, 0}, {0.00001f, 0, 0}, {0, 1, 0}, 0, {0, 0, 0}},
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, {0, -1, 0}},    // a vertical plane
  };
  for (const Case& c : cases) {
    float n[3] = {9, 9, 9};
    int s = 9;
    normpl3(c.a, c.b, c.c, n, s);
    EXPECT_EQ(s, c.status);
    if (s != 0) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], c.n[i], 1e-6);
    }
  }
}

std::vector<ListPoint> pts(const std::vector<std::array<float, 3>>& v) {
  std::vector<ListPoint> out;
  for (const auto& p : v) out.push_back({p[0], p[1], p[2]});
  return out;
}

int classify(const std::vector<ListPoint>& p, float tol) {
  float zmin = 1e8f, zmax = -1e8f;
  for (const ListPoint& q : p)
    if (q.x < 90000.0f) {
      zmin = std::min(zmin, q.z);
      zmax = std::max(zmax, q.z);
    }
  return classify_list(p, int(p.size()), tol, zmin, zmax);
}

TEST(CurveLists, ClassesOfALIst) {
  // Level points, even aligned: flat.
  EXPECT_EQ(classify(pts({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}, {3, 0, 5}}), 0.01f), 1);
  // A level square: flat, and its plane is not vertical.
  EXPECT_EQ(classify(pts({{0, 0, 2}, {4, 0, 2}, {4, 4, 2}, {0, 4, 2}, {0, 0, 2}}), 0.01f), 1);
  // A rectangle standing vertically: a wall.
  EXPECT_EQ(classify(pts({{0, 0, 0}, {10, 0, 0}, {10, 0, 5}, {0, 0, 5}, {0, 0, 0}}), 0.01f), 2);
  // A vertical rectangle with a break inside.
  EXPECT_EQ(classify(pts({{0, 0, 0}, {10, 0, 0}, {99999.99f, 99999.99f, 99999.99f}, {10, 0, 5}, {0, 0, 5}}), 0.01f), 2);
  // A twisted outline whose corners leave the plane by more than 0.05: neither.
  EXPECT_EQ(classify(pts({{0, 0, 0}, {10, 0, 0}, {10, 0.5f, 5}, {0, -0.5f, 5}, {0, 0, 0}}), 0.01f), 0);
  // A tilted (not vertical) plane: neither.
  EXPECT_EQ(classify(pts({{0, 0, 0}, {10, 0, 5}, {10, 10, 5}, {0, 10, 0}, {0, 0, 0}}), 0.01f), 0);
}

TEST(CurveLists, ListBreakIs99999WithTheLowBitsSet) {
  EXPECT_EQ(list_break(), 99999.9921875f);
}

TEST(CurveLists, LicourbWithListStartZeroReadsNothing) {
  int start = 0, cls = 7, count = 12;
  float zmax = 0;
  std::vector<ListPoint> p;
  licourb(1, start, 0.01f, cls, zmax, p, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(cls, 0);
  EXPECT_EQ(start, 0);
}

// A list that starts at the last record number ends at once (no record follows it).
TEST(CurveLists, LicourbFromTheLastRecordNumberReadsNothing) {
  for (int kind : {1, 2}) {
    int start = std::numeric_limits<int>::max(), cls = 7, count = 12;
    float zmax = 0;
    std::vector<ListPoint> p;
    licourb(kind, start, 0.01f, cls, zmax, p, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(start, std::numeric_limits<int>::max());
  }
}

TEST(CurveLists, ChevboxAcceptsCornersInEitherOrder) {
  struct Case {
    float ax, ay, bx, by;
    int flag;
  } cases[] = {
      {1, 1, 3, 3, 1}, {3, 3, 1, 1, 1}, {-5, 1, -2, 3, 0}, {1, 12, 3, 15, 0}, {-5, -5, 20, 20, 1}, {9, 9, 12, 12, 1},
  };
  for (const Case& c : cases) {
    int f = -1;
    chevbox(c.ax, c.ay, c.bx, c.by, 0, 10, 0, 10, f);
    EXPECT_EQ(f, c.flag) << c.ax << " " << c.ay;
  }
}

struct Groups {
  ContactPointTable points{1000, 0};
  ElementTable elements{100, 0};
  BandCounts counts;
  GroupBuilder g{points, elements, counts};
};

TEST(CurveLists, AjcycleGroupsAtBreaksBeyondTwentyPoints) {
  const float brk = list_break();
  std::vector<ListPoint> p;
  p.push_back({brk, brk, brk});  // a leading break is skipped
  for (int i = 0; i < 10; ++i) p.push_back({float(i), 0, 1});
  p.push_back({brk, brk, brk});  // 10 points after the start: kept inside
  for (int i = 10; i < 25; ++i) p.push_back({float(i), 0, 1});
  p.push_back({brk, brk, brk});  // 25 points after the start: closes
  p.push_back({brk, brk, brk});
  for (int i = 0; i < 3; ++i) p.push_back({float(i), 5, 2});
  Groups t;
  ajcycle(p, int(p.size()), 10.0f, t.g, 1.0f, 0.5f, 3, 1);
  ASSERT_EQ(t.elements.count(), 2);
  EXPECT_EQ(t.counts.groups, 2);
  const ElementEntry a = t.elements.get(1, true);
  EXPECT_EQ(a.start, 1);
  EXPECT_EQ(a.end, 26);  // 25 points and the break inside
  EXPECT_EQ(a.slot, 3);
  EXPECT_EQ(a.tip_radius, 1.0f);
  EXPECT_FLOAT_EQ(a.xmin, 0 - 2.5f);  // widened by centre offset + tip radius + 1
  EXPECT_FLOAT_EQ(a.xmax, 24 + 2.5f);
  EXPECT_FLOAT_EQ(a.ymin, -2.5f);
  EXPECT_FLOAT_EQ(a.ymax, 2.5f);
  float x, y, z;
  t.points.get(11, x, y, z);
  EXPECT_EQ(x, brk);  // the break as it stands
  t.points.get(5, x, y, z);
  EXPECT_EQ(z, 10.0f);  // mode 1: z replaced
  const ElementEntry b = t.elements.get(2, true);
  EXPECT_EQ(b.start, 27);
  EXPECT_EQ(b.end, 29);
  EXPECT_FLOAT_EQ(b.ymin, 5 - 2.5f);

  // Any other mode adds the value.
  Groups u;
  ajcycle(p, int(p.size()), 10.0f, u.g, 1.0f, 0.5f, 3, 0);
  u.points.get(5, x, y, z);
  EXPECT_EQ(z, 11.0f);
}

}  // namespace
