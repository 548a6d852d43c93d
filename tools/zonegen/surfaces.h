// The grid surfaces of the work-zone generator: a few analytic shapes sampled on a regular
// grid with their exact unit normals, and grids read from a plain text file.
//
// A Grid holds nv rows of nu points, row by row (point (i, j), column i of row j, at index
// j x nu + i), and one unit normal per point. The normals of the shapes and the computed
// ones point up (nz >= 0); normals given in a text grid keep their direction.
//
// Shapes (lengths in the zone's units, angles in degrees):
//   plane     z = z + sx (X - x) + sy (Y - y) over [x, x + lx] x [y, y + ly];
//             normal (-sx, -sy, 1) normalised. Columns along x, rows along y.
//   cylinder  a part of a cylinder of radius r whose axis starts at (x, y, z) and runs
//             `length` along x (axis 'x') or y (axis 'y'), between the angles a0 and a1
//             measured around the axis from the horizontal (+y for axis x, +x for axis y)
//             towards +z: for axis x the point at (t, theta) is (x + t, y + r cos theta,
//             z + r sin theta). Outside (convex) the normal is the outward radial
//             direction and the angles lie in [0, 180]; inside (concave, a trough) it is
//             the inward one and the angles lie in [180, 360]. Axis x: columns along the
//             axis, rows along the angle; axis y: columns along the angle, rows along the
//             axis.
//   sphere    a cap of the sphere of radius r centred at (x, y, z) over the square
//             [x - half, x + half] x [y - half, y + half] (2 half^2 <= r^2): the upper
//             half, z + sqrt(r^2 - dx^2 - dy^2), with the outward normal, or inside (a
//             bowl) the lower half with the inward normal.
//   wave      z = z + amp cos(2 pi (X - x) / wx) cos(2 pi (Y - y) / wy) over [x, x + lx] x
//             [y, y + ly]; a wavelength of 0 leaves that factor at 1. The normal is
//             (-dz/dX, -dz/dY, 1) normalised, from the exact derivatives.
// The grid of a shape has nu x nv points: given as counts, or from a step, each direction
// getting the fewest points whose spacing is at most the step (at least 2). The points are
// spread evenly over the whole extent: coordinate i is start + extent x i / (n - 1).
//
// Text grids: a plain text file (LF or CR LF lines; blank lines and the text after a '#'
// ignored; numbers separated by blanks, tabs or commas): first the two counts nu and nv,
// then nu x nv point lines in grid order (nv rows of nu points), each "x y z" or
// "x y z nx ny nz" (the same form on every line). Given normals are normalised; without
// them every normal is computed from the grid by central differences (one-sided at the
// borders): the cross product of the u and v differences, normalised and turned up
// (nz >= 0).
//
// Limits: nu and nv at least 2 and at most kMaxGridSide, nu x nv at most kMaxGridPoints;
// no coordinate at or beyond 90000 in magnitude (those values are markers in the point
// bases).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zonegen {

constexpr int kMaxGridSide = 10000;
constexpr long kMaxGridPoints = 4000000;
constexpr double kMaxCoordinate = 90000.0;

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

struct Grid {
  int nu = 0, nv = 0;
  std::vector<Vec3> points;   // nv rows of nu points
  std::vector<Vec3> normals;  // one unit normal per point

  const Vec3& point(int i, int j) const { return points[std::size_t(j) * nu + i]; }
  const Vec3& normal(int i, int j) const { return normals[std::size_t(j) * nu + i]; }
};

// The grid density of a shape: counts when both are given (non-zero), else the step.
struct GridSize {
  double step = 2.0;
  int nu = 0, nv = 0;
};

struct PlaneShape {
  double x = 0.0, y = 0.0, lx = 100.0, ly = 60.0, z = 0.0, sx = 0.0, sy = 0.0;
};

struct CylinderShape {
  char axis = 'x';
  double r = 20.0, a0 = 30.0, a1 = 150.0, length = 100.0;
  double x = 0.0, y = 0.0, z = 0.0;
  bool inside = false;
};

struct SphereShape {
  double r = 30.0, x = 0.0, y = 0.0, z = 0.0, half = 15.0;
  bool inside = false;
};

struct WaveShape {
  double x = 0.0, y = 0.0, lx = 100.0, ly = 60.0, z = 0.0, amp = 5.0, wx = 50.0, wy = 50.0;
};

// Each fills the grid and returns true, or gives a message in `error` and returns false
// (the grid is then left in no particular state).
bool make_plane(const PlaneShape& shape, const GridSize& size, Grid& grid, std::string& error);
bool make_cylinder(const CylinderShape& shape, const GridSize& size, Grid& grid,
                   std::string& error);
bool make_sphere(const SphereShape& shape, const GridSize& size, Grid& grid, std::string& error);
bool make_wave(const WaveShape& shape, const GridSize& size, Grid& grid, std::string& error);

// The points of a text grid (the text of the file; `name` only names it in messages).
bool parse_text_grid(std::string_view text, std::string_view name, Grid& grid,
                     std::string& error);
// The same on a file (system or native form).
bool read_text_grid(std::string_view path, Grid& grid, std::string& error);

// The normals of the grid's points by central differences, normalised and turned up.
// False when the differences at a point are parallel or zero (the grid is degenerate).
bool compute_normals(Grid& grid, std::string& error);

// Checks a grid made elsewhere: sizes, counts, coordinates within the limits, normals of
// unit length (within 1e-6).
bool check_grid(const Grid& grid, std::string& error);

// The number of points along an extent for a step: the fewest whose spacing is at most the
// step, at least 2. False (with a message) for a step that is not positive or too many
// points.
bool points_for_step(double extent, double step, int& n, std::string& error);

}  // namespace zonegen
