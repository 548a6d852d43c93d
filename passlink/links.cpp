#include "passlink/links.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/ident.h"
#include "core/search.h"
#include "core/fileunits.h"
#include "curves/discretise.h"
#include "curves/geometry.h"
#include "passlink/lnkmain.h"
#include "passlink/toolpath.h"
#include "platform/fs.h"
#include "zonedata/records.h"

ZLM_IDENT("links.cpp ZLM")

namespace passlink {

namespace {

constexpr float kLinkMarker = 99998.0f;
constexpr int kMaxReduced = 4000;

struct FirstPoints {
  std::vector<PassRecord> points;  // by table index
};
FirstPoints& first_points() {
  static FirstPoints f;
  return f;
}

PassRecord rec(int r) { return read_pass_record(kWorkPointUnit, r); }

bool link_marker(const PassRecord& r) { return r.x >= kLinkMarker; }

void put(float x, float y, float z, int code) { ecores(kResultUnit, x, y, z, code); }
void put(const PassRecord& p, int code) { ecores(kResultUnit, p.x, p.y, p.z, code); }

// A plan position for a query on the cell base: x and y exchanged back when the pass file
// holds them exchanged.
void query_xy(float x, float y, float& qx, float& qy) {
  if (settings().flag == 1) {
    qx = y, qy = x;
  } else {
    qx = x, qy = y;
  }
}

void clearance_link(const PassRecord& a, const PassRecord& b) {
  const float h = calhsg(a, b);
  put(a.x, a.y, h, MOVE_RAPID);
  put(b.x, b.y, h, MOVE_RAPID);
  put(b.x, b.y, hauapp(b), MOVE_RAPID);
  put(b, MOVE_FEED);
}

// The accepted low-link profile, then its end B, all FEED.
void low_link(const PassRecord& b) {
  for (const Point3& p : low_link_profile()) put(p.x, p.y, p.z, MOVE_FEED);
  put(b, MOVE_FEED);
}

// Deletes a work file at the end of the run. One that is there and cannot be deleted is the
// run-time error of the file layer (exit code 1, the trail left): a run that ends normally
// leaves no work file behind.
void remove_work_file(std::string_view name) {
  core::FileStatus st = 0;
  zonedata::fb_delete(name, st);
  if (st != core::ZF_NOTFOUND) return;
  const std::string why = platform::last_error_text();
  if (core::resolved_exists(name))
    core::file_run_time_error(core::resolved_name(name), "delete", "cannot delete the file (" + why + ")");
}

}  // namespace

std::vector<Point3>& low_link_profile() {
  static std::vector<Point3> p;
  return p;
}

void cache_first_points(const PassTable& table) {
  FirstPoints& f = first_points();
  f.points.clear();
  for (const Pass& p : table) f.points.push_back(rec(p.first));
}

void selpas(const PassRecord& current, PassTable& table, int count, int& chosen, int group) {
  const FirstPoints& f = first_points();
  chosen = -1;
  float best = 99999.0f;
  for (int i = 0; i < count; ++i) {
    const Pass& p = table[std::size_t(i)];
    if (p.type != 0 || p.group != group) continue;
    const PassRecord& q = f.points[std::size_t(i)];
    const float dx = q.x - current.x, dy = q.y - current.y;
    const float d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      chosen = i;
    }
  }
  if (chosen < 0) {
    for (int i = 0; i < count; ++i) {
      if (table[std::size_t(i)].type == 0) {
        chosen = i;
        break;
      }
    }
  }
  if (chosen >= 0) table[std::size_t(chosen)].type = 1;
}

void ecdeb(PassRecord& current) {
  const LinkSettings& s = settings();
  const PassRecord p = rec(2);
  put(p.x, p.y, s.safe, MOVE_RAPID);
  put(p.x, p.y, hauapp(p), MOVE_RAPID);
  put(p, MOVE_FEED);
  current = p;
}

float hauapp(const PassRecord& p) {
  const LinkSettings& s = settings();
  float qx, qy, h;
  int st = 0;
  query_xy(p.x, p.y, qx, qy);
  calhpt(qx, qy, s.approach, h, st);
  if (st != 0) h = s.safe - s.approach;
  return std::max(h, p.z + s.approach);
}

float calhsg(const PassRecord& a, const PassRecord& b) {
  const LinkSettings& s = settings();
  float ax, ay, bx, by, h;
  query_xy(a.x, a.y, ax, ay);
  query_xy(b.x, b.y, bx, by);
  std::vector<Point3> work;
  calzmx(ax, ay, bx, by, h, s.safe, s.approach + 2.0f, 5.0f, work);
  h = std::min(h, s.safe);
  h = std::max(h, b.z + s.approach + 2.0f);
  h = std::max(h, a.z + s.approach + 2.0f);
  return h;
}

bool calbas(const PassRecord& a, const PassRecord& b) {
  const LinkSettings& s = settings();
  std::vector<Point3>& p = low_link_profile();
  int n = 0;
  const float zmin = std::min(a.z, b.z);
  float ax, ay, bx, by;
  query_xy(a.x, a.y, ax, ay);
  query_xy(b.x, b.y, bx, by);
  calprf(ax, ay, bx, by, 0.0f, 0.5f, p, n);
  if (n < 2) return false;
  // Samples with nothing under the tool are no heights: they stay so, and chkbas counts them
  // at the safe height (a low link over the part's edge is refused).
  auto raise = [](Point3& q, float floor) {
    if (q.z > -90000.0f) q.z = std::max(q.z, floor);
  };
  raise(p[0], a.z);
  raise(p[std::size_t(n - 1)], b.z);
  for (int i = 0; i < n; ++i) raise(p[std::size_t(i)], zmin);
  int accepted = 0;
  chkbas(s.safe, p, n, accepted, s.flag);
  if (accepted == 0) return false;
  redpol(p, n, s.reduction_tol);
  p.resize(std::size_t(n));
  for (Point3& q : p) q.z = std::max(q.z, zmin);
  return true;
}

void eclia(const PassRecord& a, const PassRecord& b, int code) {
  const LinkSettings& s = settings();
  const float d = manhattan(a, b);
  if (d < s.ld) {
    const float h = std::max(a.z, b.z) + 0.1f;
    put(a.x, a.y, h, MOVE_FEED);
    put(b.x, b.y, h, MOVE_FEED);
    put(b, MOVE_FEED);
    return;
  }
  if (d <= s.l2 && code != 2 && calbas(a, b)) {
    low_link(b);
    return;
  }
  clearance_link(a, b);
}

void group_change(const PassRecord& a, const PassRecord& b) {
  const LinkSettings& s = settings();
  put(a.x, a.y, s.safe, MOVE_RAPID);
  put(99999.0f, 99999.0f, 99999.0f, MOVE_BREAK);
  put(b.x, b.y, s.safe, MOVE_RAPID);
  put(b.x, b.y, hauapp(b), MOVE_RAPID);
  put(b, MOVE_FEED);
}

void eclmk(const PassRecord& a, const PassRecord& q, const PassRecord& b, float lift, int code) {
  const LinkSettings& s = settings();
  const float d = manhattan(a, b);
  if (d < s.ld) {
    const float h1 = std::min(std::max(lift, b.z) + 2.0f, s.safe);
    put(q.x, q.y, h1, MOVE_RAPID);
    put(a.x, a.y, h1, MOVE_RAPID);
    const float h2 = std::max(a.z, b.z) + 0.1f;
    put(a.x, a.y, h2 + 2.9f, MOVE_RAPID);
    put(a.x, a.y, h2, MOVE_FEED);
    put(b.x, b.y, h2, MOVE_FEED);
    put(b, MOVE_FEED);
    return;
  }
  if (d <= s.l2 && code != 2 && calbas(a, b)) {
    const std::vector<Point3>& p = low_link_profile();
    const float l = std::max(lift, b.z + 3.0f);
    put(q.x, q.y, l, MOVE_RAPID);
    put(a.x, a.y, l, MOVE_RAPID);
    if (l > p[0].z + 3.0f) put(a.x, a.y, p[0].z + 3.0f, MOVE_RAPID);
    low_link(b);
    return;
  }
  PassRecord k = a;
  const float qa = q.y - a.y;
  if ((qa > 0.0f && b.y > a.y) || (qa <= 0.0f && b.y < a.y)) k.y = b.y;
  float h = calhsg(k, b) + s.clearance;
  h = std::max(h, lift) + 2.0f;
  h = std::min(h, s.safe);
  put(q.x, q.y, h, MOVE_RAPID);
  put(k.x, k.y, h, MOVE_RAPID);
  put(b.x, b.y, h, MOVE_RAPID);
  put(b.x, b.y, hauapp(b), MOVE_RAPID);
  put(b, MOVE_FEED);
}

namespace {

constexpr int kPolesUnit = 30;
constexpr int kCurveCapacity = 3000;

// The tool height (enlarged) at a plan position of the pass file lies below z; false too when
// the query overflowed.
bool under(float x, float y, float enlargement, float z) {
  float qx, qy, h;
  int st = 0;
  query_xy(x, y, qx, qy);
  calhpt(qx, qy, enlargement, h, st);
  return st == 0 && h < z;
}

std::string pole_line(float x, float y, float z) {
  char b[128];
  std::snprintf(b, sizeof b, "%.9g, %.9g, %.9g", double(x), double(y), double(z));
  return b;
}

// The curve of the four poles, checked and written; false when it is refused.
bool curve_link(const PassRecord& p0, const PassRecord& p1, const PassRecord& p2, const PassRecord& p3) {
  LinkSettings& s = settings();
  const float d = manhattan(p0, p3);
  if (!(d < s.curve_limit)) return false;
  const float enl = std::min(0.3f * s.arc_radius, 3.0f);
  if (!under(p0.x, p1.y, enl, p1.z) || !under(p3.x, p2.y, enl, p2.z)) return false;
  zonedata::fb_delete("$TMP/poles.tmp");
  const std::string name = core::resolved_name("$TMP/poles.tmp");
  // A poles file that cannot be made is the unit layer's run-time error, as any file of the
  // run: refusing the curve would give another tool path with no word of why.
  core::open_unit(kPolesUnit, name, core::text_file(core::OpenStatus::replace));
  core::write_line(kPolesUnit, "4, 0, 1, 0.0");
  core::write_line(kPolesUnit, pole_line(p0.x, p0.y, p0.z));
  core::write_line(kPolesUnit, pole_line(p0.x, p1.y, p1.z));
  core::write_line(kPolesUnit, pole_line(p3.x, p2.y, p2.z));
  core::write_line(kPolesUnit, pole_line(p3.x, p3.y, p3.z));
  core::close_unit(kPolesUnit);
  s.curve_tol = d > 2.0f ? 0.02f : 0.005f;
  static float points[kCurveCapacity][3];
  int h = 0, status = 0;
  curves::trtcrv(1.0f, name, kCurveCapacity, points, h, s.curve_tol, status);
  // A failed discretisation checks nothing: refused.
  if (status != 0 || h < 2) return false;
  const float* mid = points[h / 2 - 1];
  float qx, qy, hm;
  int qs = 0;
  query_xy(mid[0], mid[1], qx, qy);
  calhpt(qx, qy, 0.293f * s.arc_radius, hm, qs);
  if (qs != 0 || hm > mid[2]) return false;
  int last = h - 1;
  while (last > 0 && points[last][0] >= curves::kSeparator) --last;
  for (int i = 1; i <= last; ++i) put(points[i][0], points[i][1], points[i][2], MOVE_FEED);
  return true;
}

}  // namespace

void eccrb(int& r) {
  const PassRecord p0 = rec(r - 1), p1 = rec(r + 1), p2 = rec(r + 2), p3 = rec(r + 3);
  r += 4;
  if (!curve_link(p0, p1, p2, p3)) eclia(p0, p3, 0);
}

void ecpas(PassRecord& current, int first, int last) {
  const LinkSettings& s = settings();
  // The first form (link mode 1) links the records around a marker (or draws the curve of its
  // poles); the second joins the start of the piece before it to the start of the next.
  const bool first_form = s.link_mode == 1;
  PassRecord a = rec(first - 1);
  int r = first;
  while (r <= last) {
    const PassRecord m = rec(r);
    if (!link_marker(m)) {
      put(m, m.code);
      current = m;
      ++r;
      continue;
    }
    if (r >= last) break;  // a marker that ends its pass links nothing
    if (first_form && m.code == 0 && s.poles && r + 3 <= last) {
      eccrb(r);
      current = rec(r - 1);
      continue;
    }
    const PassRecord b = rec(r + 1);
    if (first_form) {
      eclia(rec(r - 1), b, m.code);
    } else {
      eclmk(a, rec(r - 1), b, std::min(m.z + s.clearance, s.safe), m.code);
      a = b;
    }
    current = b;
    r += 2;
  }
}

void trtlia(PassTable& table, int count) {
  const LinkSettings& s = settings();
  cache_first_points(table);
  PassRecord current;
  ecdeb(current);
  int group = 0;
  for (;;) {
    int chosen = -1;
    selpas(current, table, count, chosen, group);
    if (chosen < 0) break;
    const Pass& p = table[std::size_t(chosen)];
    if (p.first != 2) {
      const PassRecord b = rec(p.first);
      if (p.group == group) {
        eclia(current, b, 9999);
      } else {
        group = p.group;
        group_change(current, b);
      }
      current = b;
    }
    ecpas(current, p.first + 1, p.last);
  }
  put(current.x, current.y, s.safe, MOVE_RAPID);
  core::close_unit(kWorkPointUnit, core::CloseMode::remove);
  remove_work_file("$TMP/zlmcon.tab");
  core::close_unit(kResultUnit);
}

float dstpts(float x1, float y1, float z1, float x2, float y2, float z2) {
  return curves::dstp3d(x1, y1, z1, x2, y2, z2);
}

float dstdrt(const Point3& p, const Point3& a, const Point3& b) {
  // A line of no length: the distance to its point.
  if (dstpts(a.x, a.y, a.z, b.x, b.y, b.z) <= 0.0f) return dstpts(p.x, p.y, p.z, a.x, a.y, a.z);
  const float pp[3] = {p.x, p.y, p.z}, aa[3] = {a.x, a.y, a.z}, bb[3] = {b.x, b.y, b.z};
  return curves::dstpdr(pp, aa, bb);
}

void redpol(std::vector<Point3>& points, int& n, float tolerance) {
  if (n < 2 || n > kMaxReduced) return;
  std::vector<Point3> kept;
  int anchor = 0;
  kept.push_back(points[0]);
  int i = anchor + 2;
  while (i < n) {
    bool ok = i - anchor <= 20 && points[std::size_t(anchor)].x <= 90000.0f && points[std::size_t(i)].x <= 90000.0f;
    for (int j = anchor + 1; ok && j < i; ++j)
      if (dstdrt(points[std::size_t(j)], points[std::size_t(anchor)], points[std::size_t(i)]) > tolerance) ok = false;
    if (ok) {
      ++i;
      continue;
    }
    anchor = i - 1;
    kept.push_back(points[std::size_t(anchor)]);
    i = anchor + 2;
  }
  kept.push_back(points[std::size_t(n - 1)]);
  n = int(kept.size());
  std::copy(kept.begin(), kept.end(), points.begin());
}

}  // namespace passlink
