// Section crossings, clipping and limit intervals of the section sweep.
#include "sweep/crossings.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/ident.h"
#include "core/sort.h"
#include "core/trail.h"
#include "core/fileunits.h"

// Cuts boundary edges and grid cells at one section position, and turns tool edges near that
// position into contact segments with sampled candidates. intlim and intgrille append their pieces
// to the shared section list through the caller's count. For the contact side, bandsec must come
// first, since it empties the segment table and sets the candidate window, then bandelem sets the
// clip window of a tool. clipsdr stores a segment and passes sample points along it to bandseg,
// which files those inside the window. elimseg works on the filled tables and disables the
// candidates of repeated segments.
#define CROSSINGS_IDENT "crossings.cpp ZLM"
ZLM_IDENT(CROSSINGS_IDENT)

namespace sweep {

namespace {

constexpr float kEndLow = -80000.0f;
constexpr float kEndHigh = 80000.0f;
// Lies above both end marks, so removed values sort to the end of the list and a test against
// 90000 separates them from the live ones.
constexpr float kRemoved = 99999.0f;

// The module's identification text, as the limit report quotes it.
std::string module_ident() {
  std::string s(1, '@');
  s += "(#)" CROSSINGS_IDENT;
  return s;
}

void rewind_quietly(int unit) {
  core::FileStatus st = 0;
  core::rewind_unit(unit, st);  // a unit that is not open has nothing to rewind
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Geometry.

void intplan(float& x1, float u1, float z1, float& x2, float u2, float z2, float pos, float& u, float& z, int& ok) {
  ok = 0;
  // An end on the plane is moved to its upper side, so edges sharing that point agree about it: at
  // pos 10 the edge from 9 to 10 crosses and the edge from 10 to 11 does not, which counts the
  // vertex once. The shift is made in the caller's own x1 and x2.
  if (std::fabs(x1 - pos) < 0.001f) x1 = pos + 0.001f;
  if (std::fabs(x2 - pos) < 0.001f) x2 = pos + 0.001f;
  const float lo = std::min(x1, x2);
  const float hi = std::max(x1, x2);
  if (pos >= lo && pos <= hi && std::fabs(x2 - x1) >= 0.0001f) {
    const float t = (pos - x1) / (x2 - x1);
    u = u1 + t * (u2 - u1);
    z = z1 + t * (z2 - z1);
    ok = 1;
  }
}

void intsegl(float u1, float z1, float u2, float z2, float ut, float& z, int& ok) {
  ok = 0;
  // A segment this steep in u has no single height at ut, so ok stays 0 and z is left alone. The
  // small slack on t below keeps a ut at an end from being lost to rounding.
  if (std::fabs(u2 - u1) >= 0.001f) {
    const float t = (ut - u1) / (u2 - u1);
    if (t >= -0.00001f && t <= 1.00001f) {
      z = z1 + t * (z2 - z1);
      ok = 1;
    }
  }
}

void chevseg(float xa, float ya, float xb, float yb, float w1, float w2, float w3, float w4, float w5, float w6,
             int direction, int& ok) {
  // A segment is rejected only when both ends lie beyond the same side of the window, so one that
  // passes a corner diagonally can still be accepted. The direction decides which coordinate is
  // held against w1..w2; the other uses w3..w4 or w5..w6.
  ok = 0;
  if (direction == 0) {
    if ((xa < w1 && xb < w1) || (xa > w2 && xb > w2)) return;
    if ((ya < w3 && yb < w3) || (ya > w4 && yb > w4)) return;
  } else {
    if ((xa < w5 && xb < w5) || (xa > w6 && xb > w6)) return;
    if ((ya < w1 && yb < w1) || (ya > w2 && yb > w2)) return;
  }
  ok = 1;
}

void distpp(const float p[3], const float q[3], float& d) { d = distpp(p, q); }

void projpt(const float p[3], const float a[3], const float b[3], float& d2) {
  const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const float l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  // t is not limited to 0..1, so the distance is to the endless line: a = (0, 0, 0), b = (2, 0,
  // 0), p = (3, 4, 0) give t = 1.5 and d2 = 16. When a and b coincide, t = 0 gives the distance to
  // a.
  float t = 0.0f;
  if (l2 > 0.0f) t = (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / l2;
  const float r[3] = {ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]};
  d2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
}

// ---------------------------------------------------------------------------------------
// Boundary intervals.

void ProjectionKernel::intlim(float position, float extent_min_in, float extent_max_in, float& extent_min_out,
                              float& extent_max_out, int direction, int& count) {
  const int unit = config_.limit_unit;
  extent_min_out = extent_min_in;
  extent_max_out = extent_max_in;
  if (options_->apr) {
    rewind_quietly(unit);
    return;
  }
  // Every edge, from the unit's position (the start: every call ends with a rewind) to the
  // end of the file or the first record that cannot be read.
  core::FileStatus st = 0;
  limit_edges_.clear();
  sweepprep::read_limit_edges(unit, limit_edges_, st);
  if (limit_edges_.empty()) {
    rewind_quietly(unit);
    return;
  }
  std::vector<float>& L = limit_list_;
  // The edges stay in memory, so the second round, with tolerance 0.1, starts again from the same
  // records.
  float tol = 0.002f;
  for (;;) {
    L.clear();
    L.push_back(kEndLow);
    L.push_back(kEndHigh);
    float cmin = 99999.0f;
    float cmax = -99999.0f;
    extent_min_out = extent_min_in;
    extent_max_out = extent_max_in;
    for (const sweepprep::LimitEdgeRecord& e : limit_edges_) {
      float x1 = e.x1, u1 = e.y1, x2 = e.x2, u2 = e.y2;
      if (direction == 1) {
        x1 = e.y1;
        u1 = e.x1;
        x2 = e.y2;
        u2 = e.x2;
      }
      float c = 0.0f, z = 0.0f;
      int ok = 0;
      intplan(x1, u1, 0.0f, x2, u2, 0.0f, position, c, z, ok);
      if (ok) {
        L.push_back(c);
        cmin = std::min(cmin, c);
        cmax = std::max(cmax, c);
      }
    }
    const std::size_t n = L.size();
    const bool even = n % 2 == 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (L[i] > 90000.0f) continue;
      for (std::size_t j = i + 1; j < n; ++j) {
        // The two end marks do not change the parity. Crossings 10, 30, 30.001, 50 are even in
        // number, so the close pair goes and its sliver vanishes; 10, 10.001, 50 are odd, so only
        // the 10 goes and an even number is left.
        if (std::fabs(L[i] - L[j]) <= tol) {
          L[i] = kRemoved;
          if (even) L[j] = kRemoved;
          break;
        }
      }
    }
    std::sort(L.begin(), L.end());
    std::size_t g = 0;
    while (g < n && L[g] < 90000.0f) ++g;
    // Sorted values pair up from the low end mark, so the intervals cover what lies outside the
    // boundary: crossings 10 and 50 give [-80000, 10] and [50, 80000]. An odd number cannot be
    // paired.
    if (g % 2 == 0) {
      // Without a crossing, cmin and cmax still hold their start values. The minimum then ends
      // above the maximum, so no abscissa lies within the extent, and one interval covers the
      // whole line.
      extent_min_out = std::max(extent_min_in, cmin);
      extent_max_out = std::min(extent_max_in, cmax);
      for (std::size_t p = 0; p + 1 < g; p += 2)
        sections_.append(count, L[p], kBoundaryHeight, L[p + 1], kBoundaryHeight, kBoundaryIntervalKind, position);
      break;
    }
    if (tol < 0.01f) {
      tol = 0.1f;
      continue;
    }
    core::ecmess("**** bad boundary curve ********");
    core::ecerr(500, " lim in " + module_ident());
  }
  rewind_quietly(unit);
}

// ---------------------------------------------------------------------------------------
// Grid crossings.

void ProjectionKernel::intgrille(int nx, int ny, int first, int kind, float position, std::span<const float> xs,
                                 std::span<const float> us, std::span<const float> zs, int& count) {
  if (nx < 2 || ny < 2) return;  // no cell
  // first counts from 1; the wide type keeps nx * ny from overflowing before the range is checked.
  const long long last = (long long)first + (long long)nx * ny - 1;
  const long long size = (long long)std::min({xs.size(), us.size(), zs.size()});
  if (first < 1 || last > size)
    core::fatal(core::format("intgrille: the grid points %d to %lld lie outside the point table (%lld)", first,
                             last, size));
  const float* X = xs.data() + (first - 1);
  const float* U = us.data() + (first - 1);
  const float* Z = zs.data() + (first - 1);
  for (int j = 0; j + 1 < ny; ++j) {
    for (int i = 0; i + 1 < nx; ++i) {
      // Corners go round the cell, so each neighbouring pair is an edge and not a diagonal: with
      // nx = 3 the first cell is 0, 1, 4, 3.
      const int p[4] = {j * nx + i, j * nx + i + 1, (j + 1) * nx + i + 1, (j + 1) * nx + i};
      float pu[8], pz[8];
      int m = 0;
      for (int e = 0; e < 4; ++e) {
        const int a = p[e];
        const int b = p[(e + 1) & 3];
        float xa = X[a], xb = X[b];
        if (std::fabs(xa - position) < 0.001f) xa = position + 0.001f;
        if (std::fabs(xb - position) < 0.001f) xb = position + 0.001f;
        if ((xa < position) == (xb < position)) continue;
        if (std::fabs(xb - xa) >= 0.001f) {
          const float t = (position - xa) / (xb - xa);
          pu[m] = U[a] + t * (U[b] - U[a]);
          pz[m] = Z[a] + t * (Z[b] - Z[a]);
          ++m;
        } else {
          pu[m] = U[a];
          pz[m] = Z[a];
          ++m;
          pu[m] = U[b];
          pz[m] = Z[b];
          ++m;
        }
      }
      if (m == 2) {
        sections_.append(count, pu[0], pz[0], pu[1], pz[1], kind, position);
      } else if (m > 2) {
        // Four edges are crossed when the corners alternate sides. The points with the least and
        // greatest u are joined and the rest dropped: crossings at u = 1, 2, 3, 4 give one piece
        // from 1 to 4.
        int lo = 0, hi = 0;
        for (int q = 1; q < m; ++q) {
          if (pu[q] < pu[lo]) lo = q;
          if (pu[q] > pu[hi]) hi = q;
        }
        sections_.append(count, pu[lo], pz[lo], pu[hi], pz[hi], kind, position);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Bands, contact segments and candidates.

void ProjectionKernel::bandsec(float centre_offset, float position, float tip_radius, float across_min,
                               float across_max) {
  Bands& b = bands_;
  b.position = position;
  b.rho1 = centre_offset + tip_radius;
  b.rho1_sq = b.rho1 * b.rho1;
  b.offset1 = centre_offset;
  // The window is 0.005 narrower than rho1 on both sides, which keeps rho1^2 - d^2 positive under
  // the square root in bandseg.
  b.cand_x_min = position - b.rho1 + 0.005f;
  b.cand_x_max = position + b.rho1 - 0.005f;
  b.cand_u_min = across_min - b.rho1 - 1.0f;
  b.cand_u_max = across_max + b.rho1 + 1.0f;
  // Segment numbers held by earlier candidates no longer apply once the table starts again from 1.
  segments_.count = 0;
}

void ProjectionKernel::bandelem(float centre_offset, float position, float tip_radius, int type, float u_min,
                                float u_max) {
  Bands& b = bands_;
  b.rho = centre_offset + tip_radius;
  // This window selects segments, while the candidate window from bandsec stays as it was; clipsdr
  // and bandseg together need both.
  b.seg_x_min = position - b.rho - 0.01f;
  b.seg_x_max = position + b.rho + 0.01f;
  b.seg_u_min = u_min;
  b.seg_u_max = u_max;
  b.type = type;
}

void ProjectionKernel::clipsdr(int& candidate_count, float x1, float u1, float z1, float x2, float u2, float z2,
                               int slot) {
  // With the ends ordered by x, an edge met twice in opposite directions gets the same start and
  // delta when its x values differ, and elimseg can match the two.
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(u1, u2);
    std::swap(z1, z2);
  }
  const Bands& b = bands_;
  // The window only selects: a segment that reaches into it is stored at full length.
  if (!(x1 < b.seg_x_max && x2 > b.seg_x_min)) return;
  if (u1 > b.seg_u_max && u2 > b.seg_u_max) return;
  if (u1 < b.seg_u_min && u2 < b.seg_u_min) return;
  const float dx = x2 - x1, du = u2 - u1, dz = z2 - z1;
  const float len2 = dx * dx + du * du + dz * dz;
  if (len2 < 0.0001f) return;
  const int g = segments_.count + 1;
  if (g > segments_.capacity()) {
    core::ecmess(core::internal_write("(a6,i10,a50)", {"nsdr", g, "to many points call your support"}));
    core::ecmess("try to reduce the radius ");
    core::ecerr(100, "tabsdr");
  }
  ContactSegment& s = segments_[g];
  s.x1 = x1;
  s.y1 = u1;
  s.z1 = z1;
  s.dx = dx;
  s.dy = du;
  s.dz = dz;
  s.slot = std::int16_t(slot);
  s.fresh = 1;
  segments_.count = g;
  const float len = std::sqrt(len2);
  const int type = b.type;
  if (options_->double_margin > len) {
    bandseg(candidate_count, x1 + 0.5f * dx, u1 + 0.5f * du, z1 + 0.5f * dz, g, type);
    return;
  }
  // n := INT(|D| / band chord + 1); a band chord that is not positive (never the case for
  // the enlarged tool of the main program) gives no number: one interval then.
  const float q = len / options_->band_chord + 1.0f;
  const int n = (q >= 1.0f && q < 1.0e7f) ? int(q) : 1;
  // n intervals give n + 1 samples with both ends included: a length of 2.5 and a chord of 1.0
  // give q = 3.5, n = 3 and four samples about 0.83 apart.
  for (int k = 0; k <= n; ++k) {
    const float f = float(k) / float(n);
    bandseg(candidate_count, x1 + f * dx, u1 + f * du, z1 + f * dz, g, type);
  }
}

void ProjectionKernel::bandseg(int& candidate_count, float x, float u, float z, int segment, int type) {
  const Bands& b = bands_;
  // contelemp stops at a candidate below 60000.0 once the current kind is 3; the raised z keeps
  // the other types ahead of that stop. The stored segment keeps its real height.
  if (options_->flat_area && type != 3) z = 80000.0f;
  if (!(x > b.cand_x_min && x < b.cand_x_max)) return;
  if (!(u >= b.cand_u_min && u <= b.cand_u_max)) return;
  const float dxp = x - b.position;
  const float d2 = dxp * dxp;
  // With no centre offset, the reach is what the radius leaves at this distance in x: rho1 = 5 and
  // dxp = 3 give 4. contelem adds it to z to decide when to stop.
  const float reach = b.offset1 <= 0.0f ? std::sqrt(b.rho1_sq - d2) : options_->enlarged_tip_radius;
  const int k = candidate_count + 1;
  candidates_.put(k, Candidate{u, z, reach, d2, segment});
  candidate_count = k;
}

void ProjectionKernel::elimseg(int count, int candidate_count) {
  count = std::min(count, segments_.count);
  if (count < 1) return;
  std::vector<float> keys(static_cast<std::size_t>(count));
  elim_order_.resize(std::size_t(count));
  for (int g = 1; g <= count; ++g) {
    keys[std::size_t(g - 1)] = segments_[g].x1;
    elim_order_[std::size_t(g - 1)] = g;
  }
  core::triind(keys.data(), elim_order_.data(), 1, count);
  std::vector<char> duplicate(static_cast<std::size_t>(count) + 1, 0);
  int found = 0;
  for (int a = 1; a < count; ++a) {
    // The starts are in x order, so the backward scan can end at the first one more than 0.01
    // away. Segments already marked are passed over, so a match is made only with a kept one and a
    // group never loses its last member.
    const ContactSegment& si = segments_[elim_order_[std::size_t(a)]];
    for (int b = a - 1; b >= 0; --b) {
      const int j = elim_order_[std::size_t(b)];
      const ContactSegment& sj = segments_[j];
      if (si.x1 - sj.x1 > 0.01f) break;
      if (duplicate[std::size_t(j)]) continue;
      if (std::fabs(si.y1 - sj.y1) <= 0.01f && std::fabs(si.z1 - sj.z1) <= 0.001f &&
          std::fabs(si.dx - sj.dx) <= 0.01f && std::fabs(si.dy - sj.dy) <= 0.01f &&
          std::fabs(si.dz - sj.dz) <= 0.001f) {
        duplicate[std::size_t(elim_order_[std::size_t(a)])] = 1;
        ++found;
        break;
      }
    }
  }
  core::print_list({"nb seg eli=", count, found});
  if (found == 0) return;
  for (int k = 1; k <= candidate_count; ++k) {
    Candidate c = candidates_.get(k);
    if (c.segment >= 1 && c.segment <= count && duplicate[std::size_t(c.segment)]) {
      // The candidate stays in its place, so the count and the numbering hold. Its u is now so far
      // off that the squared distance exceeds the tool radius in contelem, which then skips it.
      c.u = -9999999.0f;
      candidates_.put(k, c);
    }
  }
}

}  // namespace sweep
