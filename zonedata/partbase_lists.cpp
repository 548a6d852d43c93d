/*
 * Stores and fetches the variable-length lists of a part base, one point or control record at a
 * time: plain point lists, face sections, and face sections with normals. The readers open their
 * base, go record by record through a ListReader and fill vectors until an end record or an error.
 * The writers check their sections, start entity n's list with begin_list, then append; the append
 * functions start no list and add to whatever was begun last. A base is built by create_part_base,
 * add_entity, the list writers, write_entity_box and, last, finish_part_base, which closes off the
 * final lists.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/ident.h"
#include "zonedata/partbase.h"
#include "zonedata/partbase_internal.h"
#include "zonedata/records.h"
#include "zonedata/transfer.h"

ZLM_IDENT("partbase_lists.cpp ZLM")

namespace zonedata {

using namespace core;
using namespace partbase_detail;

namespace {

// Start value of a running box: minima begin at it and maxima at its negative, so the first
// ordinary point replaces both.
constexpr float kRunningStart = 9999999.0f;

const char* const kPartBaseFiles[] = {"$ZLMZONE/basepart.bas", "$ZLMZONE/basevisu.bas",
                                      "$ZLMZONE/baseusib.bas", "$ZLMZONE/baseusis.bas",
                                      "$ZLMZONE/baseface.bas", "$ZLMZONE/basedim.bas"};

// Sequential reading of a point base from a record on, never past the file's records.
class ListReader {
 public:
  ListReader(int k, std::int64_t start) : k_(k), r_(start) {}

  // A start of 0, a negative one or one past the last record gives ZF_EOF, which also bounds every
  // reading loop below on a list without an end record. The range check comes before the narrowing
  // to int. The record number moves on even when lipt fails.
  FileStatus next(Point3& p) {
    if (r_ < 1 || r_ > base_record_count(k_)) return ZF_EOF;
    FileStatus st = 0;
    lipt(k_, int(r_), p.x, p.y, p.z, st);
    ++r_;
    return st;
  }

 private:
  int k_;
  std::int64_t r_;
};

FileStatus open_on_need(int k) {
  FileStatus st = 0;
  openb(k, st);
  return st;
}

// The integer part of a float (a value that is no number or beyond the 32-bit range gives
// the lowest one, which no reader takes).
int integer_part(float v) {
  // Written as a negated range test because every comparison with a NaN is false, so a NaN takes
  // this branch too. The upper literal rounds to 2147483648 as a float, so what passes fits an
  // int.
  if (!(v > -2147483648.0f && v < 2147483647.0f)) return std::numeric_limits<int>::min();
  return int(std::trunc(v));
}

// The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and match an empty
// vector.
bool grid_fits(int nu, int nv, std::size_t points) {
  return nu >= 1 && nv >= 1 && std::uint64_t(nu) * std::uint64_t(nv) == points;
}

// A count that a float record holds exactly.
bool storable_count(std::size_t n) { return n >= 1 && n <= (std::size_t(1) << 24); }

FileStatus put(int k, float x, float y, float z) { return ajpt(k, x, y, z); }
FileStatus put(int k, const Point3& p) { return ajpt(k, p.x, p.y, p.z); }

bool face_section_ok(const FaceSection& s) {
  // A negative side turns into a huge size_t here and fails storable_count.
  if (s.kind == 1) return storable_count(std::size_t(s.nu)) && storable_count(std::size_t(s.nv)) &&
                          grid_fits(s.nu, s.nv, s.points.size());
  // A kind of 99998 would be read back as the end of the list, and from 16777216 on a float no
  // longer holds every integer.
  if (s.kind == 99998 || std::fabs(float(s.kind)) >= 16777216.0f) return false;
  // An empty polyline is refused because its count of 0 is the mark that closes the section; the
  // lines after it would be read as new sections.
  for (const auto& line : s.polylines)
    if (!storable_count(line.size())) return false;
  return true;
}

// Kind 1 is a grid with a normal per point, kind 2 has runs with a normal per point, kind 3 runs
// with a single normal each. Other kinds are refused here as read_normal_face_list refuses them,
// whereas face sections take other kinds as polylines.
bool normal_section_ok(const NormalSection& s) {
  if (s.kind == 1)
    return storable_count(std::size_t(s.nu)) && storable_count(std::size_t(s.nv)) &&
           grid_fits(s.nu, s.nv, s.points.size()) && s.normals.size() == s.points.size();
  if (s.kind != 2 && s.kind != 3) return false;
  for (const NormalRun& run : s.runs) {
    if (!storable_count(run.points.size())) return false;
    if (s.kind == 2 && run.normals.size() != run.points.size()) return false;
    if (s.kind == 3 && run.normals.size() != 1) return false;
  }
  return true;
}

// Starts entity n's list in base k, opening the base when needed.
FileStatus begin_list(int n, int k) {
  if (FileStatus st = open_on_need(k); st != 0) return st;
  FileStatus st = 0;
  debls(n, k, st);
  return st;
}

}  // namespace

// ---- Readers -----------------------------------------------------------------------------

FileStatus read_point_list(int k, int start, std::vector<Point3>& points) {
  // Cleared even when the call then fails; after a read error the points read up to it remain.
  points.clear();
  if (k < kBaseVisu || k > kBaseFace) return ZF_BADUNIT;
  if (FileStatus st = open_on_need(k); st != 0) return st;
  ListReader in(k, start);
  for (;;) {
    Point3 p;
    if (FileStatus st = in.next(p); st != 0) return st;
    // Only the end record is tested, so breaks inside the list are returned among the points.
    if (is_end(p.x)) return 0;
    points.push_back(p);
  }
}

// A section is a kind record, then for kind 1 a record (nu, nv) and nu x nv points, otherwise
// polylines of a count record and its points, closed by a count of 0. So (2,0,0) (3,0,0) p p p
// (0,0,0) is one section with one polyline of three points. On an error the sections completed
// before it stay and the one in progress is dropped.
FileStatus read_face_list(int start, std::vector<FaceSection>& sections) {
  sections.clear();
  if (FileStatus st = open_on_need(kBaseFace); st != 0) return st;
  ListReader in(kBaseFace, start);
  Point3 p;
  for (;;) {
    if (FileStatus st = in.next(p); st != 0) return st;
    const int kind = field_int(p.x);
    if (kind == 99998) return 0;
    FaceSection s;
    s.kind = kind;
    if (FileStatus st = in.next(p); st != 0) return st;
    if (kind == 1) {
      s.nu = field_int(p.x);
      s.nv = field_int(p.y);
      if (s.nu < 0 || s.nv < 0) return ZF_READ;
      const std::int64_t total = std::int64_t(s.nu) * s.nv;
      // No list can hold more points than the base has records, so a nonsense size is refused
      // before the loop starts filling memory.
      if (total > base_record_count(kBaseFace)) return ZF_EOF;
      for (std::int64_t i = 0; i < total; ++i) {
        if (FileStatus st = in.next(p); st != 0) return st;
        s.points.push_back(p);
      }
    } else {
      // p holds the count record when a round starts; the read at the end of the body fetches the
      // next one for the loop step to decode.
      for (int count = field_int(p.x); count != 0; count = field_int(p.x)) {
        if (count < 0) return ZF_READ;
        if (count > base_record_count(kBaseFace)) return ZF_EOF;
        std::vector<Point3> line;
        for (int i = 0; i < count; ++i) {
          if (FileStatus st = in.next(p); st != 0) return st;
          line.push_back(p);
        }
        s.polylines.push_back(std::move(line));
        if (FileStatus st = in.next(p); st != 0) return st;
      }
    }
    sections.push_back(std::move(s));
  }
}

FileStatus read_normal_face_list(std::int64_t start, std::vector<NormalSection>& sections) {
  sections.clear();
  if (FileStatus st = open_on_need(kBaseUsis); st != 0) return st;
  ListReader in(kBaseUsis, start);
  Point3 p, q;
  for (;;) {
    if (FileStatus st = in.next(p); st != 0) return st;
    // The end is an exact comparison here, not is_end, and kinds and run counts are cut to their
    // integer part.
    if (p.x == END_OF_LIST) return 0;
    NormalSection s;
    s.kind = integer_part(p.x);
    if (s.kind == 1) {
      if (FileStatus st = in.next(p); st != 0) return st;
      s.nu = field_int(p.x);
      s.nv = field_int(p.y);
      if (s.nu < 0 || s.nv < 0) return ZF_READ;
      const std::int64_t total = std::int64_t(s.nu) * s.nv;
      // Each grid point takes two records, itself and its normal. Twice the largest product of two
      // ints still fits 64 bits.
      if (2 * total > base_record_count(kBaseUsis)) return ZF_EOF;
      for (std::int64_t i = 0; i < total; ++i) {
        if (FileStatus st = in.next(p); st != 0) return st;
        if (FileStatus st = in.next(q); st != 0) return st;
        s.points.push_back(p);
        s.normals.push_back(q);
      }
    } else if (s.kind == 2 || s.kind == 3) {
      for (;;) {
        if (FileStatus st = in.next(p); st != 0) return st;
        const int m = integer_part(p.x);
        if (m == 0) break;
        if (m < 0) return ZF_READ;
        if (m > base_record_count(kBaseUsis)) return ZF_EOF;
        NormalRun run;
        // A kind 3 run has its normal between the count and the points, a kind 2 run has one after
        // each point: three points take 5 records in kind 3 and 7 in kind 2, count included.
        if (s.kind == 3) {
          if (FileStatus st = in.next(q); st != 0) return st;
          run.normals.push_back(q);
        }
        for (int i = 0; i < m; ++i) {
          if (FileStatus st = in.next(p); st != 0) return st;
          run.points.push_back(p);
          if (s.kind == 2) {
            if (FileStatus st = in.next(q); st != 0) return st;
            run.normals.push_back(q);
          }
        }
        s.runs.push_back(std::move(run));
      }
    } else {
      return ZF_READ;
    }
    sections.push_back(std::move(s));
  }
}

// ---- Writers -----------------------------------------------------------------------------

FileStatus create_part_base() {
  // Closing comes before the deletions, and its failure is reported only after they have been
  // tried.
  FileStatus first = ferall();
  for (const char* name : kPartBaseFiles) fb_delete(name);  // a file that is not there is fine
  if (first != 0) return first;
  modbas(kModeUpdate);
  FileStatus st = 0;
  openbas(st);
  if (st != 0) return st;
  for (int k = kBaseVisu; k <= kBaseDim; ++k) {
    openb(k, st);
    if (st != 0) return st;
  }
  return 0;
}

FileStatus add_entity(const EntityFields& f, int& n) {
  FileStatus st = 0;
  int entity = 0;
  crent(f.kind, entity, st);
  if (st != 0) return st;
  float rec[kEntityFields];
  // The record is read back first so that the fields not set below keep what crent gave them;
  // rec[1] is field 2, and so on up to rec[6].
  lirbas(entity, rec, st);
  if (st != 0) return st;
  rec[1] = f.field2;
  rec[2] = float(f.state);
  rec[3] = f.field4;
  rec[4] = float(f.group_code);
  rec[5] = float(f.flag6);
  rec[6] = f.thickness;
  ecrbas(entity, rec, st);
  if (st != 0) return st;
  // Set only on full success; on a failure the caller's n is unchanged.
  n = entity;
  return 0;
}

FileStatus append_points(int k, std::span<const Point3> points) {
  if (k < kBaseVisu || k > kBaseFace) return ZF_BADUNIT;
  for (const Point3& p : points)
    if (FileStatus st = put(k, p); st != 0) return st;
  return 0;
}

FileStatus write_point_list(int n, int k, std::span<const Point3> points) {
  if (k < kBaseVisu || k > kBaseFace) return ZF_BADUNIT;
  if (FileStatus st = begin_list(n, k); st != 0) return st;
  return append_points(k, points);
}

FileStatus append_face_section(const FaceSection& s) {
  if (!face_section_ok(s)) return ZF_SYNTAX;
  constexpr int k = kBaseFace;
  if (FileStatus st = put(k, float(s.kind), 0.0f, 0.0f); st != 0) return st;
  if (s.kind == 1) {
    if (FileStatus st = put(k, float(s.nu), float(s.nv), 0.0f); st != 0) return st;
    return append_points(k, s.points);
  }
  for (const auto& line : s.polylines) {
    if (FileStatus st = put(k, float(line.size()), 0.0f, 0.0f); st != 0) return st;
    if (FileStatus st = append_points(k, line); st != 0) return st;
  }
  return put(k, 0.0f, 0.0f, 0.0f);
}

FileStatus write_face_list(int n, std::span<const FaceSection> sections) {
  // Every section is checked before begin_list, so a bad one is refused with nothing written.
  // append_face_section checks again because it can also be called alone.
  for (const FaceSection& s : sections)
    if (!face_section_ok(s)) return ZF_SYNTAX;
  if (FileStatus st = begin_list(n, kBaseFace); st != 0) return st;
  for (const FaceSection& s : sections)
    if (FileStatus st = append_face_section(s); st != 0) return st;
  return 0;
}

FileStatus write_face_grid(int n, int nu, int nv, std::span<const Point3> points) {
  FaceSection s;
  s.kind = 1;
  s.nu = nu;
  s.nv = nv;
  s.points.assign(points.begin(), points.end());
  return write_face_list(n, std::span<const FaceSection>(&s, 1));
}

FileStatus append_normal_section(const NormalSection& s) {
  if (!normal_section_ok(s)) return ZF_SYNTAX;
  constexpr int k = kBaseUsis;
  if (FileStatus st = put(k, float(s.kind), 0.0f, 0.0f); st != 0) return st;
  if (s.kind == 1) {
    if (FileStatus st = put(k, float(s.nu), float(s.nv), 0.0f); st != 0) return st;
    for (std::size_t i = 0; i < s.points.size(); ++i) {
      if (FileStatus st = put(k, s.points[i]); st != 0) return st;
      if (FileStatus st = put(k, s.normals[i]); st != 0) return st;
    }
    return 0;
  }
  for (const NormalRun& run : s.runs) {
    if (FileStatus st = put(k, float(run.points.size()), 0.0f, 0.0f); st != 0) return st;
    // The writing order must match read_normal_face_list. normals[0] exists because
    // normal_section_ok demands exactly one for kind 3.
    if (s.kind == 3)
      if (FileStatus st = put(k, run.normals[0]); st != 0) return st;
    for (std::size_t i = 0; i < run.points.size(); ++i) {
      if (FileStatus st = put(k, run.points[i]); st != 0) return st;
      if (s.kind == 2)
        if (FileStatus st = put(k, run.normals[i]); st != 0) return st;
    }
  }
  return put(k, 0.0f, 0.0f, 0.0f);
}

FileStatus write_normal_face_list(int n, std::span<const NormalSection> sections) {
  for (const NormalSection& s : sections)
    if (!normal_section_ok(s)) return ZF_SYNTAX;
  if (FileStatus st = begin_list(n, kBaseUsis); st != 0) return st;
  for (const NormalSection& s : sections)
    if (FileStatus st = append_normal_section(s); st != 0) return st;
  return 0;
}

FileStatus write_normal_grid(int n, int nu, int nv, std::span<const Point3> points,
                             std::span<const Point3> normals) {
  NormalSection s;
  s.kind = 1;
  s.nu = nu;
  s.nv = nv;
  s.points.assign(points.begin(), points.end());
  s.normals.assign(normals.begin(), normals.end());
  return write_normal_face_list(n, std::span<const NormalSection>(&s, 1));
}

// A start of 0 means the entity has no such list. The faces are walked even when the first list
// failed, and the first error is the one returned. With no points at all the result is 0 and the
// box keeps its inverted start values.
FileStatus entity_list_box(int n, Box6& box) {
  box = Box6{kRunningStart, -kRunningStart, kRunningStart,
             -kRunningStart, kRunningStart, -kRunningStart};
  EntityRecord e;
  FileStatus st = 0;
  lirbas(n, e.field, st);
  if (st != 0) return st;
  auto widen = [&box](float x, float y, float z) { trfadd(x, y, z, box); };
  FileStatus first = 0;
  if (e.visu_start() != 0) {
    first = open_on_need(kBaseVisu);
    if (first == 0) first = walk_visu(e.visu_start(), widen, true);
  }
  if (e.face_start() != 0) {
    st = open_on_need(kBaseFace);
    if (st == 0) st = walk_face(e.face_start(), widen, true);
    if (first == 0) first = st;
  }
  return first;
}

FileStatus write_entity_box(int n) {
  Box6 box;
  if (FileStatus st = entity_list_box(n, box); st != 0) return st;
  FileStatus st = 0;
  ecdim(n, box, st);
  return st;
}

// Gives each open point base an end record unless its last record already is one, an empty base
// included, then calls eccpt. A base that fails does not stop the others, ferall runs in every
// case, and the first error is returned.
FileStatus finish_part_base() {
  FileStatus first = 0;
  for (int k = kBaseVisu; k <= kBaseFace; ++k) {
    int unit = 0;
    unibas(k, unit);
    if (unit == 0) continue;
    int last = 0;
    lidern(k, last);
    FileStatus st = 0;
    bool terminated = false;
    if (last >= 1) {
      Point3 p;
      ListReader in(k, last);
      st = in.next(p);
      terminated = st == 0 && is_end(p.x);
    }
    // Skipped when the last record could not be read, since it is then unknown whether the list is
    // already ended.
    if (st == 0 && !terminated) st = ajpt(k, END_OF_LIST, END_OF_LIST, END_OF_LIST);
    if (st == 0) st = eccpt(k);
    if (first == 0) first = st;
  }
  FileStatus st = ferall();
  if (first == 0) first = st;
  return first;
}

}  // namespace zonedata
