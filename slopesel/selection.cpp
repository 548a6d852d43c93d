// The selection of one pass.
#include "slopesel/selection.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/numeric.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/fixed_text.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "platform/fs.h"
#include "sweep/passfiles.h"

// Decides which stretches of one pass are kept and writes them out. configure and
// apply_safety_height turn the parameters into limits; echpass then cuts the pass into short steps
// in a ResampledPass, whose flags K (point kept) and E (point to be written) the later steps
// share. marqpente sets K from the slope, and select3d, filter_runs and filter_gaps correct it.
// mark_bounds adds the ends of the kept runs to E, and write_pass writes the points that have both
// flags. select3d measures against the NeighbourSections, which must hold the adjacent map
// sections by then.
ZLM_IDENT("selection.cpp ZLM")

namespace slopesel {

namespace {

[[noreturn]] void table_full(const char* table, int capacity) {
  core::ecerr(kErrorTableFull, std::string(table) + ": more than " + std::to_string(capacity) + " points");
}

// Parameter numbers count from 1. configure reads up to number 45, and number 113 as well in flat
// mode, so the array must reach that far.
float p(const float* P, int k) { return P[k - 1]; }

int truncated(float v) { return core::truncate_or(v, 0); }

float length(float du, float dz) { return std::sqrt(du * du + dz * dz); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Settings.

Selection configure(const float* P, const ModeFiles& modes) {
  Selection s;
  s.modes = modes;
  s.operation = truncated(p(P, 2));
  s.R = p(P, 7);
  s.c = p(P, 20);
  s.H = p(P, 18);
  s.V = 0.0f;
  const float A = p(P, 45);
  s.T = std::tan(A * kDegree);
  s.test3d = p(P, 9) <= 0.05f && s.R <= 2.0f;
  s.L = std::min(1.0f, p(P, 3) + p(P, 10));
  s.S = 0.5f;
  s.G = 0.1f;
  const float R = s.R;
  // The three mode blocks run in this order and are not exclusive: where several modes are set, a
  // later block overwrites the fields it shares with an earlier one.
  if (modes.optimisation) {
    s.L = 2.0f * R;
    // Kept as a square because calmes3d compares squared distances: R = 2 gives 9 for a reach of
    // 3.
    s.r2 = (1.5f * R) * (1.5f * R);
    s.hw = 2.5f * R;
    s.m = 0.6f;
    s.k = MEASURE_ACROSS;
  }
  if (modes.finishing) {
    s.hw = 2.0f * R;
    s.m = (1.8f * R) * (1.8f * R);
    s.k = MEASURE_ACROSS;
    // With a limit of 0, marqpente keeps every segment whose two ends lie below H.
    s.T = 0.0f;
    // A radius already set by the optimisation block stays in force.
    if (s.r2 == 0.0f) s.r2 = (1.8f * R) * (1.8f * R);
  }
  if (modes.flat) {
    const float a = (A + 2.0f) * kDegree;
    const float Rr = R < 0.1f ? 0.1f : R;
    s.r2 = (3.0f * R) * (3.0f * R);
    s.hw = 2.5f * Rr;
    s.m = std::sin(a);
    s.k = MEASURE_SLOPE;
    // The sign picks the branch in marqpente: a negative T keeps slopes below its magnitude, so
    // -0.2 keeps 0.1 and drops 0.3, while a positive T keeps slopes at or above it.
    s.T = -std::tan(a);
    s.t1 = std::tan(a);
    s.test3d = true;
    if (p(P, 113) != 0.0f) s.S = 0.1f;
  }
  return s;
}

void apply_safety_height(Selection& s, bool found, float height) {
  if (found) {
    // H is the height plus a margin of 0.2. When no height was found, H is taken to contain that
    // margin already, so V is computed from H - 0.2. A height of 50 with c = 3 gives H = 50.2 and
    // V = 56; starting from H = 50.2 without a height gives the same V.
    s.H = height + 0.2f;
    s.V = height + 2.0f * s.c;
  } else {
    s.V = (s.H - 0.2f) + 2.0f * s.c;
  }
}

// ---------------------------------------------------------------------------------------
// Tables.

void InputPass::append(float u, float z) {
  if (count >= kCapacity) table_full("InputPass", kCapacity);
  if (std::size_t(count) >= u_.size()) {
    u_.resize(std::size_t(count) + 1);
    z_.resize(std::size_t(count) + 1);
  }
  u_[std::size_t(count)] = u;
  z_[std::size_t(count)] = z;
  ++count;
}

void ResampledPass::need(long long more) const {
  // Compared by subtraction in long long, so a very large request cannot overflow. A request of
  // kCapacity + 1 fails whatever the count, which echpass uses to report a segment that is too
  // long.
  if (more > (long long)kCapacity - count) table_full("ResampledPass", kCapacity);
}

void ResampledPass::append(float u, float z, int K, int E) {
  need(1);
  if (std::size_t(count) >= u_.size()) {
    // The four arrays are resized together, since one index addresses them all.
    const std::size_t n = std::max<std::size_t>(std::size_t(count) + 1, u_.size() * 2);
    u_.resize(n);
    z_.resize(n);
    k_.resize(n);
    e_.resize(n);
  }
  u_[std::size_t(count)] = u;
  z_[std::size_t(count)] = z;
  k_[std::size_t(count)] = std::int8_t(K);
  e_[std::size_t(count)] = std::int8_t(E);
  ++count;
}

NeighbourSections::NeighbourSections(int memory_points, int overflow_unit)
    : memory_points_(memory_points < 0 ? 0 : memory_points), unit_(overflow_unit) {}

void NeighbourSections::open_overflow(const char* name) {
  const std::string path = core::resolved_name(name);
  if (core::inquire_exists(path)) platform::remove_file(path);
  core::open_unit(unit_, path, core::direct_file(kOverflowRecord, core::OpenStatus::new_file));
}

void NeighbourSections::clear() {
  // Numbering restarts at 1 and old points are overwritten. copy_section only ever appends, so
  // without this call the store keeps growing from pass to pass.
  next_ = 1;
  entry[0] = {};
  entry[1] = {};
  measured = false;
  last_u = 0.0f;
}

int NeighbourSections::add_point(float y, float z) {
  const int index = next_;
  if (index <= memory_points_) {
    if (std::size_t(index) > y_.size()) {
      const std::size_t n = std::max<std::size_t>(std::size_t(index), y_.size() * 2);
      // Doubles the arrays but never beyond the memory share: with room for 10 points and 8 held,
      // index 9 asks for 16 and gets 10.
      y_.resize(std::min<std::size_t>(n, std::size_t(memory_points_)));
      z_.resize(y_.size());
    }
    y_[std::size_t(index - 1)] = y;
    z_[std::size_t(index - 1)] = z;
  } else {
    core::write_direct(unit_, index, {y, z});
  }
  ++next_;
  return index;
}

void NeighbourSections::point(int index, float& y, float& z) const {
  // The index is not checked; it must be one that add_point has returned since the last clear.
  if (index <= memory_points_) {
    y = y_[std::size_t(index - 1)];
    z = z_[std::size_t(index - 1)];
    return;
  }
  core::read_direct(unit_, index, {&y, &z});
}

void NeighbourSections::copy_section(int e, ClearanceMap& map, int s) {
  Entry& en = entry[e];
  en = {};
  en.first = next_;
  // A section number outside the map, such as the 0 that numsec gives before the first section,
  // leaves an entry with last below first, over which calmes3d does not loop.
  if (s >= 1 && s <= map.count()) {
    const MapSection& sec = map.section(s);
    en.coordinate = sec.coordinate;
    for (int i = sec.first; i <= sec.last; ++i) {
      float c = 0.0f, y = 0.0f, z = 0.0f;
      if (map.lipoint(i, c, y, z, s) != 0)
        core::ecerr(kErrorMapPoint, "dega.new: point " + std::to_string(i) + " cannot be read: " + core::last_unit_error());
      // The points get consecutive indexes, which lets calmes3d take q and q + 1 as the ends of a
      // segment.
      add_point(y, z);
    }
  }
  en.last = next_ - 1;
  en.start = en.first;
}

InputPass& input_pass() {
  static InputPass* t = new InputPass();
  return *t;
}
ResampledPass& resampled_pass() {
  static ResampledPass* t = new ResampledPass();
  return *t;
}
NeighbourSections& neighbour_sections() {
  static NeighbourSections* t = new NeighbourSections();
  return *t;
}

// ---------------------------------------------------------------------------------------
// Geometry.

float dist2pt(const float P[3], const float Q[3]) {
  const float a = P[0] - Q[0], b = P[1] - Q[1], c = P[2] - Q[2];
  return a * a + b * b + c * c;
}

void vecunit(const float A[3], const float B[3], float out[3]) {
  const float a = B[0] - A[0], b = B[1] - A[1], c = B[2] - A[2];
  const float n = std::sqrt(a * a + b * b + c * c);
  // Coinciding points have no direction; the zero vector then makes calnorm return 0.
  if (!(n > 0.0f)) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  out[0] = a / n;
  out[1] = b / n;
  out[2] = c / n;
}

void distseg(const float P[3], const float A[3], const float B[3], float& d2, float Q[3]) {
  const float da = dist2pt(P, A), db = dist2pt(P, B);
  // The nearer end is the answer unless the foot of the perpendicular falls within the segment.
  // For A = (0,0,0), B = (10,0,0) and P = (3,4,0), t is 0.3, Q is (3,0,0) and d2 is 16.
  const float* near = da <= db ? A : B;
  Q[0] = near[0];
  Q[1] = near[1];
  Q[2] = near[2];
  d2 = da <= db ? da : db;
  const float ab[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  const float l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  if (!(l2 > 0.0f)) return;
  const float t = ((P[0] - A[0]) * ab[0] + (P[1] - A[1]) * ab[1] + (P[2] - A[2]) * ab[2]) / l2;
  if (t >= 0.0f && t <= 1.0f) {
    Q[0] = A[0] + t * ab[0];
    Q[1] = A[1] + t * ab[1];
    Q[2] = A[2] + t * ab[2];
    d2 = dist2pt(P, Q);
  }
}

float calnorm(const float d[3], const float e[3], int k) {
  // The cross product is the normal of the plane through both directions. Its horizontal part h is
  // the sine of the plane's tilt, hence the sine that configure sets as the flat limit. The other
  // measure is the share of h along the first axis: d = (0,1,0) with e = (0.6,0,0.8) gives h = 0.8
  // and a share of 1. A nearly level plane has no usable share.
  float nx = d[1] * e[2] - d[2] * e[1];
  float ny = d[2] * e[0] - d[0] * e[2];
  float nz = d[0] * e[1] - d[1] * e[0];
  const float n = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!(n > 0.0f)) return 0.0f;
  nx /= n;
  ny /= n;
  nz /= n;
  const float h = std::sqrt(nx * nx + ny * ny);
  if (k == MEASURE_SLOPE) return h;
  return h > 0.01f ? std::fabs(nx) / h : kNoMeasure;
}

float calmes3d(float w, float u, float z, float H, float hw, float r2, NeighbourSections& nb,
               const float d[3], int k, float t1) {
  // The start cursors only move forward while u grows; once u falls back, segments already skipped
  // may matter again, so both return to the first point.
  if (nb.measured && u < nb.last_u) {
    nb.entry[0].start = nb.entry[0].first;
    nb.entry[1].start = nb.entry[1].first;
  }
  nb.last_u = u;
  nb.measured = true;

  const float P[3] = {w, u, z};
  float best = r2;
  float Qbest[3] = {0.0f, 0.0f, 0.0f};
  bool found = false;
  for (NeighbourSections::Entry& en : nb.entry) {
    for (int q = en.start; q < en.last; ++q) {
      float y1 = 0.0f, z1 = 0.0f, y2 = 0.0f, z2 = 0.0f;
      nb.point(q, y1, z1);
      nb.point(q + 1, y2, z2);
      // Segments wholly below the window are skipped for the following calls too. This and the
      // break below rely on y rising along the section.
      if (y2 < u - hw) {
        en.start = q;
        continue;
      }
      if (y1 > u + hw) break;
      if (!(z1 < H && z2 < H)) continue;
      if (k == MEASURE_SLOPE) {
        float dy = std::fabs(y2 - y1);
        // Keeps the division defined for an upright segment, which then counts as very steep: a
        // rise of 0.5 gives 500.
        if (dy < 0.001f) dy = 0.001f;
        if (!(std::fabs(z2 - z1) / dy <= t1)) continue;
      }
      const float A[3] = {en.coordinate, y1, z1}, B[3] = {en.coordinate, y2, z2};
      float d2 = 0.0f, Q[3];
      distseg(P, A, B, d2, Q);
      // best starts at r2, so a segment exactly at the limit distance is not taken, and of two
      // equally near ones the first stays.
      if (d2 < best) {
        best = d2;
        Qbest[0] = Q[0];
        Qbest[1] = Q[1];
        Qbest[2] = Q[2];
        found = true;
      }
    }
  }
  if (!found) return kNoMeasure;
  float e[3];
  vecunit(P, Qbest, e);
  return calnorm(d, e, k);
}

// ---------------------------------------------------------------------------------------
// The steps of a pass.

void echpass(const InputPass& in, float S, float H, ResampledPass& out) {
  out.clear();
  const int n = in.count;
  if (n < 1) return;
  out.append(in.u(1), in.z(1), 0, 1);
  for (int i = 1; i < n; ++i) {
    const float u0 = in.u(i), z0 = in.z(i), u1 = in.u(i + 1), z1 = in.z(i + 1);
    const float du = u1 - u0, dz = z1 - z0;
    // A segment with an end at or above H stays in one piece, as marqpente does not keep it
    // anyway.
    long long c = 1;
    if (!(z0 >= H || z1 >= H)) {
      const float q = length(du, dz) / S;
      if (!(q < float(ResampledPass::kCapacity))) {
        // Not a number (a broken coordinate) gives the two pieces of a short segment;
        // anything longer than the table is its overflow.
        if (q == q) out.need((long long)ResampledPass::kCapacity + 1);
        c = 2;
      } else {
        // The pieces come out shorter than S: a length of 5 with S = 0.5 gives q = 10 and 11
        // pieces of about 0.45.
        c = (long long)q + 1;
        if (c < 2) c = 2;
      }
    }
    out.need(c);
    for (long long j = 1; j < c; ++j) {
      const float f = float(j) / float(c);
      out.append(u0 + f * du, z0 + f * dz, 0, 0);
    }
    // The end point is copied rather than interpolated, so the corners of the pass keep their
    // exact values.
    out.append(u1, z1, 0, 1);
  }
  const int M = out.count;
  if (M > 4) {
    // The first and last four points are always marked, which is why mark_bounds looks only at
    // points 4 to M - 3. With 10 points these are 1 to 4 and 7 to 10; with fewer than 8 the two
    // groups overlap.
    for (int i = 1; i <= 4; ++i) out.E(i) = 1;
    for (int i = M - 3; i <= M; ++i) out.E(i) = 1;
  } else {
    for (int i = 1; i <= M; ++i) out.E(i) = 1;
  }
}

void marqpente(ResampledPass& p, float H, float T) {
  const int M = p.count;
  if (M < 1) return;
  p.K(1) = 0;
  const float limit = std::fabs(T);
  for (int i = 1; i < M; ++i) {
    if (p.z(i) >= H) {
      p.K(i) = 0;
      p.K(i + 1) = 0;
      continue;
    }
    if (p.z(i + 1) >= H) {
      p.K(i + 1) = 0;
      continue;
    }
    float du = p.u(i + 1) - p.u(i);
    // An upright step would divide by zero; with this floor a rise of 0.5 counts as a slope of
    // 5000.
    if (std::fabs(du) < 0.0001f) du = 0.0001f;
    const float slope = std::fabs((p.z(i + 1) - p.z(i)) / du);
    const bool keep = T >= 0.0f ? slope >= limit : slope < limit;
    if (keep) {
      // A kept segment sets both its ends, while a rejected one clears only its far end. A point
      // therefore stays when either segment next to it is kept, and a single rejected segment
      // between two kept ones leaves no gap.
      p.K(i) = 1;
      p.K(i + 1) = 1;
    } else {
      p.K(i + 1) = 0;
    }
  }
}

void select3d(ResampledPass& p, float w, const Selection& s, NeighbourSections& nb) {
  const ModeFiles& md = s.modes;
  // Without a mode nothing acts on the measure.
  if (!s.test3d || !(md.optimisation || md.finishing || md.flat)) return;
  const int M = p.count;
  for (int i = 1; i <= M - 1; ++i) {
    if (p.K(i) != 1) continue;
    // The direction is taken towards the previous point if it is still kept, otherwise towards the
    // next one, which exists because the loop ends at M - 1. Flags cleared earlier in this same
    // scan count here.
    const int b = i > 1 && p.K(i - 1) == 1 ? i - 1 : i + 1;
    const float A[3] = {w, p.u(i), p.z(i)}, B[3] = {w, p.u(b), p.z(b)};
    float d[3];
    vecunit(A, B, d);
    const float measure = calmes3d(w, p.u(i), p.z(i), s.H, s.hw, s.r2, nb, d, s.k, s.t1);
    if (!(measure > s.m)) continue;
    if (md.flat) p.K(i) = 0;
    if (md.optimisation) {
      p.K(i) = 0;
      if (i < M) p.K(i + 1) = 0;
      if (i > 1) p.K(i - 1) = 0;
    }
    // The lifted height is what write_pass tests later: with H = 50, a point at 49 becomes 51 and
    // is dropped there.
    if (md.finishing) p.z(i) = p.z(i) + 2.0f;
  }
}

namespace {

// Runs of points whose flag is v whose length (their segments, point to point) is below
// the limit take the other flag, from their first point up to the first point after them.
void filter(ResampledPass& p, int v, float limit) {
  const int M = p.count;
  int i = 1;
  while (i <= M) {
    if (p.K(i) != v) {
      ++i;
      continue;
    }
    float sum = 0.0f;
    int j = i + 1;
    for (; j <= M && p.K(j) == v; ++j) {
      // Adding stops once the limit is passed, since the sum can only grow. A run of one point has
      // length 0.
      if (!(sum > limit)) sum += length(p.u(j) - p.u(j - 1), p.z(j) - p.z(j - 1));
    }
    if (sum < limit) {
      for (int q = i; q < j; ++q) p.K(q) = std::int8_t(1 - v);
    }
    i = j;
  }
}

}  // namespace

// The order of the two filters matters: two short runs with a tiny gap between them are both
// dropped if runs are filtered first, but may survive as one longer run if the gap is filled
// first.
void filter_runs(ResampledPass& p, float L) { filter(p, 1, L); }
void filter_gaps(ResampledPass& p, float G) { filter(p, 0, G); }

void mark_bounds(ResampledPass& p) {
  const int M = p.count;
  int i = 4;
  while (i <= M - 3) {
    // A change of K marks the kept side: the first point of a run or the last one before a gap.
    // Without the mark, write_pass would end the run at the nearest marked point inside it.
    if (p.K(i - 1) != p.K(i)) {
      if (p.K(i) == 1) {
        p.E(i) = 1;
        i += 1;
      } else {
        p.E(i - 1) = 1;
        i += 2;
      }
    } else {
      i += 1;
    }
  }
}

void write_pass(int unit, ResampledPass& p, float w, float H) {
  sweep::write_path_start(unit, w);
  bool pending = false;
  for (int i = 1; i <= p.count; ++i) {
    // Cleared in the table itself, because the next round looks at K(i - 1) to notice the start of
    // a gap.
    if (p.z(i) >= H) p.K(i) = 0;
    if (p.K(i) == 1) {
      // The gap record waits until a kept point follows, so a gap at the end of the pass writes
      // none. With K = 1 1 0 0 1 and all kept points marked, the output is points 1 and 2, a
      // record with u of point 4 and the marker as height, then point 5.
      if (pending) {
        sweep::write_path_point(unit, p.u(i - 1), kMarkerValue);
        pending = false;
      }
      if (p.E(i) == 1) sweep::write_path_point(unit, p.u(i), p.z(i));
    } else if (i > 1 && p.K(i - 1) == 1) {
      pending = true;
    }
  }
  // The closing record has the marker in both fields, which sets it apart from a gap record.
  core::write_record(unit, {kMarkerValue, kMarkerValue});
}

void write_empty_pass(int unit, float w) {
  // The pass keeps its start and closing records, so its coordinate still appears in the output.
  sweep::write_path_start(unit, w);
  core::write_record(unit, {kMarkerValue, kMarkerValue});
}

}  // namespace slopesel
