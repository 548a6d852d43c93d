/*
 * Computes boxes around the part's points and the range of its thicknesses. Two walkers step
 * through a list record by record and hand the real points to a sink; the sinks of encvis and
 * encfac carry a point to the computation frame and widen one process-wide running box. encpts and
 * encent reset that box, run the walks and copy the result out, so what it held before is lost.
 * encsel works from the boxes stored per entity instead and leaves the running box alone.
 */
#include <cmath>
#include <cstdint>

#include "core/ident.h"
#include "zonedata/partbase.h"
#include "zonedata/partbase_internal.h"
#include "zonedata/transfer.h"

ZLM_IDENT("partbase_boxes.cpp ZLM")

namespace zonedata {

using namespace core;
using namespace partbase_detail;

namespace {

constexpr float kRunningStart = 9999999.0f;
constexpr float kSelectionStart = 999999.0f;
constexpr float kThicknessStart = 99999.0f;
constexpr float kEmptyBoxLimit = 90000.0f;
constexpr int kSlotCad = 1;

// Allocated on first use and never freed, so it does not depend on the order of static
// initialisation or destruction. Callers get a reference to the one shared box, so a nested
// computation would overwrite an outer one.
Box6& running_box() {
  static Box6* box =
      new Box6{kRunningStart, -kRunningStart, kRunningStart, -kRunningStart, kRunningStart,
               -kRunningStart};
  return *box;
}

// Reads entity n's record; false (status set) when that fails.
bool read_entity(int n, EntityRecord& e, FileStatus& status) {
  lirbas(n, e.field, status);
  return status == 0;
}

}  // namespace

namespace partbase_detail {

// With open_end, a list may stop at the base's last record instead of a terminator: with 20
// records, reaching r = 21 gives 0, while a start of 22 still gives ZF_EOF.
FileStatus walk_visu(int start, const PointSink& sink, bool open_end) {
  for (std::int64_t r = start;; ++r) {
    const int count = base_record_count(kBaseVisu);
    if (r > count) return open_end && r == std::int64_t(count) + 1 ? 0 : ZF_EOF;
    float x = 0, y = 0, z = 0;
    FileStatus st = 0;
    liptv(int(r), x, y, z, st);
    if (st != 0) return st;
    // Must come before the break test: 99998 also lies above the break limit, so the terminator
    // would otherwise be skipped and the walk would run into the next list.
    if (is_end(x)) return 0;
    if (is_break(x, z)) continue;
    sink(x, y, z);
  }
}

FileStatus walk_face(int start, const PointSink& sink, bool open_end) {
  std::int64_t r = start;
  float x = 0, y = 0, z = 0;
  // Loads record r into the shared x, y, z and advances, so a header's values must be taken before
  // the next call overwrites them.
  auto next = [&]() -> FileStatus {
    if (r < 1 || r > base_record_count(kBaseFace)) return ZF_EOF;
    FileStatus st = 0;
    liptf(int(r), x, y, z, st);
    ++r;
    return st;
  };
  // A break still uses up one of the announced points; it is merely kept from the sink.
  auto point = [&]() -> FileStatus {
    FileStatus st = next();
    if (st == 0 && !is_break(x, z)) sink(x, y, z);
    return st;
  };
  for (;;) {
    // Tested just where a header is due, so a section cut short still gives ZF_EOF.
    if (open_end && r > 1 && r == std::int64_t(base_record_count(kBaseFace)) + 1) return 0;
    if (FileStatus st = next(); st != 0) return st;  // the section header
    const int kind = field_int(x);
    if (kind == 99998) return 0;
    if (FileStatus st = next(); st != 0) return st;
    if (kind == 1) {
      const int nu = field_int(x), nv = field_int(y);
      if (nu < 0 || nv < 0) return ZF_READ;
      // Widened before multiplying: 100000 x 100000 would overflow an int.
      const std::int64_t total = std::int64_t(nu) * nv;
      for (std::int64_t i = 0; i < total; ++i)
        if (FileStatus st = point(); st != 0) return st;
    } else {
      // Counts 2, 3, 0 give two points, then three, then the end of the section. The x read here
      // is the count loaded by the last next(), not a point's.
      for (int count = field_int(x); count != 0; count = field_int(x)) {
        if (count < 0) return ZF_READ;
        for (int i = 0; i < count; ++i)
          if (FileStatus st = point(); st != 0) return st;
        if (FileStatus st = next(); st != 0) return st;  // the next polyline's count
      }
    }
  }
}

}  // namespace partbase_detail

// ---- The running box ---------------------------------------------------------------------

void encini() {
  running_box() = Box6{kRunningStart, -kRunningStart, kRunningStart,
                       -kRunningStart, kRunningStart, -kRunningStart};
}

void encadd(float x, float y, float z) { trfadd(x, y, z, running_box()); }

void encget(Box6& box) { box = running_box(); }

FileStatus encvis(int n, int slot) {
  FileStatus st = 0;
  openbv(st);
  if (st != 0) return st;
  EntityRecord e;
  if (!read_entity(n, e, st)) return st;
  const int start = e.visu_start();
  if (start == 0) return 0;
  // If the walk fails midway, the points already added stay in the running box.
  return walk_visu(start, [slot](float x, float y, float z) {
    float p[3];
    trfcal(x, y, z, p[0], p[1], p[2], slot);
    encadd(p[0], p[1], p[2]);
  });
}

FileStatus encfac(int n, int slot) {
  FileStatus st = 0;
  openbf(st);
  if (st != 0) return st;
  EntityRecord e;
  if (!read_entity(n, e, st)) return st;
  const int start = e.face_start();
  if (start == 0) return 0;
  return walk_face(start, [slot](float x, float y, float z) {
    float p[3];
    trfcal(x, y, z, p[0], p[1], p[2], slot);
    encadd(p[0], p[1], p[2]);
  });
}

// ---- Boxes over the part -----------------------------------------------------------------

void encsel(int mode, Box6& box) {
  box = Box6{kSelectionStart, -kSelectionStart, kSelectionStart,
             -kSelectionStart, kSelectionStart, -kSelectionStart};
  int n = 0;
  if (read_entity_count(n) != 0) return;
  for (int r = kFirstEntity; r <= n; ++r) {
    EntityRecord e;
    FileStatus st = 0;
    if (!read_entity(r, e, st)) continue;
    if (e.state() != 1 || e.visu_start() == 0) continue;
    if (mode == 1 && e.flag6() == 3) continue;
    Box6 b;
    lidim(r, b, st);
    if (st != 0) continue;
    // Leaves out boxes still holding start values, such as an xmin of 9999999, which would spoil
    // the union.
    if (std::fabs(b.xmin) > kEmptyBoxLimit) continue;
    Box6 t;
    trfbox(b, t, kSlotCad);
    if (t.xmin < box.xmin) box.xmin = t.xmin;
    if (t.xmax > box.xmax) box.xmax = t.xmax;
    if (t.ymin < box.ymin) box.ymin = t.ymin;
    if (t.ymax > box.ymax) box.ymax = t.ymax;
    if (t.zmin < box.zmin) box.zmin = t.zmin;
    if (t.zmax > box.zmax) box.zmax = t.zmax;
  }
  ferbas();
  FileStatus st = 0;
  ferbd(st);
}

void mmepai(float& min, float& max) {
  min = kThicknessStart;
  max = -kThicknessStart;
  int n = 0;
  if (read_entity_count(n) != 0) return;
  FileStatus st = 0;
  openbf(st);
  for (int r = kFirstEntity; r <= n; ++r) {
    EntityRecord e;
    if (!read_entity(r, e, st)) continue;
    if (e.state() != 1 || e.flag6() == 3 || e.visu_start() == 0) continue;
    const float t = e.thickness();
    // Two independent tests, since the first thickness has to set both ends; with no matching
    // entity min stays above max.
    if (t < min) min = t;
    if (t > max) max = t;
  }
}

void encpts(int mode, Box6& box) {
  int n = 0;
  if (read_entity_count(n) != 0) {
    encget(box);
    return;
  }
  FileStatus st = 0;
  openbf(st);
  encini();
  for (int r = kFirstEntity; r <= n; ++r) {
    EntityRecord e;
    if (!read_entity(r, e, st)) continue;
    if (e.state() != 1) continue;
    if (mode == 1 && e.flag6() == 3) continue;
    // The statuses of both walks are dropped, so an unreadable list does not stop the remaining
    // entities.
    encvis(r, kSlotCad);
    encfac(r, kSlotCad);
  }
  encget(box);
  ferbv(st);
  ferbb(st);
  ferbs(st);
  ferbf(st);
  ferbd(st);
  ferbas();
}

FileStatus encent(int n, Box6& box) {
  encini();
  FileStatus first = encvis(n, kSlotCad);
  // Runs even after a failed first walk, so the box covers whatever could be read.
  FileStatus st = encfac(n, kSlotCad);
  if (first == 0) first = st;
  encget(box);
  return first;
}

}  // namespace zonedata
