// The reference drop-cutter of the tests and the generators.
#include "tools/refdrop/refdrop.h"

#include <algorithm>
#include <cmath>

#include "core/ident.h"

// Finds the resting height of a tool dropped along a vertical axis onto points, segments, facets,
// planes, spheres and grids. `profile` gives the tool's shape, and the point and segment routines
// add it to the height of the geometry. A facet is the highest of its tangent contact and its
// edges, and a grid is the highest of its points and cell triangles. Results are merged with
// `std::max`, so NO_CONTACT must compare below every real height.
ZLM_IDENT("refdrop.cpp ZLM")

namespace refdrop {

double reach(const Tool& t) { return t.c > 0.0 ? t.R + t.c : t.R; }

// Height of the tip-radius centre above a contact at horizontal distance r: flat out to c, then a
// circular arc of radius R. With R = 5 and c = 2, r = 5 gives sqrt(25 - 9) = 4, r = 7 gives 0, and
// anything farther is out of reach.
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
  // The sentinel is tested before p.z is added, otherwise the sum would no longer compare equal to
  // NO_CONTACT.
  return h == NO_CONTACT ? NO_CONTACT : p.z + h;
}

// Solves |a + t(b - a) - axis| = radius for t and cuts the roots to 0..1. For a = (-10, 0), b =
// (10, 0), the axis at the origin and radius 5, A = 400, B = -400 and C = 75, giving t0 = 0.25 and
// t1 = 0.75. Use t0 and t1 only when the result is true.
bool clip_to_disc(double ax, double ay, const P3& a, const P3& b, double radius, double& t0, double& t1) {
  const double px = a.x - ax, py = a.y - ay;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double A = dx * dx + dy * dy;
  const double B = 2.0 * (px * dx + py * dy);
  const double C = px * px + py * py - radius * radius;
  // A vertical or zero-length segment projects to one point, so the quadratic has no usable A; the
  // segment is taken whole or not at all.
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

// Ignores the tool's shape. Height is linear along the segment, so the maximum over the clipped
// stretch lies at one of its ends.
double highest_within(double ax, double ay, const P3& a, const P3& b, double radius) {
  double t0, t1;
  if (!clip_to_disc(ax, ay, a, b, radius, t0, t1)) return NO_CONTACT;
  return std::max(at(a, b, t0).z, at(a, b, t1).z);
}

double drop_segment_within(const Tool& t, double ax, double ay, const P3& a, const P3& b, double radius) {
  double t0, t1;
  // Past the reach `profile` has no height to add, so a wider radius is cut down to it.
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
  // The width is measured in the segment's parameter, not in length. Each round keeps about 0.618
  // of it, so a full 0..1 range takes about 63 rounds; 200 is only a ceiling.
  for (int i = 0; i < 200 && hi - lo > 1e-13; ++i) {
    // The maximum cannot lie left of m1 here. Since g * g = 1 - g, the old m2 falls where the new
    // m1 belongs, so each round needs just one new evaluation.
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
  // The search probes only inside the interval, so the ends are added for a maximum that sits
  // exactly on one, as on a steep segment.
  return std::max({H(t0), H(t1), f1, f2});
}

// With slope 0.75, R = 2 and c = 1 the centre stands 0.75 + 2 * 1.25 = 3.25 above the plane's
// height at the axis.
double drop_plane(const Tool& t, double ax, double ay, double gx, double gy, double z0) {
  const double g = std::hypot(gx, gy);
  const double c = t.c > 0.0 ? t.c : 0.0;
  return z0 + gx * ax + gy * ay + c * g + t.R * std::sqrt(1.0 + g * g);
}

// Works on a sphere grown by R, whose top is widened by c. With c = 0, R = 2, radius 3 and d = 3,
// the centre is sqrt(25 - 9) = 4 above the sphere's centre.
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

// Needs no concavity, so it suits any profile, but n must be fine enough for a coarse sample to
// land near the highest peak.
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
  // Each round spans at most two steps of the previous scan in 64 parts, so the step shrinks at
  // least 32 times per round.
  for (int round = 0; round < 4; ++round) {
    const double d = (hi - lo) / 64.0;
    double bt = lo;
    for (int i = 0; i <= 64; ++i) {
      const double s = lo + i * d;
      const double v = H(s);
      // Equality counts, so that the scan settles on the position of a best height already found
      // instead of staying at lo.
      if (v >= best) {
        best = v;
        bt = s;
      }
    }
    lo = std::max(t0, bt - d);
    hi = std::min(t1, bt + d);
  }
  return best;
}

namespace {

// The plane through a facet: its upward unit normal and a point on it. False for a facet
// standing vertical (or degenerate), which only its edges can reach.
struct Facet {
  double nx = 0.0, ny = 0.0, nz = 0.0;
  P3 on;
};

bool facet_plane(const std::vector<P3>& corners, Facet& f) {
  // Newell's normal: exact for a planar polygon, whatever its turning.
  double nx = 0.0, ny = 0.0, nz = 0.0;
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i < n; ++i) {
    const P3& p = corners[i];
    const P3& q = corners[(i + 1) % n];
    nx += (p.y - q.y) * (p.z + q.z);
    ny += (p.z - q.z) * (p.x + q.x);
    nz += (p.x - q.x) * (p.y + q.y);
  }
  const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!(len > 0.0)) return false;
  nx /= len;
  ny /= len;
  nz /= len;
  // Turning the normal upward makes the result independent of the corners' winding.
  if (nz < 0.0) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  if (nz < 1e-12) return false;
  f.nx = nx;
  f.ny = ny;
  f.nz = nz;
  f.on = corners.front();
  return true;
}

// Whether the horizontal point (x, y) lies inside the polygon's horizontal projection (by
// the crossing number; points on the boundary may go either way, the edges count them).
bool inside_projection(const std::vector<P3>& corners, double x, double y) {
  bool in = false;
  const std::size_t n = corners.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const P3& a = corners[i];
    const P3& b = corners[j];
    // The half-open test counts a shared vertex once and skips level edges, so the division below
    // never meets b.y == a.y.
    if ((a.y > y) != (b.y > y)) {
      const double xc = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x < xc) in = !in;
    }
  }
  return in;
}

// The tangent contact of the tool with the facet's plane, when it lies inside the facet.
double drop_facet(const Tool& t, double ax, double ay, const std::vector<P3>& corners) {
  Facet f;
  if (!facet_plane(corners, f)) return NO_CONTACT;
  const double nh = std::hypot(f.nx, f.ny);
  const double c = t.c > 0.0 ? t.c : 0.0;
  // The contact stands uphill of the axis: by R along the normal's horizontal part and by
  // the centre offset in its direction.
  double px = ax - t.R * f.nx, py = ay - t.R * f.ny;
  // A level facet has no uphill direction, and dividing by nh would fail.
  if (c > 0.0 && nh > 0.0) {
    px -= c * f.nx / nh;
    py -= c * f.ny / nh;
  }
  if (!inside_projection(corners, px, py)) return NO_CONTACT;
  const double z_axis = f.on.z - (f.nx * (ax - f.on.x) + f.ny * (ay - f.on.y)) / f.nz;
  // Agrees with `drop_plane`: for the normal (-0.6, 0, 0.8), R = 2 and c = 1, the rise is (2 +
  // 0.6) / 0.8 = 3.25.
  return z_axis + (t.R + c * nh) / f.nz;
}

// The edges catch contacts outside the facet's interior, including those at corners, which are
// segment ends.
double drop_outline(const Tool& t, double ax, double ay, const std::vector<P3>& corners) {
  double h = drop_facet(t, ax, ay, corners);
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i < n; ++i) h = std::max(h, drop_segment(t, ax, ay, corners[i], corners[(i + 1) % n]));
  return h;
}

}  // namespace

double drop_triangle(const Tool& t, double ax, double ay, const P3& a, const P3& b, const P3& c) {
  return drop_outline(t, ax, ay, {a, b, c});
}

double drop_polygon(const Tool& t, double ax, double ay, const std::vector<P3>& corners) {
  if (corners.empty()) return NO_CONTACT;
  if (corners.size() == 1) return drop_point(t, ax, ay, corners.front());
  if (corners.size() == 2) return drop_segment(t, ax, ay, corners[0], corners[1]);
  return drop_outline(t, ax, ay, corners);
}

double drop_grid_points(const Tool& t, double ax, double ay, const Grid& g) {
  double h = NO_CONTACT;
  for (const P3& p : g.points) h = std::max(h, drop_point(t, ax, ay, p));
  return h;
}

double drop_grid(const Tool& t, double ax, double ay, const Grid& g) {
  // A grid one point wide has no cells, so this pass alone gives its height.
  double h = drop_grid_points(t, ax, ay, g);
  const double r = reach(t);
  for (int j = 0; j + 1 < g.ny; ++j)
    for (int i = 0; i + 1 < g.nx; ++i) {
      const P3& p00 = g.at(i, j);
      const P3& p10 = g.at(i + 1, j);
      const P3& p01 = g.at(i, j + 1);
      const P3& p11 = g.at(i + 1, j + 1);
      const double x0 = std::min({p00.x, p10.x, p01.x, p11.x}), x1 = std::max({p00.x, p10.x, p01.x, p11.x});
      const double y0 = std::min({p00.y, p10.y, p01.y, p11.y}), y1 = std::max({p00.y, p10.y, p01.y, p11.y});
      // No part of the cell is within reach of the axis, so neither triangle could raise h.
      if (ax < x0 - r || ax > x1 + r || ay < y0 - r || ay > y1 + r) continue;
      if (g.rising_diagonal) {
        h = std::max(h, drop_triangle(t, ax, ay, p00, p10, p11));
        h = std::max(h, drop_triangle(t, ax, ay, p00, p11, p01));
      } else {
        h = std::max(h, drop_triangle(t, ax, ay, p00, p10, p01));
        h = std::max(h, drop_triangle(t, ax, ay, p10, p11, p01));
      }
    }
  return h;
}

}  // namespace refdrop
