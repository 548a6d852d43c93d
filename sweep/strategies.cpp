// The projection strategies of the section sweep and the curve selection of a band.
#include "sweep/strategies.h"

#include <cmath>
#include <string>

#include "core/ident.h"
#include "core/segmented.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "sweep/options.h"
#include "sweep/tooltable.h"

// Builds the tool path of one section from the kernel's tables, and separately picks the curves a
// band needs. The adaptive and flat-area loops both keep an interval from prev to B and sample its
// midpoint M: a good interval goes into the kernel's path table, a bad one is halved. They share
// that table and the query state that begin sets up. projplat finishes through finpass and ecpass,
// while projsec leaves the path to its caller. In the curve table, select must fill the entries
// before get can return them.
ZLM_IDENT("strategies.cpp ZLM")

namespace {
const char kStrategiesIdent[] = "@(#)strategies.cpp ZLM";
}  // namespace

namespace sweep {

// ---------------------------------------------------------------------------------------
// The per-sample query.

void KernelQuery::begin() {
  // Has to run before the first sample or probe, since step, epsilon, the start abscissa and
  // end_bound are read from the state set up here. The section count goes before the candidate
  // count.
  k_.iniproj(a_.sections, a_.candidates, a_.position, st_, a_.emax, a_.emin, a_.wmin, a_.wmax);
}

void KernelQuery::operator()(float u, Sample& s) {
  // The order matters: hautseg reads st_.fine and contelem reads st_.near, so the lists are
  // brought to u first. contelem then works on the height hautseg found, and choixz derives c from
  // the result.
  k_.advance_lists(st_, a_.centre_offset, u);
  s.u = u;
  s.end = 0.0f;
  s.index = 0;
  k_.hautseg(st_.fine, u, s.h, s.forbidden, s.kind, s.index, s.end);
  k_.contelem(u, a_.centre_offset, st_.near, s.h, s.kind, s.index);
  if (clear_kind_) s.kind = 0;
  k_.choixz(s.h, a_.floor, s.c, a_.max_height, s.kind, s.forbidden, u, a_.emax, a_.emin, s.index);
}

// Uses the fine list as the last full sample left it, without advancing it, so u has to stay close
// to that sample. c is not set.
void KernelQuery::probe(float u, Sample& s) {
  s.u = u;
  s.end = 0.0f;
  s.index = 0;
  k_.hautseg(st_.fine, u, s.h, s.forbidden, s.kind, s.index, s.end);
}

// ---------------------------------------------------------------------------------------
// Section mode and the unit-step projection.

void section_output(ProjectionKernel& k, StrategyArgs& a) {
  // No path in section mode: the pass writers that follow find none.
  k.paths().count = 0;
  // ecsection gets a copy of the count, so a.sections stays as the driver set it.
  int m = a.sections;
  ecsection(k.sections().storage(), m, a.position);
}

void projsimp(ProjectionKernel& k, StrategyArgs& a) {
  KernelQuery q(k, a, k.options().projection_mode == kProjectionUnitStep);
  projsimp_with(k, a, q);
}

// ---------------------------------------------------------------------------------------
// The crease of two section segments.

void affinc(const IntersectionTable& t, int a, int b, float& u, int& ok) {
  // A is the left segment and B the right one. u is written only on some paths, so callers must
  // test ok first. Example: A from (0, 0) to (4, 4) and B from (2, 4) to (6, 0) have slopes 1 and
  // -1, giving x = (4 + 2) / 2 = 3, which lies in [2, 4], so ok is 1.
  ok = 0;
  const SectionSegment& A = t[a];
  const SectionSegment& B = t[b];
  const double au1 = A.u1, az1 = A.z1, au2 = A.u2, az2 = A.z2;
  const double bu1 = B.u1, bz1 = B.z1, bu2 = B.u2, bz2 = B.z2;
  if (bz1 > 99990.0) {
    u = float(bu1 - 0.006);
    if (double(u) <= au2) ok = 1;
    return;
  }
  // Near-vertical segments and, below, near-parallel lines are refused, because the divisions
  // would give huge or meaningless abscissae; ok then stays 0.
  if (std::fabs(au2 - au1) >= 0.0001 && std::fabs(bu2 - bu1) >= 0.0001) {
    const double ka = (az2 - az1) / (au2 - au1);
    const double kb = (bz2 - bz1) / (bu2 - bu1);
    if (std::fabs(ka - kb) >= 0.001) {
      const double x = (bz1 - kb * bu1 - az1 + ka * au1) / (ka - kb);
      u = float(x);
      if (bu1 <= x && x <= au2) ok = 1;
    }
  }
}

void lisegs(const IntersectionTable& t, int n, float& u1, float& u2) {
  u1 = t[n].u1;
  u2 = t[n].u2;
}

void rotpts(const PathPointTable& t, float position, const float m[9], std::vector<float>& xyz, int& count) {
  count = t.count;
  xyz.resize(std::size_t(count) * 3);
  // Path points count from 1 and xyz from 0: point 2 fills entries 3, 4 and 5.
  for (int i = 1; i <= count; ++i) {
    float x, y;
    rot2dq(position, t.point(i).u, x, y, m);
    xyz[std::size_t(i - 1) * 3 + 0] = x;
    xyz[std::size_t(i - 1) * 3 + 1] = y;
    xyz[std::size_t(i - 1) * 3 + 2] = t.point(i).z;
  }
}

// ---------------------------------------------------------------------------------------
// The adaptive projection.

namespace {

// What the interval tests keep of a sample. An index above 0 is a section segment that affinc can
// look up; a contact gives a negative one, hence the index > 0 tests below.
struct Pt {
  float u = 0, h = 0, c = 0;
  int kind = 0, index = 0;
  float end = 0;
};

Pt from(const Sample& s) { return Pt{s.u, s.h, s.c, 0, s.index, s.end}; }

// The extent rule of the adaptive strategies: the next right end `next` beyond emax becomes
// emax while emax lies more than 0.01 after the last accepted abscissa; otherwise the
// section ends (false). u receives the next abscissa.
bool extent_rule(float next, float emax, float prev_u, float& u) {
  if (next > emax) {
    // With emax 10 and next 10.4, a previous abscissa of 9.98 gives one last sample at 10, while
    // 9.995 ends the section.
    if (!(emax - 0.01f > prev_u)) return false;
    next = emax;
  }
  u = next;
  return true;
}

void append(PathPointTable& t, const Pt& p) { t.append(p.u, p.h, p.c, std::int16_t(p.kind)); }

}  // namespace

int projsec(ProjectionKernel& k, StrategyArgs& a) {
  const SweepOptions& o = k.options();
  PathPointTable& t = k.paths();
  if (o.section) {
    section_output(k, a);
    return 0;
  }
  KernelQuery q(k, a, o.projection_mode == kProjectionUnitStep);
  q.begin();
  const float step = q.step();
  const float eps = q.state().epsilon;
  const float end_bound = q.state().end_bound;
  float cur = step;
  float u = q.state().u;
  // 0 expects the first point, 1 the right end B, 2 the midpoint M.
  int state = 0;
  // Set while saved holds a right end still to be joined to the accepted left half.
  int pending = 0;
  // 1 when B was placed on the end of a section segment, 2 when the segment being left has a
  // height above 90000.
  int snap = 0;
  int crease = 0;
  float crease_u = 0.0f;
  float du = 0.0f;
  Pt prev, B, M, saved;
  Sample s;

  auto extent = [&](float next) { return extent_rule(next, a.emax, prev.u, u); };

  // After an accepted interval.
  auto after_accept = [&]() {
    // One right end is remembered, not a stack. From [0, 8], two rejections leave B = 2 and saved
    // = 4; accepting [0, 2] moves on to [2, 4], and accepting that steps onward from 4, without
    // going back to 8.
    if (pending) {
      prev = B;
      B = saved;
      pending = 0;
      if (crease) {
        // Keeps the crease strictly inside the interval, so that both parts have a length: between
        // 4 and 4.5, a crease at 4.7 becomes 4.499. Below a width of 0.005 the midpoint is used.
        float x = crease_u;
        if (!(x > prev.u)) x = prev.u + 0.001f;
        if (!(x < B.u)) x = B.u - 0.001f;
        if (std::fabs(B.u - prev.u) < 0.005f) x = (B.u + prev.u) / 2.0f;
        u = x;
      } else {
        u = (B.u + prev.u) / 2.0f;
      }
      crease = 0;
      return true;  // state stays 2
    }
    cur = std::fmin(2.0f * std::fabs(du) + 0.01f, step);
    // A tiny step gets past the edge before normal stepping resumes.
    if (snap == 2) {
      cur = 0.002f;
      snap = 0;
    }
    prev = B;
    state = 1;
    float next;
    if (snap == 1) {
      snap = 0;
      Sample p;
      // At a shared end, prev may still carry the segment that stops there. Looking 0.001 further
      // finds the one that begins, and it is followed to its end if the height continues within
      // 0.01.
      q.probe(prev.u + 0.001f, p);
      next = prev.u + cur;
      if (std::fabs(p.h - prev.h) <= 0.01f && p.index > 0 && p.end > prev.u && p.end < next) {
        next = p.end;
        prev.index = p.index;
        snap = 1;
      }
    } else {
      next = prev.u + cur;
      if (prev.index > 0 && prev.end > prev.u && prev.end < next) {
        next = prev.end;
        snap = prev.h <= 90000.0f ? 1 : 2;
      }
    }
    return extent(next);
  };

  while (u <= end_bound) {
    q(u, s);
    s.kind = 0;
    if (state == 0) {
      prev = from(s);
      append(t, prev);
      float next = u + cur;
      if (s.index > 0 && s.end > u && s.end < next) next = s.end;
      if (!extent(next)) break;
      state = 1;
      continue;
    }
    if (state == 1) {
      B = from(s);
      u = (B.u + prev.u) / 2.0f;
      state = 2;
      continue;
    }
    // State 2.
    M = from(s);
    if (t.count > 19900) redpoly(t, 0.001f, 2.0f);
    bool accept = false;
    float d = 0.0f;
    if (prev.index > 0 && prev.index == M.index && M.index == B.index) {
      accept = true;
      if (snap == 1) B.kind = kSegmentEndPoint;
      du = 2.0f;
    } else {
      d = distlig(prev.u, prev.h, B.u, B.h, M.u, M.h);
      if (snap == 1 && d < 4e-6f && prev.index > 0 && M.index > 0 && B.index > 0) {
        accept = true;
        B.kind = kSegmentEndPoint;
      } else {
        snap = 0;
        du = std::fabs(prev.u - B.u);
        if (du < 0.001f) {
          accept = true;
        } else {
          const float lambda =
              std::fabs(prev.h - M.h) + std::fabs(B.h - M.h) + std::fabs(B.u - M.u) + std::fabs(M.u - prev.u);
          bool shape = t.count <= 2 || lambda <= 0.1f;
          // The last path point is prev, so count - 1 is the one before it; this checks that the
          // path also runs straight into the interval.
          if (!shape) {
            const PathPoint& before = t.point(t.count - 1);
            shape = angseg(before.u, prev.u, M.u, before.z, prev.h, M.h) >= 0.99f;
          }
          // The two height changes must be alike: 0.10 and 0.09 pass with 0.9, 0.10 and 0.05 fail
          // with 0.5. The hi < 0.02 test comes first and keeps the division away from zero.
          const float hi = std::fmax(std::fabs(prev.h - M.h), std::fabs(B.h - M.h));
          const float lo = std::fmin(std::fabs(prev.h - M.h), std::fabs(B.h - M.h));
          accept = !(std::fabs(d) > eps) && shape && angseg(prev.u, M.u, B.u, prev.h, M.h, B.h) >= 0.99f &&
                   lambda <= 1.0f && (hi < 0.02f || lo / hi >= 0.8f);
        }
      }
    }
    if (accept) {
      append(t, M);
      append(t, B);
      if (!after_accept()) break;
      continue;
    }
    // Bisect.
    saved = B;
    pending = 1;
    B = M;
    u = (M.u + prev.u) / 2.0f;
    crease = 0;
    // The left half lies on one segment and the right end on another, so the left half is accepted
    // at once and the next sample goes to the computed crease, or to the midpoint if there is
    // none.
    if (prev.index > 0 && M.index == prev.index && saved.index > 0) {
      int ok = 0;
      affinc(k.sections(), prev.index, saved.index, crease_u, ok);
      crease = ok;
      append(t, B);
      if (!after_accept()) break;
    }
  }
  if (t.count > 14000) redpoly(t, 0.0001f, 2.0f);
  if (o.debug) core::print_list({" sortie : ", t.count, a.level_step});
  return t.count;
}

// ---------------------------------------------------------------------------------------
// The flat-area variant.

void projplat(ProjectionKernel& k, StrategyArgs& a) {
  const SweepOptions& o = k.options();
  PathPointTable& t = k.paths();
  if (o.section) {
    section_output(k, a);
    return;
  }
  KernelQuery q(k, a, false);
  q.begin();
  ProjectionState& st = q.state();
  const float step = q.step();
  float cur = step;
  float u = st.u;
  int state = 0;
  int pending = 0;
  Pt prev, B, M, saved;

  auto sample = [&](float x) {
    Pt p;
    k.advance_lists(st, a.centre_offset, x);
    float h = 0, end = 0;
    int forbidden = 0, kind = 0, index = 0;
    k.hautseg(st.fine, x, h, forbidden, kind, index, end);
    if (a.floor > h) {
      h = a.floor;
      kind = 0;
    }
    k.contelemp(x, a.centre_offset, st.near, h, kind, index);
    float c = 0;
    k.choixz(h, a.floor, c, a.max_height, kind, forbidden, x, a.emax, a.emin, index);
    // Taken off after choixz, so c is chosen from the height without the gap.
    h -= a.second_gap;
    p.u = x;
    p.h = h;
    p.c = c;
    p.index = index;
    p.end = end;
    p.kind = 0;
    return p;
  };
  auto extent = [&](float next) { return extent_rule(next, a.emax, prev.u, u); };

  while (u <= st.end_bound) {
    const Pt s = sample(u);
    if (state == 0) {
      prev = s;
      append(t, prev);
      if (!extent(u + cur)) break;
      state = 1;
      continue;
    }
    if (state == 1) {
      B = s;
      u = (B.u + prev.u) / 2.0f;
      state = 2;
      continue;
    }
    M = s;
    if (t.count > 19900) redpoly(t, 0.001f, 2.0f);
    bool accept = false;
    // Exact equality works where the samples rest on the same floor value; the slightest
    // difference leads to halving.
    if (prev.h == M.h && M.h == B.h) {
      accept = true;
    } else if (std::fabs(prev.u - B.u) <= 0.003f) {
      // Dropping pending means the walk continues from B instead of returning to saved. An
      // interval of 8 gets here after 12 halvings, at about 0.002.
      M.h = 99999.99f;
      accept = true;
      pending = 0;
    }
    if (accept) {
      append(t, M);
      append(t, B);
      if (pending) {
        prev = B;
        B = saved;
        pending = 0;
        u = (B.u + prev.u) / 2.0f;
        continue;
      }
      cur = std::fmin(2.0f * std::fabs(prev.u - B.u) + 0.1f, step);
      prev = B;
      state = 1;
      if (!extent(prev.u + cur)) break;
      continue;
    }
    saved = B;
    B = M;
    pending = 1;
    // The left half has equal end heights, so the change is sought between M and the old right
    // end; otherwise the left half is searched first.
    if (M.h == prev.h) {
      append(t, M);
      prev = M;
      B = saved;
      pending = 0;
      u = (prev.u + B.u) / 2.0f;
    } else {
      u = (prev.u + M.u) / 2.0f;
    }
  }
  finpass(t, a.position, a.orientation, a.tolerance, a.level_step);
  ecpass(t, a.position, a.orientation);
}

// ---------------------------------------------------------------------------------------
// The curve selection.

SelectedCurveTable::SelectedCurveTable(int memory, int buffer_capacity, int unit)
    : memory_capacity_(memory < 0 ? 0 : memory), buffer_capacity_(buffer_capacity < 0 ? 0 : buffer_capacity),
      unit_(unit) {
  buffer_.reserve(std::size_t(buffer_capacity_));
}

int SelectedCurveTable::select(int box_unit, int point_unit, float bxmin, float bxmax, float bymin, float bymax,
                           bool debug) {
  boxes_.clear();
  buffer_.clear();
  limit_ = buffer_capacity_;
  const float sxmin = bxmin - 2.0f, sxmax = bxmax + 2.0f, symin = bymin - 2.0f, symax = bymax + 2.0f;
  FileStatus st = 0;
  files_ = sweepprep::CurveFiles();
  // The tables are already cleared, so an early return leaves a count of 0.
  if (files_.open(box_unit, point_unit, st) < 0) {
    // Empty or missing curve files: no curve.
    if (st != core::ZF_EOF) {
      core::ecmess("ftp1/ftp2: " + sweepprep::sweep_file_error());
      core::ecerr(100, "ftp");
    }
    return 0;
  }
  if (debug) {
    // Skips the four characters "@(#)" in front of the name.
    core::print_list({kStrategiesIdent + 4});
    core::print_list({"lecture des c p", files_.last_point(), files_.last_box(), buffer_capacity_});
  }
  bool full = false;
  // Boxes start at record 2; the first record holds the number of the last one.
  for (long long k = 2; k <= files_.last_box(); ++k) {
    sweepprep::CurveBoxRecord b;
    if (files_.read_box(k, b, st) < 0) {
      core::ecmess("ftp1: " + sweepprep::sweep_file_error());
      core::ecerr(100, "ftp");
    }
    // Touching counts as meeting: with a band xmin of 10, a curve whose xmax is 8 is kept.
    if (!(b.xmin <= sxmax && b.xmax >= sxmin && b.ymin <= symax && b.ymax >= symin)) continue;
    SelectedCurve c{b.xmin, b.xmax, b.ymin, b.ymax, b.start};
    if (!full) {
      const std::size_t before = buffer_.size();
      if (files_.read_block(b.start, buffer_, std::size_t(buffer_capacity_), st) < 0) {
        if (st != core::ZF_OVERFLOW) {
          core::ecmess("ftp2: " + sweepprep::sweep_file_error());
          core::ecerr(100, "ftp");
        }
        // Stays set, so a later, smaller block is not tried either. Positions up to limit_ then
        // mean the buffer, and higher ones ftp2 records.
        full = true;
        limit_ = int(before);
      } else {
        // The number of entries before the block. As buffer() counts from 1, the block's count
        // entry is at start + 1.
        c.start = int(before);
      }
    }
    boxes_.push_back(c);
    const int n = int(boxes_.size());
    // The record number equals the entry number, so the records up to the memory capacity stay
    // unwritten. boxes_ still holds the entry for box().
    if (n > memory_capacity_) {
      std::uint8_t rec[kSelectedCurveRecordLength] = {};
      core::put_f32(rec + 0, c.xmin);
      core::put_f32(rec + 4, c.xmax);
      core::put_f32(rec + 8, c.ymin);
      core::put_f32(rec + 12, c.ymax);
      // A real holds whole numbers exactly up to 16777216, which bounds the start values that
      // survive the round trip.
      core::put_f32(rec + 16, float(c.start));
      core::write_direct_bytes(unit_, n, rec, sizeof rec);
    }
  }
  if (debug) core::print_list({int(boxes_.size()), memory_capacity_});
  return int(boxes_.size());
}

SelectedCurve SelectedCurveTable::get(int k) const {
  // k must lie in 1 .. count, as nothing here checks it. Beyond the memory capacity the unit must
  // still be open.
  if (k <= memory_capacity_) return boxes_[std::size_t(k - 1)];
  std::uint8_t rec[kSelectedCurveRecordLength];
  core::read_direct_bytes(unit_, k, rec, sizeof rec);
  SelectedCurve c;
  c.xmin = core::get_f32(rec + 0);
  c.xmax = core::get_f32(rec + 4);
  c.ymin = core::get_f32(rec + 8);
  c.ymax = core::get_f32(rec + 12);
  c.start = int(std::lround(core::get_f32(rec + 16)));
  return c;
}

}  // namespace sweep
