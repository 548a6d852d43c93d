/*
 * Does the plane arithmetic for sorting contours against limit contours, in two independent paths
 * over the same limit tables. For a scan line, every edge of the closed limit contours is crossed
 * with it, and the results are sorted and thinned in the caller's array. For a contour edge, every
 * stored limit edge is intersected with it, and the cuts land in a caller's table that is then
 * sorted and walked. The scan path sees a limit contour only once it is closed, while the cutting
 * path goes by point numbers and also sees one still open.
 */
#include "contoursel/geometry.h"

#include <cmath>

#include "core/ident.h"
#include "core/trail.h"

ZLM_IDENT("geometry.cpp ZLM")

namespace contoursel {

void LimitTables::add_point(float px, float py) {
  if (points >= kLimitPoints) core::ecerr(kTableFull, kLimitPointsName);
  x[points] = px;
  y[points] = py;
  number[points] = float(contours + 1);
  ++points;
}

void LimitTables::close_contour() {
  if (contours >= kLimitContours) core::ecerr(kTableFull, kLimitContoursName);
  // Incremented before the store, so end[0] stays 0: closing after 4 points and again after 3 more
  // gives 0, 4, 7.
  ++contours;
  end[contours] = points;
}

float dist3(const float a[3], const float b[3]) {
  float dx = b[0] - a[0];
  float dy = b[1] - a[1];
  float dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float dist2(Pt a, Pt b) {
  const float pa[3] = {a.x, a.y, 0.0f};
  const float pb[3] = {b.x, b.y, 0.0f};
  return dist3(pa, pb);
}

bool intlign(float a1, float b1, float a2, float b2, float v, float& result) {
  // Both ends are nudged to the same side. With v = 5, the edge 0 to 5 becomes 0 to 5.001 and
  // crosses, while 5 to 10 becomes 5.001 to 10 and does not.
  if (std::fabs(a1 - v) < kVertexNudge) a1 = v + kVertexNudge;
  if (std::fabs(a2 - v) < kVertexNudge) a2 = v + kVertexNudge;
  if (v > a1 && v > a2) return false;
  if (v < a1 && v < a2) return false;
  if (std::fabs(a2 - a1) < kShortestSpan) return false;
  result = b1 + (v - a1) / (a2 - a1) * (b2 - b1);
  return true;
}

int lignelim(const LimitTables& limits, int direction, float v, float* crossings) {
  int n = 0;
  for (int k = 1; k <= limits.contours; ++k) {
    // Pairs stay within one contour, so no edge joins the last point to the first unless the first
    // point is repeated at the end.
    for (int i = limits.end[k - 1]; i + 1 < limits.end[k]; ++i) {
      float r;
      bool found = direction == 1
                       ? intlign(limits.x[i], limits.y[i], limits.x[i + 1], limits.y[i + 1], v, r)
                       : intlign(limits.y[i], limits.x[i], limits.y[i + 1], limits.x[i + 1], v, r);
      if (!found) continue;
      if (n >= kCrossings) core::ecerr(kTableFull, kCrossingsName);
      crossings[n++] = r;
    }
  }
  // Ascending (an insertion sort: short tables, and it stays inside them whatever the values).
  for (int i = 1; i < n; ++i) {
    float c = crossings[i];
    int j = i;
    while (j > 0 && crossings[j - 1] > c) {
      crossings[j] = crossings[j - 1];
      --j;
    }
    crossings[j] = c;
  }
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    // Each crossing is compared with its next neighbour, not with the last one kept, so a chain
    // collapses: 1.0000, 1.0004, 1.0008 leaves only 1.0008.
    if (i == n - 1 || crossings[i + 1] - crossings[i] > kCrossingMerge) crossings[kept++] = crossings[i];
  }
  return kept;
}

int decseg(const float a[3], const float b[3], float step, float* x, float* y, float* z) {
  // The ends go in first so that every early return of 2 has them; the interior points later
  // overwrite these slots.
  x[0] = a[0];
  y[0] = a[1];
  z[0] = a[2];
  x[1] = b[0];
  y[1] = b[1];
  z[1] = b[2];
  float length = dist3(a, b);
  if (step < kSmallestStep || length < kShortestSpan) return 2;
  float parts = length / step;
  // A segment whose length or step is not finite (ends at infinity, or so far apart that
  // their distance overflows) has no parts to count: its two ends stand for it.
  if (!(parts > 2.0f)) return 2;
  // The cap is tested on the real, because converting one too large for an int is undefined.
  // Length 10 at step 2.5 gives m = 4 and three points, at 1/4, 1/2 and 3/4.
  int m = parts >= float(kSamples) ? kSamples : int(parts);
  if (m <= 2) return 2;
  float dx = b[0] - a[0];
  for (int k = 1; k <= m - 1; ++k) {
    float xk, yk;
    // The slope form divides by dx, so a nearly vertical segment keeps the x of A and steps y
    // alone.
    if (std::fabs(dx) > 0.001f) {
      xk = a[0] + dx * float(k) / float(m);
      yk = a[1] + (b[1] - a[1]) / dx * (xk - a[0]);
    } else {
      xk = a[0];
      yk = a[1] + float(k) * (b[1] - a[1]) / float(m);
    }
    x[k - 1] = xk;
    y[k - 1] = yk;
    z[k - 1] = a[2] + float(k) * (b[2] - a[2]) / float(m);
  }
  return m - 1;
}

namespace {

bool coincide(Pt a, Pt b) {
  return std::fabs(a.x - b.x) <= kCutTolerance && std::fabs(a.y - b.y) <= kCutTolerance;
}

bool within(float v, float e1, float e2) {
  float lo = e1 < e2 ? e1 : e2;
  float hi = e1 < e2 ? e2 : e1;
  return v >= lo - kCutBoxTolerance && v <= hi + kCutBoxTolerance;
}

}  // namespace

bool intseg(Pt p1, Pt p2, Pt q1, Pt q2, float& x, float& y) {
  // Shared ends are settled before the determinant, which would refuse them on parallel segments.
  if (coincide(p1, q1) || coincide(p1, q2)) {
    x = p1.x;
    y = p1.y;
    return true;
  }
  if (coincide(p2, q1) || coincide(p2, q2)) {
    x = p2.x;
    y = p2.y;
    return true;
  }
  // For (0,0)-(10,0) and (5,-5)-(5,5), det is 100 and the crossing comes out at (5, 0).
  float det = (q1.x - q2.x) * (p2.y - p1.y) - (q2.y - q1.y) * (p1.x - p2.x);
  if (std::fabs(det) <= kCutTolerance) return false;
  float cx = ((p2.y * p1.x - p2.x * p1.y) * (q1.x - q2.x) - (q1.x * q2.y - q2.x * q1.y) * (p1.x - p2.x)) / det;
  float cy = ((q2.y * q1.x - q2.x * q1.y) * (p2.y - p1.y) - (p2.y * p1.x - p1.y * p2.x) * (q2.y - q1.y)) / det;
  // The tolerance matters for level or upright segments, whose box has no width in one direction,
  // so rounding alone could push the crossing out.
  if (!within(cx, p1.x, p2.x) || !within(cx, q1.x, q2.x)) return false;
  if (!within(cy, p1.y, p2.y) || !within(cy, q1.y, q2.y)) return false;
  x = cx;
  y = cy;
  return true;
}

int coupelim(const LimitTables& limits, Pt p1, Pt p2, Cuts& cuts) {
  cuts.count = 0;
  for (int i = 0; i + 1 < limits.points; ++i) {
    if (limits.x[i] > kMarkerLimit || limits.y[i] > kMarkerLimit || limits.x[i + 1] > kMarkerLimit ||
        limits.y[i + 1] > kMarkerLimit)
      continue;
    // Keeps the last point of one contour and the first of the next from forming an edge.
    if (limits.number[i] != limits.number[i + 1]) continue;
    float x, y;
    if (!intseg(p1, p2, {limits.x[i], limits.y[i]}, {limits.x[i + 1], limits.y[i + 1]}, x, y)) continue;
    if (cuts.count >= kCuts) core::ecerr(kTableFull, kCutsName);
    cuts.x[cuts.count] = x;
    cuts.y[cuts.count] = y;
    cuts.number[cuts.count] = limits.number[i];
    ++cuts.count;
  }
  return cuts.count;
}

void sort_cuts_along_edge(Cuts& cuts, Pt start) {
  // Insertion sort on the distance, computed once per cut: stable, and no table beyond the
  // cut table's own.
  float distance[kCuts];
  for (int i = 0; i < cuts.count; ++i) distance[i] = dist2(start, {cuts.x[i], cuts.y[i]});
  for (int i = 1; i < cuts.count; ++i) {
    float d = distance[i], x = cuts.x[i], y = cuts.y[i], number = cuts.number[i];
    int j = i;
    // The distances must shift together with the three cut arrays, or later comparisons would use
    // the wrong cut's distance.
    while (j > 0 && distance[j - 1] > d) {
      distance[j] = distance[j - 1];
      cuts.x[j] = cuts.x[j - 1];
      cuts.y[j] = cuts.y[j - 1];
      cuts.number[j] = cuts.number[j - 1];
      --j;
    }
    distance[j] = d;
    cuts.x[j] = x;
    cuts.y[j] = y;
    cuts.number[j] = number;
  }
}

CutWalk ordcoup(const Cuts& cuts, Pt previous) {
  const int n = cuts.count;
  float d1 = dist2(previous, {cuts.x[0], cuts.y[0]});
  float dn = dist2(previous, {cuts.x[n - 1], cuts.y[n - 1]});
  CutWalk w;
  // Only the two end cuts are compared, so the cuts must already be in order along the edge. Three
  // cuts give the pairs (0,1), (1,2) forwards or (2,1), (1,0) backwards; equal distances go
  // backwards.
  if (dn > d1) {
    w.first = 0;
    w.loop_start = 0;
    w.loop_end = n - 2;
    w.last = n - 1;
    w.step = 1;
  } else {
    w.first = n - 1;
    w.loop_start = n - 1;
    w.loop_end = 1;
    w.last = 0;
    w.step = -1;
  }
  return w;
}

}  // namespace contoursel
