#include "sweep/fin1/kernel1.h"

#include <algorithm>
#include <cmath>

#include "core/ident.h"
#include "core/numeric.h"
#include "sweep/contact.h"

ZLM_IDENT("kernel1.cpp ZLM")

namespace sweep::fin1 {

KernelConfig first_generation_config() {
  KernelConfig c;
  c.sections = 300000;
  c.active_sections = 300000;
  c.fine_sections = kFineListLimit;
  c.halve_candidate_band = false;
  c.near_streams_by_table = true;
  return c;
}

// ---- Profile ------------------------------------------------------------------------------

void FirstProfile::build(float radius, float c, float offset) {
  const float R = radius + offset;
  const float D = R + c;
  std::fill(samples_.begin(), samples_.end(), kNoHeight);
  const float spread = 2.0f * (D + 3.0f) * (D + 3.0f);
  if (!(spread > 0.0f) || !std::isfinite(250000.0f / spread)) {
    // A tool that reaches nowhere (D = -3, or a reach so near it that the scale overflows):
    // every sample is no height, the scale that of D = 0.
    scale_ = 250000.0f / 18.0f;
    return;
  }
  scale_ = 250000.0f / spread;
  // The samples up to 2 D^2 (at most the table): j runs over at most kSamples values.
  int last = kSamples - 1;
  if (int t = 0; core::truncate_checked(2.0f * D * D * scale_, t)) last = std::min(t, kSamples - 1);
  const float R2 = R * R;
  for (int j = 0; j <= last; ++j) {
    const float r = std::sqrt(float(j) / scale_);
    float v;
    if (r >= D) {
      v = kNoHeight;
    } else if (c <= 0.0f) {
      const float q = r - 0.002f;
      v = std::sqrt(std::max(R2 - q * q, 0.0f)) - 0.014f;
    } else if (r >= c) {
      const float q = r - 0.002f - c;
      v = std::sqrt(std::max(R2 - q * q, 0.0f)) - 0.015f;
    } else {
      v = R - 0.015f;
    }
    samples_[std::size_t(j)] = v;
  }
  int rim = -1;
  if (core::truncate_checked(D * D * scale_, rim) && rim >= 0 && rim < kSamples) samples_[std::size_t(rim)] = 0.0f;
}

// ---- Candidates ---------------------------------------------------------------------------

void mkcer(ProjectionKernel& k, float c, std::span<const ContactPoint> points, float position, int direction,
           int& count) {
  CandidateTable& table = k.candidates();
  for (const ContactPoint& p : points) {
    const float a = direction == 0 ? p.x : p.y;
    const float b = direction == 0 ? p.y : p.x;
    const float rho = c <= 0.0f ? p.r : p.r + c;
    if (!(position - rho + 0.005f < a && a < position + rho - 0.005f)) continue;
    Candidate cd;
    cd.u = b;
    cd.z = p.z;
    cd.d2 = (a - position) * (a - position);
    cd.reach = c <= 0.0f ? std::sqrt(std::max(p.r * p.r - cd.d2, 0.0f)) : p.r;
    cd.segment = p.kind;
    ++count;
    table.put(count, cd);
  }
}

void iniproj1(ProjectionKernel& k, int section_count, int candidate_count, float position, ProjectionState& st,
              float& emax, float& emin, float wmin, float wmax) {
  float kernel_emin = emin;
  k.iniproj(section_count, candidate_count, position, st, emax, kernel_emin, wmin, wmax);
  st.step = 0.5f;
  st.tolerance = 0.005f;
  st.epsilon = kFirstEpsilon;
  emin -= 0.02f;
  emax += 0.02f;
}

// ---- Heights ------------------------------------------------------------------------------

namespace {

// The height over a contact point for a flat or torus end (c > 0): with lambda := c +
// reach - 0.002, when du <= lambda and l := sqrt(du^2 + d2) < lambda, z + reach (l <= c) or
// z + sqrt(reach^2 - (l - c)^2), minus 0.015.
bool torus_height(const Candidate& k, float du, float c, float& hp) {
  const float lambda = c + k.reach - 0.002f;
  if (!(du <= lambda)) return false;
  const float l = std::sqrt(du * du + k.d2);
  if (!(l < lambda)) return false;
  if (l <= c) {
    hp = k.z + k.reach;
  } else {
    const float q = l - c;
    hp = k.z + std::sqrt(std::max(k.reach * k.reach - q * q, 0.0f));
  }
  hp -= 0.015f;
  return true;
}

}  // namespace

void hautseg1(ProjectionKernel& k, int fine, float u, float& h, int& forbidden, int& kind,
              bool clearance_off) {
  const float lo = u - 0.001f;
  const float hi = u + 0.001f;
  h = kNoHeight;
  forbidden = 0;
  kind = 0;
  const std::span<const int> list = k.active_list();
  if (fine > int(list.size())) fine = int(list.size());
  const IntersectionTable& sections = k.sections();
  for (int n = 0; n < fine; ++n) {
    const SectionSegment& s = sections[list[std::size_t(n)]];
    float z;
    if (!section_height(s, u, lo, hi, z)) continue;
    if (!(z > h)) continue;
    if (s.kind == kBoundaryIntervalKind) {
      forbidden = 1;
      kind = kBoundaryIntervalKind;
      if (clearance_off) return;
      continue;
    }
    h = z;
    kind = s.kind;
  }
}

namespace {

// The height over one candidate at u, raising h and kind; false when the search stops there
// (its z + reach below h).
inline bool contelem1_one(const Candidate& k, const FirstProfile& profile, float scale, float u, float c, float& h,
                          int& kind) {
  if (k.z + k.reach < h) return false;
  const float du = std::fabs(k.u - u);
  // A ball end reaches no point farther than its reach, whatever its kind.
  if (c <= 0.0f && !(du <= k.reach)) return true;
  float hp;
  if (k.segment == kCurveKind) {
    // Beyond the table (or no number): no contact; the index is taken only below it.
    const float fi = (du * du + k.d2) * scale;
    if (!(fi < float(FirstProfile::kSamples))) return true;
    hp = k.z + profile[int(fi)];
  } else if (c <= 0.0f) {
    hp = k.z + std::sqrt(k.reach * k.reach - du * du + 4e-6f);
  } else if (!torus_height(k, du, c, hp)) {
    return true;
  }
  if (hp > h) {
    h = hp;
    kind = k.segment;
  }
  return true;
}

}  // namespace

void contelem1(const CandidateTable& cand, const FirstProfile& profile, std::span<const int> near, float u,
               float c, float& h, int& kind) {
  const float scale = profile.scale();
  for (const int idx : near)
    if (!contelem1_one(cand.get(idx), profile, scale, u, c, h, kind)) break;
}

void contelem1(ProjectionKernel& k, const FirstProfile& profile, float u, float c, int near, float& h, int& kind) {
  const std::span<const int> list = k.near_list();
  if (near > int(list.size())) near = int(list.size());
  const CandidateTable& cand = k.candidates();
  const float scale = profile.scale();
  long long read = 0;
  auto visit = [&](int n) __attribute__((always_inline)) {
    ++read;
    return contelem1_one(cand.get(list[std::size_t(n)]), profile, scale, u, c, h, kind);
  };
  // A block needs no reading when none of its candidates is within reach of u along the
  // section: du > reach for a ball end (any kind); for a flat or torus end du > lambda :=
  // c + reach - 0.002 or sqrt(du^2 + d2) not below lambda, unless a candidate of the curve
  // kind (its height from the profile, at any du) is among them. The bounds are taken in
  // the rounding of the test of a candidate: du grows with the distance of the block's u
  // range, lambda with its largest reach, the root with its smallest d2.
  auto skip = [&](const NearIndex::Node& nd) {
    float du;
    if (nd.umax < u)
      du = u - nd.umax;
    else if (nd.umin > u)
      du = nd.umin - u;
    else
      return false;
    if (c <= 0.0f) return du > nd.rmax;
    if (nd.zero) return false;
    const float lambda = c + nd.rmax - 0.002f;
    return du > lambda || !(std::sqrt(du * du + nd.d2min) < lambda);
  };
  // The contact points of one segment stand in a run of the table: the runs are read as
  // streams merged in list order, each passed over where out of reach.
  auto never = [](int) { return false; };
  const NearIndex& ix = k.near_index_for(near);
  if (!walk_streams(ix, near, h, skip, never, visit) && !walk_near(ix, near, h, skip, visit))
    for (int n = 0; n < near; ++n)
      if (!visit(n)) break;
  k.count_candidates_read(read);
}

void choixz1(float& h, float floor, float& clearance, float& safety, int kind, int forbidden, float u,
             float emax, float emin, int mini) {
  bool forbidden_only = false;
  if (h < -90000.0f && mini >= 1) {
    h = floor;
    clearance = floor;
  }
  if (h < -90000.0f) {
    h = kGapHeight;
    clearance = kGapHeight;
    forbidden_only = true;
  }
  if (!forbidden_only) {
    if (floor > h && mini < 2) h = floor;
    if (h > safety) safety = h;
    clearance = h;
    if (kind == kWallKind && mini < 1) h = kGapHeight;
    if (u > emax || u < emin) h = kGapHeight;
  }
  if (forbidden == 1) h = kForbiddenHeight;
}

float distlig(float u1, float z1, float u2, float z2, float up, float zp) {
  const float dz = z2 - z1;
  if (std::fabs(dz) < 0.001f) return (zp - z1) * (zp - z1);
  const float du = u2 - u1;
  if (du == 0.0f) return (up - u1) * (up - u1);
  const float m = dz / du;        // slope of the chord
  const float mp = -1.0f / m;     // slope of the perpendicular
  // foot: z1 + m (uf - u1) = zp + mp (uf - up)
  const float uf = (zp - z1 + m * u1 - mp * up) / (m - mp);
  const float zf = z1 + m * (uf - u1);
  return (up - uf) * (up - uf) + (zp - zf) * (zp - zf);
}

// ---- Routines nothing calls ---------------------------------------------------------------

void listnkb(ProjectionKernel& k, float c, float u, float W, int& count, float& next_event, std::vector<int>& near) {
  next_event = u + W + 0.02f;
  const float lo = u - 1.1f - c;
  const float hi = u + W + 0.1f + c;
  const int capacity = int(k.near_list().size());
  CandidateTable& table = k.candidates();
  near.clear();
  for (int i = 1; i <= count; ++i) {
    Candidate ci;
    if (!table.take_live(i, count, lo, ci)) break;
    if (ci.u - ci.reach <= hi) {
      if (int(near.size()) >= capacity) k.list_overflow("(a3,i10,a50)", "nk", int(near.size()) + 1, "cer");
      near.push_back(i);
    }
  }
}

void contint(const CandidateTable& cand, std::span<const int> near, float u, float c, float& h, int& kind) {
  for (const int idx : near) {
    const Candidate k = cand.get(idx);
    if (c <= 0.0f ? !(k.z + k.reach > h) : !(k.z + k.reach >= h)) continue;
    const float du = std::fabs(k.u - u);
    float hp;
    if (c <= 0.0f) {
      if (!(du < k.reach)) continue;
      hp = k.z + std::sqrt(k.reach * k.reach - du * du + 4e-6f) - 0.014f;
    } else if (!torus_height(k, du, c, hp)) {
      continue;
    }
    if (hp > h) {
      h = hp;
      kind = k.segment;
    }
  }
}

}  // namespace sweep::fin1
