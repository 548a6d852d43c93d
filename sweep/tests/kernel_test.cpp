// The projection kernel's tables, set-up and sweep-line lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/segmented.h"
#include "core/fileunits.h"
#include "sweep/kernel.h"
#include "sweep/tests/kernel_fixture.h"
#include "tools/testkit/testkit.h"

// Drives the kernel through the fixture's Rig and compares its lists, tables and heights with
// hand-computed values, with brute-force sets or with a second run. The list tests fill the
// section or candidate table, prepare the kernel, and then sample at increasing abscissas, because
// an entry that has been passed is dropped for good. Wide coarse bands feed narrow fine ones, and
// the random walks check both levels after the events that rebuild them. The scratch-file tests
// repeat such work with few candidates in memory and expect identical results.
ZLM_IDENT("kernel_test.cpp ZLM")

namespace {

using namespace sweep;
using kerneltest::Rig;

// ---------------------------------------------------------------------------------------
// Set-up.

TEST(KernelSetUp, StepRule) {
  // The step is a sixth of the reach, held between 0.2 and 0.8: a reach of 0.6 would give 0.1 and
  // is raised to 0.2, 3.0 gives 0.5, and 6.0 would give 1.0 and is cut to 0.8. The comparison is
  // exact, so the expected values are written as the same float divisions.
  struct Row {
    float reach, step;
  } rows[] = {{-3.0f, 0.2f}, {0.0f, 0.2f}, {0.6f, 0.2f},  {1.2f, 1.2f / 6.0f}, {1.5f, 0.25f},
              {3.0f, 0.5f},  {4.8f, 0.8f}, {4.79f, 4.79f / 6.0f}, {6.0f, 0.8f}, {100.0f, 0.8f}};
  for (const Row& r : rows) EXPECT_EQ(projection_step(r.reach), r.step) << r.reach;
}

// The window -2 to 12 is widened by 1 on both sides for the bounds, while the sweep itself starts
// at -2. The step is 2.4 / 6 = 0.4.
TEST(KernelSetUp, IniprojSetsTheStateAndOrientsTheSections) {
  Rig rig;
  rig.options.tool_reach = 2.4f;
  IntersectionTable& t = rig.kernel->sections();
  int n = 0;
  t.append(n, 5.0f, 1.0f, 2.0f, 3.0f, 100, 0.0f);  // reversed
  t.append(n, 1.0f, 4.0f, 6.0f, 7.0f, 3, 0.0f);
  t.append(n, 3.0f, 0.5f, 3.0f, 0.25f, 100, 0.0f);  // vertical: u1 = u2 stays
  rig.paths->count = 17;
  ProjectionState st;
  float emax = 9.0f, emin = 1.0f;
  rig.kernel->iniproj(n, 42, 7.5f, st, emax, emin, -2.0f, 12.0f);
  EXPECT_EQ(rig.paths->count, 0);
  EXPECT_EQ(st.step, 0.4f);
  EXPECT_EQ(st.tolerance, 0.001f);
  EXPECT_GT(double(st.epsilon), 1e-6);
  // The float nearest to 1e-6 lies just below it, so the next float up is the first one that
  // really exceeds 1e-6.
  EXPECT_EQ(st.epsilon, std::nextafter(1e-6f, 1.0f));
  EXPECT_EQ(st.fine_width, 3.0f);
  EXPECT_EQ(st.coarse_width, 50.0f);
  EXPECT_EQ(st.start_bound, -3.0f);
  EXPECT_EQ(st.end_bound, 13.0f);
  EXPECT_EQ(st.u, -2.0f);
  EXPECT_EQ(st.live_sections, 3);
  EXPECT_EQ(st.live_candidates, 42);
  // A value far below the window makes the first sample reach both thresholds, so both levels are
  // built before a list is read.
  EXPECT_EQ(st.next_coarse, -999999.0f);
  EXPECT_EQ(st.next_fine, -999999.0f);
  EXPECT_EQ(st.refinement_state, 0);
  EXPECT_EQ(st.refinement_flag, 0);
  EXPECT_EQ(emax, 9.0f);
  // The lower limit is passed by reference and comes back lowered by 0.01; the upper one is
  // unchanged.
  EXPECT_EQ(emin, 1.0f - 0.01f);
  // The ends are exchanged as pairs of u and z, so the section stays the same line with u1 <= u2.
  EXPECT_EQ(t[1].u1, 2.0f);
  EXPECT_EQ(t[1].z1, 3.0f);
  EXPECT_EQ(t[1].u2, 5.0f);
  EXPECT_EQ(t[1].z2, 1.0f);
  EXPECT_EQ(t[2].u1, 1.0f);
  EXPECT_EQ(t[3].z1, 0.5f);
  const auto list = rig.kernel->active_list();
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list[2], 3);
}

TEST(KernelSetUp, TheDebugFlagShowsTheCounts) {
  Rig rig;
  rig.options.debug = 1;
  ProjectionState st;
  float emax = 0.0f, emin = 0.0f;
  testing::internal::CaptureStdout();
  rig.kernel->iniproj(0, 42, 7.5f, st, emax, emin, 0.0f, 1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "  ki nkk 0 42 7.500000\n");
  rig.options.debug = 0;
  testing::internal::CaptureStdout();
  rig.kernel->iniproj(0, 42, 7.5f, st, emax, emin, 0.0f, 1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// With no sections and no candidates the 41 samples still run the whole chain of lists, hautseg
// and contelem, and the result must stay at the no-height value.
TEST(KernelSetUp, EmptySectionKeepsEveryListEmpty) {
  Rig rig;
  rig.set_run_tool(1.0f, 0.0f);
  std::vector<float> us;
  for (int i = 0; i <= 40; ++i) us.push_back(float(i) * 0.25f);
  const std::vector<float> h = rig.heights(3.0f, 0.0f, 10.0f, 0, 0, us);
  for (float v : h) EXPECT_EQ(v, kNoHeight);
}

TEST(KernelSetUp, TheFirstSampleRunsBothLevels) {
  Rig rig;
  ProjectionState st;
  float emax = 0.0f, emin = 0.0f;
  rig.kernel->iniproj(0, 0, 0.0f, st, emax, emin, -50.0f, 10.0f);
  // The return value tells which level was rebuilt: 2 for coarse and fine, 1 for fine alone, 0 for
  // neither. The first call sets the thresholds to 0.02 and -46.98, so -48 rebuilds nothing, -46.9
  // passes the fine one and 0.03 passes the coarse one.
  EXPECT_EQ(rig.kernel->advance_lists(st, 0.0f, -50.0f), 2);
  EXPECT_EQ(st.next_coarse, -50.0f + 50.0f + 0.02f);
  EXPECT_EQ(st.next_fine, -50.0f + 3.0f + 0.02f);
  EXPECT_EQ(rig.kernel->advance_lists(st, 0.0f, -48.0f), 0);
  EXPECT_EQ(rig.kernel->advance_lists(st, 0.0f, -46.9f), 1);
  EXPECT_EQ(rig.kernel->advance_lists(st, 0.0f, 0.03f), 2);
}

// ---------------------------------------------------------------------------------------
// Section segment lists.

TEST(SectionLists, InclusiveEdgesOfTheCoarseAndFineBands) {
  // With u = 10 the coarse band runs from 8 to 62 and the fine band from 8.9 to 13.1. Entries are
  // placed exactly on an edge or one float beside it, so a changed comparison or a differently
  // rounded bound shows up.
  Rig rig;
  IntersectionTable& t = rig.kernel->sections();
  const float u = 10.0f;
  const float lo = u - 2.0f, hi = u + 50.0f + 2.0f;
  int n = 0;
  t.append(n, 0.0f, 0.0f, lo, 0.0f, 100, 0.0f);                                 // 1 ends at u - 2: stays
  t.append(n, 0.0f, 0.0f, std::nextafter(lo, -1.0f), 0.0f, 100, 0.0f);          // 2 ends before: gone
  t.append(n, hi, 0.0f, hi + 5.0f, 0.0f, 100, 0.0f);                            // 3 starts at hi: coarse
  t.append(n, std::nextafter(hi, 100.0f), 0.0f, hi + 5.0f, 0.0f, 100, 0.0f);    // 4 beyond: live only
  t.append(n, u - 1.1f, 0.0f, u - 1.1f, 0.0f, 100, 0.0f);                       // 5 fine lower edge
  t.append(n, u + 3.0f + 0.1f, 0.0f, u + 4.0f, 0.0f, 100, 0.0f);                // 6 fine upper edge
  t.append(n, 0.0f, 0.0f, std::nextafter(u - 1.1f, -1.0f), 0.0f, 100, 0.0f);    // 7 passed for fine
  rig.kernel->orseg(n);
  int live = n, coarse = 0, fine = 0;
  float next = 0.0f;
  // The coarse sweep has to come first: it sets the coarse count that actseg then narrows.
  rig.kernel->actelem(u, 50.0f, live, next, coarse);
  EXPECT_EQ(next, u + 50.0f + 0.02f);
  // The three lists are leading parts of one array, told apart by their counts. Sets are compared
  // because the order within a part is not fixed by this test.
  auto set_of = [&](int k) {
    std::set<int> s;
    for (int i = 0; i < k; ++i) s.insert(rig.kernel->active_list()[std::size_t(i)]);
    return s;
  };
  EXPECT_EQ(live, 6);
  EXPECT_EQ(set_of(live), (std::set<int>{1, 3, 4, 5, 6, 7}));
  EXPECT_EQ(coarse, 5);
  EXPECT_EQ(set_of(coarse), (std::set<int>{1, 3, 5, 6, 7}));
  rig.kernel->actseg(u, 3.0f, coarse, next, fine);
  EXPECT_EQ(next, u + 3.0f + 0.02f);
  EXPECT_EQ(set_of(fine), (std::set<int>{5, 6}));
  EXPECT_EQ(coarse, 3);  // 1 and 7 were passed by the fine sweep
  EXPECT_EQ(set_of(coarse), (std::set<int>{3, 5, 6}));
  // The fine sweep marks what it drops by overwriting the end in the table. The live count is not
  // handed to actseg, so this mark is what lets the next coarse sweep discard the entry.
  EXPECT_EQ(t[1].u2, kDroppedEnd);
  EXPECT_EQ(t[7].u2, kDroppedEnd);
  EXPECT_EQ(t[5].u2, u - 1.1f);
}

// Brute-force sets after every event of a random walk along a random section.
TEST(SectionLists, RandomWalkMatchesBruteForceSets) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 20; ++trial) {
    Rig rig;
    IntersectionTable& t = rig.kernel->sections();
    std::uniform_real_distribution<float> pos(-20.0f, 220.0f), len(0.0f, 15.0f), zz(-5.0f, 5.0f);
    const int count = 400;
    int n = 0;
    for (int i = 0; i < count; ++i) {
      // Every fifth section has zero length and every second one is reversed, so the orientation
      // and the vertical case are part of the walk.
      float a = pos(rng), b = a + (i % 5 == 0 ? 0.0f : len(rng));
      if (i % 2) std::swap(a, b);
      t.append(n, a, zz(rng), b, zz(rng), 100, 0.0f);
    }
    ProjectionState st;
    float emax = 200.0f, emin = 0.0f;
    rig.kernel->iniproj(n, 0, 0.0f, st, emax, emin, 0.0f, 200.0f);
    // The ends are copied after iniproj has oriented them and before the walk, because the fine
    // sweep overwrites u2 of dropped entries and the brute-force sets need the true values.
    std::vector<float> u1(count + 1), u2(count + 1);
    for (int e = 1; e <= count; ++e) {
      u1[std::size_t(e)] = t[e].u1;
      u2[std::size_t(e)] = t[e].u2;
      ASSERT_LE(t[e].u1, t[e].u2);
    }
    // Steps reach up to 7, more than the fine width of 3, so the walk also jumps over whole fine
    // bands.
    std::uniform_real_distribution<float> stepd(0.01f, 7.0f);
    std::set<int> coarse_band;  // the set at the last coarse event
    float u = 0.0f;
    std::set<int> gone;
    while (u < 230.0f) {
      const int level = rig.kernel->advance_lists(st, 0.0f, u);
      const auto list = rig.kernel->active_list();
      auto set_of = [&](int k) {
        std::set<int> s;
        for (int i = 0; i < k; ++i) s.insert(list[std::size_t(i)]);
        return s;
      };
      if (level == 2) {
        // After the coarse sweep and the fine one that follows it: the live entries not
        // passed are those that end at or after u - 1.1 (the fine sweep drops the passed
        // coarse ones; every other live entry starts beyond the coarse band); an entry the
        // fine sweep dropped may stay among the live ones until the next coarse sweep,
        // marked by its end -999999.0.
        const float lo = u - 2.0f, hi = u + 50.0f + 2.0f, lo_fine = u - 1.1f;
        std::set<int> live_bf, coarse_bf;
        for (int e = 1; e <= count; ++e) {
          if (u2[std::size_t(e)] < lo) continue;
          if (u1[std::size_t(e)] <= hi) coarse_bf.insert(e);
          if (u2[std::size_t(e)] >= lo_fine) live_bf.insert(e);
        }
        std::set<int> live_now;
        for (int e : set_of(st.live_sections)) {
          if (t[e].u2 == kDroppedEnd) {
            ASSERT_LT(u2[std::size_t(e)], lo_fine) << e;
            continue;
          }
          live_now.insert(e);
        }
        ASSERT_EQ(live_now, live_bf) << "u " << u;
        for (int e : gone) ASSERT_EQ(live_now.count(e), 0u) << "a passed entry came back";
        // The set grows over the walk. As u only increases, an entry that has once ended behind
        // the lower edge can not become live again.
        for (int e = 1; e <= count; ++e)
          if (!live_bf.count(e)) gone.insert(e);
        coarse_band = coarse_bf;
      }
      if (level >= 1) {
        const float lo = u - 1.1f, hi = u + 3.0f + 0.1f;
        std::set<int> coarse_now, fine_bf;
        // Filtering the set of the last coarse event by the present lower edge gives the same
        // result as the fine sweeps dropping entries one after another, since that edge only moves
        // forward. An entry that came within reach after the last coarse event is rightly absent.
        for (int e : coarse_band) {
          if (u2[std::size_t(e)] < lo) continue;
          coarse_now.insert(e);
          if (u1[std::size_t(e)] <= hi) fine_bf.insert(e);
        }
        ASSERT_EQ(set_of(st.coarse), coarse_now) << "u " << u;
        ASSERT_EQ(set_of(st.fine), fine_bf) << "u " << u;
        // The fine entries come first, within the coarse ones within the live ones.
        ASSERT_LE(st.fine, st.coarse);
        ASSERT_LE(st.coarse, st.live_sections);
      }
      u += stepd(rng);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Candidate lists.

struct CandidateWalk {
  // Candidate ids (the segment field) seen at each event, for comparing two runs.
  std::vector<std::vector<int>> orders, nears;
  std::vector<std::vector<float>> keys;
};

// Random candidates identified by their segment field; a random walk with the lists checked
// against brute force after every event.
CandidateWalk walk_candidates(Rig& rig, unsigned seed, float c, int count, bool check) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-10.0f, 210.0f), reach(0.0f, 3.0f), zz(-4.0f, 4.0f);
  std::vector<Candidate> all(std::size_t(count) + 1);
  CandidateTable& t = rig.kernel->candidates();
  for (int k = 1; k <= count; ++k) {
    Candidate cd{pos(rng), zz(rng), reach(rng), 0.25f, k};
    // Copying both z and reach from the candidate before gives exactly equal sort keys at
    // independent positions, so the walk includes ties.
    if (k % 7 == 0) cd.z = all[std::size_t(k - 1)].z;  // ties of z + reach
    if (k % 7 == 0) cd.reach = all[std::size_t(k - 1)].reach;
    all[std::size_t(k)] = cd;
    t.put(k, cd);
  }
  ProjectionState st;
  float emax = 200.0f, emin = 0.0f;
  rig.kernel->iniproj(0, count, 0.0f, st, emax, emin, 0.0f, 200.0f);
  std::uniform_real_distribution<float> stepd(0.01f, 6.0f);
  std::set<int> coarse_ids;
  // This set is kept across coarse events; the lower edge never moves back, so a candidate once
  // passed stays passed.
  std::set<int> gone_order;
  CandidateWalk w;
  float u = 0.0f;
  while (u < 220.0f) {
    const int level = rig.kernel->advance_lists(st, c, u);
    // At level 0 the lists are unchanged, so nothing is recorded. Two runs with the same seed take
    // the same steps and can be compared event by event.
    if (level >= 1) {
      const auto order = rig.kernel->candidate_order();
      const auto keys = rig.kernel->order_keys();
      const auto near = rig.kernel->near_list();
      std::vector<int> ids, nids;
      std::vector<float> ks;
      for (int e = 0; e < st.active; ++e) {
        const Candidate cd = t.get(order[std::size_t(e)]);
        ids.push_back(cd.segment);
        ks.push_back(keys[std::size_t(e)]);
      }
      for (int e = 0; e < st.near; ++e) nids.push_back(t.get(near[std::size_t(e)]).segment);
      w.orders.push_back(ids);
      w.nears.push_back(nids);
      w.keys.push_back(ks);
      if (check) {
        if (level == 2) {
          // The tool offset c widens the band on both sides, and a candidate counts as present
          // over its whole extent u - reach to u + reach. With c = 0.75 and u = 100 the band is
          // 97.25 to 152.75.
          const float lo = u - 2.0f - c, hi = u + 50.0f + 2.0f + c;
          std::set<int> live_bf, coarse_bf;
          for (int k = 1; k <= count; ++k) {
            const Candidate& cd = all[std::size_t(k)];
            if (cd.u + cd.reach < lo) continue;
            live_bf.insert(k);
            if (cd.u - cd.reach <= hi) coarse_bf.insert(k);
          }
          std::set<int> live_now;
          // The live candidates are read as records 1 to live_candidates of the table itself,
          // whereas the active ones are reached through the order list.
          for (int k = 1; k <= st.live_candidates; ++k) live_now.insert(t.get(k).segment);
          EXPECT_EQ(live_now, live_bf) << "u " << u;
          // The active list has ample room in these rigs, so the band must not have been halved;
          // the brute-force sets above assume the width of 50.
          EXPECT_EQ(rig.kernel->candidate_band(), 50.0f);
          coarse_ids = coarse_bf;
        }
        const float lo = u - 1.1f - c, hi = u + 3.0f + 0.1f + c;
        std::set<int> active_bf;
        std::vector<int> near_bf;
        for (int id : coarse_ids) {
          const Candidate& cd = all[std::size_t(id)];
          if (cd.u + cd.reach < lo) gone_order.insert(id);
        }
        for (int id : coarse_ids)
          if (!gone_order.count(id)) active_bf.insert(id);
        EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), active_bf) << "u " << u;
        // The set comparison alone would not notice a candidate listed twice.
        EXPECT_EQ(ids.size(), active_bf.size());
        for (std::size_t e = 0; e < ids.size(); ++e) {
          const Candidate& cd = all[std::size_t(ids[e])];
          EXPECT_EQ(ks[e], cd.z + cd.reach);
          if (e > 0) {
            EXPECT_GE(ks[e - 1], ks[e]) << "the order must not increase";
          }
          // The expected near list is collected in the order of the active one and compared as a
          // sequence, because it must keep the decreasing keys.
          if (cd.u - cd.reach <= hi) near_bf.push_back(ids[e]);
        }
        EXPECT_EQ(nids, near_bf) << "u " << u;  // the near list keeps the order
      }
    }
    u += stepd(rng);
  }
  return w;
}

TEST(CandidateLists, RandomWalkMatchesBruteForce) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    Rig rig;
    // Odd seeds run without a tool offset, even seeds with 0.75.
    walk_candidates(rig, seed, seed % 2 ? 0.0f : 0.75f, 600, true);
  }
}

TEST(CandidateLists, TricerSortsByDecreasingZPlusReach) {
  Rig rig;
  CandidateTable& t = rig.kernel->candidates();
  const float z[] = {1.0f, 3.0f, 2.0f, 3.0f, -1.0f};
  const float r[] = {0.5f, 0.0f, 2.0f, 1.0f, 0.25f};
  for (int k = 1; k <= 5; ++k) t.put(k, Candidate{0.0f, z[k - 1], r[k - 1], 0.0f, k});
  rig.kernel->tricer(5);
  const auto order = rig.kernel->candidate_order();
  const auto keys = rig.kernel->order_keys();
  // The keys are moved together with the order list: entry e of one belongs to entry e of the
  // other.
  EXPECT_EQ(std::vector<float>(keys.begin(), keys.begin() + 5), (std::vector<float>{4.0f, 4.0f, 3.0f, 1.5f, -0.75f}));
  // Candidates 3 and 4 share the key 4.0 and come first in either order, then 2 (3.0), 1
  // (1.5) and 5 (-0.75).
  std::set<int> first_two{order[0], order[1]};
  EXPECT_EQ(first_two, (std::set<int>{3, 4}));
  EXPECT_EQ(order[2], 2);
  EXPECT_EQ(order[3], 1);
  EXPECT_EQ(order[4], 5);
}

TEST(CandidateLists, TheBandIsHalvedWhenTheActiveCandidatesDoNotFit) {
  // 1001 candidates at u = 0.0, 0.1, ..., 100.0 with no reach: at u = 0 the band B holds
  // the candidates up to B + 2.0: 521 for 50, 271 for 25, 146 for 12.5, 83 for 6.25, 52 for
  // 3.125 and 36 for 1.5625.
  struct Row {
    int capacity;
    float band;
    int active;
  } rows[] = {{600, 50.0f, 521}, {300, 25.0f, 271}, {200, 12.5f, 146},
              {100, 6.25f, 83},  {60, 3.125f, 52},  {40, 1.5625f, 36}};
  for (const Row& row : rows) {
    kerneltest::Rig rig([&] {
      KernelConfig c = kerneltest::small_config();
      c.active_candidates = row.capacity;
      return c;
    }());
    CandidateTable& t = rig.kernel->candidates();
    for (int k = 1; k <= 1001; ++k) t.put(k, Candidate{float(k - 1) * 0.1f, 0.0f, 0.0f, 0.0f, k});
    int live = 1001, active = 0;
    float next = 0.0f;
    // The band is halved until the active candidates fit. With room for 200, the counts 521 and
    // 271 are too many and 146 at 12.5 fits; with room for 40 it takes five halvings to reach 36.
    rig.kernel->listcer(0.0f, 0.0f, 50.0f, live, next, active);
    EXPECT_EQ(rig.kernel->candidate_band(), row.band) << row.capacity;
    EXPECT_EQ(active, row.active) << row.capacity;
    // The next coarse event follows the width actually used. Keeping 50 here would leave out
    // candidates that the shortened band did not cover.
    EXPECT_EQ(next, 0.0f + row.band + 0.02f);
    // Candidates beyond the shortened band stay live, so a later event can still take them up.
    EXPECT_EQ(live, 1001);
    for (int e = 0; e < active; ++e) {
      const Candidate cd = t.get(rig.kernel->candidate_order()[std::size_t(e)]);
      EXPECT_LE(cd.u, row.band + 2.0f);
    }
  }
}

TEST(CandidateLists, MarqlistMakesTheExaminedSegmentsFreshAgain) {
  Rig rig;
  rig.set_run_tool(1.0f, 0.0f);
  std::vector<kerneltest::Seg3> segs = {{0.0f, 1.0f, 0.0f, 0.0f, 4.0f, 0.0f}, {0.2f, 1.0f, 0.5f, 0.3f, 4.0f, 0.2f}};
  const int slot = rig.tools->enrout(1.0f, 0.0f, 0.0f, 3);
  const int n = rig.load_segments(0.0f, 0.0f, 5.0f, segs, slot);
  ASSERT_GT(n, 0);
  rig.heights(0.0f, 0.0f, 5.0f, 0, n, {2.5f});
  // Without an examined segment the loop below would prove nothing, as the flags could still be as
  // they were loaded. The flag must be back at 1 so that the next sample considers the segment
  // again.
  ASSERT_GT(rig.kernel->examined_count(), 0);
  for (int g = 1; g <= rig.kernel->segments().count; ++g) EXPECT_EQ(rig.kernel->segments()[g].fresh, 1);
}

// ---------------------------------------------------------------------------------------
// The scratch file of the candidates.

class SpillFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record length of 20 is five fields of four bytes. Opening with replace gives each test
    // an empty file.
    core::FileStatus st = 0;
    ASSERT_EQ(core::open_unit(kUnit, dir_.sys() + "\\cer.tmp", core::direct_file(20, core::OpenStatus::replace), st),
              0)
        << core::last_unit_error();
  }
  void TearDown() override { core::close_unit(kUnit); }
  static constexpr int kUnit = 28;
  testkit::TempDir dir_;
};

TEST_F(SpillFile, RecordsAreFiveLittleEndianFieldsAtTheirPosition) {
  KernelConfig cfg = kerneltest::small_config();
  cfg.candidate_memory = 3;
  Rig rig(cfg);
  CandidateTable& t = rig.kernel->candidates();
  // The limit itself is already outside: with 3, candidates 1 and 2 stay in memory and 3 goes to
  // the file.
  EXPECT_TRUE(t.in_memory(2));
  EXPECT_FALSE(t.in_memory(3));
  t.put(1, Candidate{9.0f, 9.0f, 9.0f, 9.0f, 9});
  t.put(3, Candidate{1.5f, -2.0f, 0.25f, 4.0f, 7});
  t.put(4, Candidate{-1.0f, 0.0f, 1.0f, 2.0f, 300001});
  // The unit is closed before the bytes are read from outside, and then opened again as an old
  // file so that the records survive for the reads below.
  core::close_unit(kUnit);
  const std::string bytes = testkit::read_bytes(dir_.file("cer.tmp"));
  // Records 1 and 2 were never written (a hole of zeros); record 3 at byte 40.
  const std::string expected = std::string(40, '\0') +
                               // 1.5, -2.0, 0.25, 4.0, 7
                               std::string("\x00\x00\xc0\x3f\x00\x00\x00\xc0\x00\x00\x80\x3e\x00\x00\x80\x40\x07\x00\x00\x00", 20) +
                               // -1.0, 0.0, 1.0, 2.0, 300001 (0x000493e1)
                               std::string("\x00\x00\x80\xbf\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x40\xe1\x93\x04\x00", 20);
  EXPECT_EQ(testkit::hex(bytes), testkit::hex(expected));
  core::FileStatus st = 0;
  ASSERT_EQ(core::open_unit(kUnit, dir_.sys() + "\\cer.tmp", core::direct_file(20, core::OpenStatus::old_file), st), 0);
  const Candidate back = t.get(4);
  EXPECT_EQ(back.u, -1.0f);
  EXPECT_EQ(back.reach, 1.0f);
  EXPECT_EQ(back.d2, 2.0f);
  EXPECT_EQ(back.segment, 300001);
  // The file has zeros at this record, so the 9 shows that the read took the copy in memory.
  EXPECT_EQ(t.get(1).segment, 9);  // memory
}

TEST_F(SpillFile, LicerAndEccerOnTheProcessKernel) {
  // The number equals the memory limit of the process kernel, the smallest one that goes to the
  // file; 300001 is skipped and leaves a gap.
  eccer(300000, 1.5f, -2.0f, 0.25f, 4.0f, 7);
  eccer(300002, -1.0f, 0.0f, 1.0f, 2.0f, 9);
  float u = 0, z = 0, reach = 0, d2 = 0;
  int segment = 0;
  licer(300000, u, z, reach, d2, segment);
  EXPECT_EQ(u, 1.5f);
  EXPECT_EQ(z, -2.0f);
  EXPECT_EQ(reach, 0.25f);
  EXPECT_EQ(d2, 4.0f);
  EXPECT_EQ(segment, 7);
  licer(300002, u, z, reach, d2, segment);
  EXPECT_EQ(u, -1.0f);
  EXPECT_EQ(segment, 9);
  // These are the default capacities, so they hold as long as nothing in this test program
  // configures the process kernel before its first use.
  EXPECT_EQ(kernel().candidates().memory_limit(), 300000);
  EXPECT_EQ(kernel().sections().capacity(), 100000);
  EXPECT_EQ(kernel().sections().storage_size(), 400000);
  EXPECT_EQ(kernel().segments().capacity(), 600000);
  EXPECT_EQ(kernel().candidate_order().size(), 300000u);
  EXPECT_EQ(kernel().near_list().size(), 300000u);
  EXPECT_EQ(kernel().active_list().size(), 100000u);
  core::close_unit(kUnit);
  const std::string bytes = testkit::read_bytes(dir_.file("cer.tmp"));
  // The highest record written decides the size, including the records below that were not
  // written.
  ASSERT_EQ(bytes.size(), 300002u * 20u);
  EXPECT_EQ(testkit::hex(bytes.substr(299999u * 20u, 20)),
            testkit::hex(std::string("\x00\x00\xc0\x3f\x00\x00\x00\xc0\x00\x00\x80\x3e\x00\x00\x80\x40\x07\x00\x00\x00", 20)));
  core::FileStatus st = 0;
  ASSERT_EQ(core::open_unit(kUnit, dir_.sys() + "\\cer.tmp", core::direct_file(20, core::OpenStatus::old_file), st), 0);
}

TEST_F(SpillFile, SpilledCandidateListsEqualTheInMemoryOnes) {
  Rig memory_rig;
  const CandidateWalk a = walk_candidates(memory_rig, 77, 0.5f, 700, false);
  KernelConfig cfg = kerneltest::small_config();
  // Candidates from 40 on lie in the file, so gathering the live ones at the front moves records
  // from the file into memory. The checked walk covers that move.
  cfg.candidate_memory = 40;
  Rig spill_rig(cfg);
  const CandidateWalk b = walk_candidates(spill_rig, 77, 0.5f, 700, true);
  ASSERT_EQ(a.orders.size(), b.orders.size());
  // Even the order among equal keys must agree, so the sort may not depend on where a candidate is
  // stored.
  EXPECT_EQ(a.orders, b.orders);
  EXPECT_EQ(a.nears, b.nears);
  EXPECT_EQ(a.keys, b.keys);
}

TEST_F(SpillFile, SpilledContactHeightsEqualTheInMemoryOnes) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> x(-2.0f, 2.0f), u(-1.0f, 31.0f), z(0.0f, 3.0f);
  std::vector<kerneltest::Seg3> segs;
  // Braces evaluate their values from left to right, so the fixed seed gives the same segments
  // whichever compiler is used.
  for (int i = 0; i < 150; ++i) segs.push_back({x(rng), u(rng), z(rng), x(rng), u(rng), z(rng)});
  std::vector<float> us;
  for (float s = 0.0f; s <= 30.0f; s += 0.13f) us.push_back(s);
  // Both runs build their own tables from the same segments and abscissas, so the memory limit is
  // the one thing that differs.
  auto run = [&](int memory) {
    KernelConfig cfg = kerneltest::small_config();
    cfg.candidate_memory = memory;
    Rig rig(cfg);
    rig.set_run_tool(1.0f, 0.0f);
    const int slot = rig.tools->enrout(1.0f, 0.0f, 0.0f, 3);
    const int n = rig.load_segments(0.0f, 0.0f, 30.0f, segs, slot);
    std::vector<int> kinds, indices;
    // With zero sections the heights come from the contact candidates alone.
    std::vector<float> h = rig.heights(0.0f, 0.0f, 30.0f, 0, n, us, &kinds, &indices);
    return std::make_tuple(n, h, kinds, indices);
  };
  const auto mem = run(100000);
  const auto spill = run(25);
  // A smaller count would leave the second run mostly in memory and weaken the comparison.
  EXPECT_GT(std::get<0>(mem), 200);  // well beyond the 24 candidates kept in memory
  EXPECT_EQ(std::get<0>(mem), std::get<0>(spill));
  EXPECT_EQ(std::get<1>(mem), std::get<1>(spill));
  EXPECT_EQ(std::get<2>(mem), std::get<2>(spill));
  EXPECT_EQ(std::get<3>(mem), std::get<3>(spill));
  int found = 0;
  for (float h : std::get<1>(mem)) found += h > kNoHeight;
  // Two runs that found nothing would also be equal, so well over a third of the roughly 230
  // samples must have a height.
  EXPECT_GT(found, 100);
}

}  // namespace

namespace {

// The view refers to the vector and does not copy it: the assignment turns 7, 8, 9 into 7, 5, 9
// and the swap through it gives 9, 5, 7 in the storage.
TEST(OneBasedView, EntryKStandsAtKMinusOneOfTheStorage) {
  std::vector<int> storage = {7, 8, 9};
  const sweep::OneBased list(storage);
  EXPECT_EQ(list[1], 7);
  EXPECT_EQ(list[3], 9);
  list[2] = 5;
  std::swap(list[1], list[3]);
  EXPECT_EQ(storage, (std::vector<int>{9, 5, 7}));
}

}  // namespace
