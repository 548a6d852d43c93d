// The path reduction and the adaptive projection of the first-generation sweep.
//
// redpoly1 (t, tol, length limit) reduces the path in place by a chord test from anchor to
// anchor, as the sweep's redpoly (sweep/passfiles.h) does, with these rules: the squared
// tolerance is tol^2, and T_len (1e-6, or 0 when the length limit is below 2.1) once the
// chord's running length (sum of |du| + |dz|) passes the length limit; a chord ends at a
// point whose u (or the anchor's) is above 90000.0, after more than 100 points, and where
// the slopes of consecutive segments turn by more than 0.15 (|atan s1 - atan s2|); the
// deviations (distlig) of the tested points are summed apart for points of kind 4 and for
// the others, and the test start moves on (more than 20 points after it) only while the
// previous sums are below 1e-6 and 1.6e-5. The first and the last point are kept with
// their kinds and their three values.
//
// adaptive_walk1 (query, table, end bound) walks the section from the query's start
// abscissa while u is not beyond the end bound: a first sample, then intervals [prev, B]
// tested at their midpoint M; an interval is rejected when distlig(prev, B, M) exceeds
// 2.5e-5, the turn prev -> M -> B or, past the first points, the turn from the path's last
// segment to prev -> M has a cosine below 0.99, or the height ratio of the two halves is
// below 0.8 (1 when the larger change is below 0.02, 0 when the interval's length plus
// height changes passes 1.0); a rejected interval longer than 0.01 is bisected (its end
// saved for later), otherwise M and B are appended and the step grows to twice the
// interval plus 0.01, at most 0.5. Every point keeps its sample's kind. With more than
// 19900 points the path is reduced by redpoly1 (0.001, 2.0).
#pragma once

#include <algorithm>
#include <cmath>

#include "sweep/fin1/kernel1.h"
#include "sweep/passfiles.h"
#include "sweep/strategies.h"

namespace sweep::fin1 {

void redpoly1(PathPointTable& t, float tol, float length_limit);

inline constexpr float kFirstStep = 0.5f;

template <class Query>
int adaptive_walk1(Query& q, PathPointTable& t, float u, float end_bound) {
  Sample s, prev, B, M, saved;
  bool pending = false;
  float cur = kFirstStep;
  int state = 0;
  auto append = [&t](const Sample& p) { t.append(p.u, p.h, p.c, p.path_kind); };
  while (u <= end_bound) {
    q(u, s);
    if (state == 0) {
      append(s);
      prev = s;
      u += cur;
      state = 1;
      continue;
    }
    if (state == 1) {
      B = s;
      u = (B.u + prev.u) / 2.0f;
      state = 2;
      continue;
    }
    M = s;
    if (t.count > 19900) redpoly1(t, 0.001f, 2.0f);
    float a = std::fabs(prev.h - M.h), b = std::fabs(B.h - M.h);
    if (a < b) std::swap(a, b);
    const float lambda = std::fabs(M.u - prev.u) + std::fabs(B.u - M.u) + a + b;
    const float d = distlig(prev.u, prev.h, B.u, B.h, M.u, M.h);
    float cos1 = 0.991f;
    if (!(t.count < 3 || lambda <= 0.1f)) {
      const PathPoint& before = t.point(t.count - 1);
      cos1 = angseg(before.u, prev.u, M.u, before.z, prev.h, M.h);
    }
    const float cos2 = angseg(prev.u, M.u, B.u, prev.h, M.h, B.h);
    float ratio = a < 0.02f ? 1.0f : b / a;
    if (lambda > 1.0f) ratio = 0.0f;
    const bool rejected = std::fabs(d) > kFirstEpsilon || cos2 < 0.99f || ratio < 0.8f || cos1 < 0.99f;
    if (rejected && std::fabs(prev.u - B.u) > 0.01f) {
      saved = B;
      pending = true;
      B = M;
      u = (M.u + prev.u) / 2.0f;
      continue;
    }
    const float du = std::fabs(B.u - prev.u);
    append(M);
    append(B);
    prev = B;
    if (pending) {
      B = saved;
      pending = false;
      u = (B.u + prev.u) / 2.0f;
      continue;
    }
    cur = std::min(2.0f * du + 0.01f, kFirstStep);
    u = prev.u + cur;
    state = 1;
  }
  return t.count;
}

}  // namespace sweep::fin1
