// An independent reference drop-cutter for the tests and the generators, in double
// precision from the closed-form tool profiles. It shares no code with the programs it
// checks: brute force over every element within the tool's reach.
//
// A tool is a tip radius R >= 0 and a centre offset c (c <= 0: a ball of radius R; c > 0:
// a bull-nose, or a flat end mill when R = 0). Its reference point is the height of the
// tip-radius centre on the axis. Touching a point at horizontal distance r from its axis,
// the reference point stands at the point's height plus
//   ball       sqrt(R^2 - r^2)                     r <= R
//   bull/flat  R                                   r <= c
//              sqrt(R^2 - (r - c)^2)               c < r <= c + R
// and the tool does not reach the point beyond. A drop gives the highest such height over
// the geometry, or NO_CONTACT.
//
// Along a segment the height z(t) + profile(r(t)) is concave in t (a concave non-increasing
// profile of a convex distance, plus a linear height), so the drop is found exactly by a
// golden-section search over the part of the segment within reach. Over a planar facet the
// same function is concave in the plane: its maximum is the tangent contact when that lies
// inside the facet, and otherwise lies on the facet's edges. Planes and spheres have closed
// forms: on the plane with upward unit normal n the reference point stands
// (R + c |n_h|) / n_z above the plane at the axis.
#pragma once

#include <functional>
#include <limits>
#include <vector>

namespace refdrop {

inline constexpr double NO_CONTACT = -std::numeric_limits<double>::infinity();

struct Tool {
  double R = 0.0;  // tip radius
  double c = 0.0;  // centre offset
};

struct P3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// The horizontal reach of the tool: R + c for c > 0, else R.
double reach(const Tool& t);

// The profile height at horizontal distance r, NO_CONTACT beyond the reach.
double profile(const Tool& t, double r);

// A profile given as a function of the horizontal distance (NO_CONTACT beyond reach).
using Profile = std::function<double(double r)>;

// The tool dropped at the axis (ax, ay) onto a point, onto a segment, onto the plane
// z = z0 + gx x + gy y, and onto the upper side of a sphere (its contact lying on the upper
// hemisphere).
double drop_point(const Tool& t, double ax, double ay, const P3& p);
double drop_segment(const Tool& t, double ax, double ay, const P3& a, const P3& b);
// The same with the profile cut at the horizontal distance `radius` (below the reach).
double drop_segment_within(const Tool& t, double ax, double ay, const P3& a, const P3& b, double radius);
// The highest point of the segment within the horizontal distance `radius` of the axis.
double highest_within(double ax, double ay, const P3& a, const P3& b, double radius);
double drop_plane(const Tool& t, double ax, double ay, double gx, double gy, double z0);
double drop_sphere(const Tool& t, double ax, double ay, const P3& centre, double radius);

// The tool dropped onto a solid triangle (its facet, edges and vertices), and onto a planar
// polygon given by its corners in order (a simple polygon; its corners are taken to lie on
// one plane). A facet standing vertical is reached by its edges only.
double drop_triangle(const Tool& t, double ax, double ay, const P3& a, const P3& b, const P3& c);
double drop_polygon(const Tool& t, double ax, double ay, const std::vector<P3>& corners);

// A grid of nx x ny points, point (i, j) at points[j * nx + i]. Each cell (i, j)-(i+1, j+1)
// is two triangles split along the diagonal from (i, j) to (i+1, j+1), or along the other
// diagonal when `rising_diagonal` is false.
struct Grid {
  int nx = 0, ny = 0;
  std::vector<P3> points;
  bool rising_diagonal = true;

  const P3& at(int i, int j) const { return points[std::size_t(j) * std::size_t(nx) + std::size_t(i)]; }
};

// The tool dropped onto the whole grid: every vertex, edge and facet within reach.
double drop_grid(const Tool& t, double ax, double ay, const Grid& g);
// The tool dropped onto the grid's points alone (no edges or facets).
double drop_grid_points(const Tool& t, double ax, double ay, const Grid& g);

// The parameter interval [t0, t1] of the part of the segment a-b whose horizontal distance
// from the axis is at most `radius`; false when there is none within [0, 1].
bool clip_to_disc(double ax, double ay, const P3& a, const P3& b, double radius, double& t0, double& t1);

// The highest of z(t) + profile(r(t)) over t in [t0, t1] of the segment a-b by dense
// sampling (n samples) refined around the best ones: for profiles that are not concave.
double sampled_drop(const Profile& profile, double ax, double ay, const P3& a, const P3& b, double t0, double t1,
                    int n);

}  // namespace refdrop
