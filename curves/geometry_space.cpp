// Distances, signs, products and constructions.
#include <algorithm>
#include <cmath>

#include "core/ident.h"
#include "curves/geometry.h"

ZLM_IDENT("geometry_space.cpp ZLM")

namespace curves {

namespace {

void cross(const float u[3], const float v[3], float w[3]) {
  w[0] = u[1] * v[2] - u[2] * v[1];
  w[1] = u[2] * v[0] - u[0] * v[2];
  w[2] = u[0] * v[1] - u[1] * v[0];
}

float dot(const float u[3], const float v[3]) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

float norm(const float u[3]) { return std::sqrt(dot(u, u)); }

void diff(const float a[3], const float b[3], float out[3]) {  // a - b
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

}  // namespace

float dstp3d(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The cross product's length is the area of the parallelogram on AP and AB; dividing by its base
// AB leaves the height. That is the distance to the infinite line, not to the segment. A equal to
// B defines no line and gives kNoValue.
float dstpdr(const float p[3], const float a[3], const float b[3]) {
  float ap[3], ab[3], c[3];
  diff(p, a, ap);
  diff(b, a, ab);
  const float l = norm(ab);
  if (l == 0.0f) return kNoValue;
  cross(ap, ab, c);
  return norm(c) / l;
}

// The distance is W projected on the common normal U x V. Parallel lines, or a line given by two
// equal points, have a zero normal and give kNoValue.
float dstdd(const float p1[3], const float p2[3], const float p3[3], const float p4[3]) {
  float u[3], v[3], w[3], c[3];
  diff(p2, p1, u);
  diff(p4, p3, v);
  diff(p1, p3, w);
  cross(u, v, c);
  const float l = norm(c);
  if (l == 0.0f) return kNoValue;
  return std::fabs(dot(w, c)) / l;
}

// F is the foot on the infinite line and is not clamped to the segment; flag alone tells whether
// it lies between A and B. With A = (0,0,0), B = (2,0,0), P = (3,1,0), s = 6/4 = 1.5, so F =
// (3,0,0) and flag = 0. A segment too short to divide by gives F = A, also with flag 0.
void prjseg(int& flag, const float p[3], const float a[3], const float b[3], float f[3]) {
  float ab[3], ap[3];
  diff(b, a, ab);
  diff(p, a, ap);
  const float l2 = dot(ab, ab);
  flag = 0;
  if (!(l2 > 1e-7f)) {
    f[0] = a[0];
    f[1] = a[1];
    f[2] = a[2];
    return;
  }
  const float s = dot(ap, ab) / l2;
  f[0] = a[0] + s * ab[0];
  f[1] = a[1] + s * ab[1];
  f[2] = a[2] + s * ab[2];
  if (s >= 0.0f && s <= 1.0f) flag = 1;
}

float detabs(const float a[3], const float b[3], const float k[3]) {
  float c[3];
  cross(b, k, c);
  return std::fabs(dot(a, c));
}

// Signed area, positive when A, B, K run counterclockwise: (0,0), (1,0), (0,1) gives 0.5.
float airtri(const float a[2], const float b[2], const float k[2]) {
  return ((b[0] - a[0]) * (k[1] - a[1]) - (b[1] - a[1]) * (k[0] - a[0])) / 2.0f;
}

int sgnori(const float a[2], const float b[2], const float k[2]) {
  const float c = (a[0] - k[0]) * (b[1] - k[1]) - (a[1] - k[1]) * (b[0] - k[0]);
  return c > 0.0f ? 1 : (c < 0.0f ? -1 : 0);
}

// Sign of the cross product of directions AB and KD. The 0.0001 threshold applies to the
// unnormalised product, so it depends on the lengths of both vectors as well as on their angle.
int sgnor2(const float a[2], const float b[2], const float k[2], const float d[2]) {
  const float c = (b[0] - a[0]) * (d[1] - k[1]) - (b[1] - a[1]) * (d[0] - k[0]);
  if (std::fabs(c) < 0.0001f) return 0;
  return c > 0.0f ? 1 : -1;
}

// The absolute value makes this the angle between undirected lines, 0 to pi/2 radians, so swapping
// the ends of either one changes nothing.
float angvec(const float p1[3], const float p2[3], const float p3[3], const float p4[3]) {
  float u[3], v[3];
  diff(p2, p1, u);
  diff(p4, p3, v);
  const float lu = norm(u), lv = norm(v);
  if (lu == 0.0f || lv == 0.0f) return kNoValue;
  const float c = std::fabs(dot(u, v) / (lu * lv));
  // Rounding can push the cosine just above 1, where acos would return NaN.
  return std::acos(std::min(c, 1.0f));
}

void prdvec(const float a[3], const float b[3], const float k[3], const float d[3], float n[3]) {
  float u[3], v[3];
  diff(b, a, u);
  diff(d, k, v);
  cross(u, v, n);
}

// 1 means the point is below the segment and -1 above it; 0 covers a point on it, an x outside its
// range and a vertical segment alike.
int sousseg(float x1, float z1, float x2, float z2, float x, float z) {
  if (x1 == x2) return 0;
  if (x < std::min(x1, x2) || x > std::max(x1, x2)) return 0;
  const float h = z1 + (z2 - z1) * (x - x1) / (x2 - x1);
  if (z < h) return 1;
  if (z > h) return -1;
  return 0;
}

void rotpt(float x, float y, float z, float& xo, float& yo, float& zo, const float row1[3], const float row2[3],
           const float row3[3]) {
  const float v[3] = {x, y, z};
  xo = dot(row1, v);
  yo = dot(row2, v);
  zo = dot(row3, v);
}

// Chord of a circle of radius r at height h above its lowest point. For r = 5, h = 2: q = 0.6, rad
// = 0.64 and the chord is 8.
float lgcord(float r, float h) {
  if (r <= 0.0f) return 0.0f;
  const float q = 1.0f - h / r;
  const float rad = 1.0f - q * q;
  if (!(rad >= 0.0f)) return 0.0f;  // h outside 0 to 2r: no chord
  return 2.0f * r * std::sqrt(rad);
}

// The arrays must hold up to 1001 points. Length 10 with step 3 gives q = 3, hence 3 equal pieces
// and n = 4; the quotient is truncated, so pieces are not shorter than step, rounding aside. A
// quotient of 2 or less leaves just the two end points.
void dvseg3(const float p1[3], const float p2[3], float step, int& n, float* x, float* y, float* z) {
  x[0] = p1[0];
  y[0] = p1[1];
  z[0] = p1[2];
  x[1] = p2[0];
  y[1] = p2[1];
  z[1] = p2[2];
  n = 2;
  const float l = dstp3d(p1[0], p1[1], p1[2], p2[0], p2[1], p2[2]);
  if (!(step >= 1e-6f) || !(l >= 0.0001f)) return;
  const float q = std::trunc(l / step);
  if (!(q > 2.0f)) return;
  const int pieces = q >= 1000.0f ? 1000 : static_cast<int>(q);
  for (int i = 1; i <= pieces; ++i) {
    const float f = static_cast<float>(i - 1) / static_cast<float>(pieces);
    x[i - 1] = p1[0] + (p2[0] - p1[0]) * f;
    y[i - 1] = p1[1] + (p2[1] - p1[1]) * f;
    z[i - 1] = p1[2] + (p2[2] - p1[2]) * f;
  }
  // The end point is copied rather than interpolated, so it matches P2 exactly.
  x[pieces] = p2[0];
  y[pieces] = p2[1];
  z[pieces] = p2[2];
  n = pieces + 1;
}

// Divides P1P2 in the ratio k: k = 0 gives P1, k = 1 the midpoint. At k = -1 the point would be at
// infinity.
void ptrap(float x1, float y1, float x2, float y2, float k, float& x, float& y) {
  if (std::fabs(k + 1.0f) <= 0.00001f) {
    x = kNoValue;
    y = kNoValue;
    return;
  }
  x = (k * x2 + x1) / (k + 1.0f);
  y = (k * y2 + y1) / (k + 1.0f);
}

void ptprol(float x1, float y1, float x2, float y2, float d, int mode, float& x, float& y) {
  if (d < 0.00001f) {
    x = mode == 1 ? x1 : x2;
    y = mode == 1 ? y1 : y2;
    return;
  }
  const float l = dstp3d(x1, y1, 0.0f, x2, y2, 0.0f);
  if (l < 0.00001f) {
    x = kNoValue;
    y = kNoValue;
    return;
  }
  const float ux = (x2 - x1) / l, uy = (y2 - y1) / l;
  if (mode == 1) {
    x = x1 - d * ux;
    y = y1 - d * uy;
  } else {
    x = x2 + d * ux;
    y = y2 + d * uy;
  }
}

// For positive r the centre lies left of P1 to P2, for negative r on the right. Chord (0,0) to
// (6,0) with r = 5 gives t = -1.333 and centre (3,4).
void cenarc(float x1, float y1, float x2, float y2, float r, float& xc, float& yc) {
  const float mx = (x1 + x2) / 2.0f, my = (y1 + y2) / 2.0f;
  const float dx = x2 - x1, dy = y2 - y1;
  const float l2 = dx * dx + dy * dy;
  xc = mx;
  yc = my;
  if (l2 == 0.0f) return;  // no chord: the midpoint
  const float sign = r < 0.0f ? -1.0f : 1.0f;
  // A radius shorter than half the chord makes the root's argument negative; clamping it to 0 puts
  // the centre at the midpoint.
  const float t = -sign * std::sqrt(std::max(0.0f, 4.0f * r * r / l2 - 1.0f));
  xc = mx + t / 2.0f * dy;
  yc = my + t / 2.0f * -dx;
}

void offseg(int mode, float x1, float y1, float x2, float y2, float d, float& x1o, float& y1o, float& x2o,
            float& y2o) {
  const float l = dstp3d(x1, y1, 0.0f, x2, y2, 0.0f);
  if (l < 0.00001f) {
    x1o = y1o = x2o = y2o = kNoValue;
    return;
  }
  // The right-hand unit normal of P1 -> P2.
  const float nx = (y2 - y1) / l, ny = (x1 - x2) / l;
  // A nonzero mode picks the side and ignores the sign of d: positive is left of P1 to P2,
  // negative is right. With mode 0 a positive d goes right.
  float s;
  if (mode > 0)
    s = -std::fabs(d);
  else if (mode < 0)
    s = std::fabs(d);
  else
    s = d;
  x1o = x1 + s * nx;
  y1o = y1 + s * ny;
  x2o = x2 + s * nx;
  y2o = y2 + s * ny;
}

}  // namespace curves
