#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core/ident.h"
#include "sweep/fin1/kernel1.h"
#include "sweep/nearindex.h"
#include "sweep/tests/kernel_fixture.h"
#include "sweep/options.h"
#include "sweep/passfiles.h"
#include "sweep/tooltable.h"

ZLM_IDENT("kernel1_test.cpp ZLM")

using namespace sweep;
using namespace sweep::fin1;

namespace {

using kerneltest::Rig;

// ---- Profile ------------------------------------------------------------------------------

TEST(FirstProfile, BallAndTorusSamplesFollowTheirFormulas) {
  struct Case {
    float radius, c, offset;
  };
  for (const Case& t : {Case{1.0f, 0.0f, 0.0f}, Case{0.5f, 1.5f, 0.0f}, Case{2.0f, -0.3f, 0.1f}}) {
    auto p = std::make_unique<FirstProfile>();
    p->build(t.radius, t.c, t.offset);
    const double R = double(t.radius) + t.offset, D = R + t.c;
    const double scale = 250000.0 / (2.0 * (D + 3.0) * (D + 3.0));
    EXPECT_NEAR(p->scale(), scale, 1e-5 * scale);
    const int rim = int(D * D * p->scale());
    EXPECT_EQ((*p)[rim], 0.0f);
    for (int j : {0, 1, 17, rim / 3, rim / 2, rim - 5, rim - 1}) {
      const double r = std::sqrt(j / double(p->scale()));
      double want;
      if (t.c <= 0.0f) {
        want = std::sqrt(R * R - (r - 0.002) * (r - 0.002)) - 0.014;
      } else if (r >= t.c) {
        want = std::sqrt(R * R - (r - 0.002 - t.c) * (r - 0.002 - t.c)) - 0.015;
      } else {
        want = R - 0.015;
      }
      EXPECT_NEAR((*p)[j], want, 2e-3) << j;  // float sqrt near the rim
    }
    for (int j : {rim + 1, rim + 100, int(2 * D * D * p->scale()), 250000}) EXPECT_EQ((*p)[j], -99999.0f) << j;
  }
}

// A tool whose reach D = R + c is -3 (no tool: outer radius 0, centre offset -3), or so near
// it that the scale overflows, reaches nowhere: every sample is no height and the scale is
// a finite number, so that a candidate's index is one (or lies beyond the table).
TEST(FirstProfile, AToolThatReachesNowhereHasNoHeightAndAFiniteScale) {
  struct Case {
    float radius, c;
  };
  for (const Case& t : {Case{0.0f, -3.0f}, Case{1.0f, -4.0f}, Case{0.0f, -3.0f + 1e-7f}, Case{0.0f, -2.9999f}}) {
    auto p = std::make_unique<FirstProfile>();
    p->build(t.radius, t.c, 0.0f);
    EXPECT_TRUE(std::isfinite(p->scale())) << t.c;
    EXPECT_GT(p->scale(), 0.0f) << t.c;
    int heights = 0;
    for (int j = 0; j < FirstProfile::kSamples; ++j)
      if ((*p)[j] != -99999.0f && (*p)[j] != 0.0f) ++heights;
    EXPECT_EQ(heights, 0) << t.c;
  }
  // A kind-0 candidate far away under such a profile: beyond the table, no contact.
  auto p = std::make_unique<FirstProfile>();
  p->build(0.0f, -3.0f + 1e-4f, 0.0f);
  Rig rig;
  Candidate c{1e5f, 5.0f, 1.0f, 1e9f, kCurveKind};
  rig.kernel->candidates().put(1, c);
  const std::vector<int> order{1};
  float h = -99999.0f;
  int kind = -1;
  contelem1(rig.kernel->candidates(), *p, order, 0.0f, 0.5f, h, kind);
  EXPECT_EQ(h, -99999.0f);
  EXPECT_EQ(kind, -1);
}

// ---- Candidates ---------------------------------------------------------------------------

TEST(Mkcer, PointsNearTheSectionBecomeCandidatesWithTheirKind) {
  Rig rig;
  const std::vector<ContactPoint> pts = {
      {10.2f, 3.0f, 1.0f, 0.5f, 4},    // |a - p| 0.2 < 0.495: in
      {9.51f, 4.0f, 2.0f, 0.5f, 3},    // 0.49: in
      {9.5f, 5.0f, 3.0f, 0.5f, 0},     // 0.5 - 0.005 not above: out (ball)
      {10.9f, 6.0f, 4.0f, 0.5f, 0},    // out for a ball, in with c = 0.5
  };
  int count = 2;  // appended after two
  mkcer(*rig.kernel, 0.0f, pts, 10.0f, 0, count);
  ASSERT_EQ(count, 4);
  const Candidate a = rig.kernel->candidates().get(3), b = rig.kernel->candidates().get(4);
  EXPECT_EQ(a.u, 3.0f);
  EXPECT_EQ(a.z, 1.0f);
  EXPECT_NEAR(a.d2, 0.04, 1e-6);
  EXPECT_NEAR(a.reach, std::sqrt(0.25 - 0.04), 1e-6);
  EXPECT_EQ(a.segment, 4);
  EXPECT_EQ(b.segment, 3);
  EXPECT_NEAR(b.reach, std::sqrt(0.25 - 0.49 * 0.49), 1e-4);
  // A torus (c = 0.5): rho = r + c, reach = r; direction 1: u is x.
  int n = 0;
  mkcer(*rig.kernel, 0.5f, pts, 4.5f, 1, n);  // y: 3, 4, 5, 6 against 4.5 +- 0.995
  ASSERT_EQ(n, 2);
  EXPECT_EQ(rig.kernel->candidates().get(1).u, 9.51f);
  EXPECT_EQ(rig.kernel->candidates().get(1).reach, 0.5f);
  EXPECT_NEAR(rig.kernel->candidates().get(2).d2, 0.25, 1e-6);
  EXPECT_EQ(rig.kernel->candidates().get(2).segment, 0);
}

// ---- Set-up -------------------------------------------------------------------------------

TEST(Iniproj1, FirstGenerationValues) {
  Rig rig;
  rig.options.tool_reach = 3.0f;
  ProjectionState st;
  float emax = 20.0f, emin = 5.0f;
  iniproj1(*rig.kernel, 0, 0, 1.0f, st, emax, emin, 0.0f, 30.0f);
  EXPECT_EQ(st.step, 0.5f);
  EXPECT_EQ(st.tolerance, 0.005f);
  EXPECT_EQ(st.epsilon, 2.5e-5f);
  EXPECT_EQ(st.fine_width, 3.0f);
  EXPECT_EQ(st.coarse_width, 50.0f);
  EXPECT_EQ(st.start_bound, -1.0f);
  EXPECT_EQ(st.end_bound, 31.0f);
  EXPECT_EQ(emin, 5.0f - 0.02f);
  EXPECT_EQ(emax, 20.0f + 0.02f);
}

// ---- Section segments ---------------------------------------------------------------------

struct Sections {
  Rig rig;
  int count = 0;
  void add(float u1, float z1, float u2, float z2, int kind) {
    rig.kernel->sections().append(count, u1, z1, u2, z2, kind, 0.0f);
  }
  void done() { rig.kernel->orseg(count); }
};

TEST(Hautseg1, NarrowWindowAndBoundaryIntervals) {
  Sections s;
  s.add(0.0f, 1.0f, 2.0f, 3.0f, 100);   // rises: interpolation 2.0 at u = 1
  s.add(1.003f, 5.0f, 4.0f, 5.0f, 100); // starts 0.003 beyond u: outside +-0.001
  s.add(1.0005f, 2.5f, 3.0f, 0.0f, 4);  // falls, u just before u1: counts at z1 2.5
  s.done();
  float h;
  int forbidden, kind;
  hautseg1(*s.rig.kernel, s.count, 1.0f, h, forbidden, kind, false);
  EXPECT_EQ(h, 2.5f);
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(forbidden, 0);
  hautseg1(*s.rig.kernel, s.count, 0.5f, h, forbidden, kind, false);
  EXPECT_EQ(h, 1.5f);
  EXPECT_EQ(kind, 100);
  // Nothing there.
  hautseg1(*s.rig.kernel, s.count, 10.0f, h, forbidden, kind, false);
  EXPECT_EQ(h, -99999.0f);
  EXPECT_EQ(kind, 0);
}

TEST(Hautseg1, BoundaryIntervalForbidsButKeepsTheHeight) {
  Sections s;
  s.add(0.0f, 1.0f, 4.0f, 1.0f, 100);
  s.add(1.0f, 99998.0f, 2.0f, 99998.0f, 40);
  s.add(0.0f, 7.0f, 4.0f, 7.0f, 3);  // after the interval
  s.done();
  float h;
  int forbidden, kind;
  hautseg1(*s.rig.kernel, s.count, 1.5f, h, forbidden, kind, false);
  // The interval leaves h as it is and the entries after it are still examined.
  EXPECT_EQ(forbidden, 1);
  EXPECT_EQ(h, 7.0f);
  EXPECT_EQ(kind, 3);
  // With the clearance off the query ends at the interval.
  hautseg1(*s.rig.kernel, s.count, 1.5f, h, forbidden, kind, true);
  EXPECT_EQ(forbidden, 1);
  EXPECT_EQ(h, 1.0f);
  EXPECT_EQ(kind, 40);
  // Outside the interval the surfaces give the height.
  hautseg1(*s.rig.kernel, s.count, 3.0f, h, forbidden, kind, false);
  EXPECT_EQ(forbidden, 0);
  EXPECT_EQ(h, 7.0f);
  EXPECT_EQ(kind, 3);
}

// ---- Contact points -----------------------------------------------------------------------

// Candidates put straight into the table, the near list in decreasing z + reach.
struct Near {
  Rig rig;
  std::vector<int> order;
  void put(const std::vector<Candidate>& cs) {
    for (std::size_t i = 0; i < cs.size(); ++i) rig.kernel->candidates().put(int(i) + 1, cs[i]);
    order.clear();
    for (std::size_t i = 0; i < cs.size(); ++i) order.push_back(int(i) + 1);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const Candidate ca = cs[std::size_t(a - 1)], cb = cs[std::size_t(b - 1)];
      return ca.z + ca.reach > cb.z + cb.reach;
    });
  }
};

TEST(Contelem1, BallOverAWallPointGivesTheSphere) {
  auto prof = std::make_unique<FirstProfile>();
  prof->build(1.0f, 0.0f, 0.0f);
  Near n;
  const float r = 1.0f, d2 = 0.09f;
  Candidate c{2.0f, 5.0f, std::sqrt(r * r - d2), d2, kWallKind};
  n.put({c});
  float h = -99999.0f;
  int kind = 0;
  contelem1(n.rig.kernel->candidates(), *prof, n.order, 2.4f, 0.0f, h, kind);
  EXPECT_NEAR(h, 5.0 + std::sqrt(1.0 - 0.09 - 0.16 + 4e-6), 1e-5);
  EXPECT_EQ(kind, 3);
  // choixz blanks a wall height unless the mini flag is set.
  float clearance = 0.0f, safety = -99999.0f, hh = h;
  choixz1(hh, -1000.0f, clearance, safety, kind, 0, 2.4f, 100.0f, -100.0f, 0);
  EXPECT_EQ(hh, 99999.0f);
  EXPECT_EQ(clearance, h);
  EXPECT_EQ(safety, h);
  hh = h;
  choixz1(hh, -1000.0f, clearance, safety, kind, 0, 2.4f, 100.0f, -100.0f, 1);
  EXPECT_EQ(hh, h);
}

TEST(Contelem1, CurvePointsUseTheProfileAndTorusPointsTheirFormula) {
  auto prof = std::make_unique<FirstProfile>();
  const float R = 0.5f, c = 1.0f;
  prof->build(R, c, 0.0f);
  Near n;
  n.put({Candidate{0.0f, 1.0f, 0.3f, 0.04f, kCurveKind}, Candidate{5.0f, 2.0f, 0.4f, 0.25f, kMachiningKind}});
  // Curve point: z + profile(INT((du^2 + d2) scale)), no test on du.
  float h = -99999.0f;
  int kind = -1;
  contelem1(n.rig.kernel->candidates(), *prof, n.order, 1.2f, c, h, kind);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(h, 1.0f + (*prof)[int((1.44f + 0.04f) * prof->scale())]);
  EXPECT_NEAR(h, 1.0 + std::sqrt(0.25 - std::pow(std::sqrt(1.48) - 0.002 - 1.0, 2)) - 0.015, 2e-3);
  // Grid point under the flat part (l <= c): z + reach - 0.015.
  h = -99999.0f;
  contelem1(n.rig.kernel->candidates(), *prof, n.order, 5.3f, c, h, kind);
  EXPECT_EQ(kind, 4);
  EXPECT_NEAR(h, 2.0 + 0.4 - 0.015, 1e-6);
  // Under the corner: l = sqrt(0.81 + 0.25) > c.
  h = -99999.0f;
  contelem1(n.rig.kernel->candidates(), *prof, n.order, 5.9f, c, h, kind);
  const double l = std::sqrt(0.81 + 0.25);
  EXPECT_NEAR(h, 2.0 + std::sqrt(0.16 - (l - 1.0) * (l - 1.0)) - 0.015, 1e-5);
  // Beyond lambda = c + reach - 0.002: nothing from it.
  h = -99999.0f;
  kind = 7;
  contelem1(n.rig.kernel->candidates(), *prof, n.order, 6.399f, c, h, kind);
  EXPECT_EQ(h, -99999.0f);
  EXPECT_EQ(kind, 7);
}

TEST(Contelem1, StopsAtTheFirstCandidateBelowTheHeight) {
  auto prof = std::make_unique<FirstProfile>();
  prof->build(1.0f, 0.0f, 0.0f);
  Near n;
  n.put({Candidate{0.0f, 3.0f, 1.0f, 0.0f, kWallKind}, Candidate{0.0f, 1.0f, 1.0f, 0.0f, kMachiningKind}});
  float h = 3.5f;
  int kind = 9;
  contelem1(n.rig.kernel->candidates(), *prof, n.order, 0.0f, 0.0f, h, kind);
  EXPECT_NEAR(h, 3.0 + std::sqrt(1.0 + 4e-6), 1e-6);
  EXPECT_EQ(kind, 3);
  h = 4.5f;  // above every z + reach: the loop stops at once
  contelem1(n.rig.kernel->candidates(), *prof, n.order, 0.0f, 0.0f, h, kind);
  EXPECT_EQ(h, 4.5f);
}

// contint is contelem1 without its early stop and without the profile branch: on
// candidates that are not curve points both give the same height, the ball form 0.014
// lower; listnkb selects the same candidates as listnk (in table order).
TEST(Contint, AgreesWithContelem1OnRandomCandidates) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> U(0.0f, 20.0f), Z(-2.0f, 2.0f), Rr(0.1f, 1.5f), D2(0.0f, 1.0f);
  std::uniform_int_distribution<int> K(0, 1);
  auto prof = std::make_unique<FirstProfile>();
  for (const float c : {0.0f, 0.6f}) {
    prof->build(1.0f, c, 0.0f);
    for (int round = 0; round < 20; ++round) {
      Near n;
      std::vector<Candidate> cs;
      for (int i = 0; i < 200; ++i) {
        Candidate cd{U(rng), Z(rng), Rr(rng), D2(rng), K(rng) ? kWallKind : kMachiningKind};
        if (c <= 0.0f) cd.d2 = 0.0f;
        cs.push_back(cd);
      }
      n.put(cs);
      for (int s = 0; s < 20; ++s) {
        const float u = U(rng);
        float h1 = -99999.0f, h2 = -99999.0f;
        int k1 = -1, k2 = -1;
        contelem1(n.rig.kernel->candidates(), *prof, n.order, u, c, h1, k1);
        contint(n.rig.kernel->candidates(), n.order, u, c, h2, k2);
        if (c > 0.0f) {
          EXPECT_EQ(h1, h2);
        } else if (h1 > -90000.0f) {
          EXPECT_NEAR(h2, h1 - 0.014f, 2e-6);
        }
        if (h1 > -90000.0f) {
          EXPECT_EQ(k1, k2);
        } else {
          EXPECT_EQ(h2, -99999.0f);
        }
      }
    }
  }
}

TEST(Listnkb, SelectsTheCandidatesOfListnk) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> U(0.0f, 40.0f), Z(-2.0f, 2.0f), Rr(0.1f, 1.5f);
  for (int round = 0; round < 10; ++round) {
    Rig a, b;
    const int m = 500;
    std::vector<Candidate> cs;
    for (int i = 0; i < m; ++i) cs.push_back(Candidate{U(rng), Z(rng), Rr(rng), 0.0f, i % 3});
    for (int i = 0; i < m; ++i) {
      a.kernel->candidates().put(i + 1, cs[std::size_t(i)]);
      b.kernel->candidates().put(i + 1, cs[std::size_t(i)]);
    }
    const float c = round % 2 ? 0.4f : 0.0f;
    const float u = U(rng);
    a.kernel->tricer(m);
    int active = m, near = 0;
    float ev1 = 0.0f, ev2 = 0.0f;
    a.kernel->listnk(c, u, 3.0f, active, ev1, near);
    std::multiset<std::tuple<float, float, float, int>> want, got;
    for (int i = 0; i < near; ++i) {
      const Candidate x = a.kernel->candidates().get(a.kernel->near_list()[std::size_t(i)]);
      want.insert({x.u, x.z, x.reach, x.segment});
    }
    int count = m;
    std::vector<int> nb;
    listnkb(*b.kernel, c, u, 3.0f, count, ev2, nb);
    for (int k : nb) {
      const Candidate x = b.kernel->candidates().get(k);
      got.insert({x.u, x.z, x.reach, x.segment});
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(ev1, ev2);
    EXPECT_EQ(count, active);  // the passed ones are gone from both
    EXPECT_TRUE(std::is_sorted(nb.begin(), nb.end()));
  }
}

// The search on the kernel's near list passes over the blocks of candidates beyond the
// tool's reach (sweep/nearindex.h): on columns of contact points (a steep segment of
// section.int standing or leaning) and scattered points of every kind, for a ball and a
// torus end, it finds the heights and kinds of the search that reads every candidate, and
// along a column it reads a few blocks per sample where the full search reads the column.
struct Column {
  float x, u, z0, dz, du;  // start and rise per point
  int count;
};

struct Section1 {
  std::vector<float> h;
  std::vector<int> kinds;
  long long read = 0;
};

// The search: 0 on the list (contelem1 on a span), 1 on the kernel without the summary of
// its near list, 2 on the kernel with it.
Section1 sample1(int search, float c, float tip, const std::vector<ContactPoint>& pts, const std::vector<float>& us) {
  auto prof = std::make_unique<FirstProfile>();
  prof->build(tip, c, 0.0f);
  KernelConfig config = kerneltest::small_config();
  config.near_index = search == 2;
  config.near_streams_by_table = true;  // as the first-generation kernel has it
  Rig rig(config);
  int count = 0;
  mkcer(*rig.kernel, c, pts, 0.0f, 0, count);
  rig.kernel->tricer(count);
  int active = count, near = 0;
  float event = 0.0f;
  rig.kernel->listnk(c, us.front(), 3.0f, active, event, near);
  Section1 s;
  const long long before = rig.kernel->candidates_read();
  for (float u : us) {
    float h = -99999.0f;
    int kind = 0;
    if (search > 0) {
      contelem1(*rig.kernel, *prof, u, c, near, h, kind);
    } else {
      contelem1(rig.kernel->candidates(), *prof, rig.kernel->near_list().first(std::size_t(near)), u, c, h, kind);
    }
    s.h.push_back(h);
    s.kinds.push_back(kind);
  }
  s.read = rig.kernel->candidates_read() - before;
  return s;
}

std::vector<ContactPoint> columns(const std::vector<Column>& cols, float r, int kind) {
  std::vector<ContactPoint> pts;
  for (const Column& col : cols)
    for (int i = 0; i < col.count; ++i)
      pts.push_back(ContactPoint{col.x, col.u + col.du * float(i), col.z0 + col.dz * float(i), r, std::int16_t(kind)});
  return pts;
}

TEST(Contelem1, TheKernelsSearchFindsWhatTheFullSearchFinds) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> X(-1.0f, 1.0f), U(0.0f, 3.0f), Z(-1.0f, 2.0f);
  struct Tool {
    float c, tip;
  };
  for (const Tool t : {Tool{0.0f, 1.0f}, Tool{1.5f, 0.5f}}) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("c " + std::to_string(t.c) + " round " + std::to_string(round));
      const float r = t.tip + 0.05f;
      // Columns among many scattered points, or one short column with a few scattered
      // points (whose contacts at the edge of the reach then count).
      const bool steep = round < 2;
      std::vector<ContactPoint> pts;
      if (steep)
        pts = columns({{0.3f, 1.0f, 0.0f, 0.35f, 0.0f, 3000}, {-0.5f, 0.2f, 0.0f, 0.35f, 0.0009f, 3000},
                       {0.1f, 2.5f, 900.0f, -0.3f, 0.0f, 3000}},
                      r, kWallKind);
      else
        pts = columns({{0.2f, 0.5f, 0.0f, 0.01f, 0.005f, 200}}, r, kWallKind);
      const int kinds[] = {kWallKind, kMachiningKind, kCurveKind};
      for (int i = 0, n = steep ? 300 : 12; i < n; ++i)
        pts.push_back(ContactPoint{X(rng), U(rng), Z(rng), r * (0.5f + 0.5f * float(i % 3)),
                                   std::int16_t(kinds[i % (round % 2 ? 3 : 2)])});
      std::shuffle(pts.begin(), pts.end(), rng);
      std::vector<float> us;
      for (int i = 0; i <= 300; ++i) us.push_back(0.01f * float(i));
      const Section1 full = sample1(0, t.c, t.tip, pts, us);
      const Section1 unindexed = sample1(1, t.c, t.tip, pts, us);
      const Section1 kernel = sample1(2, t.c, t.tip, pts, us);
      for (std::size_t i = 0; i < us.size(); ++i) {
        EXPECT_EQ(full.h[i], kernel.h[i]) << "u " << us[i];
        EXPECT_EQ(full.kinds[i], kernel.kinds[i]) << "u " << us[i];
      }
      EXPECT_EQ(unindexed.h, full.h);
      EXPECT_EQ(unindexed.kinds, full.kinds);
      EXPECT_LE(kernel.read, unindexed.read);
      if (steep) {
        EXPECT_GT(std::count_if(full.h.begin(), full.h.end(), [](float h) { return h > 100.0f; }), 0);
      }
    }
  }
}

TEST(Contelem1, AColumnOfPointsCostsAFewBlocksPerSample) {
  // A column of 20000 points 0.2 apart (a steep segment to 4000) under a torus end (c 4,
  // tip 1) 4.8 from the section, which it reaches from u = 4.44 on: the samples before read
  // no point of it.
  const float c = 4.0f, tip = 1.0f;
  const std::vector<ContactPoint> pts = columns({{4.8f, 6.0f, 0.0f, 0.2f, 0.0f, 20000}}, tip + 0.05f, kWallKind);
  std::vector<float> us;
  for (int i = 0; i <= 200; ++i) us.push_back(3.0f + 0.01f * float(i));
  const Section1 full = sample1(1, c, tip, pts, us);
  const Section1 kernel = sample1(2, c, tip, pts, us);
  EXPECT_EQ(full.h, kernel.h);
  EXPECT_GT(std::count_if(full.h.begin(), full.h.end(), [](float h) { return h > 1000.0f; }), 0);
  // A few blocks per sample, once the summary of the list is made (after half the list and
  // 1024, and the sample that makes it).
  EXPECT_LE(kernel.read, (long long)(3 * NearIndex::kBlock * us.size()) + 2LL * (long long)pts.size() + 1024);
  EXPECT_GT(double(full.read) / double(us.size()), 5000.0);
}

TEST(Contelem1, SeveralColumnsCostAFewBlocksEach) {
  // Four columns of 5000 points (steep segments to 1000) 1.8 and 2 from the section, whose
  // candidates interleave in the list, under a torus end (c 1.5, tip 0.5) that reaches each
  // only within 1 or 0.44 of it along the section (from 0.48 to 1.06 none): each column is
  // read in its run of the table, a few blocks per sample, where the full search reads the
  // columns out of reach.
  const float c = 1.5f, tip = 0.5f;
  const std::vector<ContactPoint> pts = columns(
      {{1.8f, -0.5f, 0.0f, 0.2f, 0.0f, 5000}, {-1.8f, 3.5f, 0.0f, 0.2f, 0.0f, 5000},
       {2.0f, 1.5f, 0.0f, 0.2f, 0.00005f, 5000}, {-2.0f, 2.2f, 0.0f, 0.2f, 0.0f, 5000}},
      tip + 0.05f, kWallKind);
  std::vector<float> us;
  for (int i = 0; i <= 300; ++i) us.push_back(0.01f * float(i));
  const Section1 full = sample1(1, c, tip, pts, us);
  const Section1 kernel = sample1(2, c, tip, pts, us);
  EXPECT_EQ(full.h, kernel.h);
  EXPECT_EQ(full.kinds, kernel.kinds);
  EXPECT_GT(std::count_if(full.h.begin(), full.h.end(), [](float h) { return h > 100.0f; }), 0);
  EXPECT_LE(kernel.read, (long long)(4 * 3 * NearIndex::kBlock * us.size()) + 2LL * (long long)pts.size() + 1024);
  EXPECT_GT(full.read, 4 * kernel.read) << kernel.read;
}

// ---- Decision -----------------------------------------------------------------------------

TEST(Choixz1, DecisionTable) {
  struct Case {
    float h, F;
    int kind, forbidden, mini;
    float u;
    float want_h, want_clearance, want_safety;
  };
  const float S0 = 1.0f;  // safety before
  const Case cases[] = {
      {-99999.0f, 2.0f, 0, 0, 0, 5.0f, 99999.0f, 99999.0f, S0},  // no contact, no mini
      {-99999.0f, 2.0f, 0, 0, 1, 5.0f, 2.0f, 2.0f, 2.0f},        // mini 1: the floor
      {-99999.0f, 2.0f, 0, 1, 0, 5.0f, 99998.0f, 99999.0f, S0},  // forbidden still applies
      {0.5f, 2.0f, 4, 0, 0, 5.0f, 2.0f, 2.0f, 2.0f},             // floor above, m < 2
      {0.5f, 2.0f, 4, 0, 2, 5.0f, 0.5f, 0.5f, S0},               // m = 2 keeps h
      {3.0f, 2.0f, 3, 0, 0, 5.0f, 99999.0f, 3.0f, 3.0f},         // wall blanked
      {3.0f, 2.0f, 3, 0, 1, 5.0f, 3.0f, 3.0f, 3.0f},             // unless mini
      {3.0f, 2.0f, 4, 0, 0, 10.5f, 99999.0f, 3.0f, 3.0f},        // beyond the extent
      {3.0f, 2.0f, 4, 1, 0, 5.0f, 99998.0f, 3.0f, 3.0f},         // boundary interval
  };
  for (const Case& c : cases) {
    float h = c.h, clearance = -1.0f, safety = S0;
    choixz1(h, c.F, clearance, safety, c.kind, c.forbidden, c.u, 10.0f, 0.0f, c.mini);
    EXPECT_EQ(h, c.want_h) << c.h << " " << c.mini;
    EXPECT_EQ(clearance, c.want_clearance) << c.h << " " << c.mini;
    EXPECT_EQ(safety, c.want_safety) << c.h << " " << c.mini;
  }
}

// ---- Chord distance -----------------------------------------------------------------------

TEST(Distlig, SquaredPerpendicularDistance) {
  struct Case {
    float u1, z1, u2, z2, up, zp;
  };
  const Case cases[] = {{0, 0, 2, 1, 1, 1}, {1, 3, 4, -1, 2, 2}, {0, 0, 1, 10, 0.5f, 4}, {-3, 1, 5, 2, 0, 0}};
  for (const Case& c : cases) {
    const double du = c.u2 - c.u1, dz = c.z2 - c.z1;
    const double cross = (double(c.up) - c.u1) * dz - (double(c.zp) - c.z1) * du;
    const double want = cross * cross / (du * du + dz * dz);
    EXPECT_NEAR(sweep::fin1::distlig(c.u1, c.z1, c.u2, c.z2, c.up, c.zp), want, 1e-5 * (1.0 + want));
  }
  // A flat chord: the height difference alone.
  EXPECT_EQ(sweep::fin1::distlig(0, 1, 5, 1.0005f, 2, 1.5f), 0.25f);
}

}  // namespace
