// The reference drop-cutter of the sweep's tests.
#include "sweep/tests/reference_drop.h"

#include <algorithm>
#include <cmath>

#include "core/ident.h"

// Computes how high a rotationally symmetric tool must sit over an axis position to touch a point,
// segment, plane or sphere, by closed formulas or plain numeric search. Heights refer to the
// centre level of the tool's R arc, which lies R above its lowest point. Segment routines first
// clip to the disc under the tool, then maximise point height plus profile height; NO_CONTACT
// means out of reach.
ZLM_IDENT("reference_drop.cpp 1.1 21/12/26 ZLM")

namespace refdrop {

double reach(const Tool& t) { return t.c > 0.0 ? t.R + t.c : t.R; }

// With c above zero the bottom is flat out to c, then rounded by an arc of radius R; otherwise it
// is a ball. For R = 5, c = 2, a radius of 5 gives d = 3 and height 4.
double profile(const Tool& t, double r) {
  if (r < 0.0) r = -r;
  if (t.c > 0.0) {
    if (r <= t.c) return t.R;
    const double d = r - t.c;
    if (d > t.R) return NO_CONTACT;
    return std::sqrt(std::max(0.0, t.R * t.R - d * d));
  }
  if (r > t.R) return NO_CONTACT;
  return std::sqrt(std::max(0.0, t.R * t.R - r * r));
}

double drop_point(const Tool& t, double ax, double ay, const P3& p) {
  const double h = profile(t, std::hypot(p.x - ax, p.y - ay));
  return h == NO_CONTACT ? NO_CONTACT : p.z + h;
}

// Solves |p + t d| = radius for the segment parameter in plan view. From x = -2 to 2 through the
// centre of a unit disc, A = 16, B = -16, C = 3, giving t0 = 0.25 and t1 = 0.75. Use t0 and t1
// only after a true return.
bool clip_to_disc(double ax, double ay, const P3& a, const P3& b, double radius, double& t0, double& t1) {
  const double px = a.x - ax, py = a.y - ay;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double A = dx * dx + dy * dy;
  const double B = 2.0 * (px * dx + py * dy);
  const double C = px * px + py * py - radius * radius;
  // A vertical or zero-length segment is one point in plan, so it counts whole or not at all, and
  // the division by A is avoided.
  if (A < 1e-300) {
    if (C > 0.0) return false;
    t0 = 0.0;
    t1 = 1.0;
    return true;
  }
  const double disc = B * B - 4.0 * A * C;
  if (disc < 0.0) return false;
  const double s = std::sqrt(disc);
  t0 = std::max(0.0, (-B - s) / (2.0 * A));
  t1 = std::min(1.0, (-B + s) / (2.0 * A));
  return t0 <= t1;
}

namespace {

P3 at(const P3& a, const P3& b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)}; }

}  // namespace

double drop_segment(const Tool& t, double ax, double ay, const P3& a, const P3& b) {
  return drop_segment_within(t, ax, ay, a, b, reach(t));
}

double highest_within(double ax, double ay, const P3& a, const P3& b, double radius) {
  double t0, t1;
  if (!clip_to_disc(ax, ay, a, b, radius, t0, t1)) return NO_CONTACT;
  // Height is linear along the segment, so its maximum lies at an end of the clipped range.
  return std::max(at(a, b, t0).z, at(a, b, t1).z);
}

double drop_segment_within(const Tool& t, double ax, double ay, const P3& a, const P3& b, double radius) {
  double t0, t1;
  // Beyond the reach, profile gives NO_CONTACT, which would break the concavity the search relies
  // on.
  radius = std::min(radius, reach(t));
  if (!clip_to_disc(ax, ay, a, b, radius, t0, t1)) return NO_CONTACT;
  auto H = [&](double s) {
    const P3 p = at(a, b, s);
    const double r = std::min(std::hypot(p.x - ax, p.y - ay), radius);  // the clip's rounding
    return p.z + profile(t, r);
  };
  // Golden-section search for the maximum of the concave function.
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  double lo = t0, hi = t1;
  double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
  double f1 = H(m1), f2 = H(m2);
  for (int i = 0; i < 200 && hi - lo > 1e-13; ++i) {
    // Since g * g = 1 - g, the surviving inner point lands where the next step needs it, leaving
    // one new evaluation per pass.
    if (f1 < f2) {
      lo = m1;
      m1 = m2;
      f1 = f2;
      m2 = lo + g * (hi - lo);
      f2 = H(m2);
    } else {
      hi = m2;
      m2 = m1;
      f2 = f1;
      m1 = hi - g * (hi - lo);
      f1 = H(m1);
    }
  }
  // The maximum may sit on a clip end, which the search only approaches.
  return std::max({H(t0), H(t1), f1, f2});
}

// Contact lies uphill of the axis, where g * r plus the profile peaks. With g = 0.75, R = 4, c = 2
// the rise is 1.5 + 5 = 6.5.
double drop_plane(const Tool& t, double ax, double ay, double gx, double gy, double z0) {
  const double g = std::hypot(gx, gy);
  const double c = t.c > 0.0 ? t.c : 0.0;
  return z0 + gx * ax + gy * ay + c * g + t.R * std::sqrt(1.0 + g * g);
}

// Equivalent to dropping the arc's centre onto a sphere grown by R.
double drop_sphere(const Tool& t, double ax, double ay, const P3& centre, double radius) {
  const double d = std::hypot(ax - centre.x, ay - centre.y);
  const double rho = radius + t.R;
  if (t.c > 0.0) {
    if (d <= t.c) return centre.z + rho;
    const double e = d - t.c;
    if (e > rho) return NO_CONTACT;
    return centre.z + std::sqrt(rho * rho - e * e);
  }
  if (d > rho) return NO_CONTACT;
  return centre.z + std::sqrt(rho * rho - d * d);
}

// Needs no concavity, but a narrow peak away from the best coarse sample can be missed.
double sampled_drop(const Profile& profile, double ax, double ay, const P3& a, const P3& b, double t0, double t1,
                    int n) {
  if (n < 2) n = 2;
  auto H = [&](double s) {
    const P3 p = at(a, b, s);
    const double h = profile(std::hypot(p.x - ax, p.y - ay));
    return h == NO_CONTACT ? NO_CONTACT : p.z + h;
  };
  double best = NO_CONTACT;
  int best_i = 0;
  const double dt = (t1 - t0) / n;
  for (int i = 0; i <= n; ++i) {
    const double v = H(t0 + i * dt);
    if (v > best) {
      best = v;
      best_i = i;
    }
  }
  // Refine around the best sample by a finer scan of its two neighbouring intervals.
  double lo = t0 + std::max(0, best_i - 1) * dt, hi = t0 + std::min(n, best_i + 1) * dt;
  for (int round = 0; round < 4; ++round) {
    const double d = (hi - lo) / 64.0;
    double bt = lo;
    for (int i = 0; i <= 64; ++i) {
      const double s = lo + i * d;
      const double v = H(s);
      if (v >= best) {
        best = v;
        bt = s;
      }
    }
    // Keeps one step either side of the best sample, shrinking the range at least 32-fold per
    // round.
    lo = std::max(t0, bt - d);
    hi = std::min(t1, bt + d);
  }
  return best;
}

}  // namespace refdrop
