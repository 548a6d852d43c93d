// The clearance map: loading, the points beyond memory, the section of a pass and the
// height queries.
#include "slopesel/clearmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/numeric.h"
#include "core/search.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "passlink/toolpath.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "sweep/passfiles.h"
#include "zonedata/zonelengths.h"

// Loads the clearance map once per run and then answers height questions about it. inidega
// prepares the overflow file and the clamp, and lidega reads the map file, numbering the points
// across all sections so that a section needs only its first and last index. Points past the
// memory capacity go to a direct file under the same index, and ecpoint and lipoint hide that
// split. Queries run from zdegseg or zdegpts through zdegxy and interzd to section_height, which
// fetches points with lipoint. The overflow unit must be open before a point beyond memory is
// stored or fetched.
ZLM_IDENT("clearmap.cpp ZLM")

namespace slopesel {

const char* const kMapIdentLine = " @(#)clearmap.cpp\t1.18 10/13/98";

namespace {

std::string resolved(std::string_view name, FileStatus& st) {
  char buf[1024];
  core::resolve_name_f(name.data(), int(name.size()), buf, int(sizeof buf), st);
  return core::trimmed_string(buf, int(sizeof buf));
}

[[noreturn]] void map_full(const std::string& why) { core::ecerr(kErrorTableFull, "ClearanceMap: " + why); }

}  // namespace

ClearanceMap::ClearanceMap(int memory_points, int overflow_unit)
    : memory_points_(memory_points < 0 ? 0 : memory_points), unit_(overflow_unit) {}

// The overflow file is left as it is: with points_ back at 0, lipoint refuses its old records
// until ecpoint stores new ones.
void ClearanceMap::clear() {
  sections_.clear();
  y_.clear();
  z_.clear();
  points_ = 0;
  direction_ = 0;
  lowest_ = kMarkerValue;
}

void ClearanceMap::open_overflow(const std::string& name) {
  FileStatus st = 0;
  const std::string path = resolved(name, st);
  // The open asks for a new file, so one left under this name has to go first.
  if (core::inquire_exists(path)) platform::remove_file(path);
  core::open_unit(unit_, path, core::direct_file(kOverflowRecord, core::OpenStatus::new_file));
}

void ClearanceMap::add_section(float coordinate, int first, int last) {
  if (int(sections_.size()) >= kSectionCapacity)
    map_full("more than " + std::to_string(kSectionCapacity) + " sections");
  sections_.push_back({coordinate, first, last});
}

void ClearanceMap::ecpoint(int index, float /*coordinate*/, float y, float z) {
  if (index < 1) core::errfat1("ecpoint", "point index % out of range", index);
  if (index <= memory_points_) {
    // The arrays grow only as far as the highest index stored; indexes skipped on the way hold
    // zeros.
    if (std::size_t(index) > y_.size()) {
      y_.resize(std::size_t(index), 0.0f);
      z_.resize(std::size_t(index), 0.0f);
    }
    y_[std::size_t(index - 1)] = y;
    z_[std::size_t(index - 1)] = z;
  } else {
    core::write_direct(unit_, index, {y, z});
  }
  // Keeps the highest index, so storing a point again or out of order never shrinks the map.
  if (index > points_) points_ = index;
}

FileStatus ClearanceMap::lipoint(int index, float& coordinate, float& y, float& z, int section) {
  // An unknown section only gives coordinate 0 and the point is still fetched; the marker value is
  // kept for a failed fetch.
  coordinate = section >= 1 && section <= count() ? sections_[std::size_t(section - 1)].coordinate : 0.0f;
  if (index < 1 || index > points_) {
    coordinate = kMarkerValue;
    return core::ZF_EOF;
  }
  if (index <= memory_points_) {
    // A point of memory that was never stored reads as zeros, as a record never written
    // inside a direct file does.
    const bool stored = std::size_t(index) <= y_.size();
    y = stored ? y_[std::size_t(index - 1)] : 0.0f;
    z = stored ? z_[std::size_t(index - 1)] : 0.0f;
    return 0;
  }
  FileStatus st = 0;
  // Read into temporaries so that a failed read leaves the caller's y and z untouched.
  float yy = 0.0f, zz = 0.0f;
  if (core::read_direct(unit_, index, {&yy, &zz}, st) < 0) {
    coordinate = kMarkerValue;
    return st;
  }
  y = yy;
  z = zz;
  return 0;
}

void ClearanceMap::lidega(int& count, float& lowest, float clamp, int& direction, int handle,
                          const std::string& name) {
  // The outputs and the tables are reset before anything can fail, so a missing file leaves count
  // 0 and lowest 99999.0. direction is written only once the header has been read, so the caller
  // must give it a value beforehand.
  lowest = kMarkerValue;
  count = 0;
  sections_.clear();
  points_ = 0;
  y_.clear();
  z_.clear();
  lowest_ = kMarkerValue;
  FileStatus st = 0;
  const std::string path = resolved(name, st);
  if (st != 0) return;
  if (core::open_unit(handle, path, core::segmented_input(sweep::kPathRecordMaxBytes), st) < 0) {
    // A missing map is an empty one; a map that is there and cannot be opened would give
    // the same empty output as if nothing were wrong: the run-time error of the open.
    if (core::inquire_exists(path)) core::unit_run_time_error();
    return;
  }

  // Only the end of the file between sections ends the map: a map that cannot be read to
  // there (a header or a record that does not read, a file cut short of its end mark or
  // inside a section) would give a selection of fewer passes as if nothing were wrong. It
  // ends the run with the unit layer's run-time error naming the file.
  sweep::PathFileReader reader(handle);
  sweep::PathFileHeader header;
  if (reader.read_header(header, st) < 0) {
    if (st == core::ZF_EOF) core::unit_run_time_error(handle, "read", "end of file: no header record");
    sweep::pass_file_run_time_error(handle);
  }
  {
    direction = header.direction;
    direction_ = header.direction;
    int next = 1;  // the next point index
    for (;;) {
      sweep::PathRecord r;
      if (reader.next_record(r, st) < 0) {
        if (st == core::ZF_EOF) break;  // the end of the map
        sweep::pass_file_run_time_error(handle);
      }
      // Saved here because r is overwritten by the point records that follow.
      const float coordinate = r.position;
      // A section without points ends up with last one below first: after five stored points it
      // gets first 6 and last 5.
      const int first = next;
      for (;;) {
        if (reader.next_record(r, st) < 0) sweep::pass_file_run_time_error(handle);
        if (r.kind == sweep::PathRecordKind::end) break;
        // Tested before the clamp and the minimum, so no unusable value gets into the tables or
        // into lowest.
        if (!core::finite_within(coordinate, kLargestInput) || !core::finite_within(r.point.u, kLargestInput) ||
            !core::finite_within(r.point.value, kLargestInput))
          core::unit_run_time_error(handle, "read",
                                    "a clearance point" + core::list_text({coordinate, r.point.u, r.point.value}) +
                                        " is not a usable value");
        // Stops while next can still be incremented; the highest index ever stored is INT_MAX - 1.
        if (next == INT_MAX) map_full("more than " + std::to_string(INT_MAX - 1) + " points");
        float z = r.point.value;
        // Clamping comes before storing and before the minimum, so the queries and lowest see the
        // same heights.
        if (z > clamp) z = clamp;
        ecpoint(next, coordinate, r.point.u, z);
        if (z < lowest) lowest = z;
        ++next;
      }
      add_section(coordinate, first, next - 1);
    }
  }
  core::close_unit(handle, core::CloseMode::keep, st);
  lowest_ = lowest;
  count = int(sections_.size());
}

int ClearanceMap::numsec(float w) const {
  const int n = count();
  // Only the two end coordinates decide the order, and equal ends count as ascending. With 10, 20,
  // 30, w = 20 gives 2, w = 5 gives 0 and w = 35 gives 3; with 30, 20, 10, w = 20 gives 2 as well.
  const bool descending = n >= 2 && sections_.front().coordinate > sections_.back().coordinate;
  for (int i = 1; i <= n; ++i) {
    const float c = sections_[std::size_t(i - 1)].coordinate;
    if (descending ? c < w : c > w) return i - 1;
  }
  return n;
}

// ---------------------------------------------------------------------------------------
// Height queries.

bool ClearanceMap::interlin(float y1, float z1, float y2, float z2, float y, float& z) {
  const float lo = std::min(y1, y2), hi = std::max(y1, y2);
  // Written as a negation so that a y that is not a number is refused too.
  if (!(y >= lo && y <= hi)) return false;
  // Handled apart because the interpolation below would divide by zero.
  if (y1 == y2) {
    z = std::max(z1, z2);
    return true;
  }
  z = z1 + (y - y1) / (y2 - y1) * (z2 - z1);
  return true;
}

bool ClearanceMap::section_height(int s, float y, float& z) {
  // s is not checked here; the caller must pass 1 to count().
  const MapSection& sec = sections_[std::size_t(s - 1)];
  bool found = false;
  float best = 0.0f, c = 0.0f, ya = 0.0f, za = 0.0f;
  if (sec.last - sec.first < 1) {
    // A section of one point covers its own abscissa only.
    if (sec.last == sec.first && lipoint(sec.first, c, ya, za, s) == 0 && ya == y) {
      z = za;
      return true;
    }
    return false;
  }
  if (lipoint(sec.first, c, ya, za, s) != 0) return false;
  for (int p = sec.first + 1; p <= sec.last; ++p) {
    float yb = 0.0f, zb = 0.0f;
    if (lipoint(p, c, yb, zb, s) != 0) break;
    float h = 0.0f;
    // A section that doubles back can cover y with several segments, so the scan goes on after a
    // hit and keeps the highest.
    if (interlin(ya, za, yb, zb, y, h) && (!found || h > best)) {
      best = h;
      found = true;
    }
    // The end of this segment starts the next one, so each point is fetched once, which matters
    // for points in the overflow file.
    ya = yb;
    za = zb;
  }
  if (found) z = best;
  return found;
}

bool ClearanceMap::interzd(float x, float y, float& height) {
  const int n = count();
  if (n < 3) return false;
  for (int i = 1; i < n; ++i) {
    const float c1 = sections_[std::size_t(i - 1)].coordinate, c2 = sections_[std::size_t(i)].coordinate;
    // The first pair enclosing x decides, also when x lies exactly on a coordinate shared by two
    // pairs; if that pair has no height at y, no other pair is tried.
    if (!(x >= std::min(c1, c2) && x <= std::max(c1, c2))) continue;
    float z1 = 0.0f, z2 = 0.0f;
    if (!section_height(i, y, z1) || !section_height(i + 1, y, z2)) return false;
    if (c1 == c2) {
      height = std::max(z1, z2);
    } else {
      // For sections at 0 and 10 with heights 4 and 8, x = 2.5 gives 4 + 0.25 * 4 = 5.
      height = z1 + (x - c1) / (c2 - c1) * (z2 - z1);
    }
    return true;
  }
  return false;
}

void ClearanceMap::zdegxy(float x, float y, float& height, float deflt) {
  // x and y are copies, so the exchange into the map's frame does not reach the caller.
  if (direction_ == 1) std::swap(x, y);
  float h = deflt;
  if (interzd(x, y, h) && h > deflt) {
    height = h;
  } else {
    height = deflt;
  }
}

void ClearanceMap::zdegseg(float x1, float y1, float x2, float y2, float& height, float deflt, float radius) {
  const float dx = x2 - x1, dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  height = deflt;
  // The negation also returns the default for a length that is not a number, before it is used as
  // a divisor.
  if (!(length >= 0.01f)) return;
  // A segment too long to sample gives the default too.
  if (!(length / 2.0f < float(kProfileCapacity))) return;
  // The spacing stays below 2: a length of 10 gives 6 steps of about 1.67, so 7 samples on each of
  // the three lines. The test above keeps the conversion to int in range.
  const int steps = int(length / 2.0f) + 1;
  const float nx = -dy / length, ny = dx / length;  // unit normal in the plane
  const float offsets[3] = {0.0f, radius, -radius};
  for (float o : offsets) {
    for (int j = 0; j <= steps; ++j) {
      const float t = float(j) / float(steps);
      const float x = x1 + t * dx + o * nx, y = y1 + t * dy + o * ny;
      float h = deflt;
      zdegxy(x, y, h, deflt);
      if (h > height) height = h;
      if (debug_) core::write_fmt(kMapDebugUnit, "(3f10.2,i6)", {x, y, h, kMapDebugCode});
    }
  }
  if (debug_)
    core::write_fmt(kMapDebugUnit, "(3f10.2,i6)", {kMarkerValue, kMarkerValue, kMarkerValue, kMapDebugEndCode});
}

void ClearanceMap::zdegpts(float x1, float y1, float x2, float y2, float& maximum, float deflt,
                           std::vector<ProfilePoint>& table, int& count) {
  const float dx = x2 - x1, dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A segment too long for the table has no profile.
  if (!(length + 2.0f <= float(kProfileCapacity))) {
    table.clear();
    count = 0;
    maximum = deflt;
    return;
  }
  // At least two points result, even for a segment of no length, so count - 1 below is never zero.
  // A length of 10 gives 12 points about 0.91 apart.
  count = int(length) + 2;
  table.assign(std::size_t(count), {});
  maximum = deflt;
  for (int j = 0; j < count; ++j) {
    const float t = float(j) / float(count - 1);
    ProfilePoint& p = table[std::size_t(j)];
    p.x = x1 + t * dx;
    p.y = y1 + t * dy;
    zdegxy(p.x, p.y, p.h, deflt);
    if (p.h > maximum) maximum = p.h;
  }
}

bool ClearanceMap::lissprof(std::vector<ProfilePoint>& profile) {
  const std::size_t n = profile.size();
  // All neighbours are compared before anything is changed, so a refused profile comes back as it
  // was.
  for (std::size_t j = 1; j < n; ++j)
    if (std::fabs(profile[j].h - profile[j - 1].h) > 2.0f) return false;
  // Pits are judged on this copy, so raising one point cannot influence the next. Heights 5, 4,
  // 4.5 become 5, 4.5, 4.5 and then, with the 0.5 added, 5.5, 5, 5. A pit of two equal points
  // stays, as the comparison is strict.
  std::vector<float> h(n);
  for (std::size_t j = 0; j < n; ++j) h[j] = profile[j].h;
  for (std::size_t j = 1; j + 1 < n; ++j) {
    if (h[j] < h[j - 1] && h[j] < h[j + 1]) profile[j].h = std::min(h[j - 1], h[j + 1]);
  }
  for (ProfilePoint& p : profile) {
    // Applied at each call: a second call on the same profile would add 0.5 again and undo the
    // exchange of x and y.
    p.h += 0.5f;
    if (direction_ == 1) std::swap(p.x, p.y);
  }
  return true;
}

// ---------------------------------------------------------------------------------------

ClearanceMap& clearance_map() {
  static ClearanceMap* map = new ClearanceMap();
  return *map;
}

int inidega(int n, int handle, float H) {
  ClearanceMap& map = clearance_map();
  bool debug = false;
  core::exfich(kMapDebugFlag, debug);
  map.set_debug(debug);
  if (debug) {
    platform::write_stdout(std::string(kMapIdentLine) + "\n");
    platform::flush_stdout();
    passlink::crfres(kMapDebugUnit, kMapDebugFile, 0, 2.0f);
  }
  map.open_overflow();
  float s = 0.0f;
  int found = 0;
  zonedata::lizsec(handle, n, s, found);
  // lidega opens the map on this same handle, so the file used for the lookup has to be closed
  // first.
  core::close_unit(handle);
  // With no height found and H = 50, heights above 51 are stored as 51.
  const float clamp = (found ? s : H) + 1.0f;
  int count = 0, direction = 0;
  float lowest = 0.0f;
  map.lidega(count, lowest, clamp, direction, handle);
  return count;
}

}  // namespace slopesel
