// Contact heights: section segments, the clipping to the tool circle, the sample decision.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/ident.h"
#include "sweep/contact.h"
#include "sweep/tests/kernel_fixture.h"
#include "tools/refdrop/refdrop.h"

ZLM_IDENT("contact_test.cpp ZLM")

namespace {

using namespace sweep;
using kerneltest::Rig;

// ---------------------------------------------------------------------------------------
// Section segments.

struct Query {
  float h;
  int forbidden, kind, index;
  float end;
};

Query query(Rig& rig, int fine, float u) {
  Query q{0.0f, -1, -1, -7, -7.0f};
  rig.kernel->hautseg(fine, u, q.h, q.forbidden, q.kind, q.index, q.end);
  return q;
}

// Puts the entries in the table and every one into the fine list.
int section(Rig& rig, const std::vector<SectionSegment>& entries) {
  int n = 0;
  for (const SectionSegment& e : entries) rig.kernel->sections().append(n, e.u1, e.z1, e.u2, e.z2, e.kind, 0.0f);
  ProjectionState st;
  float emax = 0.0f, emin = 0.0f;
  rig.kernel->iniproj(n, 0, 0.0f, st, emax, emin, -100.0f, 100.0f);
  return n;
}

TEST(Hautseg, HeightsOfTheSectionSegments) {
  struct Row {
    const char* what;
    SectionSegment s;
    float u;
    float h;  // -99999.0: the segment does not count
  } rows[] = {
      {"inside", {0.0f, 0.0f, 10.0f, 5.0f, 100}, 4.0f, 2.0f},
      {"at its start", {0.0f, 0.0f, 10.0f, 5.0f, 100}, 0.0f, 0.0f},
      {"vertical: the higher end", {3.0f, 1.0f, 3.0f, 4.0f, 100}, 3.0f, 4.0f},
      {"nearly vertical: the higher end", {3.0f, 4.0f, 3.0009f, 1.0f, 100}, 3.0005f, 4.0f},
      {"0.003 beyond the higher end", {0.0f, 0.0f, 2.0f, 1.0f, 100}, 2.003f, 1.0f},
      {"0.003 before the lower end", {0.0f, 0.0f, 2.0f, 1.0f, 100}, -0.003f, -99999.0f},
      {"0.003 before the higher first end", {0.0f, 1.0f, 2.0f, 0.0f, 100}, -0.003f, 1.0f},
      {"0.003 beyond its lower end", {0.0f, 1.0f, 2.0f, 0.0f, 100}, 2.003f, -99999.0f},
      {"level: only before its start", {0.0f, 1.0f, 2.0f, 1.0f, 100}, -0.004f, 1.0f},
      {"level: not after its end", {0.0f, 1.0f, 2.0f, 1.0f, 100}, 2.004f, -99999.0f},
      {"0.006 away", {0.0f, 0.0f, 2.0f, 1.0f, 100}, 2.006f, -99999.0f},
  };
  for (const Row& r : rows) {
    Rig rig;
    const int n = section(rig, {r.s});
    const Query q = query(rig, n, r.u);
    EXPECT_NEAR(q.h, r.h, 1e-5f) << r.what;
    EXPECT_EQ(q.forbidden, 0) << r.what;
    if (r.h > -90000.0f) {
      EXPECT_EQ(q.kind, 100) << r.what;
      EXPECT_EQ(q.index, 1) << r.what;
    } else {
      EXPECT_EQ(q.kind, 0) << r.what;
      EXPECT_EQ(q.index, -7) << r.what;  // left as it was
    }
  }
}

TEST(Hautseg, TheHighestWinsAndABoundaryIntervalForbids) {
  Rig rig;
  const int n = section(rig, {{0.0f, 1.0f, 10.0f, 1.0f, 100},
                              {2.0f, 3.0f, 6.0f, 3.0f, 3},
                              {0.0f, 2.0f, 10.0f, 2.0f, 4},
                              {7.0f, 99998.0f, 80000.0f, 99998.0f, 40},
                              {7.5f, 99998.5f, 9.0f, 99998.5f, 100}});
  Query q = query(rig, n, 4.0f);
  EXPECT_EQ(q.h, 3.0f);
  EXPECT_EQ(q.kind, 3);
  EXPECT_EQ(q.index, 2);
  EXPECT_EQ(q.end, 6.0f);
  // Inside the boundary interval: 99999.0 and forbidden, and the query ends there (the
  // higher entry after it is not looked at).
  q = query(rig, n, 8.0f);
  EXPECT_EQ(q.h, 99999.0f);
  EXPECT_EQ(q.forbidden, 1);
  EXPECT_EQ(q.kind, 40);
  EXPECT_EQ(q.index, 4);
  EXPECT_EQ(q.end, 80000.0f);
  // Only the first `fine` entries are looked at.
  q = query(rig, 1, 4.0f);
  EXPECT_EQ(q.h, 1.0f);
  EXPECT_EQ(rig.kernel->height_queries(), 3);
}

// ---------------------------------------------------------------------------------------
// Clipping to the tool circle.

class CircleClip : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.tools->enrout(2.0f, 0.0f, 0.0f, 5);
    slot_ = rig_.tools->enrout(1.0f, 0.5f, 0.0f, 3);  // rho = 1.5
    rig_.kernel->bandsec(0.0f, kPos, 2.0f, 0.0f, 10.0f);
  }
  int add(float x1, float u1, float z1, float x2, float u2, float z2) {
    ContactSegment& s = rig_.kernel->segments()[++rig_.kernel->segments().count];
    s = ContactSegment{x1, u1, z1, x2 - x1, u2 - u1, z2 - z1, std::int16_t(slot_), 1};
    return rig_.kernel->segments().count;
  }
  static constexpr float kPos = 2.0f;
  Rig rig_;
  int slot_ = 0;
};

TEST_F(CircleClip, BothEndsInsideKeepTheWholeSegment) {
  const int g = add(kPos - 0.5f, 4.5f, 1.0f, kPos + 0.5f, 5.5f, 2.0f);
  float a[3], b[3];
  EXPECT_TRUE(rig_.kernel->contpt(slot_, 5.0f, g, a, b, -99999.0f));
  EXPECT_FLOAT_EQ(a[0], -0.5f);
  EXPECT_FLOAT_EQ(a[1], -0.5f);
  EXPECT_FLOAT_EQ(a[2], 1.0f);
  EXPECT_FLOAT_EQ(b[0], 0.5f);
  EXPECT_FLOAT_EQ(b[1], 0.5f);
  EXPECT_FLOAT_EQ(b[2], 2.0f);
  // ok only when R + the higher z - 0.005 reaches h.
  EXPECT_TRUE(rig_.kernel->contpt(slot_, 5.0f, g, a, b, 2.995f));
  EXPECT_FALSE(rig_.kernel->contpt(slot_, 5.0f, g, a, b, 2.996f));
}

TEST_F(CircleClip, OneEndInsideIsCutAtTheCircle) {
  const int g = add(kPos, 5.0f, 0.0f, kPos, 9.0f, 4.0f);  // from the axis along u
  float a[3], b[3];
  ASSERT_TRUE(rig_.kernel->contpt(slot_, 5.0f, g, a, b, -99999.0f));
  EXPECT_FLOAT_EQ(a[1], 0.0f);
  EXPECT_NEAR(b[1], 1.5f, 1e-6f);
  EXPECT_NEAR(b[2], 1.5f, 1e-6f);
  // The other way round: the piece starts at the circle.
  const int g2 = add(kPos, 1.0f, 4.0f, kPos, 5.0f, 0.0f);
  ASSERT_TRUE(rig_.kernel->contpt(slot_, 5.0f, g2, a, b, -99999.0f));
  EXPECT_NEAR(a[1], -1.5f, 1e-6f);
  EXPECT_NEAR(a[2], 1.5f, 1e-6f);
  EXPECT_FLOAT_EQ(b[1], 0.0f);
}

TEST_F(CircleClip, ASegmentThroughTheCircleKeepsItsChord) {
  const int g = add(kPos + 0.9f, 0.0f, 1.0f, kPos + 0.9f, 10.0f, 1.0f);  // at 0.9 from the axis
  float a[3], b[3];
  ASSERT_TRUE(rig_.kernel->contpt(slot_, 5.0f, g, a, b, -99999.0f));
  EXPECT_NEAR(a[0], 0.9f, 1e-6f);
  EXPECT_NEAR(a[1], -1.2f, 1e-5f);  // sqrt(1.5^2 - 0.9^2)
  EXPECT_NEAR(b[1], 1.2f, 1e-5f);
  EXPECT_EQ(a[2], 1.0f);
  // Entirely before or after the circle: no contact.
  EXPECT_FALSE(rig_.kernel->contpt(slot_, 15.0f, g, a, b, -99999.0f));
  EXPECT_FALSE(rig_.kernel->contpt(slot_, -3.0f, g, a, b, -99999.0f));
}

TEST_F(CircleClip, MissesAndTangentsGiveNoContact) {
  float a[3], b[3];
  const int far = add(kPos + 1.6f, 0.0f, 1.0f, kPos + 1.6f, 10.0f, 1.0f);
  EXPECT_FALSE(rig_.kernel->contpt(slot_, 5.0f, far, a, b, -99999.0f));
  const int tangent = add(kPos + 1.5f, 0.0f, 1.0f, kPos + 1.5f, 10.0f, 1.0f);
  EXPECT_FALSE(rig_.kernel->contpt(slot_, 5.0f, tangent, a, b, -99999.0f));
  // A vertical segment outside the circle.
  const int vertical = add(kPos + 1.6f, 5.0f, 0.0f, kPos + 1.6f, 5.0f, 3.0f);
  EXPECT_FALSE(rig_.kernel->contpt(slot_, 5.0f, vertical, a, b, -99999.0f));
  EXPECT_EQ(rig_.kernel->contact_examinations(), 3);
}

// ---------------------------------------------------------------------------------------
// The flat-area form of the contact search.

TEST(Contelemp, StopsAtTheCandidatesBelow60000OnceAWallGaveTheHeight) {
  Rig rig;
  rig.options.flat_area = 1;
  rig.set_run_tool(1.0f, 0.0f);
  const int wall = rig.tools->enrout(1.0f, 0.0f, 0.0f, 3);
  const int outline = rig.tools->enrout(0.5f, 0.0f, 0.0f, 0);
  // A type-3 segment keeps its height; the type-0 one is lifted to 80000.0 in its
  // candidates (not in its segment).
  int n = rig.load_segments(0.0f, 0.0f, 10.0f, {{0.0f, 0.0f, 4.5f, 0.0f, 10.0f, 4.5f}}, wall);
  const int n_wall = n;
  n = rig.load_segments(0.0f, 0.0f, 10.0f, {{0.1f, 0.0f, 1.0f, 0.1f, 10.0f, 1.0f}}, outline, n);
  ASSERT_GT(n, n_wall);
  EXPECT_EQ(rig.kernel->candidates().get(n).z, 80000.0f);
  EXPECT_EQ(rig.kernel->candidates().get(1).z, 4.5f);
  ProjectionState st;
  float emax = 10.0f, emin = 0.0f;
  rig.kernel->iniproj(0, n, 0.0f, st, emax, emin, 0.0f, 10.0f);
  rig.kernel->advance_lists(st, 0.0f, 5.0f);
  // The lifted candidates come first in the order.
  EXPECT_EQ(rig.kernel->candidates().get(rig.kernel->near_list()[0]).z, 80000.0f);
  // A wall (kind 3) at 5.0 from the section segments: contelemp examines the lifted
  // outline (it reaches 1.5) and stops at the first wall candidate; contelem goes on to the
  // wall segment (5.5).
  float h = 5.0f;
  int kind = 3, index = 0;
  rig.kernel->contelemp(5.0f, 0.0f, st.near, h, kind, index);
  EXPECT_EQ(h, 5.0f);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(rig.kernel->examined_count(), 1);
  EXPECT_EQ(rig.kernel->examined_list()[0], 2);
  h = 5.0f;
  kind = 3;
  rig.kernel->contelem(5.0f, 0.0f, st.near, h, kind, index);
  EXPECT_NEAR(h, 5.5f, 0.002f);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(index, -1);
  // Another kind: contelemp searches the wall too.
  h = 5.0f;
  kind = 0;
  rig.kernel->contelemp(5.0f, 0.0f, st.near, h, kind, index);
  EXPECT_NEAR(h, 5.5f, 0.002f);
  EXPECT_EQ(kind, 3);
}

// ---------------------------------------------------------------------------------------
// The decision for the sample.

TEST(Choixz, DecisionTable) {
  struct Row {
    const char* what;
    int mini, MODE_OPT, flat;
    float h;
    int kind;
    float u;
    // expected
    float h_out, clearance;
    int kind_out, index_out;
  } rows[] = {
      {"no contact", 0, 0, 0, -99999.0f, 4, 5.0f, 99999.0f, 99999.0f, 4, 0},
      {"no contact, mini", 1, 0, 0, -99999.0f, 4, 5.0f, -2.0f, -2.0f, 4, 0},
      {"no contact, mini, outside the extent", 1, 0, 0, -99999.0f, 4, 50.0f, -2.0f, -2.0f, 4, 0},
      {"under the floor", 0, 0, 0, -3.0f, 100, 5.0f, -2.0f, -2.0f, 0, 0},
      {"under the floor, mode opt", 0, 1, 0, -3.0f, 100, 5.0f, 99999.0f, 99999.0f, 100, 0},
      {"under the floor, a wall", 0, 0, 0, -3.0f, 3, 5.0f, -2.0f, -2.0f, 0, 0},
      {"above the floor", 0, 0, 0, 1.5f, 100, 5.0f, 1.5f, 1.5f, 100, 9},
      {"a wall", 0, 0, 0, 1.5f, 3, 5.0f, 99999.0f, 1.5f, 3, 0},
      {"a wall, mini", 1, 0, 0, 1.5f, 3, 5.0f, 1.5f, 1.5f, 3, 9},
      {"a wall, mini, flat area", 1, 0, 1, 1.5f, 3, 5.0f, 99999.0f, 1.5f, 3, 0},
      {"a wall, flat area", 0, 0, 1, 1.5f, 3, 5.0f, 99999.0f, 1.5f, 3, 0},
      {"above the extent", 0, 0, 0, 1.5f, 100, 10.5f, 99999.0f, 1.5f, 100, 0},
      {"below the extent", 0, 0, 0, 1.5f, 100, -0.5f, 99999.0f, 1.5f, 100, 0},
      {"on the extent's ends", 0, 0, 0, 1.5f, 100, 10.0f, 1.5f, 1.5f, 100, 9},
      {"a boundary interval", 0, 0, 0, 99999.0f, 40, 5.0f, 99999.0f, 99999.0f, 40, 9},
  };
  for (const Row& r : rows) {
    Rig rig;
    rig.options.mini = r.mini;
    rig.options.MODE_OPT = r.MODE_OPT;
    rig.options.flat_area = r.flat;
    float h = r.h, clearance = -1.0f;
    int kind = r.kind, index = 9;
    rig.kernel->choixz(h, -2.0f, clearance, 12345.0f, kind, 0, r.u, 10.0f, 0.0f, index);
    EXPECT_EQ(h, r.h_out) << r.what;
    EXPECT_EQ(clearance, r.clearance) << r.what;
    EXPECT_EQ(kind, r.kind_out) << r.what;
    EXPECT_EQ(index, r.index_out) << r.what;
  }
}

// ---------------------------------------------------------------------------------------
// The reference drop-cutter itself.

TEST(ReferenceDrop, ClosedFormsAgree) {
  using refdrop::P3;
  using refdrop::Tool;
  const Tool ball{1.0, 0.0}, bull{0.5, 1.0}, flat{0.0, 2.0};
  // A horizontal segment under the axis: the tool's own height above it.
  for (const Tool& t : {ball, bull, flat})
    EXPECT_NEAR(refdrop::drop_segment(t, 0.0, 0.0, P3{-5, 0, 1}, P3{5, 0, 1}), 1.0 + t.R, 1e-12);
  // A segment at horizontal distance 0.6 from a ball's axis: 0.8 above it.
  EXPECT_NEAR(refdrop::drop_segment(ball, 0.0, 0.0, P3{0.6, -5, 0}, P3{0.6, 5, 0}), 0.8, 1e-9);
  // The drop onto a plane equals the drop onto a long segment of its steepest line through
  // the contact, and onto a dense set of its points.
  const double gx = 0.4, gy = -0.3;
  for (const Tool& t : {ball, bull, flat}) {
    const double ref = refdrop::drop_plane(t, 1.0, 2.0, gx, gy, 0.5);
    double best = refdrop::NO_CONTACT;
    for (int i = -300; i <= 300; ++i)
      for (int j = -300; j <= 300; ++j) {
        const double x = 1.0 + i * 0.01, y = 2.0 + j * 0.01;
        best = std::max(best, refdrop::drop_point(t, 1.0, 2.0, P3{x, y, 0.5 + gx * x + gy * y}));
      }
    EXPECT_NEAR(best, ref, 1e-2) << t.R << " " << t.c;
    EXPECT_LE(best, ref + 1e-9);
  }
  // A ball on a sphere: the two radii add up.
  EXPECT_NEAR(refdrop::drop_sphere(ball, 0.0, 0.0, P3{0, 0, -3}, 2.0), 0.0, 1e-12);
  EXPECT_NEAR(refdrop::drop_sphere(bull, 0.5, 0.0, P3{0, 0, 0}, 2.0), 2.5, 1e-12);
  EXPECT_EQ(refdrop::drop_sphere(ball, 5.0, 0.0, P3{0, 0, 0}, 2.0), refdrop::NO_CONTACT);
}

}  // namespace
