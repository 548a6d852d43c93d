// Contact heights of the projection kernel: section segments, contact segments and the
// decision for a sample.
#include "sweep/contact.h"

#include <algorithm>
#include <cmath>

#include "core/hooks.h"
#include "core/ident.h"

ZLM_IDENT("contact.cpp ZLM")

namespace sweep {

// ---------------------------------------------------------------------------------------
// Section segments.

void ProjectionKernel::hautseg(int fine, float u, float& h, int& forbidden, int& kind, int& index, float& end) {
  const float lo = u - 0.005f;
  const float hi = u + 0.005f;
  h = kNoHeight;
  forbidden = 0;
  kind = 0;
  ++height_queries_;
  if (fine > int(active_.size())) fine = int(active_.size());
  const int* list = active_.data();
  for (int n = 0; n < fine; ++n) {
    const int e = list[n];
    const SectionSegment& s = sections_[e];
    float z;
    if (!section_height(s, u, lo, hi, z)) continue;
    if (z > h) {
      kind = s.kind;
      index = e;
      end = s.u2;
      if (kind == kBoundaryIntervalKind) {
        h = kGapHeight;
        forbidden = 1;
        return;
      }
      h = z;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Contact segments.

template <bool Flat>
void ProjectionKernel::contelem_impl(float u, int near, float& h, int& kind, int& index) {
  const ToolTable& tt = *tools_;
  const ToolSlot& t1 = tt.slot(1);
  const float k1 = t1.scale;
  const float reach1_sq = t1.D2;
  const float* profile1 = tt.samples(1);
  const int examined_capacity = int(examined_.size());
  const int segment_count = segments_.count;
  if (near > int(near_.size())) near = int(near_.size());
  int examined = 0;
  long long read = 0;
  // One candidate of the list in its order; false ends the search.
  auto visit = [&](int n) __attribute__((always_inline)) {
    const Candidate c = candidates_.get(near_[std::size_t(n)]);
    ++read;
    const int g = c.segment;
    if (g < 1 || g > segment_count)
      core::fatal(core::format("contelem: candidate %d names contact segment %d of %d", near_[std::size_t(n)], g,
                               segment_count));
    ContactSegment& sg = segments_[g];
    if (!sg.fresh) return true;
    if (c.z + c.reach < h) return false;
    if (Flat && kind == 3 && c.z < 60000.0f) return false;
    const float du = c.u - u;
    const float d2 = du * du + c.d2;
    if (d2 > reach1_sq) return true;
    const float estimate = c.z + profile1[ToolTable::sample_index(d2 * k1)];
    if (estimate <= h) return true;
    if (examined >= examined_capacity)
      core::fatal(core::format("contelem: more than %d contact segments examined at one sample", examined_capacity));
    sg.fresh = 0;
    examined_[std::size_t(examined++)] = g;
    const int s = sg.slot;
    float a[3], b[3];
    if (contpt(s, u, g, a, b, h)) {
      float hh = h;
      if (contseg(s, a, b, hh) && hh > h) {
        h = hh;
        kind = tt.slot(s).type;
        index = -g;
      }
    }
    return true;
  };
  // The list is read segment by segment for the segments with many candidates in it (a
  // steep one), merged in list order with the others: once examined, a segment's
  // candidates are passed over at once. A block needs no reading when all its candidates
  // belong to one segment already
  // examined at this sample, or when none lies within slot 1's reach of u: d2 = du^2 +
  // d2(k) is at least the square of the distance from u to the block's u range plus its
  // smallest d2(k), in the same rounding (each operation rounds monotonically). The flat-area
  // variant also stops at a wall candidate beyond the reach: it reads every candidate.
  auto skip = [&](const NearIndex::Node& nd) {
    if (nd.segment > 0 && nd.segment <= segment_count && !segments_[nd.segment].fresh) return true;
    float du;
    if (nd.umax < u)
      du = nd.umax - u;
    else if (nd.umin > u)
      du = nd.umin - u;
    else
      return false;
    return du * du + nd.d2min > reach1_sq;
  };
  auto examined_already = [&](int g) { return !segments_[g].fresh; };
  const NearIndex& ix = near_index_for(near);
  const bool indexed = !Flat && ix.segment_min() >= 1 && ix.segment_max() <= segment_count &&
                       (walk_streams(ix, near, h, skip, examined_already, visit) || walk_near(ix, near, h, skip, visit));
  if (!indexed)
    for (int n = 0; n < near; ++n)
      if (!visit(n)) break;
  count_candidates_read(read);
  examined_count_ = examined;
  marqlist(examined);
}

void ProjectionKernel::contelem(float u, float centre_offset, int near, float& h, int& kind, int& index) {
  (void)centre_offset;
  contelem_impl<false>(u, near, h, kind, index);
}

void ProjectionKernel::contelemp(float u, float centre_offset, int near, float& h, int& kind, int& index) {
  (void)centre_offset;
  contelem_impl<true>(u, near, h, kind, index);
}

bool ProjectionKernel::contpt(int s, float u, int g, float start[3], float end[3], float h) {
  ++contact_examinations_;
  const ContactSegment& sg = segments_[g];
  const double rho2 = double(tools_->slot(s).D2);
  const double ax = double(sg.x1) - double(bands_.position);
  const double ay = double(sg.y1) - double(u);
  const double dx = sg.dx, dy = sg.dy, dz = sg.dz;
  const double bx = ax + dx, by = ay + dy;
  const bool in1 = ax * ax + ay * ay <= rho2;
  const bool in2 = bx * bx + by * by <= rho2;
  double ta = 0.0, tb = 1.0;
  if (!(in1 && in2)) {
    const double A = dx * dx + dy * dy;
    const double B = 2.0 * (ax * dx + ay * dy);
    const double Q = ax * ax + ay * ay - rho2;
    const double disc = B * B - 4.0 * A * Q;
    if (disc <= 1e-6) return false;
    const double r = std::sqrt(disc);
    const double t1 = (-B - r) / (2.0 * A);
    const double t2 = (r - B) / (2.0 * A);
    if (in1) {
      tb = t2;
    } else if (in2) {
      ta = t1;
    } else {
      if (!(t1 < 1.0 && t2 > 0.0)) return false;
      ta = t1;
      tb = t2;
    }
  }
  const double z1 = sg.z1;
  start[0] = float(ax + ta * dx);
  start[1] = float(ay + ta * dy);
  start[2] = float(z1 + ta * dz);
  if (tb == 1.0) {
    end[0] = float(bx);
    end[1] = float(by);
    end[2] = float(z1 + dz);
  } else {
    end[0] = float(ax + tb * dx);
    end[1] = float(ay + tb * dy);
    end[2] = float(z1 + tb * dz);
  }
  return tools_->slot(s).R + std::max(start[2], end[2]) - 0.005f >= h;
}

bool ProjectionKernel::contseg(int s, const float A[3], const float B[3], float& h) {
  const ToolTable& tt = *tools_;
  const float Dx = B[0] - A[0], Du = B[1] - A[1], Dz = B[2] - A[2];
  auto at = [&](float x, float y, float z) { return tt.hautout(s, x * x + y * y, z); };
  auto H = [&](float t) { return at(A[0] + t * Dx, A[1] + t * Du, A[2] + t * Dz); };
  bool ok = false;
  const float L = std::fabs(Dx) + std::fabs(Du);
  const float hA = at(A[0], A[1], A[2]);
  if (L < 0.001f) {
    const float hB = at(B[0], B[1], B[2]);
    const float m = std::max(h, std::max(hA, hB));
    if (m > h) {
      h = m;
      ok = true;
    }
    return ok;
  }
  // The two ends, each with a probe just inside.
  const float f = std::min(0.03f / L, 0.03f);
  const float hF = H(f);
  if (hF > hA) {
    if (hF > h) {
      h = hF;
      ok = true;
    }
  } else {
    h = hA;
    ok = true;
    if (H(0.5f) <= hA) return ok;
  }
  const float hB = at(B[0], B[1], B[2]);
  const float hG = H(1.0f - f);
  if (hG > hB) {
    if (hG > h) {
      h = hG;
      ok = true;
    }
  } else {
    h = hB;
    ok = true;
    if (H(0.5f) <= hB) return ok;
  }
  // Climb from the better end while the height rises. tb is the t at which the climb
  // stopped (the first that did not rise, or the last one tried): the highest point lies
  // within two steps before it.
  const float q = 2.0f * (L + std::fabs(Dz)) + 1.0f;
  int n = q < 1.0e6f ? int(q) : 1000000;
  if (n < 4) n = 4;
  float t0, best;
  if (hB > hA) {
    t0 = 1.0f;
    best = hB;
  } else {
    t0 = 0.0f;
    best = hA;
  }
  float step = ((1.0f - t0) - t0) / float(n);
  float tb = t0;
  for (int i = 2; i <= n; ++i) {
    const float t = t0 + float(i) * step;
    tb = t;
    const float v = H(t);
    if (!(v > best)) break;
    best = v;
  }
  // Refinement over the two steps before tb, in steps of 0.4 of the last one, until the
  // best height changes by less than 0.002.
  if (best >= h - 1.0f || ok) {
    float prev = -90000.0f;
    float delta = std::fabs(best - prev) / 2.0f;
    for (int round = 0; round < 64 && best + delta >= h && delta >= 0.001f; ++round) {
      prev = best;
      best = -999999.0f;
      const float start = tb - 2.0f * step;
      step = 0.4f * step;
      const float limit = tb + step / 2.0f;
      float stop = start;
      for (int i = 0; i <= 16; ++i) {
        const float t = start + float(i) * step;
        if (step > 0.0f ? t > limit : t < limit) break;
        stop = t;
        const float v = H(t);
        if (!(v > best)) break;
        best = v;
      }
      tb = stop;
      delta = std::fabs(prev - best) / 2.0f;
    }
  }
  if (best > h) {
    h = best;
    ok = true;
  }
  return ok;
}

// ---------------------------------------------------------------------------------------
// The decision for the sample.

void ProjectionKernel::choixz(float& h, float floor, float& clearance, float max_height, int& kind, int forbidden,
                              float u, float extent_max, float extent_min, int& index) const {
  (void)max_height;
  (void)forbidden;
  const SweepOptions& o = *options_;
  if (h < -90000.0f) {
    if (o.mini != 0) {
      h = floor;
      clearance = floor;
    } else {
      h = kGapHeight;
      clearance = kGapHeight;
    }
    index = 0;
    return;
  }
  if (floor > h) {
    if (o.MODE_OPT != 0) {
      h = kGapHeight;
      clearance = kGapHeight;
      index = 0;
      return;
    }
    h = floor;
    index = 0;
    kind = 0;
  }
  clearance = h;
  if (kind == 3 && (o.flat_area != 0 || o.mini == 0)) {
    h = kGapHeight;
    index = 0;
  }
  if (u > extent_max || u < extent_min) {
    h = kGapHeight;
    index = 0;
  }
}

}  // namespace sweep
