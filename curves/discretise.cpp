/*
 * Turns the curves on unit 15 into point lists. trtcrv opens the file and calls trtent once per
 * entity; trtent handles scale records and passes curves through dscrb0 to dscrb, which reads the
 * body, cuts the curve into pieces and samples each through measure and calpoc. One process-wide
 * state holds the current curve and its points, so a second curve cannot be processed until the
 * first one's points have been copied out.
 */
#include "curves/discretise.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/channels.h"
#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/blockstore.h"
#include "curves/curveeval.h"
#include "curves/curvefile.h"

ZLM_IDENT("discretise.cpp ZLM")

namespace curves {

namespace {

constexpr float kMarkerAbove = 90000.0f;

struct DiscretiserState {
  int type = 0;
  int n = 0;
  float t0 = 0.0f, t1 = 1.0f;
  int arc = 0;
  std::vector<CurvePoint> out;
  SurfaceEvaluator surface = nullptr;
};

DiscretiserState& state() {
  static DiscretiserState* s = new DiscretiserState();
  return *s;
}

void append(const float p[3]) { state().out.push_back({p[0], p[1], p[2]}); }

void append_separator() { state().out.push_back({kSeparator, kSeparator, kSeparator}); }

// The current curve sampled with s steps over [t0, t1] into p[0 .. s].
void sample(int type, float t0, float t1, int s, float p[][3]) {
  // The last sample takes t1 itself, so rounding in k * dt cannot move the end of the piece.
  const float dt = (t1 - t0) / static_cast<float>(s);
  for (int k = 0; k <= s; ++k) calpoc(type, k == s ? t1 : t0 + static_cast<float>(k) * dt, p[k]);
}

// One piece: the number of points and the sampled length.
void measure(int type, float t0, float t1, int first_steps, int& count, float& length) {
  float p[99][3];
  int s = first_steps;
  sample(type, t0, t1, s, p);
  nbpas(p, count, length, s);
  // Resamples until the steps used reach the number nbpas asks for: 10 steps answered by 40 lead
  // to a pass with 40. Each pass has more steps than the last, so the loop ends; 98 steps fill the
  // 99 points of p.
  while (s < count && s <= 94) {
    s = std::min(count, 98);
    sample(type, t0, t1, s, p);
    nbpas(p, count, length, s);
  }
  count = std::min(count, 500);
}

}  // namespace

// The reference shows the live buffer, which the next dscrb clears.
const std::vector<CurvePoint>& entity_points() { return state().out; }

float dstent(float x1, float y1, float z1, float x2, float y2, float z2) { return dstpp(x1, y1, z1, x2, y2, z2); }

void set_surface_evaluator(SurfaceEvaluator f) { state().surface = f; }

void calpnu(int surface, float u, float v, float point[3]) {
  if (state().surface) state().surface(surface, u, v, point);
}

void calpnv(int, int) {}

void calpoc(int type, float t, float point[3]) {
  DiscretiserState& s = state();
  if (type == kEntitySpline) {
    float tt = t;
    evspline(discretiser_splines(), tt, point);
  } else if (type == kEntityPolynomial) {
    evpolynomial(discretiser_poles(), s.n, t, point);
  } else if (type == kBlockArc) {
    evcrb(s.arc, t, point);
  } else if (type < 3 || type == kEntityBezierPoles) {
    evbezier(discretiser_poles(), s.n, t, point);
  } else {
    core::errfat1("calpoc", "type de courbe % inconnu", type);
  }
  if (plain_mode()) {
    const float f = scale_factor();
    for (int i = 0; i < 3; ++i) point[i] *= f;
  }
}

void dscrb0(int n, int type) {
  // Must precede dscrb, because both the B-spline reader and calpoc consult the switch.
  set_plain_mode(true);
  dscrb(n, type, 0, nullptr);
}

void dscrb(int n, int type, int mode, const float* transformation) {
  (void)transformation;
  if (mode != 0) core::errfat1("dscrb", "mode % unknown", mode);
  DiscretiserState& s = state();
  s.out.clear();
  s.n = n;
  s.t0 = 0.0f;
  s.t1 = 1.0f;
  bool polyline = false, spline = false;
  switch (type) {
    case kBlockArc: liarc(kCurveUnit, s.arc, s.t0, s.t1); break;
    case kEntityPolyline3D: {
      int k = n;
      litype22(kCurveUnit, discretiser_polyline(), k);
      s.n = k;
      polyline = true;
      // Each polyline segment is later evaluated as a Bezier curve with two poles.
      type = kEntityBezier;
      break;
    }
    case kEntityBezierPoles:
    case kEntityPolynomial: litype4(kCurveUnit, discretiser_poles(), n); break;
    case kEntityRangedPolynomial:
      litype5(kCurveUnit, discretiser_poles(), n, s.t0, s.t1);
      type = kEntityPolynomial;
      break;
    case kEntitySpline:
      litype9(kCurveUnit, false, n);
      s.t0 = discretiser_splines().a;
      s.t1 = discretiser_splines().b;
      spline = true;
      break;
    // Types 1 and 2 also end here, so trtent maps them to 6 beforehand.
    default: core::errfat1("calpoc", "type de courbe % inconnu", type);
  }
  s.type = type;

  // The pieces.
  struct Piece {
    float t0, t1;
  };
  std::vector<Piece> pieces;
  if (polyline) {
    for (int k = 0; k + 1 < s.n; ++k) pieces.push_back({0.0f, 1.0f});
  } else if (spline) {
    const SplineTable& sp = discretiser_splines();
    // Knot spans are clipped to the curve's range. With knots 0 0 0 1 2 2 2, degree 2 and range
    // 0.5 to 2, the pieces with length are 0.5 to 1 and 1 to 2; empty ones from repeated knots are
    // skipped below.
    for (int i = 0; i <= sp.n + sp.p - 2; ++i) {
      const float a = sp.knot[i], b = sp.knot[i + 1];
      if (b < s.t0) continue;
      if (a > s.t1) break;
      pieces.push_back({std::max(a, s.t0), std::min(b, s.t1)});
    }
  } else {
    pieces.push_back({s.t0, s.t1});
  }

  const bool joined = polyline || spline;
  bool first_piece = true, pending = false, produced = false;
  CurvePoint dropped{};
  const PolylineTable& pl = discretiser_polyline();
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece pc = pieces[k];
    if (polyline) {
      PoleTable& p = discretiser_poles();
      p.at(1, 1, 1) = pl.x[k];
      p.at(2, 1, 1) = pl.y[k];
      p.at(3, 1, 1) = pl.z[k];
      p.at(1, 2, 1) = pl.x[k + 1];
      p.at(2, 2, 1) = pl.y[k + 1];
      p.at(3, 2, 1) = pl.z[k + 1];
      s.n = 2;
    } else if (!(pc.t1 != pc.t0)) {
      continue;
    }
    int count;
    float length;
    measure(type, pc.t0, pc.t1, polyline ? 4 : 10, count, length);
    // The first measured piece of a joined curve is kept however short; later pieces, and single
    // curves, need a length of 0.003.
    const float minimum = joined && first_piece ? 0.0f : 0.003f;
    first_piece = false;
    if (length < minimum) {
      // The held end point is written now, since the skipped piece will not supply it.
      if (pending) {
        s.out.push_back(dropped);
        pending = false;
      }
      continue;
    }
    const float dt = (pc.t1 - pc.t0) / static_cast<float>(count - 1);
    for (int i = 0; i < count; ++i) {
      float q[3];
      calpoc(type, i == count - 1 ? pc.t1 : pc.t0 + static_cast<float>(i) * dt, q);
      append(q);
    }
    produced = true;
    // The next piece starts where this one ends, so the end is held back to avoid a duplicate.
    // Three pieces of 5 points give 4 + 4 + 4 + 1 = 13.
    if (joined) {
      dropped = s.out.back();
      s.out.pop_back();
      pending = true;
    }
  }
  if (polyline) s.n = n;
  if (pending) s.out.push_back(dropped);
  if (produced) append_separator();
  if (type == kBlockArc) libblc(s.arc);
}

void trtent(float scale, int& eof) {
  for (;;) {
    int n, m, type;
    float value;
    li15(n, m, type, value, eof);
    if (eof) return;
    if (type == kEntityScale) {
      float v = 1.0f;
      lirel1(kCurveUnit, v);
      // Records replace each other rather than accumulate: with scale 1, values 2 then 3 leave a
      // factor of 3.
      setech(scale * v);
      continue;
    }
    if (type == kEntityBezier || type == kEntityPlanePolyline) type = kEntityBezierPoles;
    dscrb0(n, type);
    return;
  }
}

void cmppts(float points[][3], int& count) {
  if (count < 2) return;
  int o = 0;  // the last kept point
  for (int i = 1; i < count - 1; ++i) {
    const bool marker = points[i][2] > kMarkerAbove;
    bool join = marker && o >= 0;
    for (int c = 0; join && c < 3; ++c) join = std::fabs(points[i + 1][c] - points[o][c]) < 0.001f;
    // Dropping the last kept point along with the marker lets the next, equal point take its
    // place: A B marker B C becomes A B C. After A marker A, o is -1, hence the test o >= 0.
    if (join) {
      --o;
      continue;
    }
    ++o;
    for (int c = 0; c < 3; ++c) points[o][c] = points[i][c];
  }
  ++o;
  for (int c = 0; c < 3; ++c) points[o][c] = points[count - 1][c];
  count = o + 1;
}

void trtcrv(float scale, std::string_view name, int capacity, float points[][3], int& count, float tolerance,
            int& status) {
  count = 0;
  status = 0;
  set_chordal_tolerance(tolerance);
  std::size_t b = 0;
  while (b < name.size() && name[b] == ' ') ++b;
  int ierr = 0;
  core::opensq(kCurveUnit, name.substr(b), 1, ierr);
  if (ierr != 0) {
    status = 1;
    return;
  }
  setech(scale);
  while (status == 0) {
    int eof;
    trtent(scale, eof);
    if (eof) break;
    for (const CurvePoint& p : entity_points()) {
      if (count >= capacity) {
        status = 2;
        break;
      }
      ++count;
      float* q = points[count - 1];
      const bool marker = std::fabs(p.z) >= kMarkerAbove;
      // Sampling ran at scale times the record value, so only the record value remains: 1.5 with
      // scale 10 and record 2 is sampled as 30 and stored as 3. scale must not be 0, and scaled
      // curve points must keep |z| below 90000.
      q[0] = marker ? p.x : p.x / scale;
      q[1] = marker ? p.y : p.y / scale;
      q[2] = marker ? p.z : p.z / scale;
      // Compacts early to make room. With capacity 1000 this happens at 991 points, and reading
      // goes on only if at most 980 remain. The last point is always kept, so a trailing separator
      // can still be joined by a later pass.
      if (count > capacity - 10) {
        cmppts(points, count);
        if (count > capacity - 20) {
          status = 2;
          break;
        }
      }
    }
  }
  if (count > 10) cmppts(points, count);
  core::close_unit(kCurveUnit);
}

void trtcr1(float scale, std::string_view name, int capacity, float points[][3], int& count, int& status) {
  trtcrv(scale, name, capacity, points, count, 0.001f, status);
}

}  // namespace curves
