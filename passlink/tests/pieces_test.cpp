// The pieces of passlink that hold no process-wide state: the settings, the link codes, the
// low-link checks, the reduction, the section segments, the frames and the small geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "passlink/cellbase.h"
#include "passlink/leadarc.h"
#include "passlink/links.h"
#include "passlink/lnkmain.h"
#include "passlink/passfiles.h"

namespace {

using passlink::Point3;

std::vector<float> params() {
  std::vector<float> p(140, 0.0f);
  p[0] = 1;
  p[1] = 7;
  p[2] = 2;     // P3
  p[6] = 4;     // P7
  p[8] = 0.2f;  // P9
  p[17] = 5;    // P18
  p[18] = 2;    // P19
  p[19] = 1;    // P20
  p[26] = 1;    // P27
  p[27] = 0;    // P28
  p[35] = 3;    // P36
  p[46] = 3;    // P47
  return p;
}

TEST(Settings, DerivedFromTheParameters) {
  using passlink::LinkSettings;
  struct Case {
    int k;
    float v;
    float LinkSettings::*field;
    float expected;
  };
  const Case cases[] = {
      {36, 0.0f, &LinkSettings::arc_radius, 1.0f},     {36, 0.5f, &LinkSettings::arc_radius, 1.0f},
      {36, 3.0f, &LinkSettings::arc_radius, 3.0f},     {7, 2.5f, &LinkSettings::ld, 3.0f},
      {7, 1.0f, &LinkSettings::ld, 1.5f},              {9, 0.04f, &LinkSettings::reduction_tol, 0.05f},
      {9, 0.5f, &LinkSettings::reduction_tol, 0.25f},  {28, 550, &LinkSettings::short_run, 5.0f},
      {28, 600, &LinkSettings::short_run, 1.0f},       {28, 499, &LinkSettings::short_run, 1.0f},
      {28, 201, &LinkSettings::approach, 2.0f},        {28, 202, &LinkSettings::approach, 1.0f},
      {10, 0.5f, &LinkSettings::corner_radius, 2.5f},  {7, 3.0f, &LinkSettings::twice_p7, 6.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> p = params();
    p[std::size_t(c.k - 1)] = c.v;
    LinkSettings s;
    std::string warning;
    ASSERT_TRUE(passlink::derive_settings(p.data(), s, warning));
    EXPECT_FLOAT_EQ(s.*c.field, c.expected) << "P(" << c.k << ") = " << c.v;
  }
}

TEST(Settings, BallAndTorusToolsAndTheLeadModes) {
  std::vector<float> p = params();
  p[2] = 1;  // a ball of radius 1
  passlink::LinkSettings s;
  std::string warning;
  ASSERT_TRUE(passlink::derive_settings(p.data(), s, warning));
  EXPECT_FLOAT_EQ(s.diameter, 2.0f);
  EXPECT_FLOAT_EQ(s.l2, 5.0f);
  EXPECT_FLOAT_EQ(s.curve_limit, 1.0f);
  EXPECT_FLOAT_EQ(s.torus_offset, 0.0f);
  p[3] = 6;  // a torus: P4 = 6 over P3 = 1
  ASSERT_TRUE(passlink::derive_settings(p.data(), s, warning));
  EXPECT_FLOAT_EQ(s.torus_offset, 5.0f);
  EXPECT_FLOAT_EQ(s.diameter, 12.0f);
  EXPECT_FLOAT_EQ(s.l2, 24.0f);
  EXPECT_FLOAT_EQ(s.curve_limit, 6.0f);
  EXPECT_TRUE(warning.empty());
  // A torus offset below 0 is taken as 0, with a warning.
  p[3] = 0.5f;
  ASSERT_TRUE(passlink::derive_settings(p.data(), s, warning));
  EXPECT_FLOAT_EQ(s.torus_offset, 0.0f);
  EXPECT_FALSE(warning.empty());
  for (auto [v, mode, poles] : {std::tuple{99.0f, 3, true}, {3.0f, 3, false}, {2.0f, 2, false}, {0.0f, 0, false}}) {
    p[46] = v;
    ASSERT_TRUE(passlink::derive_settings(p.data(), s, warning));
    EXPECT_EQ(s.lead_mode, mode);
    EXPECT_EQ(s.poles, poles);
  }
}

TEST(Settings, IntegerParametersOutOfRangeAreRefused) {
  for (int k : {2, 27, 28, 47}) {
    for (float v : {3e9f, -3e9f, NAN}) {
      std::vector<float> p = params();
      p[std::size_t(k - 1)] = v;
      passlink::LinkSettings s;
      std::string warning;
      EXPECT_FALSE(passlink::derive_settings(p.data(), s, warning)) << k << " " << v;
    }
  }
}

TEST(Settings, DegreeTables) {
  passlink::LinkSettings s;
  passlink::fill_degree_tables(s);
  EXPECT_FLOAT_EQ(s.dcos(0), 1.0f);
  EXPECT_FLOAT_EQ(s.dsin(-360), std::sin(-360.0f / 57.29578f));
  EXPECT_NEAR(s.dsin(90), 1.0f, 1e-6);
  EXPECT_NEAR(s.dcos(-135), -std::sqrt(0.5f), 1e-6);
}

TEST(LinkCodes, FromTheArcs) {
  struct Case {
    int s1, s2, mode, code;
  };
  const Case cases[] = {{0, 0, 1, 0},    {0, 1, 1, 1}, {1, 0, 1, 2}, {1, 1, 1, 9999},
                        {0, 0, 2, 2},    {1, 0, 2, 2}, {0, 1, 2, 9999}, {1, 1, 0, 9999}};
  for (const Case& c : cases) {
    int code = -5;
    passlink::calcod(c.s1, c.s2, c.mode, code);
    EXPECT_EQ(code, c.code) << c.s1 << " " << c.s2 << " " << c.mode;
  }
}

TEST(ArcRounding, HalvesAwayFromZero) {
  EXPECT_EQ(passlink::round_degree(2.5f), 3);
  EXPECT_EQ(passlink::round_degree(-2.5f), -3);
  EXPECT_EQ(passlink::round_degree(2.49f), 2);
  EXPECT_EQ(passlink::round_degree(-0.4f), 0);
}

std::vector<Point3> heights(std::initializer_list<float> zs) {
  std::vector<Point3> p;
  float x = 0;
  for (float z : zs) p.push_back({x, x + 100, z}), x += 1;
  return p;
}

TEST(LowLinkChecks, AcceptAndShapeOrRefuse) {
  struct Case {
    std::vector<Point3> in;
    int accepted;
    std::vector<float> out;
  };
  const Case cases[] = {
      // Ends + 0.1, inner + 0.2; a height below the end is raised to it first.
      {heights({1, 2, 0.5f, 1}), 1, {1.1f, 2.2f, 1.2f, 1.1f}},
      // Nothing under the tool: the safe height, which the profile must stay below.
      {heights({1, -99999, 1}), 0, {}},
      {heights({1, 10, 1}), 0, {}},
      // A step above 2, a bump above 5 over the higher end.
      {heights({1, 3.5f, 1}), 0, {}},
      {heights({1, 3, 5, 6.5f, 6.1f, 4, 2}), 0, {}},
      {heights({1, 3, 5, 6, 6, 4, 2}), 1, {2.1f, 3.2f, 5.2f, 6.2f, 6.2f, 4.2f, 2.1f}},
  };
  for (const Case& c : cases) {
    std::vector<Point3> p = c.in;
    int accepted = -1;
    passlink::chkbas(10.0f, p, int(p.size()), accepted, 0);
    EXPECT_EQ(accepted, c.accepted);
    if (accepted == 1) {
      for (std::size_t i = 0; i < c.out.size(); ++i) EXPECT_NEAR(p[i].z, c.out[i], 1e-5) << i;
    }
  }
  // Exchanged back when the orientation flag is 1.
  std::vector<Point3> p = heights({1, 1, 1});
  int accepted = 0;
  passlink::chkbas(10.0f, p, 3, accepted, 1);
  ASSERT_EQ(accepted, 1);
  EXPECT_EQ(p[1].x, 101.0f);
  EXPECT_EQ(p[1].y, 1.0f);
}

TEST(LowLinkChecks, VariantRaisesOnlyTheInnerHeights) {
  std::vector<Point3> p = heights({2, 1, 3, 4});
  int accepted = 0;
  passlink::chkbs2(10.0f, p, 4, accepted, 0);
  ASSERT_EQ(accepted, 1);
  EXPECT_FLOAT_EQ(p[0].z, 2.0f);
  EXPECT_NEAR(p[1].z, 2.1f, 1e-6);
  EXPECT_NEAR(p[2].z, 3.1f, 1e-6);
  EXPECT_FLOAT_EQ(p[3].z, 4.0f);
}

TEST(Reduction, CollinearPointsAndMarkers) {
  std::vector<Point3> p;
  for (int i = 0; i < 25; ++i) p.push_back({float(i), 2.0f * i, 1.0f});
  int n = 25;
  passlink::redpol(p, n, 0.1f);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(p[0].x, 0.0f);
  EXPECT_EQ(p[1].x, 20.0f);
  EXPECT_EQ(p[2].x, 24.0f);
  // A bend keeps its corner.
  std::vector<Point3> q = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}};
  n = 5;
  passlink::redpol(q, n, 0.1f);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(q[1].x, 2.0f);
  EXPECT_EQ(q[1].y, 0.0f);
  // Lists over 4000 points are left alone.
  std::vector<Point3> big(4001, Point3{1, 1, 1});
  n = 4001;
  passlink::redpol(big, n, 0.1f);
  EXPECT_EQ(n, 4001);
}

TEST(Distances, ToALineAndBetweenPoints) {
  EXPECT_NEAR(passlink::dstdrt({0, 1, 0}, {-1, 0, 0}, {1, 0, 0}), 1.0f, 1e-6);
  EXPECT_NEAR(passlink::dstdrt({3, 4, 0}, {0, 0, 0}, {0, 0, 0}), 5.0f, 1e-6);
  EXPECT_NEAR(passlink::dstpts(0, 0, 0, 1, 2, 2), 3.0f, 1e-6);
}

TEST(SectionSegments, CrossingsPairedOrDiscarded) {
  // A square ring across the line across = 1: two crossings, one segment.
  const std::vector<float> square = {0, 0, 1, 2, 0, 1, 2, 4, 3, 0, 4, 3, 0, 0, 1};
  std::vector<passlink::SectionSegment> segs;
  passlink::intpol(square, 1.0f, segs);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_NEAR(segs[0].t1, 0.0f, 1e-6);
  EXPECT_NEAR(segs[0].t2, 4.0f, 1e-6);
  EXPECT_NEAR(segs[0].z2, 3.0f, 1e-6);
  // An open chain crossed three times: an odd count gives nothing.
  const std::vector<float> odd = {0, 0, 0, 2, 1, 0, 0, 2, 0, 2, 3, 0};
  segs.clear();
  passlink::intpol(odd, 1.0f, segs);
  EXPECT_TRUE(segs.empty());
  // A vertex on the line is moved just past it: still one segment.
  const std::vector<float> diamond = {1, 0, 0, 2, 1, 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
  segs.clear();
  passlink::intpol(diamond, 1.0f, segs);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_NEAR(segs[0].t1, 0.001f, 1e-3);
  EXPECT_NEAR(segs[0].t2, 2.0f, 2e-3);
  // Two crossings within 0.002 of each other are both discarded.
  const std::vector<float> thin = {0, 0, 0, 2, 0.001f, 0, 0, 0.002f, 0, 0, 0, 0};
  segs.clear();
  passlink::intpol(thin, 1.0f, segs);
  EXPECT_TRUE(segs.empty());
  float t = 0, z = 0;
  const float a[3] = {0, 0, 0}, b[3] = {0.00005f, 1, 1};
  EXPECT_FALSE(passlink::intsgl(a, b, 0.00002f, t, z));
}

// The cut of a ring edge by edge (intsgl on each edge, crossings within 0.002 of each other
// dropped, the rest in order of t and paired when even): intpol must give the same, rings
// wholly on one side of the line and rings with points within 0.001 of it included.
std::vector<passlink::SectionSegment> cut_edge_by_edge(const std::vector<float>& ring, float c) {
  struct X {
    float t, z;
  };
  std::vector<X> xs;
  for (std::size_t i = 0; i + 5 < ring.size(); i += 3) {
    float t, z;
    if (passlink::intsgl(&ring[i], &ring[i + 3], c, t, z)) xs.push_back({t, z});
  }
  std::vector<bool> dropped(xs.size(), false);
  for (std::size_t i = 0; i < xs.size(); ++i)
    for (std::size_t j = i + 1; j < xs.size(); ++j)
      if (std::fabs(xs[i].t - xs[j].t) <= 0.002f) dropped[i] = dropped[j] = true;
  std::vector<X> kept;
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (!dropped[i]) kept.push_back(xs[i]);
  std::stable_sort(kept.begin(), kept.end(), [](const X& a, const X& b) { return a.t < b.t; });
  std::vector<passlink::SectionSegment> out;
  if (kept.size() % 2 != 0) return out;
  for (std::size_t i = 0; i + 1 < kept.size(); i += 2) out.push_back({kept[i].t, kept[i].z, kept[i + 1].t, kept[i + 1].z});
  return out;
}

TEST(SectionSegments, RingsBesideTheLineAndTouchingIt) {
  const float c = 1.0f;
  // x of the three corners of a closed triangle, and the segments expected.
  const struct {
    float x0, x1, x2;
    std::size_t segments;
  } cases[] = {
      {0.5f, 0.7f, 0.9f, 0},        // wholly before the line
      {1.2f, 1.5f, 1.1f, 0},        // wholly past it
      {0.9995f, 1.0005f, 1.0f, 0},  // every corner within 0.001: all moved past
      {0.5f, 0.6f, 0.9995f, 1},     // one corner moved past: the ring is cut
      {0.5f, 1.0015f, 0.7f, 1},     // one corner just past
      {0.998f, 0.5f, 0.6f, 0},      // just before, not moved
  };
  for (const auto& k : cases) {
    const std::vector<float> ring = {k.x0, 0, 0, k.x1, 2, 1, k.x2, 4, 2, k.x0, 0, 0};
    std::vector<passlink::SectionSegment> segs;
    passlink::intpol(ring, c, segs);
    EXPECT_EQ(segs.size(), k.segments) << k.x0 << " " << k.x1 << " " << k.x2;
  }
  // Random rings about the line, against the cut edge by edge.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> near(-0.004f, 0.004f), along(-3.0f, 3.0f);
  int cut = 0;
  for (int i = 0; i < 4000; ++i) {
    const int corners = 3 + i % 3;
    std::vector<float> ring;
    for (int j = 0; j < corners; ++j) ring.insert(ring.end(), {c + near(rng) * float(1 + j % 2 * 100), along(rng), along(rng)});
    ring.insert(ring.end(), ring.begin(), ring.begin() + 3);
    std::vector<passlink::SectionSegment> segs;
    passlink::intpol(ring, c, segs);
    const auto want = cut_edge_by_edge(ring, c);
    ASSERT_EQ(segs.size(), want.size()) << i;
    for (std::size_t j = 0; j < segs.size(); ++j) {
      EXPECT_EQ(segs[j].t1, want[j].t1);
      EXPECT_EQ(segs[j].z1, want[j].z1);
      EXPECT_EQ(segs[j].t2, want[j].t2);
      EXPECT_EQ(segs[j].z2, want[j].z2);
    }
    if (!segs.empty()) ++cut;
  }
  EXPECT_GT(cut, 400);
}

// The parts of an edge, read off its squared length where that is certain, against the root
// and the quotient themselves: lengths about each multiple of the step, a few ulps either
// side, and at random.
TEST(EdgeParts, TheSquaredLengthGivesTheRootsCount) {
  const auto by_root = [](float l2, float step) {
    const float parts = std::floor(std::sqrt(l2) / step) + 1.0f;
    return parts < 1e6f ? (parts > -1e6f ? int(parts) : -1000000) : 1000000;
  };
  std::mt19937 rng(11);
  int checked = 0;
  for (const float step : {1.20598f, 0.2f, 3.7f, 0.001f, 123456.0f, 0.0f, -1.0f, std::nanf("")}) {
    const passlink::EdgeCuts cuts = passlink::edge_cuts(step);
    std::vector<float> l2s = {0.0f, -0.0f, 1e-30f, std::numeric_limits<float>::infinity(), std::nanf("")};
    for (int k = 0; k <= 5; ++k) {
      for (const double rel : {-3e-5, -1e-5, -5e-6, -1e-7, 0.0, 1e-7, 5e-6, 1e-5, 3e-5}) {
        float l2 = float(double(step) * k * (1.0 + rel) * (double(step) * k * (1.0 + rel)));
        for (int u = 0; u < 4; ++u) l2 = std::nextafter(l2, 0.0f);
        for (int u = 0; u < 9; ++u, l2 = std::nextafter(l2, std::numeric_limits<float>::infinity())) l2s.push_back(l2);
      }
    }
    std::uniform_real_distribution<float> any(0.0f, std::isfinite(step) ? std::fabs(step) * std::fabs(step) * 25.0f : 1.0f);
    for (int i = 0; i < 20000; ++i) l2s.push_back(any(rng));
    for (const float l2 : l2s) {
      ASSERT_EQ(passlink::edge_parts(l2, cuts), by_root(l2, step)) << "step " << step << " l2 " << l2;
      ++checked;
    }
  }
  EXPECT_GT(checked, 160000);
}

TEST(Frames, SegmentFrameAndItsTranspose) {
  passlink::LocalFrame f;
  passlink::creloc(1, 1, 4, 5, f);
  const float p[3] = {4, 5, 7};
  float q[3], back[3];
  passlink::trfloc(f, p, q);
  passlink::triloc(f, q, back);
  EXPECT_NEAR(back[0], 4.0f, 1e-5);
  EXPECT_NEAR(back[1], 5.0f, 1e-5);
  EXPECT_EQ(q[2], 7.0f);
  // The along coordinate grows by the segment's length between its ends.
  const float a[3] = {1, 1, 0};
  float qa[3];
  passlink::trfloc(f, a, qa);
  EXPECT_NEAR(q[1] - qa[1], 5.0f, 1e-5);
  EXPECT_NEAR(q[0] - qa[0], 0.0f, 1e-5);
  passlink::LocalFrame none;
  passlink::trfloc(none, p, q);
  EXPECT_EQ(q[0], 4.0f);
  float box[6] = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
  passlink::boxmaj(box, p);
  EXPECT_EQ(box[0], 4.0f);
  EXPECT_EQ(box[5], 7.0f);
}

TEST(NearestPoint, EdgesAndPlaneGeometry) {
  // prcpol against dense sampling of a triangle's edges.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-5, 5);
  for (int k = 0; k < 20; ++k) {
    std::vector<float> ring;
    for (int i = 0; i < 3; ++i) passlink::setptn(ring, i + 1, u(rng), u(rng), u(rng));
    float first[3];
    passlink::getpt(ring, 1, first);
    passlink::putptn(ring, 4, first);
    const float p[3] = {u(rng), u(rng), u(rng)};
    float q[3], d;
    passlink::prcpol(ring, p, q, d);
    float best = 1e30f;
    for (int e = 0; e < 3; ++e) {
      float a[3], b[3];
      passlink::getpt(ring, e + 1, a);
      passlink::getpt(ring, e + 2, b);
      for (int s = 0; s <= 20000; ++s) {
        const float w = s / 20000.0f;
        const float c[3] = {a[0] + w * (b[0] - a[0]), a[1] + w * (b[1] - a[1]), a[2] + w * (b[2] - a[2])};
        best = std::min(best, passlink::dstpnt(p, c));
      }
    }
    EXPECT_NEAR(d, best, 2e-3);
    EXPECT_NEAR(passlink::dstpnt(p, q), d, 1e-5);
  }
  // The frame of a normal is orthonormal with the normal as its third row.
  const float n[3] = {0, 0.6f, 0.8f};
  float m[9], t[9];
  passlink::calrep(n, m);
  passlink::trsmat(m, t);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float dot = 0;
      for (int k = 0; k < 3; ++k) dot += m[3 * i + k] * t[3 * k + j];
      EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5);
    }
  EXPECT_NEAR(m[7], 0.6f, 1e-6);
  const float p[3] = {1, 2, 3}, q[3] = {0, 0, 0};
  float o[3];
  passlink::prjnor(p, q, n, o);
  EXPECT_NEAR(o[1] * n[1] + o[2] * n[2], 0.0f, 1e-5);
  std::vector<float> ring = {1, 2, 3}, out;
  passlink::trfpol(m, ring, out);
  EXPECT_NEAR(out[2], 0.6f * 2 + 0.8f * 3, 1e-5);
  std::vector<float> a = {1, 2, 3, 4, 5, 6}, b;
  passlink::cpyptt(a, b, 2);
  EXPECT_EQ(b, a);
  float x, y, zz;
  passlink::getpti(a, 2, x, y, zz);
  EXPECT_EQ(zz, 6.0f);
  std::vector<passlink::SectionSegment> segs = {{0, 1, 2, 3}, {1, 5, 3, 5}};
  EXPECT_NEAR(passlink::hausec(segs, 1.5f), 5.0f, 1e-6);
  EXPECT_EQ(passlink::hausec(segs, 4.0f), -99999.0f);
}

}  // namespace
