/*
 * Evaluates points on arcs, segments, composites and the external curve, and works out how many
 * points a polyline along a curve needs. evcrb looks at the block type and hands over to evarc,
 * evsegm or evccmp; evccmp goes back into evcrb, or into crbxyz for an external component. crbxyz
 * works on the reader tables, so these must be filled first. A spline takes two steps that share
 * one process-wide basis table: basbsp fills it, evbsp sums from it. The chordal tolerance is
 * shared state too, and the counts of nbpas and nbpas2 follow it.
 */
#include "curves/curveeval.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ident.h"
#include "core/trail.h"
#include "curves/blockstore.h"

ZLM_IDENT("curveeval.cpp ZLM")

namespace curves {

namespace {

struct EvalState {
  PoleTable reader_poles, disc_poles;
  SplineTable reader_splines, disc_splines;
  BasisTable basis;
  float tau = 0.005f;
};

// Built on the first call and never deleted, so the table references handed out stay valid until
// the process ends.
EvalState& state() {
  static EvalState* s = new EvalState();
  return *s;
}

float dist(const float a[3], const float b[3]) { return dstpp(a[0], a[1], a[2], b[0], b[1], b[2]); }

}  // namespace

PoleTable& reader_poles() { return state().reader_poles; }
SplineTable& reader_splines() { return state().reader_splines; }
PoleTable& discretiser_poles() { return state().disc_poles; }
SplineTable& discretiser_splines() { return state().disc_splines; }

float chordal_tolerance() { return state().tau; }
void set_chordal_tolerance(float tau) { state().tau = tau; }

// ---- Block curves ---------------------------------------------------------------------------

void evcrb(int block, float t, float point[3]) {
  const int type = typblc(block);
  switch (type) {
    case kBlockArc: evarc(block, t, point); break;
    case kBlockSegment: evsegm(block, t, point); break;
    case kBlockComposite: evccmp(block, t, point); break;
    default: core::errfat1("evcrb", "Unknown curve type : %", type);
  }
}

void evarc(int block, float angle, float point[3]) {
  chktpb(block, kBlockArc);
  const float r = blkw(block, 4);
  point[0] = r * std::cos(angle) + blkw(block, 5);
  point[1] = r * std::sin(angle) + blkw(block, 6);
  point[2] = blkw(block, 7);
  // Word 8 is the distance from the arc block to its frame block, 0 for none. The frame is applied
  // last, to the point already moved to the centre.
  const int f = static_cast<int>(blkw(block, 8));
  if (f != 0) evfrm(block + f, point);
}

void evsegm(int block, float t, float point[3]) {
  chktpb(block, kBlockSegment);
  for (int i = 0; i < 3; ++i) {
    const float p0 = blkw(block, 4 + i), p1 = blkw(block, 7 + i);
    point[i] = p0 + (p1 - p0) * t;
  }
}

void evccmp(int block, float u, float point[3]) {
  chktpb(block, kBlockComposite);
  // Component k has its reference in word 3k + 2 and its cumulated end in word 3k + 4. With ends 1
  // and 3, u = 2 picks k = 2 and gives s = (2 - 1) / 2 = 0.5.
  const int n = static_cast<int>(blkw(block, 4));
  float e_prev = 0.0f;
  for (int k = 1; k <= n; ++k) {
    const float e = blkw(block, 3 * k + 4);
    // The margin lets a u that rounding has pushed just past the last end still find the last
    // component. At a joint the earlier component wins, with s = 1.
    if (e + 0.0002f >= u) {
      const float span = e - e_prev;
      // A component of no length is taken at its start instead of dividing by zero.
      const float s = span != 0.0f ? (u - e_prev) / span : 0.0f;
      const int offset = static_cast<int>(blkw(block, 3 * k + 2));
      if (offset > 0) {
        const int c = block + offset;
        // A segment takes s directly, since evsegm runs from 0 to 1 whatever range its block
        // stores.
        if (typblc(c) == kBlockSegment) {
          evcrb(c, s, point);
        } else {
          float t0, t1;
          parblc(c, t0, t1);
          evcrb(c, t0 + s * (t1 - t0), point);
        }
      } else {
        // A reference of 0 or less is the negated entity type of the external curve, not a block
        // distance.
        float t0, t1;
        parext(-offset, t0, t1);
        crbxyz(-offset, t0 + s * (t1 - t0), point);
      }
      return;
    }
    e_prev = e;
  }
  core::errfat1("evccmp", "Component curve not found,u*100=%", static_cast<int>(u * 100.0f));
}

void evfrm(int block, float point[3]) {
  chktpb(block, kBlockFrame);
  float f[12];
  for (int k = 0; k < 12; ++k) f[k] = blkw(block, 2 + k);
  trfpt(f, point);
}

void trfpt(const float f[12], float point[3]) {
  const float x = point[0], y = point[1], z = point[2];
  float out[3];
  for (int c = 0; c < 3; ++c) out[c] = x * f[c] + y * f[3 + c] + z * f[6 + c] + f[9 + c];
  point[0] = out[0];
  point[1] = out[1];
  point[2] = out[2];
}

void parblc(int block, float& t0, float& t1) {
  t0 = blkw(block, 2);
  t1 = blkw(block, 3);
}

void parext(int type, float& t0, float& t1) {
  if (type == 5) {
    t0 = reader_poles().a;
    t1 = reader_poles().b;
  } else {
    t0 = 0.0f;
    t1 = 1.0f;
  }
}

void crbxyz(int type, float t, float point[3]) {
  PoleTable& p = reader_poles();
  switch (type) {
    case 4:
    case 5: evpolynomial(p, p.n, t, point); break;
    case 1:
    case 2:
    case 6: evbezier(p, p.n, t, point); break;
    // evspline moves t into the knot range in place. Here t is crbxyz's own copy, so the caller's
    // value is untouched.
    case 9: evspline(reader_splines(), t, point); break;
    default: core::errfat1("srfeval crbxyz", "unknown type %", type);
  }
}

// ---- Primitives -----------------------------------------------------------------------------

void bernst(float t, int n, float b[]) {
  b[0] = 1.0f;
  if (n <= 1) return;
  const float s = 1.0f - t;
  // B(j) is b[j - 1].
  b[n - 2] = s;
  b[n - 1] = t;
  // Raises the degree by one per round, in place and from the tail of the array. For n = 3 the
  // start is b[1] = s, b[2] = t; the one round gives b[0] = s*s, b[1] = 2st, b[2] = t*t. j must
  // run upwards, because b[j - 1] needs b[j] before that is overwritten.
  for (int i = 1; i <= n - 2; ++i) {
    b[n - 1 - i - 1] = b[n - i - 1] * s;
    for (int j = n - i; j <= n - 1; ++j) b[j - 1] = b[j] * s + b[j - 1] * t;
    b[n - 1] = b[n - 1] * t;
  }
}

void evbez(const PoleTable& p, int n, int m, float t, float point[3], const float bv[]) {
  float bu[kMaxPoles];
  bernst(t, n, bu);
  for (int i = 1; i <= 3; ++i) {
    float sum = 0.0f;
    for (int j = 1; j <= n; ++j) {
      float inner = 0.0f;
      // The product is formed in double, but the sum is rounded to single after each term.
      for (int k = 1; k <= m; ++k) inner = static_cast<float>(inner + p.at(i, j, k) * bv[k - 1]);
      sum = sum + bu[j - 1] * inner;
    }
    point[i - 1] = sum;
  }
}

void puist(int n, int m, float s, double w[]) {
  const double sd = s;
  for (int i = 0; i < m; ++i) {
    double v = 1.0;
    // Power 0 of an s near zero is set to 1 without calling pow. With s = 0 the higher rows become
    // 0, so only the constant row counts.
    if (std::fabs(sd) >= 0.001 || i > 0) v = std::pow(sd, i);
    for (int j = 1; j <= n; ++j) w[i * n + j - 1] = v;
  }
}

void puipar(int n, int m, float t, double v[], const double w[]) {
  double u[kMaxPoles];
  const double td = t;
  for (int j = 1; j <= n; ++j) {
    // t^(j-1) by repeated squaring.
    double r = 1.0, base = td;
    // For j = 6 the exponent is 5, binary 101: r takes t, the base goes on to t^2 and t^4, and r
    // ends as t * t^4.
    for (int e = j - 1; e > 0; e >>= 1) {
      if (e & 1) r *= base;
      base *= base;
    }
    u[j - 1] = r;
  }
  for (int k = 1; k <= m; ++k)
    for (int j = 1; j <= n; ++j) v[(k - 1) * n + j - 1] = u[j - 1] * w[(k - 1) * n + j - 1];
}

void evpol(const PoleTable& p, int n, int m, float t, float point[3], const double w[]) {
  double v[kMaxPoles * kMaxPoles];
  puipar(n, m, t, v, w);
  for (int i = 1; i <= 3; ++i) {
    double sum = 0.0;
    for (int k = 1; k <= m; ++k)
      for (int j = 1; j <= n; ++j) sum += v[(k - 1) * n + j - 1] * p.at(i, j, k);
    point[i - 1] = static_cast<float>(sum);
  }
}

void evbezier(const PoleTable& p, int n, float t, float point[3]) {
  float bv[1];
  // Order 1 gives the single value 1, which turns the surface sum of evbez into a plain curve sum.
  bernst(0.0f, 1, bv);
  evbez(p, n, 1, t, point, bv);
}

void evpolynomial(const PoleTable& p, int n, float t, float point[3]) {
  double w[kMaxPoles];
  // One row at s = 0 gives n ones, so evpol sums the bare powers of t.
  puist(n, 1, 0.0f, w);
  evpol(p, n, 1, t, point, w);
}

void basbsp(BasisTable& nb, const float knot[], int p, int n, float& t, int& lo, int& hi) {
  const int last = n + p;
  float e = 1e-7f;
  // The spans are half open, so t must end up really below the last knot. The step doubles because
  // a small one can vanish in single precision: at a last knot of 100, 1e-7 changes nothing and
  // the seventh step, 6.4e-6, is the first to move t.
  for (int guard = 0; knot[last] <= t && guard < 300; ++guard) {
    t = knot[last] - e;
    e *= 2.0f;
  }
  if (t < knot[0]) t = knot[0];
  // Clears one row more than the p + 1 rows of the span, because the recursion reads row j - lo +
  // 1 also for j = hi.
  for (int r = 0; r <= p + 1 && r < kBasisRows; ++r)
    for (int k = 1; k <= p + 1; ++k) nb.at(r, k) = 0.0f;
  int s = -1;
  for (int j = 0; j < last; ++j) {
    // Repeated knots form empty spans that never match, so s is the last of a group of equal
    // knots. For knots 0 0 0 1 1 1, p = 2 and t = 0.5, s is 2 and lo is 0.
    if (knot[j] <= t && t < knot[j + 1]) {
      s = j;
      break;
    }
  }
  if (s < 0) {
    // With the rows cleared above, evbsp then returns the point (0, 0, 0).
    lo = hi = 0;
    return;
  }
  hi = s;
  // lo is negative when fewer than p knots come before the span; the loops here and in evbsp pass
  // over those indices.
  lo = s - p;
  auto T = [&](int j) { return knot[j]; };
  for (int j = lo; j <= hi; ++j) {
    if (j < 0) continue;
    nb.at(j - lo, 1) = (T(j) <= t && t < T(j + 1)) ? 1.0f : 0.0f;
  }
  // Cox-de Boor recursion: column k is built from column k - 1, so the orders must rise. For knots
  // 0 0 0 1 1 1, p = 2 and t = 0.5 the columns are (0, 0, 1), (0, 0.5, 0.5) and (0.25, 0.5, 0.25).
  // A term over a zero knot difference counts as 0.
  for (int k = 2; k <= p + 1; ++k) {
    for (int j = lo; j <= hi; ++j) {
      if (j < 0 || j + k > last) continue;
      if (!(T(j) <= t && t <= T(j + k))) continue;
      float a = 0.0f, b = 0.0f;
      const float d1 = T(j + k - 1) - T(j);
      if (d1 > 0.0f && nb.at(j - lo, k - 1) != 0.0f) a = (t - T(j)) / d1 * nb.at(j - lo, k - 1);
      const float d2 = T(j + k) - T(j + 1);
      if (d2 > 0.0f && nb.at(j - lo + 1, k - 1) != 0.0f) b = (T(j + k) - t) / d2 * nb.at(j - lo + 1, k - 1);
      nb.at(j - lo, k) = a + b;
    }
  }
}

void evbsp(const BasisTable& nb, const SplineTable& s, float point[3], int rational, int p, int lo, int hi) {
  float sx = 0.0f, sy = 0.0f, sz = 0.0f, sw = 0.0f;
  for (int j = lo; j <= hi; ++j) {
    if (j < 0 || j >= s.n) continue;
    const float b = nb.at(j - lo, p + 1);
    if (b == 0.0f) continue;
    // The weights are applied to non-rational curves as well, so their w must hold 1. Only the
    // division further down depends on the flag.
    sx += b * s.x[j] * s.w[j];
    sy += b * s.y[j] * s.w[j];
    sz += b * s.z[j] * s.w[j];
    if (rational == 1) sw += b * s.w[j];
  }
  if (rational == 1 && sw != 0.0f) {
    sx /= sw;
    sy /= sw;
    sz /= sw;
  }
  point[0] = sx;
  point[1] = sy;
  point[2] = sz;
}

void evspline(const SplineTable& s, float& t, float point[3]) {
  int lo, hi;
  basbsp(state().basis, s.knot, s.p, s.n, t, lo, hi);
  evbsp(state().basis, s, point, s.rational, s.p, lo, hi);
}

// ---- Distances, radius and step rules -------------------------------------------------------

float dstpp2(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  return dx * dx + dy * dy + dz * dz;
}

float dstpp(float x1, float y1, float z1, float x2, float y2, float z2) {
  return std::sqrt(dstpp2(x1, y1, z1, x2, y2, z2));
}

float dstseg(float px, float py, float pz, float ax, float ay, float az, float bx, float by, float bz) {
  // The limit is a squared length, 0.01 * 0.01. Below it the quotient for the foot would be
  // unreliable.
  if (dstpp2(ax, ay, az, bx, by, bz) > 0.0001f) {
    const float dx = bx - ax, dy = by - ay, dz = bz - az;
    const float q = ((px - ax) * dx + (py - ay) * dy + (pz - az) * dz) / (dx * dx + dy * dy + dz * dz);
    if (q < 0.0f || q > 1.0f) return 1000.0f;
    return dstpp(px, py, pz, ax + q * dx, ay + q * dy, az + q * dz);
  }
  return dstpp(px, py, pz, ax, ay, az);
}

void raycer(const float x[3], const float y[3], const float z[3], float& r) {
  r = 999999.0f;
  // Takes the middle point's distance e from the chord as the arc's height over half the chord h.
  // A chord of 8 and a height of 2 give (4 + 16) / 4 = 5. A nearly closed or nearly straight
  // triple keeps 999999.
  const float h = dstpp(x[0], y[0], z[0], x[2], y[2], z[2]) / 2.0f;
  if (h < 0.002f) return;
  const float e = dstseg(x[1], y[1], z[1], x[0], y[0], z[0], x[2], y[2], z[2]);
  if (e < 0.0001f) return;
  r = (e * e + h * h) / (2.0f * e);
}

float chord_rule(float r, float tau, float fixed, float floor) { return ChordRule{fixed, floor}.chord(r, tau); }

float ChordRule::chord(float r, float tau) const {
  float c;
  if (r > 90000.0f) {
    c = fixed;
  } else {
    // For r = 1 and tau = 0.005 the chord is 2 sqrt(1 - 0.990025), about 0.2. Radii from 9000 to
    // 90000 all get the chord of 9000.
    const float rc = std::clamp(r, 0.3f, 9000.0f);
    c = 2.0f * std::sqrt(rc * rc - (rc - tau) * (rc - tau));
  }
  return std::max(c, floor);
}

namespace {

// A count of points from a real, plus `more`: the real's whole part, the values beyond the
// int range as the range's ends and NaN (points at infinity) as 0; the callers cap the
// counts they use.
int point_count(float v, int more = 0) {
  constexpr int kMost = std::numeric_limits<int>::max();
  if (!(v == v)) return more;
  // The limit is 2^31 in single precision. Values from there on are caught before the cast, which
  // is undefined outside the int range.
  if (v >= 2147483647.0f) return kMost;
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min() + more;
  const int n = static_cast<int>(v);
  return n > kMost - more ? kMost : n + more;
}

float triple_radius(const float a[3], const float b[3], const float c[3]) {
  const float x[3] = {a[0], b[0], c[0]}, y[3] = {a[1], b[1], c[1]}, z[3] = {a[2], b[2], c[2]};
  float r;
  raycer(x, y, z, r);
  return r;
}

}  // namespace

void nbpas(const float p[][3], int& count, float& length, int n) {
  const float tau = chordal_tolerance();
  float rmin = 999999.0f;
  float l = 0.0f, nmax = 0.0f, d2 = 0.0f;
  for (int i = 0; i + 2 <= n; ++i) {
    const float r = triple_radius(p[i], p[i + 1], p[i + 2]);
    rmin = std::min(rmin, r);
    const float rc = std::clamp(r, 0.3f, 9000.0f);
    // A quarter of the tolerance about halves the chord, so places with a radius above 50 ask for
    // about twice the points.
    const float c = kSampleChord.chord(r, rc > 50.0f ? tau / 4.0f : tau);
    const float d1 = dist(p[i + 1], p[i]);
    l += d1;
    d2 = dist(p[i + 2], p[i + 1]);
    // The mean of the two spacings over the allowed chord, times n: the count needed if all the
    // samples were as demanding as this place.
    const float v = ((d1 + d2) / c) / 2.0f * static_cast<float>(n);
    nmax = std::max(nmax, v);
  }
  // Each pass added only the first leg of its triple, so the last leg is still missing.
  l += d2;
  const float c0 = kSampleChord.chord(rmin, tau);
  int count_ = point_count(l / c0, 2);
  if (count_ < 2) count_ = 2;
  if (static_cast<float>(count_) < nmax) count_ = point_count(nmax);
  count = count_;
  length = l;
  // A curve shorter than one step whose ends lie closer than half its length is reported as 0.01
  // long; count stays 2.
  if (l / 2.0f > dist(p[0], p[n - 1]) && count == 2 && l > 0.01f) length = 0.01f;
}

void nbpas2(float p[][3], int& count, float& s, int n) {
  // On both early returns s is still the target length and the points are unscaled, so callers
  // must test count before using s as a scale.
  if (s < 2.0f) {
    count = 0;
    return;
  }
  auto plane_length = [&]() {
    float l = 0.0f;
    for (int i = 0; i < n; ++i) l += dstpp(p[i][0], p[i][1], 0.0f, p[i + 1][0], p[i + 1][1], 0.0f);
    return l;
  };
  const float l2 = plane_length();
  if (l2 < 0.001f) {
    count = 0;
    return;
  }
  s = s / l2;
  for (int i = 0; i <= n; ++i) {
    p[i][0] *= s;
    p[i][1] *= s;
  }
  float rmin = 999999.0f;
  // Measured after the scaling, since the tolerance applies at the target size. A length of 50
  // with a smallest radius of 10 and tau = 0.005 gives a chord of about 0.632 and 79 + 1 = 80
  // points.
  for (int i = 0; i + 2 <= n; ++i) rmin = std::min(rmin, triple_radius(p[i], p[i + 1], p[i + 2]));
  const float c = kPlaneChord.chord(rmin, chordal_tolerance());
  count = point_count(plane_length() / c, 1);
}

}  // namespace curves
