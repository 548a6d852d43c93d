// Curve lists of the part base, their mean plane, and the safety height.
#include "sweep/curvelists.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/channels.h"
#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "zonedata/frames.h"
#include "zonedata/partbase.h"

ZLM_IDENT("curvelists.cpp ZLM")

namespace sweep {

// Floats between 65536 and 131072 lie 1/128 apart, so the seven lowest bits of 99999.0 are exactly
// its fraction: setting them gives 99999 + 127/128 = 99999.9921875. The value is above 90000, so
// the tests below for real points skip it.
float list_break() { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(99999.0f) | 0x7Fu); }

// start is left at the last record tried, the end mark included. points may be longer than the
// list, so count alone tells how many entries are valid.
void licourb(int kind, int& start, float tolerance, int& cls, float& zmax, std::vector<ListPoint>& points,
             int& count, int capacity) {
  cls = 0;
  count = 0;
  // This return comes before zmax is set: with a start of 0 the caller's zmax keeps its value.
  if (start == 0) return;
  float zmin = 1e8f;
  zmax = -1e8f;
  const float brk = list_break();
  for (;;) {
    // No record follows the last record number: the list ends there, as at a record that
    // cannot be read.
    if (start == std::numeric_limits<int>::max()) break;
    ++start;
    float x = 0, y = 0, z = 0;
    core::FileStatus st = 0;
    if (kind == 1)
      zonedata::liptb(start, x, y, z, st);
    else
      zonedata::liptv(start, x, y, z, st);
    if (st != 0) break;
    // Must come before the test against 90000, which would otherwise take the end mark 99998 for a
    // break and read on into the records behind the list.
    if (x == 99998.0f) break;
    ListPoint p;
    if (x >= 90000.0f) {
      p = {brk, brk, brk};
    } else {
      const float in[3] = {x, y, z};
      float out[3];
      int fs = 0;
      zonedata::frame_point_to_f(zonedata::FRAME_CAD, in, out, fs);
      p = {out[0], out[1], out[2]};
      // The z range is taken after the change of frame and from real points only; a break would
      // lift zmax to nearly 100000.
      if (p.z < zmin) zmin = p.z;
      if (p.z > zmax) zmax = p.z;
    }
    if (std::size_t(count) >= points.size()) points.resize(std::size_t(count) + 1024);
    points[std::size_t(count)] = p;
    ++count;
    // Tested after the store, so a list that reaches exactly capacity entries, breaks included,
    // already raises the error.
    if (count >= capacity) {
      core::ecmess("tab to many points call your support");
      core::ecerr(100, "tab");
    }
  }
  cls = classify_list(points, count, tolerance, zmin, zmax);
}

// The plane test can only replace the class by 2. A horizontal contour has a normal with c near 1
// and keeps its 1; a straight line has no mean plane and keeps what the z range gave.
int classify_list(const std::vector<ListPoint>& points, int count, float tolerance, float zmin, float zmax) {
  int cls = 0;
  if (std::fabs(zmin - zmax) < tolerance) cls = 1;
  float a = 0, b = 0, c = 0;
  int status = 1;
  calplan(points, count, a, b, c, status);
  if (status == 1) return cls;
  // The normal has unit length, so c is the cosine of its angle to the z axis: 0.1 admits planes
  // up to about 5.7 degrees off the vertical.
  if (std::fabs(c) > 0.1f) return cls;
  float least = 9999999.0f, greatest = -9999999.0f;
  for (int i = 0; i < count; ++i) {
    const ListPoint& p = points[std::size_t(i)];
    if (!(p.z < 90000.0f)) continue;
    // d is the position along the normal. The plane constant is left out because only the spread
    // counts: values from 10.00 to 10.04 pass, 10.00 to 10.06 do not.
    const float d = a * p.x + b * p.y + c * p.z;
    if (d < least) least = d;
    if (d > greatest) greatest = d;
    if (std::fabs(greatest - least) > 0.05f) return cls;
  }
  return 2;
}

// The list is not copied or changed: group_list pulls the entries through next, breaks included as
// they stand, and point sets the height on the values it was given.
void ajcycle(const std::vector<ListPoint>& points, int count, float zvalue, GroupBuilder& groups, float tip_radius,
             float centre_offset, int slot, int mode) {
  int i = 0;
  auto next = [&](float& x, float& y, float& z) {
    if (i >= count) return false;
    const ListPoint& p = points[std::size_t(i++)];
    x = p.x;
    y = p.y;
    z = p.z;
    return true;
  };
  auto point = [&](float&, float&, float& z) {
    if (mode == 1)
      z = zvalue;
    else
      z += zvalue;
  };
  group_list(groups, next, point, centre_offset + tip_radius + 1.0f, slot, tip_radius);
}

// out is written only on success. Its four values give the signed distance from the plane through
// p across the direction to q: p (1, 0, 0) and q (3, 0, 0) give (1, 0, 0, -1).
void vecnorm(const float p[3], const float q[3], float out[4], int& status) {
  float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len < 0.0001f) {
    status = 0;
    return;
  }
  for (float& v : d) v /= len;
  out[0] = d[0];
  out[1] = d[1];
  out[2] = d[2];
  out[3] = -(d[0] * p[0] + d[1] * p[1] + d[2] * p[2]);
  status = 1;
}

void provec(const float u[3], const float v[3], float w[3]) {
  // The three components are held in locals first, so w may be the same array as u or v.
  const float x = u[1] * v[2] - u[2] * v[1];
  const float y = u[2] * v[0] - u[0] * v[2];
  const float z = u[0] * v[1] - u[1] * v[0];
  w[0] = x;
  w[1] = y;
  w[2] = z;
}

void normpl3(const float p1[3], const float p2[3], const float p3[3], float n[3], int& status) {
  float u[4], v[4];
  int s1 = 0, s2 = 0;
  vecnorm(p1, p2, u, s1);
  vecnorm(p1, p3, v, s2);
  if (s1 == 0 || s2 == 0) {
    status = 0;
    return;
  }
  // u and v have unit length, so the length of n is the sine of the angle at p1, whatever the
  // distances; the limit 0.02 is about 1.15 degrees.
  provec(u, v, n);
  float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len < 0.02f) {
    status = 0;
    return;
  }
  status = 1;
  // A negative length turns and scales the normal in one division: (0, 0, -0.5) becomes (0, 0, 1)
  // with status -1. A normal with z exactly 0 keeps the direction given by the order of the
  // points.
  if (n[2] < 0.0f) {
    status = -1;
    len = -len;
  }
  n[0] /= len;
  n[1] /= len;
  n[2] /= len;
}

// Breaks count neither for the centroid nor as third point. a, b and c are written only when
// status becomes 0.
void calplan(const std::vector<ListPoint>& points, int count, float& a, float& b, float& c, int& status) {
  status = 1;
  float g[3] = {0, 0, 0};
  int m = 0;
  int first = -1;
  for (int i = 0; i < count; ++i) {
    const ListPoint& p = points[std::size_t(i)];
    if (!(p.x < 90000.0f)) continue;
    if (first < 0) first = i;
    g[0] += p.x;
    g[1] += p.y;
    g[2] += p.z;
    ++m;
  }
  if (m == 0) return;
  g[0] /= float(m);
  g[1] /= float(m);
  g[2] /= float(m);
  const float p1[3] = {points[std::size_t(first)].x, points[std::size_t(first)].y, points[std::size_t(first)].z};
  // The third point is sought from the middle of the list, numbered from 1: with 10 entries, 5 to
  // 10 are tried in turn until one is not aligned with the first point and the centroid.
  int from = count / 2;
  if (from < 1) from = 1;
  for (int i = from; i <= count; ++i) {
    const ListPoint& p = points[std::size_t(i - 1)];
    if (!(p.x < 90000.0f)) continue;
    const float p3[3] = {p.x, p.y, p.z};
    float n[3];
    int s = 0;
    normpl3(p1, g, p3, n, s);
    if (s != 0) {
      a = n[0];
      b = n[1];
      c = n[2];
      status = 0;
      return;
    }
  }
}

void chevbox(float ax, float ay, float bx, float by, float wx1, float wx2, float wy1, float wy2, int& flag) {
  // The comparisons are strict, so a box that only touches the window meets it: x from 0 to 5
  // against a window from 5 to 10 is no miss.
  const bool miss_x = (wx1 > ax && wx1 > bx) || (wx2 < ax && wx2 < bx);
  const bool miss_y = (wy1 > ay && wy1 > by) || (wy2 < ay && wy2 < by);
  flag = (!miss_x && !miss_y) ? 1 : 0;
}

void check_part_base(int status, const char* file) {
  if (status >= 0) return;
  core::ecmess(std::string(file) + " cannot be read (status " + std::to_string(status) + ")");
  core::ecerr(100, file);
}

int part_base_records() {
  float header[zonedata::kEntityFields];
  core::FileStatus st = 0;
  zonedata::lirbas(1, header, st);
  check_part_base(st, "basepart.bas");
  return st == 0 ? zonedata::field_int(header[0]) : 0;
}

bool sweep_entity(int n, bool usibrut, float rec[zonedata::kEntityFields]) {
  core::FileStatus st = 0;
  zonedata::lirbas(n, rec, st);
  check_part_base(st, "basepart.bas");
  // rec counts from 0, so field 3 is rec[2] and field 6 is rec[5].
  if (st != 0 || zonedata::field_int(rec[2]) != 1) return false;
  const bool stock = zonedata::field_int(rec[5]) == 3;
  return usibrut == stock;
}

void zsecmax(bool usibrut, float scale, float tip_radius, float wx1, float wx2, float wy1, float wy2, float& height) {
  height = -99999.0f;
  const int n_records = part_base_records();
  for (int n = zonedata::kFirstEntity; n <= n_records; ++n) {
    float rec[zonedata::kEntityFields];
    if (!sweep_entity(n, usibrut, rec)) continue;
    zonedata::Box6 box;
    const core::FileStatus st = zonedata::encent(n, box);
    check_part_base(st, "basevisu.bas");
    if (st != 0) continue;
    int flag = 0;
    chevbox(box.xmin, box.ymin, box.xmax, box.ymax, wx1, wx2, wy1, wy2, flag);
    if (!flag) continue;
    // With scale 1, a thickness of 2, tip radius 5 and a box top at 30 the height is 38.
    const float h = scale * rec[6] + tip_radius + box.zmax + 1.0f;
    if (h > height) height = h;
  }
}

namespace {

void read_points_file(const char* name, int& done, std::vector<ListPoint>& points, int& count, bool talk) {
  done = 0;
  count = 0;
  constexpr int kUnit = 9;
  int ierr = 0;
  core::opensq(kUnit, name, 1, ierr);
  if (ierr != 0) return;
  core::rewind_unit(kUnit);
  if (talk) core::print_list({"lecture"});
  core::FileStatus st = 0;
  float first = 0;
  // One value is read to pass the first line. When even that fails, the file still counts as read:
  // done is 1 and count 0.
  if (core::read_list(kUnit, {&first}, st) >= 0) {
    for (;;) {
      ListPoint p;
      if (core::read_list(kUnit, {&p.x, &p.y, &p.z}, st) < 0) break;
      points.resize(std::size_t(count) + 1);
      points[std::size_t(count++)] = p;
    }
  }
  core::close_unit(kUnit);
  if (talk) core::print_list({"lecture fin ", count});
  done = 1;
}

}  // namespace

void lilimit(int& done, std::vector<ListPoint>& points, int& count) {
  read_points_file("limit.res", done, points, count, false);
}

void libordp(int& done, std::vector<ListPoint>& points, int& count) {
  read_points_file("bordproj.res", done, points, count, true);
}

}  // namespace sweep
