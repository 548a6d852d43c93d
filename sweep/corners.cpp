// Corner post-processing of strategy code 601.
#include "sweep/corners.h"

#include <cmath>

#include "core/ident.h"
#include "sweep/options.h"

// Sharpens small chamfers at valleys of the path and rates how pronounced the remaining valley
// corners are. concoin hands the process-wide path table to the sequence in the header, which runs
// trtcoin between two reductions and corner_factor on the reduced points. trtcoin edits points in
// place, while corner_factor only reads them. Both rely on the sign of intlig2d to tell a point
// above a line from one below, and treat heights over 90000 as breaks in the path.
ZLM_IDENT("corners.cpp ZLM")

namespace sweep {

namespace {

inline bool gap(float z) { return z > 90000.0f; }

}  // namespace

// Each line is put as y = m x + c, and x follows from equating the two. y is read on the flatter
// line because an error in x grows with the slope. x and y stay untouched when ok is 0.
void intdroi(float xA, float xB, float xC, float xD, float yA, float yB, float yC, float yD, float& x, float& y,
             int& ok) {
  ok = 0;
  const float m1 = (yB - yA) / (xB - xA);
  const float m2 = (yD - yC) / (xD - xC);
  // A vertical line has no slope: no crossing is given for it.
  if (!std::isfinite(m1) || !std::isfinite(m2)) return;
  if (std::fabs(m1 - m2) < 0.001f) return;
  const float c1 = yA - m1 * xA;
  const float c2 = yC - m2 * xC;
  x = (c2 - c1) / (m1 - m2);
  y = std::fabs(m2) <= std::fabs(m1) ? m2 * x + c2 : m1 * x + c1;
  ok = 1;
}

float intlig2d(float xA, float yA, float xB, float yB, float xM, float yM) {
  const float du = xB - xA;
  const float dz = yB - yA;
  float xf, yf;
  if (dz == 0.0f) {
    xf = xM;
    yf = yA;
  } else if (du == 0.0f) {
    // A vertical line: the foot lies level with M.
    xf = xA;
    yf = yM;
  } else {
    // Foot of the perpendicular, from equating the line with its normal through M: A = (0, 0), B =
    // (1, 1), M = (0, 1) give xf = yf = 0.5, and d is -0.707 as M lies above.
    xf = (xA * dz / du + xM * du / dz - yA + yM) / (dz / du + du / dz);
    yf = yA + (xf - xA) * dz / du;
  }
  const float ex = xM - xf, ey = yM - yf;
  float d = std::sqrt(ex * ex + ey * ey);
  if (yf + 0.01f < yM) d = -d;
  return d;
}

void intlig2d(float xA, float yA, float xB, float yB, float xM, float yM, float& d) {
  d = intlig2d(xA, yA, xB, yB, xM, yM);
}

float cercle3p(const PathPointTable& t, int k) {
  // A point at either end of the path has no circle: it counts as straight.
  if (k - 1 < 1 || k + 1 > t.count) return 9999999.0f;
  const PathPoint& p1 = t.point(k - 1);
  const PathPoint& p2 = t.point(k);
  const PathPoint& p3 = t.point(k + 1);
  if (gap(p1.z) || gap(p2.z) || gap(p3.z)) return 90000.0f;
  if (std::fabs(p2.u - p1.u) < 0.001f) return 9999999.0f;
  const float ax = p2.u - p1.u, az = p2.z - p1.z;
  const float bx = p3.u - p1.u, bz = p3.z - p1.z;
  const float det = ax * bz - az * bx;
  if (std::fabs(det) < 0.0001f) return 9999999.0f;
  const float cx = p3.u - p2.u, cz = p3.z - p2.z;
  const float a = std::sqrt(ax * ax + az * az);
  const float b = std::sqrt(bx * bx + bz * bz);
  const float c = std::sqrt(cx * cx + cz * cz);
  // det is twice the triangle's area, so this is abc / (4 area): the points (-1, 1), (0, 0), (1,
  // 1) give det 2 and radius 1.
  return a * b * c / (2.0f * std::fabs(det));
}

void trtcoin(PathPointTable& t, int first, int /*flag*/, int n) {
  for (int k = first + 1; k <= n - 2; ++k) {
    PathPoint& q1 = t.point(k - 1);
    PathPoint& q2 = t.point(k);
    PathPoint& q3 = t.point(k + 1);
    PathPoint& q4 = t.point(k + 2);
    if (gap(q1.z) || gap(q2.z) || gap(q3.z) || gap(q4.z)) continue;
    const float s1 = (q2.z - q1.z) / (q2.u - q1.u);
    const float s2 = (q4.z - q3.z) / (q4.u - q3.u);
    // The negated test also skips a NaN slope, which two equal points give.
    if (!(s1 <= s2)) continue;
    if (!(std::fabs(std::atan(s1) - std::atan(s2)) >= 0.1f)) continue;
    if (!(std::fabs(q4.u - q3.u) + std::fabs(q4.z - q3.z) >= 0.03f)) continue;
    float x = 0, y = 0;
    int ok = 0;
    intdroi(q1.u, q2.u, q3.u, q4.u, q1.z, q2.z, q3.z, q4.z, x, y, ok);
    // With Q1..Q4 = (0, 1), (0.995, 0.005), (1.005, 0.005), (2, 1) the crossing is (1, 0), 0.005
    // under the chord Q2Q3, and Q2 moves there. The moved point then serves as Q1 of the next
    // round.
    if (ok && intlig2d(q2.u, q2.z, q3.u, q3.z, x, y) < 0.01f) {
      // The clearance follows the point: before blanking it is the point's height.
      if (q2.c == q2.z) q2.c = y;
      q2.u = x;
      q2.z = y;
    }
  }
}

float corner_factor(const PathPointTable& t, int h, int b) {
  const PathPoint K = t.point(h);
  const PathPoint P = t.point(h - 1);
  const PathPoint N = t.point(h + 1);
  const float s1 = (P.z - K.z) / (P.u - K.u);
  const float s2 = (K.z - N.z) / (K.u - N.u);
  if (!(s1 <= s2) || !(std::fabs(std::atan(s1) - std::atan(s2)) >= 0.1f)) return 0.0f;

  // Left side.
  float L = std::fabs(P.u - K.u) + std::fabs(K.z - P.z);
  int kL = h - 1;
  // The side grows outwards from K while the points passed stay within 0.01 of the chord; kL is
  // the farthest end accepted. A point more than 0.01 above the chord also ends the side, but L =
  // 5.0 makes it count as long.
  for (int k = h - 2; k >= b && L <= 2.0f && !gap(t.point(k).z); --k) {
    bool stop = false;
    for (int m = k + 1; m <= h - 1; ++m) {
      const float d = intlig2d(K.u, K.z, t.point(k).u, t.point(k).z, t.point(m).u, t.point(m).z);
      if (d > 0.01f) {
        stop = true;
        break;
      }
      if (d < 0.0f) {
        L = 5.0f;
        stop = true;
        break;
      }
    }
    if (stop) break;
    kL = k;
    L += std::fabs(t.point(k).u - t.point(k + 1).u) + std::fabs(t.point(k).z - t.point(k + 1).z);
  }

  // Right side.
  const int last = t.count;
  float R = std::fabs(K.u - N.u) + std::fabs(N.z - K.z);
  int kR = h + 1;
  for (int j = h + 1; j + 1 <= last && R <= 2.0f && !gap(t.point(j).z) && !gap(t.point(j + 1).z); ++j) {
    bool stop = false;
    for (int m = h + 1; m <= j; ++m) {
      const float d = intlig2d(K.u, K.z, t.point(j + 1).u, t.point(j + 1).z, t.point(m).u, t.point(m).z);
      if (d > 0.01f) {
        stop = true;
        break;
      }
      if (d < 0.0f) {
        R = 5.0f;
        stop = true;
        break;
      }
    }
    if (stop) break;
    kR = j + 1;
    R += std::fabs(t.point(j + 1).u - t.point(j).u) + std::fabs(t.point(j + 1).z - t.point(j).z);
  }

  const PathPoint A = t.point(kL);
  const PathPoint C = t.point(kR);
  const float off = intlig2d(A.u, A.z, C.u, C.z, K.u, K.z);
  if (!(std::fabs(off) >= 0.01f)) return 0.0f;
  const float sL = (A.z - K.z) / (A.u - K.u);
  const float sR = (K.z - C.z) / (K.u - C.u);
  float F = std::fabs(std::atan(sL) - std::atan(sR));
  // An angle under 0.15 survives only between two sides of at least 2.0, and then as 0.16.
  if (F < 0.15f) {
    if (L < 2.0f) {
      F = 0.0f;
    } else {
      F = 0.16f;
      if (R < 2.0f) F = 0.0f;
    }
  }
  if (std::fabs(off) < 0.02f && F > 0.16f) F = 0.16f;
  if (F < 0.3f) {
    if (cercle3p(t, h) > 0.2f && (cercle3p(t, kL) < 2.0f || cercle3p(t, kR) < 2.0f)) F = 0.0f;
  }
  if (!(sL <= sR) || !(F >= 0.15f)) return 0.0f;
  // An angle of 0.4 between sides of 2.4 and 3.0 becomes 100.0 here and ends as 0.9; with a left
  // side of 1.5 it stays 0.4.
  if (L > 2.0f && R > 2.0f && F > 0.2f) F = 100.0f;
  if (!(L >= 0.25f || R >= 0.25f || F >= 0.25f)) return 0.0f;
  if (L < 0.2f && R < 0.2f) F = 0.16f;
  // A single short side weakens only angles below 0.5: 0.4 drops to 0.16, while 0.6 is kept.
  if (L < 0.2f && F < 0.5f) F = 0.16f;
  if (R < 0.2f && F < 0.5f) F = 0.16f;
  if (F > 0.9f) F = 0.9f;
  return F;
}

void concoin(float position, int& n) {
  SweepCornerOps ops;
  concoin_with(ops, path_points(), position, n, sweep_options().corner_output != 0);
}

}  // namespace sweep
