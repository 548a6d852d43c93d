// The pass output files of the section sweep: layouts, path finishing, writers and readers.
#include "sweep/passfiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/failure_text.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/segmented.h"
#include "core/toolname.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "zonedata/records.h"

ZLM_IDENT("passfiles.cpp ZLM")

namespace sweep {

namespace {

using core::ZF_EOF;
using core::ZF_NOTFOUND;
using core::ZF_OVERFLOW;
using core::ZF_READ;

// The failure text of these files (never destroyed) and the status helpers that keep it.
core::FailureText& failures() {
  static core::FailureText* text = new core::FailureText;
  return *text;
}

bool clearance_off_flag = false;

// Whether a height is a gap of a pass.
bool is_gap(float z) { return std::fabs(z) > kPassMarkerLimit; }

// The count of the table, checked before any use: above the capacity is the overflow
// report; a negative count holds no point.
int checked_count(const PathPointTable& t) {
  if (t.count > PathPointTable::kCapacity) path_table_overflow(t.count);
  return t.count < 0 ? 0 : t.count;
}

// Height of a 2-D segment at abscissa ut: refused (false) for a segment shorter than 0.001
// along u and outside the parameter range [-0.00001, 1.00001].
bool segment_height(float u1, float z1, float u2, float z2, float ut, float& z) {
  if (std::fabs(u2 - u1) < 0.001f) return false;
  float t = (ut - u1) / (u2 - u1);
  if (t < -0.00001f || t > 1.00001f) return false;
  z = z1 + t * (z2 - z1);
  return true;
}

// The section segment table's overflow report (error 100 "lr"), as the per-section driver
// makes it.
[[noreturn]] void section_table_overflow(int count, int capacity, float position) {
  core::print_list({"lrdim", count, capacity, "to many points call your support", position});
  core::ecmess("lrdim to many points call your support");
  core::ecmess("try to limit the window ");
  core::ecerr(100, "lr");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Names and opening.

std::string sweep_path_file_name(int operation, bool corner_strategy) {
  return core::tool_file_name(operation, corner_strategy ? ".usiNEW" : ".usi");
}

const char* corner_file_name(int direction) { return direction == 0 ? "$TMP/t1.res" : "$TMP/t2.res"; }

const std::string& pass_file_error() { return failures().text(); }

void pass_file_run_time_error(int unit) {
  const std::string& why = failures().text();
  if (why == core::last_unit_error()) core::unit_run_time_error();
  // The reader's own reasons begin with the unit they name, which the line names already.
  const std::string name = core::unit_name(unit);
  const std::string prefix =
      "unit " + std::to_string(unit) + (name.empty() ? "" : ", file \"" + name + "\"") + ": ";
  core::unit_run_time_error(unit, "read", why.rfind(prefix, 0) == 0 ? why.substr(prefix.size()) : why);
}

FileStatus remove_pass_output(std::string_view name, FileStatus& st) {
  std::string full;
  if (failures().resolve(name, full, st) < 0) return st;
  if (!core::inquire_exists(full)) return core::status_ok(st);
  FileStatus r = 0;
  zonedata::fb_delete(full, r);
  if (r == ZF_NOTFOUND) return failures().fail(st, r, "cannot delete \"" + full + "\"");
  return core::status_ok(st);
}

FileStatus create_pass_output(int unit, std::string_view name, bool remove_first, FileStatus& st) {
  if (remove_first && remove_pass_output(name, st) < 0) return st;
  std::string full;
  if (failures().resolve(name, full, st) < 0) return st;
  FileStatus r;
  return failures().unit_result(st, core::open_unit(unit, full, core::segmented_file(core::OpenStatus::new_file), r));
}

void create_pass_output(int unit, std::string_view name, bool remove_first) {
  FileStatus st;
  if (remove_first) remove_pass_output(name, st);  // a file that stays makes the creation fail
  std::string full;
  if (failures().resolve(name, full, st) < 0) core::unit_run_time_error(unit, "open", failures().text());
  core::open_unit(unit, full, core::segmented_file(core::OpenStatus::new_file));
}

FileStatus open_section_output(int unit, std::string_view name, FileStatus& st) {
  std::string full;
  if (failures().resolve(name, full, st) < 0) return st;
  FileStatus r;
  return failures().unit_result(st, core::open_unit(unit, full, core::segmented_file(core::OpenStatus::unknown), r));
}

void open_section_output(int unit, std::string_view name) {
  FileStatus st;
  std::string full;
  if (failures().resolve(name, full, st) < 0) core::unit_run_time_error(unit, "open", failures().text());
  core::open_unit(unit, full, core::segmented_file(core::OpenStatus::unknown));
}

// ---------------------------------------------------------------------------------------
// Records.

void write_path_header(int unit, float tool_value, int direction) { core::write_record(unit, {tool_value, direction}); }

void write_path_start(int unit, float position) { core::write_record(unit, {position}); }

void write_path_point(int unit, float u, float value) { core::write_record(unit, {u, value}); }

void write_path_end(int unit) { core::write_record(unit, {kPassMarker, kPassMarker, kPassEndCode}); }

void write_corner(int unit, float position, float u, float z, float factor) {
  core::write_record(unit, {position, u, z, factor * kCornerFactorScale});
}

void write_corner_end(int unit) { core::write_record(unit, {kPassMarker, kPassMarker, kPassMarker, kPassMarker}); }

void write_section_header(int unit, int direction) { core::write_record(unit, {direction != 0 ? 1 : 0}); }

void write_section_separator(int unit) {
  core::write_record(unit, {kPassMarker, kPassMarker, kPassMarker, kPassMarker, kPassMarker});
}

void write_boundary_interval(int unit, float position, float u1, float u2) {
  core::write_record(unit, {position, u1, kPassMarker, u2, kPassMarker});
}

void write_section_segment(int unit, float position, float u1, float z1, float u2, float z2) {
  core::write_record(unit, {position, u1, z1, u2, z2});
}

// ---------------------------------------------------------------------------------------
// The path table.

std::size_t PathPointTable::index(int i) {
  if (i > kCapacity) path_table_overflow(i);
  if (i < 1) core::fatal(core::format("path point %d asked for: points are numbered from 1", i));
  return std::size_t(i - 1);
}

void PathPointTable::append(float u, float z, float c, std::int16_t k) {
  int n = checked_count(*this);
  if (n >= kCapacity) path_table_overflow(n + 1);
  points_[std::size_t(n)] = {u, z, c};
  kinds_[std::size_t(n)] = k;
  count = n + 1;
}

PathPointTable& path_points() {
  static PathPointTable* table = new PathPointTable;  // never destroyed
  return *table;
}

void path_table_overflow(int count) {
  core::print_list({" ngt", count, "to many points call your support"});
  core::ecmess("ngt to many points call your support");
  core::ecmess("try to reduce the window ");
  core::ecerr(100, "sortie");
}

void set_clearance_off(bool off) { clearance_off_flag = off; }
bool clearance_off() { return clearance_off_flag; }

// ---------------------------------------------------------------------------------------
// Geometry.

float distlig(float x1, float y1, float x2, float y2, float xp, float yp) {
  double px = double(xp) - double(x1);
  double py = double(yp) - double(y1);
  double dx = double(x2) - double(x1);
  double dy = double(y2) - double(y1);
  double pd = px * dx + py * dy;
  double dd = dx * dx + dy * dy;
  return float((px * px + py * py) - pd * pd / dd);
}

float angseg(float x1, float x2, float x3, float y1, float y2, float y3) {
  float ax = x2 - x1, ay = y2 - y1;
  float bx = x3 - x2, by = y3 - y2;
  float l = std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
  if (l < 0.0001f) return 1.0f;
  return (ax * bx + ay * by) / l;
}

float distpp(const float p[3], const float q[3]) {
  float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---------------------------------------------------------------------------------------
// Finishing.

void finpass(PathPointTable& t, float /*position*/, int /*orientation*/, float tolerance, float level_step) {
  checked_count(t);
  if (level_step < 99.0f) decou(t, level_step);
  redpoly(t, 0.0001f, 100.0f);
  redpoly(t, 0.0001f, 100.0f);
  redpoly(t, tolerance < 0.002f ? tolerance : tolerance * 0.5f, 100.0f);
}

namespace {

struct LevelPoint {
  float u, z;
  std::int16_t kind;
};

// The output of the level splitting, checked at every append.
class LevelOutput {
 public:
  LevelOutput() { pts_.reserve(1024); }
  void add(float u, float z, std::int16_t kind) {
    if (pts_.size() >= std::size_t(PathPointTable::kCapacity)) overflow();
    pts_.push_back({u, z, kind});
  }
  // Room for n more points (n may be a huge or non-finite count: never converted before
  // it is known to fit).
  void check_room(float n) {
    if (n > float(PathPointTable::kCapacity) - float(pts_.size())) overflow();
  }
  LevelPoint& last() { return pts_.back(); }
  const std::vector<LevelPoint>& points() const { return pts_; }

 private:
  [[noreturn]] void overflow() {
    core::print_list({"erreur in decou"});
    path_table_overflow(PathPointTable::kCapacity + 1);
  }
  std::vector<LevelPoint> pts_;
};

}  // namespace

void decou(PathPointTable& t, float s) {
  int n = checked_count(t);
  if (n < 1) return;
  PathPoint* p = t.points();
  std::int16_t* kind = t.kinds();
  LevelOutput out;
  out.add(p[0].u, p[0].z, kind[0]);
  for (int j = 1; j < n; ++j) {
    const float u0 = p[j - 1].u, z0 = p[j - 1].z;
    const float u1 = p[j].u, z1 = p[j].z;
    const float du = u1 - u0, dz = z1 - z0;
    if (z0 > kPassMarkerLimit || z1 > kPassMarkerLimit) {
      out.add(u1, z1, kind[j]);
      continue;
    }
    if (std::fabs(du) > std::fabs(dz)) {
      // Flat piece: the levels of u.
      float a = std::trunc(u0 / s) * s;
      if (std::fabs(a - u0) < 0.01f) out.last().kind = kLevelPoint;
      if (a < u0 + 0.01f) a += s;
      float b = std::trunc(u1 / s) * s;
      if (u1 - 0.01f < b) b -= s;
      float count = std::trunc((b - a + s) / s);
      if (count >= 1.0f) {
        out.check_room(count);
        for (int k = 0, m = int(count); k < m; ++k) {
          float u = a + float(k) * s;
          out.add(u, (u - u0) / du * dz + z0, kLevelPoint);
        }
      }
    } else if (std::fabs(dz) < 5.0f) {
      // Steep piece: the levels of z.
      float a = std::trunc(z0 / s) * s;
      if (std::fabs(a - z0) < 0.01f) out.last().kind = kLevelPoint;
      float b = std::trunc(z1 / s) * s;
      float step;
      if (z1 > z0) {
        if (a < z0 + 0.01f) a += s;
        if (z1 - 0.01f < b) b -= s;
        step = s;
      } else {
        if (z0 - 0.01f < a) a -= s;
        if (b <= z1 + 0.01f) b += s;
        step = -s;
      }
      float count = std::trunc((b - a + step) / step);
      if (count >= 1.0f) {
        out.check_room(count);
        for (int k = 0, m = int(count); k < m; ++k) {
          float z = a + float(k) * step;
          out.add((z - z0) / dz * du + u0, z, kLevelPoint);
        }
      }
    }
    out.add(u1, z1, kind[j]);
  }
  // The clearance column is not carried along.
  const std::vector<LevelPoint>& r = out.points();
  for (std::size_t i = 0; i < r.size(); ++i) {
    p[i].u = r[i].u;
    p[i].z = r[i].z;
    kind[i] = r[i].kind;
  }
  t.count = int(r.size());
}

void redpoly(PathPointTable& t, float tol, float length_limit) {
  const int n = checked_count(t);
  if (n <= 1) return;
  PathPoint* p = t.points() - 1;  // p[1] .. p[n]
  std::int16_t* kind = t.kinds() - 1;
  std::vector<int> keep;
  keep.push_back(1);
  int i = 1;
  for (;;) {
    // A chord from anchor A = point i.
    const PathPoint a = p[i];
    float limit = tol * tol;
    float len = std::fabs(a.u - p[i + 1].u) + std::fabs(a.z - p[i + 1].z);
    int k0 = i + 1;
    float sum = 0.0f, last_sum = 0.0f;
    int broken_at = 0;
    for (int j = i + 2; j <= n && !broken_at; ++j) {
      float step = std::fabs(p[j].u - p[j - 1].u) + std::fabs(p[j].z - p[j - 1].z);
      len += step;
      float cosine = angseg(p[j - 2].u, p[j - 1].u, p[j].u, p[j - 2].z, p[j - 1].z, p[j].z);
      if (kind[j - 1] == kLevelPoint) limit = std::fmin(limit, 1e-6f);
      if (kind[j - 1] == kSegmentEndPoint) limit = std::fmin(limit, 1e-8f);
      if (step > 5.0f) limit = std::fmin(limit, 1e-8f);
      if (len > length_limit) limit = 0.0f;
      if (p[j].u > kPassMarkerLimit || a.u > kPassMarkerLimit || j - k0 > 100 || cosine < 0.99f) {
        broken_at = j;
        break;
      }
      if (j - k0 > 20 && last_sum < 1e-10f) {
        sum += last_sum;
        k0 = j - 2;
      }
      last_sum = sum;
      for (int k = k0; k <= j - 1; ++k) {
        float d = distlig(a.u, a.z, p[j].u, p[j].z, p[k].u, p[k].z);
        last_sum += std::fabs(d);
        if (d > limit) {
          broken_at = j;
          break;
        }
      }
    }
    if (!broken_at) break;
    keep.push_back(broken_at - 1);
    i = broken_at - 1;
  }
  keep.push_back(n);
  // Kept points to the front, in order (every kept index is at or after its new place).
  for (std::size_t k = 0; k < keep.size(); ++k) {
    p[k + 1] = p[keep[k]];
    kind[k + 1] = kind[keep[k]];
  }
  t.count = int(keep.size());
}

// ---------------------------------------------------------------------------------------
// Writing.

void ecpass(const PathPointTable& t, float position, int orientation) { ecpass(kPassUnit, t, position, orientation); }

void ecpass(int unit, const PathPointTable& t, float position, int orientation) {
  const int n = checked_count(t);
  const PathPoint* p = t.points() - 1;
  int e = n;
  while (e > 1 && is_gap(p[e].z)) --e;
  int b = 1;
  while (b < e && is_gap(p[b].z)) ++b;
  if (e - b < 1) return;
  write_path_start(unit, position);
  if (orientation == -1) {
    for (int i = e; i >= b; --i) write_path_point(unit, p[i].u, p[i].z);
  } else {
    for (int i = b; i <= e; ++i) write_path_point(unit, p[i].u, p[i].z);
  }
  write_path_end(unit);
}

void ecdega(const PathPointTable& t, float position) {
  if (clearance_off_flag) return;
  ecdega(kClearanceUnit, t, position);
}

void ecdega(int unit, const PathPointTable& t, float position) {
  const int n = checked_count(t);
  const PathPoint* p = t.points() - 1;
  write_path_start(unit, position);
  if (n > 0) {
    write_path_point(unit, p[1].u, p[1].c);
    int a = 1;
    for (int j = 2; j <= n; ++j) {
      bool end = j - a >= 11;
      for (int k = a + 1; k < j && !end; ++k)
        end = distlig(p[a].u, p[a].c, p[j].u, p[j].c, p[k].u, p[k].c) > 0.04f;
      if (end) {
        // Point j - 1 is written and becomes the anchor; j, one point after it, passes.
        write_path_point(unit, p[j - 1].u, p[j - 1].c);
        a = j - 1;
      }
    }
    if (n >= 2) write_path_point(unit, p[n].u, p[n].c);
  }
  write_path_end(unit);
}

// ---------------------------------------------------------------------------------------
// The raw section.

void ecsection(std::span<SectionSegment> table, int& m, float position) { ecsection(kSectionUnit, table, m, position); }

void ecsection(int unit, std::span<SectionSegment> table, int& m, float position) {
  const int capacity = int(std::min<std::size_t>(table.size(), std::size_t(std::numeric_limits<int>::max())));
  if (m > capacity) section_table_overflow(m, capacity, position);
  if (m < 0) m = 0;
  write_section_separator(unit);
  struct Interval {
    float lo, hi;
  };
  std::vector<Interval> intervals;
  for (int i = 0; i < m; ++i) {
    const SectionSegment& s = table[std::size_t(i)];
    if (s.kind != kBoundaryIntervalKind) continue;
    write_boundary_interval(unit, position, s.u1, s.u2);
    intervals.push_back({s.u1, s.u2});
  }
  for (const Interval& iv : intervals) {
    const float lo = iv.lo, hi = iv.hi;
    const int count = m;
    for (int i = 0; i < count; ++i) {
      SectionSegment& s = table[std::size_t(i)];
      if (s.kind == kBoundaryIntervalKind) continue;
      float a1 = s.u1, b1 = s.z1, a2 = s.u2, b2 = s.z2;
      if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
      }
      if (!((lo <= a1 || lo <= a2) && (a1 <= hi || a2 <= hi))) continue;
      float zlo, zhi;
      if (lo <= a1 && a2 <= hi) {
        s.z1 = kPassMarker;
      } else if (a1 < lo && a2 <= hi) {
        if (segment_height(a1, b1, a2, b2, lo, zlo)) s = {lo, zlo, a1, b1, s.kind};
      } else if (lo <= a1 && hi < a2) {
        if (segment_height(a1, b1, a2, b2, hi, zhi)) s = {a2, b2, hi, zhi, s.kind};
      } else if (a1 < lo && hi < a2) {
        if (segment_height(a1, b1, a2, b2, lo, zlo) && segment_height(a1, b1, a2, b2, hi, zhi)) {
          if (m >= capacity) section_table_overflow(m + 1, capacity, position);
          std::int16_t k = s.kind;
          s = {lo, zlo, a1, b1, k};
          table[std::size_t(m)] = {a2, b2, hi, zhi, k};
          ++m;
        }
      }
    }
  }
  for (int i = 0; i < m; ++i) {
    const SectionSegment& s = table[std::size_t(i)];
    if (s.z1 < kPassMarkerLimit) write_section_segment(unit, position, s.u1, s.z1, s.u2, s.z2);
  }
}

// ---------------------------------------------------------------------------------------
// Readers.

namespace {

// Reads the next record whole.
FileStatus read_whole(int unit, std::string& bytes, FileStatus& st) {
  FileStatus r;
  return failures().unit_result(st, core::read_record_bytes(unit, bytes, r));
}

float real_at(const std::string& b, std::size_t at) {
  return core::get_f32(reinterpret_cast<const std::uint8_t*>(b.data()) + at);
}
int int_at(const std::string& b, std::size_t at) {
  return core::get_i32(reinterpret_cast<const std::uint8_t*>(b.data()) + at);
}

std::string unit_text(int unit) {
  std::string name = core::unit_name(unit);
  return "unit " + std::to_string(unit) + (name.empty() ? "" : ", file \"" + name + "\"");
}

}  // namespace

FileStatus PathFileReader::read_header(PathFileHeader& h, FileStatus& st) {
  std::string b;
  if (read_whole(unit_, b, st) < 0) {
    if (st == ZF_EOF) failures().text() = unit_text(unit_) + ": no header record";
    return st;
  }
  if (b.size() < 8)
    return failures().fail(st, ZF_OVERFLOW,
                unit_text(unit_) + ": the header record holds " + std::to_string(b.size()) + " bytes, 8 are needed");
  header_ = {real_at(b, 0), int_at(b, 4)};
  h = header_;
  state_ = State::between;
  return core::status_ok(st);
}

FileStatus PathFileReader::next_record(PathRecord& r, FileStatus& st) {
  if (state_ == State::before_header) {
    PathFileHeader h;
    if (read_header(h, st) < 0) return st;
    r = {};
    r.kind = PathRecordKind::header;
    r.header = h;
    return core::status_ok(st);
  }
  std::string b;
  if (state_ == State::between) {
    for (;;) {
      if (read_whole(unit_, b, st) < 0) return st;
      if (b.size() < 4)
        return failures().fail(st, ZF_OVERFLOW,
                    unit_text(unit_) + ": a section start record holds " + std::to_string(b.size()) + " bytes");
      float v = real_at(b, 0);
      if (v > kPassMarkerLimit) continue;  // not a section start: passed over
      r = {};
      r.kind = PathRecordKind::start;
      r.position = v;
      state_ = State::inside;
      return core::status_ok(st);
    }
  }
  if (read_whole(unit_, b, st) < 0) {
    if (st != ZF_EOF) return st;
    state_ = State::between;
    return failures().fail(st, ZF_READ, unit_text(unit_) + ": the file ends inside a section");
  }
  if (b.size() < 8)
    return failures().fail(st, ZF_OVERFLOW,
                unit_text(unit_) + ": a path point record holds " + std::to_string(b.size()) + " bytes, 8 are needed");
  r = {};
  r.point = {real_at(b, 0), real_at(b, 4)};
  if (r.point.u > kPassMarkerLimit) {
    r.kind = PathRecordKind::end;
    state_ = State::between;
  } else {
    r.kind = PathRecordKind::point;
  }
  return core::status_ok(st);
}

FileStatus PathFileReader::next_section(PathSection& s, std::size_t max_points, FileStatus& st) {
  PathRecord r;
  if (state_ == State::before_header && next_record(r, st) < 0) return st;
  // Points left over from a section whose reading failed are passed until its end.
  while (state_ == State::inside) {
    if (next_record(r, st) < 0) return st;
  }
  if (next_record(r, st) < 0) return st;
  s.position = r.position;
  s.points.clear();
  bool too_many = false;
  for (;;) {
    if (next_record(r, st) < 0) return st;
    if (r.kind == PathRecordKind::end) break;
    if (s.points.size() < max_points) {
      s.points.push_back(r.point);
    } else {
      too_many = true;
    }
  }
  if (too_many)
    return failures().fail(st, ZF_OVERFLOW,
                unit_text(unit_) + ": the section at " + std::to_string(s.position) + " holds more than " +
                    std::to_string(max_points) + " points");
  return core::status_ok(st);
}

}  // namespace sweep
