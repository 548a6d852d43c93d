// The projection strategies of the section sweep, and the selection of the boundary curves
// of a band.
//
// Per section the driver (sweep/band.h) fills the kernel's tables and hands the section to
// one strategy: projplat in the flat-area variant; otherwise projsec (projection modes 1 and
// 2) or projsimp (modes 3 and 4). Each walks the tool along the section in increasing u,
// asks for the height at each sample and collects the accepted points in the
// PathPointTable. In section mode each writes the raw section (ecsection) instead.
//
// The per-sample query (KernelQuery): when u passes the next coarse event actelem, listcer,
// actseg, listnk, else when it passes the next fine event actseg, listnk; then hautseg,
// contelem, (projection mode 4: kind := 0), choixz. Every appended point carries the
// clearance height choixz gave with it.
//
// projsec, the adaptive projection: samples at the kernel step, jumping to the ends of the
// section segment under the tool; each interval [prev, B] is tested at its midpoint M and
// accepted when M lies on the chord (or the three samples lie on one section segment, or
// the interval is shorter than 0.001), else bisected, with the crease of two section
// segments found by affinc instead of bisecting down; the step after an accepted interval
// is twice its length plus 0.01, at most the kernel step. The path is reduced by redpoly
// (0.001, 2.0) whenever it holds more than 19900 points, and by (0.0001, 2.0) at the end
// when it holds more than 14000.
//
// projplat, the flat-area variant: the floor raises the section height before the contact
// search (contelemp), the second gap is taken off, intervals are accepted only where the
// three heights are equal, a jump is marked by a point of height 99999.99 once the interval
// is 0.003 or shorter; finpass and ecpass follow.
//
// projsimp, the unit-step projection: every u = wmin + k (k = 0, 1, ...) up to wmax, the
// clearance path (ecdega), then, unless projection mode 4 runs with $TMP/apr.tmp, the pass
// record by record as it stands.
//
// affinc (a, b): the abscissa where the lines of section segments a and b meet (double
// precision), ok when it lies in [b.u1, a.u2]; a boundary interval b gives b.u1 - 0.006.
//
// selcourb (band box): the curves of $TMP/ftp1.tmp whose box meets the band box widened by
// 2.0, with their blocks of $TMP/ftp2.tmp copied into a curve-point buffer of 1000000
// entries (a count entry (m, 0, 0), m points, ..., a count entry 0); once a block does not
// fit, that curve and the later ones keep the ftp2 record before their block instead. Entries
// above 5000 are kept in $TMP/ftp3.tmp (unit 43, records of 20 bytes: xmin, xmax, ymin, ymax,
// start as reals).
#pragma once

#include <cstdint>
#include <vector>

#include "sweep/kernel.h"
#include "sweep/passfiles.h"
#include "sweepprep/sweepfiles.h"

namespace sweep {

// The arguments of a strategy (the driver's values for one section).
struct StrategyArgs {
  int candidates = 0;     // CandidateTable count
  int sections = 0;       // IntersectionTable count
  float position = 0;
  float emin = 0, emax = 0;  // the section's extent within the limits
  int segment_flag = 0;      // not used by the strategies
  float tolerance = 0;       // P(9)
  int orientation = 1;       // the second pass sign
  float floor = 0;
  float level_step = 0;      // P(12)
  float centre_offset = 0;   // of tool slot 1
  float wmin = 0, wmax = 0;  // the window across
  float max_height = 0;      // the safety height, passed on to choixz
  float second_gap = 0;      // projplat only

  // The driver's values of one section.
  void set_section(int candidate_count, int section_count, float at, float extent_min, float extent_max, int flag,
                   float centre, float across_min, float across_max) {
    candidates = candidate_count;
    sections = section_count;
    position = at;
    emin = extent_min;
    emax = extent_max;
    segment_flag = flag;
    centre_offset = centre;
    wmin = across_min;
    wmax = across_max;
  }
};

// One sample of the per-sample query.
struct Sample {
  float u = 0, h = 0, c = 0;
  int kind = 0, index = 0, forbidden = 0;
  float end = 0;
  std::int16_t path_kind = kOrdinaryPoint;  // the kind a path point of this sample takes
};

// The per-sample query of sweepfin2 on a kernel. begin sets up the section (iniproj).
class KernelQuery {
 public:
  KernelQuery(ProjectionKernel& k, StrategyArgs& a, bool clear_kind) : k_(k), a_(a), clear_kind_(clear_kind) {}
  void begin();
  void operator()(float u, Sample& s);
  // hautseg alone at u (the probe of the adaptive projection).
  void probe(float u, Sample& s);
  ProjectionState& state() { return st_; }
  float step() const { return st_.step; }

 private:
  ProjectionKernel& k_;
  StrategyArgs& a_;
  bool clear_kind_;
  ProjectionState st_;
};

// The writer of the unit-step projection.
struct SweepSimpleWriter {
  void clearance(const PathPointTable& t, float position) { ecdega(t, position); }
  void start(float position) { write_path_start(kPassUnit, position); }
  void point(float u, float z) { write_path_point(kPassUnit, u, z); }
  void end() { write_path_end(kPassUnit); }
};

// The unit-step projection over a query that has begun its section: samples from u0 while
// not beyond u1, the clearance path, then the pass when write_pass.
template <class Query, class Writer>
void unit_step_projection(Query& q, Writer& w, PathPointTable& t, float position, float u0, float u1,
                          bool write_pass) {
  Sample s;
  for (float u = u0; !(u > u1); u += 1.0f) {
    q(u, s);
    t.append(u, s.h, s.c, s.path_kind);
  }
  w.clearance(t, position);
  if (!write_pass) return;
  w.start(position);
  for (int i = 1; i <= t.count; ++i) w.point(t.point(i).u, t.point(i).z);
  w.end();
}

void projsimp(ProjectionKernel& k, StrategyArgs& a);
void section_output(ProjectionKernel& k, StrategyArgs& a);

// projsimp on a query that has not begun its section (its kind cleared in projection mode
// 4 is the query's business): the raw section in section mode, else the unit-step
// projection from the query's start abscissa to wmax with the sweep's writer, the pass
// left out in projection mode 4 with $TMP/apr.tmp.
template <class Query>
void projsimp_with(ProjectionKernel& k, StrategyArgs& a, Query& q) {
  const SweepOptions& o = k.options();
  if (o.section) {
    section_output(k, a);
    return;
  }
  q.begin();
  SweepSimpleWriter w;
  const bool write_pass = !(o.projection_mode == kProjectionUnitStep && o.apr);
  unit_step_projection(q, w, k.paths(), a.position, q.state().u, a.wmax, write_pass);
}
// Returns the path count.
int projsec(ProjectionKernel& k, StrategyArgs& a);
void projplat(ProjectionKernel& k, StrategyArgs& a);

// Section mode: the raw section to the section file (declared above).

void affinc(const IntersectionTable& t, int a, int b, float& u, int& ok);

// The two abscissae of section segment n. Not called by the program.
void lisegs(const IntersectionTable& t, int n, float& u1, float& u2);

// The path of the table at the position, turned back into plane coordinates (x, y, height)
// by the transposed turn rot2dq of the matrix. Not called by the program.
void rotpts(const PathPointTable& t, float position, const float m[9], std::vector<float>& xyz, int& count);

// ---------------------------------------------------------------------------------------
// The selected curves of a band (SelectedCurveTable).

inline constexpr int kSelectedCurveRecordLength = 20;

struct SelectedCurve {
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int start = 0;  // buffer index (<= buffer limit) or ftp2 record (above it)
};

class SelectedCurveTable {
 public:
  SelectedCurveTable(int memory, int buffer_capacity, int unit);

  // selcourb: the curves of the band box (units of ftp1 and ftp2 open). Returns the count.
  int select(int box_unit, int point_unit, float xmin, float xmax, float ymin, float ymax, bool debug);

  int count() const { return int(boxes_.size()); }
  // Entry k (1 .. count): from memory up to the memory capacity, else from ftp3.tmp.
  SelectedCurve get(int k) const;
  // Entry k as kept in memory for every entry, for the band's index (up to the memory
  // capacity, the entry itself).
  const SelectedCurve& box(int k) const { return boxes_[std::size_t(k - 1)]; }

  // The positions up to buffer_limit() are read from the buffer, higher ones from ftp2.
  int buffer_limit() const { return limit_; }
  int buffer_size() const { return int(buffer_.size()); }
  int memory_capacity() const { return memory_capacity_; }
  const sweepprep::CurvePointRecord& buffer(int pos) const { return buffer_[std::size_t(pos - 1)]; }
  const sweepprep::CurveFiles& files() const { return files_; }

 private:
  std::vector<SelectedCurve> boxes_;
  std::vector<sweepprep::CurvePointRecord> buffer_;
  int memory_capacity_;
  int buffer_capacity_;
  int limit_ = 0;
  int unit_;
  sweepprep::CurveFiles files_;
};

}  // namespace sweep
