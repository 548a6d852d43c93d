/*
 * Samples analytic shapes into grids of points with unit normals, or reads such grids from text,
 * and refuses what breaks the size and coordinate limits. Each shape maker validates its
 * dimensions, settles both counts through counts(), sizes the arrays, fills point and normal at
 * the same index and ends with check_coordinates. Text goes from read_text_grid to
 * parse_text_grid, which appends points line by line and calls compute_normals at the end when the
 * lines carry no normals. The functions share no state beyond the grid and error string passed in.
 */
#include "tools/zonegen/surfaces.h"

#include <cmath>
#include <numbers>
#include <optional>

#include "core/ident.h"
#include "platform/fs.h"
#include "tools/zonegen/numbers.h"

ZLM_IDENT("surfaces.cpp ZLM")

namespace zonegen {

namespace {

constexpr double kPi = std::numbers::pi;

double radians(double degrees) { return degrees * kPi / 180.0; }

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The vector divided by its length; a component of nz that rounding left a hair below 0
// (a normal meant to be horizontal) is taken as 0, so that every normal points up.
Vec3 unit(const Vec3& a) {
  // The vector must not be zero, as nothing here guards the division. Callers with free input
  // (compute_normals, parse_text_grid) test the length first; the shapes pass vectors that cannot
  // vanish.
  const double l = length(a);
  Vec3 n{a.x / l, a.y / l, a.z / l};
  // An inside cylinder starting at 180 degrees shows the case: sin(pi) comes out near 1.2e-16
  // instead of 0, and negated it would give a normal pointing very slightly down.
  if (n.z < 0.0 && n.z > -1e-12) n.z = 0.0;
  return n;
}

// NaN fails the comparison too, so it is reported here rather than spreading into the points.
bool positive(double value, const char* what, std::string& error) {
  if (value > 0.0) return true;
  error = std::string(what) + " must be positive (got " + real_text(value) + ")";
  return false;
}

bool check_counts(int nu, int nv, std::string& error) {
  // Two points a side is the least that works: spread divides by n - 1, and compute_normals needs
  // a neighbour in each direction.
  if (nu < 2 || nv < 2) {
    error = "a grid needs at least 2 x 2 points (got " + std::to_string(nu) + " x " +
            std::to_string(nv) + ")";
    return false;
  }
  // The side limits are tested first, so the product is formed only for sides up to 10000 and is
  // at most 100000000, which fits even a 32-bit long. 2000 x 2000 is just accepted; 10000 x 401 is
  // not.
  if (nu > kMaxGridSide || nv > kMaxGridSide || long(nu) * long(nv) > kMaxGridPoints) {
    error = "a grid of " + std::to_string(nu) + " x " + std::to_string(nv) +
            " points is too large (at most " + std::to_string(kMaxGridSide) +
            " points a side and " + std::to_string(kMaxGridPoints) + " in all)";
    return false;
  }
  return true;
}

// The counts of a shape over the two extents.
bool counts(const GridSize& size, double eu, double ev, int& nu, int& nv, std::string& error) {
  // Given counts win and the step is then not even looked at. A negative count is non-zero, so it
  // takes this branch and is refused by check_counts.
  if (size.nu != 0 || size.nv != 0) {
    if (size.nu == 0 || size.nv == 0) {
      error = "nu and nv go together: give both or neither";
      return false;
    }
    nu = size.nu;
    nv = size.nv;
  } else {
    if (!points_for_step(eu, size.step, nu, error)) return false;
    if (!points_for_step(ev, size.step, nv, error)) return false;
  }
  return check_counts(nu, nv, error);
}

// Position k of n spread evenly over [start, start + extent].
double spread(double start, double extent, int k, int n) {
  // The fraction is formed before the multiplication so that it is exactly 1 for k = n - 1 and the
  // last point gets start + extent, without a rounding error built up from repeated steps.
  return start + extent * (double(k) / double(n - 1));
}

// Both arrays get their full length here, which lets the shape loops write by index; whatever the
// grid held before is dropped.
void size_grid(Grid& grid, int nu, int nv) {
  grid.nu = nu;
  grid.nv = nv;
  grid.points.assign(std::size_t(nu) * nv, Vec3{});
  grid.normals.assign(std::size_t(nu) * nv, Vec3{});
}

bool check_coordinates(const Grid& grid, std::string& error) {
  for (std::size_t k = 0; k < grid.points.size(); ++k) {
    const Vec3& p = grid.points[k];
    for (double c : {p.x, p.y, p.z}) {
      // The limit itself is refused. The finiteness test catches NaN, which the comparison would
      // let through, and infinities from overflow in the shape formulas. Point numbers in the
      // message count from 1 in grid order.
      if (!std::isfinite(c) || std::fabs(c) >= kMaxCoordinate) {
        error = "point " + std::to_string(k + 1) + " has a coordinate of " + real_text(c) +
                ", at or beyond the marker limit " + real_text(kMaxCoordinate);
        return false;
      }
    }
  }
  return true;
}

// ---- text grids ----

// The numbers of one line: the text before any '#', split at blanks, tabs and commas.
std::vector<std::string_view> split_line(std::string_view line) {
  // The pieces are views into the caller's text, valid only as long as that text is. Runs of
  // separators collapse, so "1,,2" gives two items, and counting '\r' as a separator makes CR LF
  // lines read like LF ones.
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> out;
  std::size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && separator(line[i])) ++i;
    std::size_t j = i;
    while (j < line.size() && !separator(line[j])) ++j;
    // The piece is empty when only separators were left at the end of the line.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

bool points_for_step(double extent, double step, int& n, std::string& error) {
  if (!(step > 0.0) || !std::isfinite(step)) {
    error = "the grid step must be positive (got " + real_text(step) + ")";
    return false;
  }
  // The quotient is shaved by a trillionth before rounding up, so that 30.000000000000004 from a
  // step meant to fit 30 times gives 30 cells and not 31. An extent of 100 gives 50 cells for a
  // step of 2, and 34 for a step of 3.
  const double cells = std::ceil(extent / step * (1.0 - 1e-12));
  // The negated form also refuses NaN, and the test stands before the conversion to int, which is
  // undefined for a value too large. At most 9999 cells pass, hence 10000 points.
  if (!(cells < double(kMaxGridSide))) {
    error = "a step of " + real_text(step) + " over " + real_text(extent) +
            " gives more than " + std::to_string(kMaxGridSide) + " points";
    return false;
  }
  // There is one more point than cells: 50 cells need 51 points. An extent of 0 still gets 2.
  n = cells < 1.0 ? 2 : int(cells) + 1;
  return true;
}

bool make_plane(const PlaneShape& s, const GridSize& size, Grid& grid, std::string& error) {
  if (!positive(s.lx, "lx", error) || !positive(s.ly, "ly", error)) return false;
  int nu = 0, nv = 0;
  if (!counts(size, s.lx, s.ly, nu, nv, error)) return false;
  size_grid(grid, nu, nv);
  // The slopes are constant, so one normal serves every point. With sx = 1 and sy = 0 it is about
  // (-0.707, 0, 0.707).
  const Vec3 n = unit({-s.sx, -s.sy, 1.0});
  for (int j = 0; j < nv; ++j) {
    const double y = spread(s.y, s.ly, j, nv);
    for (int i = 0; i < nu; ++i) {
      const double x = spread(s.x, s.lx, i, nu);
      const std::size_t k = std::size_t(j) * nu + i;
      // The height s.z belongs to the corner (s.x, s.y), so the slopes act on distances from that
      // corner, not from the origin.
      grid.points[k] = {x, y, s.z + s.sx * (x - s.x) + s.sy * (y - s.y)};
      grid.normals[k] = n;
    }
  }
  return check_coordinates(grid, error);
}

bool make_cylinder(const CylinderShape& s, const GridSize& size, Grid& grid,
                   std::string& error) {
  if (s.axis != 'x' && s.axis != 'y') {
    error = "the axis of a cylinder is x or y";
    return false;
  }
  if (!positive(s.r, "r", error) || !positive(s.length, "length", error)) return false;
  // An outside cylinder uses the upper half of the circle and an inside one the lower half; in
  // both cases the chosen normal then has nz >= 0.
  const double lo = s.inside ? 180.0 : 0.0;
  if (!(s.a0 >= lo && s.a0 < s.a1 && s.a1 <= lo + 180.0)) {
    error = std::string("the angles of ") + (s.inside ? "an inside" : "an outside") +
            " cylinder run from a0 to a1 with " + real_text(lo) + " <= a0 < a1 <= " +
            real_text(lo + 180.0) + " (got a0=" + real_text(s.a0) + ", a1=" + real_text(s.a1) +
            ")";
    return false;
  }
  // The arc is measured as a length so that the step means the same in both directions. Radius 20
  // from 30 to 150 degrees gives about 41.89; a step of 2 makes 21 cells, so 22 points.
  const double arc = s.r * radians(s.a1 - s.a0);
  // Axis x: columns along the axis, rows along the angle; axis y the other way round.
  const bool along_x = s.axis == 'x';
  int nu = 0, nv = 0;
  if (!counts(size, along_x ? s.length : arc, along_x ? arc : s.length, nu, nv, error))
    return false;
  size_grid(grid, nu, nv);
  // The sign turns the radial direction outward or inward. At the bottom of a trough, theta = 270,
  // the sine is -1 and the inside normal becomes (0, 0, 1).
  const double side = s.inside ? -1.0 : 1.0;
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      // ka of na counts around the angle and kt of nt along the axis; which of them is the column
      // depends on the axis, and the same choice was made for the extents given to counts().
      const int ka = along_x ? j : i, na = along_x ? nv : nu;
      const int kt = along_x ? i : j, nt = along_x ? nu : nv;
      const double theta = radians(spread(s.a0, s.a1 - s.a0, ka, na));
      const double t = spread(0.0, s.length, kt, nt);
      const double c = std::cos(theta), sn = std::sin(theta);
      const std::size_t k = std::size_t(j) * nu + i;
      if (along_x) {
        grid.points[k] = {s.x + t, s.y + s.r * c, s.z + s.r * sn};
        grid.normals[k] = unit({0.0, side * c, side * sn});
      } else {
        grid.points[k] = {s.x + s.r * c, s.y + t, s.z + s.r * sn};
        grid.normals[k] = unit({side * c, 0.0, side * sn});
      }
    }
  }
  return check_coordinates(grid, error);
}

bool make_sphere(const SphereShape& s, const GridSize& size, Grid& grid, std::string& error) {
  if (!positive(s.r, "r", error) || !positive(s.half, "half", error)) return false;
  // The corners of the square lie sqrt(2) x half from the centre, and beyond r there is no surface
  // above them. For r = 30, half may be up to about 21.2.
  if (2.0 * s.half * s.half > s.r * s.r) {
    error = "the square of a sphere cap must lie within the sphere: 2 half^2 <= r^2 (got half=" +
            real_text(s.half) + ", r=" + real_text(s.r) + ")";
    return false;
  }
  int nu = 0, nv = 0;
  if (!counts(size, 2.0 * s.half, 2.0 * s.half, nu, nv, error)) return false;
  size_grid(grid, nu, nv);
  for (int j = 0; j < nv; ++j) {
    const double y = spread(s.y - s.half, 2.0 * s.half, j, nv);
    const double dy = y - s.y;
    for (int i = 0; i < nu; ++i) {
      const double x = spread(s.x - s.half, 2.0 * s.half, i, nu);
      const double dx = x - s.x;
      // When a corner lies right on the sphere's edge, rounding can leave a tiny negative value
      // under the root; clamping it to 0 avoids a NaN height.
      const double h = std::sqrt(std::fmax(0.0, s.r * s.r - dx * dx - dy * dy));
      const std::size_t k = std::size_t(j) * nu + i;
      if (s.inside) {
        grid.points[k] = {x, y, s.z - h};
        // From the centre this point is at (dx, dy, -h); the inward normal is the reverse, so h
        // enters positive and the normal points up.
        grid.normals[k] = unit({-dx, -dy, h});
      } else {
        grid.points[k] = {x, y, s.z + h};
        grid.normals[k] = unit({dx, dy, h});
      }
    }
  }
  return check_coordinates(grid, error);
}

bool make_wave(const WaveShape& s, const GridSize& size, Grid& grid, std::string& error) {
  if (!positive(s.lx, "lx", error) || !positive(s.ly, "ly", error)) return false;
  if (s.wx < 0.0 || s.wy < 0.0) {
    error = "the wavelengths wx and wy are positive, or 0 for none";
    return false;
  }
  int nu = 0, nv = 0;
  if (!counts(size, s.lx, s.ly, nu, nv, error)) return false;
  size_grid(grid, nu, nv);
  // A wavelength of 0 becomes a wave number of 0: the cosine stays 1 and the derivative 0, so the
  // wave runs in the other direction only, and the division by zero is avoided.
  const double kx = s.wx > 0.0 ? 2.0 * kPi / s.wx : 0.0;
  const double ky = s.wy > 0.0 ? 2.0 * kPi / s.wy : 0.0;
  for (int j = 0; j < nv; ++j) {
    const double y = spread(s.y, s.ly, j, nv);
    const double cy = std::cos(ky * (y - s.y)), sy = std::sin(ky * (y - s.y));
    for (int i = 0; i < nu; ++i) {
      const double x = spread(s.x, s.lx, i, nu);
      const double cx = std::cos(kx * (x - s.x)), sx = std::sin(kx * (x - s.x));
      // These are the derivatives of amp cos(kx X) cos(ky Y), with X and Y measured from the
      // corner. The corner is an extreme: for amp = 5 and wx = 50 the height there is z + 5, and
      // 25 further along x it is z - 5.
      const double dzdx = -s.amp * kx * sx * cy;
      const double dzdy = -s.amp * ky * cx * sy;
      const std::size_t k = std::size_t(j) * nu + i;
      grid.points[k] = {x, y, s.z + s.amp * cx * cy};
      grid.normals[k] = unit({-dzdx, -dzdy, 1.0});
    }
  }
  return check_coordinates(grid, error);
}

// The points must already number nu x nv, since only the counts are checked here. Existing normals
// are replaced.
bool compute_normals(Grid& grid, std::string& error) {
  const int nu = grid.nu, nv = grid.nv;
  if (!check_counts(nu, nv, error)) return false;
  grid.normals.assign(std::size_t(nu) * nv, Vec3{});
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      // Neighbour indices are held inside the grid, so a border point uses itself as one end. The
      // differences are not divided by their spacing, because only the direction of the cross
      // product matters.
      const int i0 = i > 0 ? i - 1 : 0, i1 = i < nu - 1 ? i + 1 : nu - 1;
      const int j0 = j > 0 ? j - 1 : 0, j1 = j < nv - 1 ? j + 1 : nv - 1;
      const Vec3 du = sub(grid.point(i1, j), grid.point(i0, j));
      const Vec3 dv = sub(grid.point(i, j1), grid.point(i, j0));
      Vec3 n = cross(du, dv);
      const double l = length(n);
      // The test is relative to both lengths, so it measures the angle between the differences and
      // works alike on tiny and large grids. Coinciding neighbours give 0 > 0, which is false, and
      // are refused too.
      if (!(l > 1e-12 * length(du) * length(dv))) {
        error = "the grid is degenerate at point (" + std::to_string(i + 1) + ", " +
                std::to_string(j + 1) + "): its neighbours give no normal";
        return false;
      }
      n = unit(n);
      // The sign of the cross product depends on the order in which rows and columns run; the flip
      // makes the result independent of it. A horizontal normal (nz = 0) is left as it is.
      if (n.z < 0.0) n = {-n.x, -n.y, -n.z};
      grid.normals[std::size_t(j) * nu + i] = n;
    }
  }
  return true;
}

bool check_grid(const Grid& grid, std::string& error) {
  if (!check_counts(grid.nu, grid.nv, error)) return false;
  const std::size_t count = std::size_t(grid.nu) * grid.nv;
  // This has to pass before the loop below, which indexes the normals up to count.
  if (grid.points.size() != count || grid.normals.size() != count) {
    error = "a grid of " + std::to_string(grid.nu) + " x " + std::to_string(grid.nv) +
            " needs " + std::to_string(count) + " points and normals";
    return false;
  }
  if (!check_coordinates(grid, error)) return false;
  for (std::size_t k = 0; k < count; ++k) {
    const Vec3& n = grid.normals[k];
    if (!(std::fabs(length(n) - 1.0) <= 1e-6)) {
      error = "the normal of point " + std::to_string(k + 1) + " is not a unit vector";
      return false;
    }
  }
  return true;
}

bool parse_text_grid(std::string_view text, std::string_view name, Grid& grid,
                     std::string& error) {
  const std::string where = std::string(name);
  // A negative nu marks that the counts are still awaited and selects the branch for each line.
  int nu = -1, nv = -1;
  std::vector<std::string_view> pending;  // the counts, possibly over two lines
  int width = 0;                          // 3 or 6 numbers on every point line
  std::size_t expected = 0;
  grid = Grid{};
  int line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Blank and comment lines are counted as well, so the number in a message matches the line in
    // the file.
    ++line_no;
    const auto items = split_line(line);
    if (items.empty()) continue;
    const std::string at = where + " line " + std::to_string(line_no) + ": ";
    if (nu < 0) {
      // The counts may share a line or stand on two: "51" followed by "31" works like "51 31". A
      // third number on the line that completes them is an error.
      pending.insert(pending.end(), items.begin(), items.end());
      if (pending.size() < 2) continue;
      if (pending.size() > 2 || !parse_int(pending[0], nu) || !parse_int(pending[1], nv)) {
        error = at + "the grid starts with its two counts nu and nv";
        return false;
      }
      // The counts are checked before their product is used to reserve memory, so an absurd header
      // cannot ask for more than kMaxGridPoints.
      if (!check_counts(nu, nv, error)) {
        error = at + error;
        return false;
      }
      expected = std::size_t(nu) * nv;
      grid.nu = nu;
      grid.nv = nv;
      grid.points.reserve(expected);
      continue;
    }
    if (items.size() != 3 && items.size() != 6) {
      error = at + "a point line holds x y z, or x y z nx ny nz (got " +
              std::to_string(items.size()) + " numbers)";
      return false;
    }
    if (width == 0) width = int(items.size());
    if (int(items.size()) != width) {
      error = at + "every point line must hold " + std::to_string(width) +
              " numbers, as the first one does";
      return false;
    }
    // Surplus points stop here, before being stored, so the check after the loop can only find too
    // few.
    if (grid.points.size() == expected) {
      error = at + "more than the " + std::to_string(expected) + " points of a " +
              std::to_string(nu) + " x " + std::to_string(nv) + " grid";
      return false;
    }
    double v[6] = {};
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (!parse_real(items[k], v[k])) {
        error = at + "'" + std::string(items[k]) + "' is not a number";
        return false;
      }
    }
    grid.points.push_back({v[0], v[1], v[2]});
    if (width == 6) {
      const Vec3 n{v[3], v[4], v[5]};
      if (!(length(n) > 0.0)) {
        error = at + "the normal is zero";
        return false;
      }
      // Unlike computed normals, a given one is not turned up; a downward normal stays downward.
      grid.normals.push_back(unit(n));
    }
  }
  if (nu < 0) {
    error = where + ": no grid (the file must start with the counts nu and nv)";
    return false;
  }
  if (grid.points.size() != expected) {
    error = where + ": " + std::to_string(grid.points.size()) + " points for a " +
            std::to_string(nu) + " x " + std::to_string(nv) + " grid of " +
            std::to_string(expected);
    return false;
  }
  if (!check_coordinates(grid, error)) {
    error = where + ": " + error;
    return false;
  }
  // Computing waits until the whole grid is present, because a normal needs the next row as well
  // as the previous one.
  if (width == 3 && !compute_normals(grid, error)) {
    error = where + ": " + error;
    return false;
  }
  return true;
}

bool read_text_grid(std::string_view path, Grid& grid, std::string& error) {
  const std::optional<std::string> text = platform::read_file(path);
  if (!text) {
    error = "cannot read the grid file '" + std::string(path) + "': " +
            platform::last_error_text();
    return false;
  }
  return parse_text_grid(*text, path, grid, error);
}

}  // namespace zonegen
