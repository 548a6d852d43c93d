/*
 * Samples straight 3-D segments at a bounded spacing and appends the resulting contact points to a
 * table, at an index that the caller owns. Segments of section.int and of base entities take
 * separate paths, but both get their sample count from segment_samples and store through add,
 * which moves the index on. Base-entity segments also carry state from call to call in
 * EntityPoints, so consecutive segments must be passed in order for a shared end to be recognised.
 */
#include "sweep/fin1/bandpoints.h"

#include <cmath>
#include <cstdio>

#include "core/ident.h"
#include "core/numeric.h"
#include "core/trail.h"

ZLM_IDENT("bandpoints.cpp ZLM")

namespace sweep::fin1 {

namespace {

// The sample count of one segment of length `len` at spacing `step` (INT(len / step)),
// bounded: beyond kMaxSegmentPoints (or no number) the run stops with error 100 under
// `word`, before any point is added.
int segment_samples(float len, float step, const char* word) {
  int n = 0;
  if (!core::truncate_checked(len / step, n) || n < 0 || n >= kMaxSegmentPoints) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: a segment of length %.7g at the point spacing %.7g makes more than %d points",
                  word, double(len), double(step), kMaxSegmentPoints);
    core::ecmess(line);
    core::ecerr(100, word);
  }
  return n;
}

void add(FirstContactPointTable& table, int& next, float x, float y, float z, float r, int kind) {
  table.put(next, ContactPoint{x, y, z, r, std::int16_t(kind)});
  ++next;
}

}  // namespace

float segment_point_radius(float tip_radius) {
  const float r = std::fabs(tip_radius + 0.05f);
  // A tip radius of 0 gives 0.05, raised to 0.22; one of 0.16 keeps about 0.21.
  return r < 0.2f ? 0.22f : r;
}

void section_segment_points(const std::array<float, 3>& a, const std::array<float, 3>& b, float step,
                            const PlanBox& box, float tip_radius, FirstContactPointTable& table, int& next) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The added 1 keeps m at least 1 for the division below: length 1.0 at step 0.3 gives m = 4,
  // five points 0.25 apart.
  const int m = segment_samples(len, step, "section.int") + 1;
  const float r = segment_point_radius(tip_radius);
  bool inside = false;
  for (int k = 0; k <= m; ++k) {
    const float f = float(k) / float(m);
    const float x = a[0] + f * dx, y = a[1] + f * dy, z = a[2] + f * dz;
    if (!box.holds(x, y)) {
      // Leaving the box ends the segment; before it enters, the point is passed over.
      if (inside) break;
      continue;
    }
    inside = true;
    add(table, next, x, y, z, r, kWallKind);
  }
}

bool entity_segment_points(EntityPoints& e, const std::array<float, 3>& a, const std::array<float, 3>& b,
                           const PlanBox& box, FirstContactPointTable& table, int& next) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
  const bool cross_section = !(len <= e.steps.long_step || e.kind == kWallKind);
  if (!cross_section) {
    const float sigma = e.kind == kWallKind ? e.steps.short_step : e.steps.step;
    // Length 1.0 at spacing 0.3 gives q = 3, at 1/4, 1/2 and 3/4; the ends are left to the code
    // below.
    const int q = segment_samples(len, sigma, "basepart");
    for (int k = 1; k <= q; ++k) {
      const float f = float(k) / float(q + 1);
      const float x = a[0] + f * dx, y = a[1] + f * dy, z = a[2] + f * dz;
      if (box.holds(x, y)) add(table, next, x, y, z, e.radius, e.kind);
    }
  }
  const bool shared = e.have_end && std::fabs(a[0] - e.last[0]) <= 0.01f && std::fabs(a[1] - e.last[1]) <= 0.01f &&
                      std::fabs(a[2] - e.last[2]) <= 0.01f;
  // Unlike the interior points, the ends are stored without the box test, and also when a
  // cross-section is asked for.
  if (!shared) add(table, next, a[0], a[1], a[2], e.radius, e.kind);
  add(table, next, b[0], b[1], b[2], e.radius, e.kind);
  e.last = b;
  e.have_end = true;
  return cross_section;
}

}  // namespace sweep::fin1
