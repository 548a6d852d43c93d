/*
 * Thins a path in place: from each anchor a chord is stretched point by point until a deviation, a
 * sharp turn or a marker breaks it, and the point before the break is kept as the next anchor.
 */
#include "sweep/fin1/adaptive1.h"

#include <vector>

#include "core/ident.h"

ZLM_IDENT("adaptive1.cpp ZLM")

namespace sweep::fin1 {

namespace {
constexpr float kMarker = 90000.0f;
}

void redpoly1(PathPointTable& t, float tol, float length_limit) {
  const int n = t.count;
  if (n <= 1) return;
  PathPoint* p = t.points() - 1;  // p[1] .. p[n]
  std::int16_t* kind = t.kinds() - 1;
  const float t_len = length_limit < 2.1f ? 0.0f : 1e-6f;
  std::vector<std::int16_t> keep;
  keep.push_back(1);
  int i = 1;
  for (;;) {
    const PathPoint a = p[i];
    float len = std::fabs(a.u - p[i + 1].u) + std::fabs(a.z - p[i + 1].z);
    int k0 = i + 1;
    float sum4 = 0.0f, sum = 0.0f, last4 = 0.0f, last = 0.0f;
    int broken_at = 0;
    for (int j = i + 2; j <= n && !broken_at; ++j) {
      len += std::fabs(p[j].u - p[j - 1].u) + std::fabs(p[j].z - p[j - 1].z);
      // Past the length limit the allowed deviation drops to t_len, so long chords survive only
      // where the path is practically straight.
      const float limit = len > length_limit ? t_len : tol * tol;
      const float s1 = (p[j - 2].z - p[j - 1].z) / (p[j - 2].u - p[j - 1].u);
      const float s2 = (p[j - 1].z - p[j].z) / (p[j - 1].u - p[j].u);
      const bool turn = std::fabs(std::atan(s1) - std::atan(s2)) > 0.15f;
      if (p[j].u > kMarker || a.u > kMarker || j - k0 > 100 || turn) {
        broken_at = j;
        break;
      }
      if (j - k0 > 20 && last4 < 1e-6f && last < 1.6e-5f) {
        sum4 += last4;
        sum += last;
        k0 = j - 2;
      }
      // Each new end point changes the chord, so the deviations from k0 on are summed afresh on
      // top of the settled sums.
      last4 = sum4;
      last = sum;
      for (int k = k0; k <= j - 1; ++k) {
        const float d = distlig(a.u, a.z, p[j].u, p[j].z, p[k].u, p[k].z);
        if (kind[k] == kMachiningKind) {
          last4 += std::fabs(d);
        } else {
          last += std::fabs(d);
        }
        if (d > limit) {
          broken_at = j;
          break;
        }
      }
    }
    if (!broken_at) break;
    // broken_at is at least i + 2, so the anchor moves on each time. The indices are 16-bit: the
    // path may not exceed 32767 points.
    keep.push_back(std::int16_t(broken_at - 1));
    i = broken_at - 1;
  }
  keep.push_back(std::int16_t(n));
  // keep rises strictly from 1, so keep[k] >= k + 1 and the forward copy overwrites no entry still
  // to be read.
  for (std::size_t k = 0; k < keep.size(); ++k) {
    p[k + 1] = p[keep[k]];
    kind[k + 1] = kind[keep[k]];
  }
  t.count = int(keep.size());
}

}  // namespace sweep::fin1
