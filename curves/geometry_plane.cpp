// Plane intersections, proximity and the point-in-polygon test.
#include <algorithm>
#include <cmath>

#include "core/ident.h"
#include "curves/geometry.h"

// Works out where segments, lines and circles meet in the plane, whether two segments come within
// a distance of each other, and whether a point lies in a polygon. No state is kept between calls,
// so they may come in any order. The segment crossing is the shared step: the band routine runs it
// against the four sides of a rectangle, then adds crossings with the circles at both ends, and
// the proximity test uses it once foot distances have not settled the answer. The polygon test
// instead counts edges above and below the point.
ZLM_IDENT("geometry_plane.cpp ZLM")

namespace curves {

namespace {

constexpr float kIntssEpsilon = 1e-7f;
constexpr float kIntssBand = 0.002f;

bool same_point(float xa, float ya, float xb, float yb) {
  return std::fabs(xa - xb) <= kIntssEpsilon && std::fabs(ya - yb) <= kIntssEpsilon;
}

}  // namespace

// Sets flag to 1 with the crossing, or to 0. Parallel segments, even overlapping ones, give 0
// unless they share an end. When flag is 0, x and y stay at zero, so test flag before using them.
void intss(int& flag, const float s1a[2], const float s1b[2], const float s2a[2], const float s2b[2], float& x,
           float& y) {
  flag = 0;
  x = 0.0f;
  y = 0.0f;
  // S: the segment with the smaller least abscissa (the second one on a tie); T: the other.
  const bool first_is_s = std::min(s2a[0], s2b[0]) > std::min(s1a[0], s1b[0]);
  const float* sa = first_is_s ? s1a : s2a;
  const float* sb = first_is_s ? s1b : s2b;
  const float* ta = first_is_s ? s2a : s1a;
  const float* tb = first_is_s ? s2b : s1b;

  const float sx0 = std::min(sa[0], sb[0]), sx1 = std::max(sa[0], sb[0]);
  const float sy0 = std::min(sa[1], sb[1]), sy1 = std::max(sa[1], sb[1]);
  const float tx0 = std::min(ta[0], tb[0]), tx1 = std::max(ta[0], tb[0]);
  const float ty0 = std::min(ta[1], tb[1]), ty1 = std::max(ta[1], tb[1]);
  if (tx0 - sx1 > kIntssEpsilon || sx0 - tx1 > kIntssEpsilon) return;
  if (ty0 - sy1 > kIntssEpsilon || sy0 - ty1 > kIntssEpsilon) return;

  flag = 1;
  // Shared ends are settled before the determinant test, so collinear segments that touch end to
  // end still report a crossing, at the exact input coordinates.
  for (const float* e : {sa, sb}) {
    if (same_point(e[0], e[1], ta[0], ta[1]) || same_point(e[0], e[1], tb[0], tb[1])) {
      x = e[0];
      y = e[1];
      return;
    }
  }

  // A local origin keeps the single-precision products small.
  const float xlo = std::min(sx0, tx0), xhi = std::max(sx1, tx1);
  const float ylo = std::min(sy0, ty0), yhi = std::max(sy1, ty1);
  // The origin is the whole part of the bound largest in magnitude: abscissas from 1200.4 to
  // 1203.7 give 1203, leaving values between -2.6 and 0.7.
  const float ox = std::trunc(std::fabs(xlo) > std::fabs(xhi) ? xlo : xhi);
  const float oy = std::trunc(std::fabs(ylo) > std::fabs(yhi) ? ylo : yhi);
  const float xs1 = sa[0] - ox, ys1 = sa[1] - oy, xs2 = sb[0] - ox, ys2 = sb[1] - oy;
  const float xt1 = ta[0] - ox, yt1 = ta[1] - oy, xt2 = tb[0] - ox, yt2 = tb[1] - oy;

  // Each line is written as a*x + b*y = c; d is the determinant of the pair, and it nears zero as
  // the directions become parallel.
  const float d = (ys2 - ys1) * (xt1 - xt2) - (yt2 - yt1) * (xs1 - xs2);
  if (std::fabs(d) <= kIntssEpsilon) {
    flag = 0;
    return;
  }
  const float cs = xs1 * ys2 - ys1 * xs2;
  const float ct = xt1 * yt2 - xt2 * yt1;
  const float px = (cs * (xt1 - xt2) - ct * (xs1 - xs2)) / d;
  const float py = (ct * (ys2 - ys1) - cs * (yt2 - yt1)) / d;
  const auto within = [](float v, float a, float b) {
    return v >= std::min(a, b) - kIntssBand && v <= std::max(a, b) + kIntssBand;
  };
  // A vertical or horizontal segment has a box of no width, so without the band rounding alone
  // could reject a true crossing.
  if (!(within(px, xs1, xs2) && within(py, ys1, ys2) && within(px, xt1, xt2) && within(py, yt1, yt2))) {
    flag = 0;
    return;
  }
  x = px + ox;
  y = py + oy;
}

// Mode 1 cuts the circle with the vertical line x = v and returns ordinates; any other mode uses y
// = v and returns abscissas. With r = 5, centre (0, 0) and v = 3, w1 is 4 and w2 is -4. A line
// that misses the circle gives the centre's coordinate twice, so callers must check the distance
// first.
void intcir(int mode, float r, float cx, float cy, float v, float& w1, float& w2) {
  const float off = mode == 1 ? cx - v : cy - v;
  const float root = std::sqrt(std::max(0.0f, r * r - off * off));
  const float c = mode == 1 ? cy : cx;
  w1 = c + root;
  w2 = c - root;
}

// The sign of r1 only chooses which crossing comes first. Centres (0, 0) and (6, 0) with both
// radii 5 give c = 0.6 and s = -0.8, hence (3, -4) then (3, 4); r1 = -5 swaps them.
void intcc(float x1, float y1, float r1, float x2, float y2, float r2, float& xa, float& ya, float& xb, float& yb) {
  const float d = dstp3d(x1, y1, 0.0f, x2, y2, 0.0f);
  const float a1 = std::fabs(r1), a2 = std::fabs(r2);
  xa = ya = xb = yb = kNoValue;
  if (d - (a1 + a2) >= 0.00001f || std::fabs(a1 - a2) - d > 0.00001f) return;
  if (d == 0.0f) return;  // concentric: no crossing to tell
  // Must precede the cosine, which divides by a1.
  if (a1 == 0.0f) {       // a point on the other circle
    xa = xb = x1;
    ya = yb = y1;
    return;
  }
  const float c = (r1 * r1 + d * d - r2 * r2) / (2.0f * a1 * d);
  // Near tangency rounding can push c * c just above 1; fabs keeps the root real.
  const float s = (r1 < 0.0f ? 1.0f : -1.0f) * std::sqrt(std::fabs(1.0f - c * c));
  const float ux = (x2 - x1) / d, uy = (y2 - y1) / d;
  xa = x1 + a1 * (c * ux - s * uy);
  ya = y1 + a1 * (c * uy + s * ux);
  xb = x1 + a1 * (c * ux + s * uy);
  yb = y1 + a1 * (c * uy - s * ux);
}

// Handles only a vertical or horizontal AB; otherwise n is 0. Up to four side crossings and two
// per end circle are stored, so x and y need room for eight. Points are neither sorted nor freed
// of duplicates: a crossing at a corner can be stored for both sides.
void crxban(float d, const float a[2], const float b[2], const float k[2], const float dd[2], int& n, float* x,
            float* y) {
  n = 0;
  const bool vertical = a[0] == b[0];
  const bool horizontal = a[1] == b[1];
  if (!vertical && !horizontal) return;
  // The rectangle K' D' D'' K'': KD offset to its left and to its right.
  float kl[2], dl[2], kr[2], dr[2];
  offseg(1, k[0], k[1], dd[0], dd[1], d, kl[0], kl[1], dl[0], dl[1]);
  offseg(-1, k[0], k[1], dd[0], dd[1], d, kr[0], kr[1], dr[0], dr[1]);
  const float* corners[5] = {kl, dl, dr, kr, kl};
  for (int s = 0; s < 4; ++s) {
    int flag;
    float cx, cy;
    intss(flag, a, b, corners[s], corners[s + 1], cx, cy);
    if (flag == 1) {
      x[n] = cx;
      y[n] = cy;
      ++n;
    }
  }
  const float a3[3] = {a[0], a[1], 0.0f};
  const float b3[3] = {b[0], b[1], 0.0f};
  for (const float* e : {k, dd}) {
    const float e3[3] = {e[0], e[1], 0.0f};
    // The 0.001 margin leaves out lines that barely touch the circle, and ensures intcir has a
    // real crossing.
    if (!(dstpdr(e3, a3, b3) < d - 0.001f)) continue;
    float w1, w2;
    if (vertical) {
      intcir(1, d, e[0], e[1], a[0], w1, w2);
      x[n] = a[0];
      y[n] = w1;
      x[n + 1] = a[0];
      y[n + 1] = w2;
    } else {
      intcir(2, d, e[0], e[1], a[1], w1, w2);
      x[n] = w1;
      y[n] = a[1];
      x[n + 1] = w2;
      y[n + 1] = a[1];
    }
    n += 2;
  }
}

int segprc(const float s1[4], const float s2[4], float d) {
  const float ax0 = std::min(s1[0], s1[2]), ax1 = std::max(s1[0], s1[2]);
  const float ay0 = std::min(s1[1], s1[3]), ay1 = std::max(s1[1], s1[3]);
  const float bx0 = std::min(s2[0], s2[2]), bx1 = std::max(s2[0], s2[2]);
  const float by0 = std::min(s2[1], s2[3]), by1 = std::max(s2[1], s2[3]);
  // A gap wider than d on either axis already rules out proximity.
  if (bx0 - ax1 > d || ax0 - bx1 > d || by0 - ay1 > d || ay0 - by1 > d) return 0;

  const float p1[3] = {s1[0], s1[1], 0.0f}, p2[3] = {s1[2], s1[3], 0.0f};
  const float q1[3] = {s2[0], s2[1], 0.0f}, q2[3] = {s2[2], s2[3], 0.0f};
  struct Projection {
    const float* point;
    const float* from;
    const float* to;
  } projections[4] = {{p1, q1, q2}, {p2, q1, q2}, {q1, p1, p2}, {q2, p1, p2}};
  bool any_foot = false;
  for (const Projection& pr : projections) {
    int flag;
    float f[3];
    prjseg(flag, pr.point, pr.from, pr.to, f);
    if (flag != 1) continue;
    any_foot = true;
    if (std::fabs(pr.point[0] - f[0]) + std::fabs(pr.point[1] - f[1]) < d) return 1;
  }
  // Crossing segments have at least one foot, since the end nearest the crossing projects inside
  // the other segment; without any foot, only end-to-end distances remain.
  if (any_foot) {
    int flag;
    float x, y;
    intss(flag, p1, p2, q1, q2, x, y);
    if (flag == 1) return 1;
  }
  for (const float* p : {p1, p2}) {
    for (const float* q : {q1, q2}) {
      if (dstp3d(p[0], p[1], 0.0f, q[0], q[1], 0.0f) < d) return 1;
    }
  }
  return 0;
}

// Mode 0 returns 1 for inside, any other mode 1 for outside, but fewer than three points give 0 in
// both. Contours must repeat their first point, as no closing edge is added.
int ptinpl(int mode, float x, float y, int n, const float* xs, const float* ys) {
  if (n < 3) return 0;
  // The test abscissa moves off every vertex it comes within 0.001 of.
  float xt = x;
  // A vertical line through a vertex would miss both adjoining edges in the strict range test
  // below and upset the parity.
  for (int i = 0; i < n; ++i) {
    if (is_separator(xs[i])) continue;
    if (std::fabs(xs[i] - xt) < 0.001f) xt += 0.001f;
  }
  if (mode == 0) {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool any = false;
    for (int i = 0; i < n; ++i) {
      if (is_separator(xs[i])) continue;
      if (!any) {
        x0 = x1 = xs[i];
        y0 = y1 = ys[i];
        any = true;
      }
      x0 = std::min(x0, xs[i]);
      x1 = std::max(x1, xs[i]);
      y0 = std::min(y0, ys[i]);
      y1 = std::max(y1, ys[i]);
    }
    if (!any || !(xt > x0 && xt < x1 && y > y0 && y < y1)) return 0;
  }
  int above = 0, below = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const float xa = xs[i], xb = xs[i + 1];
    if (is_separator(xa) || is_separator(xb)) continue;
    if (!(xt > std::min(xa, xb) && xt < std::max(xa, xb))) continue;
    const int s = sousseg(xa, ys[i], xb, ys[i + 1], xt, y);
    if (s == 1) ++above;  // the point lies below the edge
    if (s == -1) ++below;
  }
  // Holes share the counts: in a square from 0 to 10 with a hole from 4 to 6, point (5, 5) has two
  // edges above and two below, so it is outside.
  const bool inside = (above % 2 == 1) && (below % 2 == 1);
  if (mode == 0) return inside ? 1 : 0;
  return inside ? 0 : 1;
}

}  // namespace curves
