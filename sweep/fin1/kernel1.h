// The projection kernel of the first-generation sweep.
//
// It has the structure of the section-sweep kernel (sweep/kernel.h, whose tables and lists
// it uses: IntersectionTable, SectionActiveList, CandidateTable, CandidateOrder,
// NearCandidateList) but works on contact points instead of contact segments: each point
// carries a radius (a ball the tool must stay above) and a kind (4 machining curve, 3
// section.int segment or visualisation curve, 0 curve of zero thickness). A candidate keeps
// its point's kind in the segment field; there is no SegmentTable. One tool profile serves
// the whole run. The kinds of the samples are those of the section segments (4 grid
// element, 0 cross-section, 40 boundary interval, ...) or of the contact points.
//
//   FirstProfile  the tool profile of the run, 250001 samples indexed by the squared
//                 horizontal distance times a scale
//   mkcer         the candidates of a section from the contact points
//   iniproj1      the per-section set-up with the first-generation values
//   hautseg1      the height over the section segments of the fine band
//   contelem1     the height over the near candidates
//   choixz1       the decision for a sample
//   distlig       the squared distance of a point from a chord, through slopes
//   listnkb       (not called) the fine candidate selection on the candidate table itself
//   contint       (not called) contelem1 without early stop and without profile branch
//
// Every real is a 4-byte float and every computation is done in float.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sweep/kernel.h"

namespace sweep::fin1 {

// The kinds of contact points and of the candidates made from them.
inline constexpr int kMachiningKind = 4;
inline constexpr int kWallKind = 3;    // blanked by choixz1 unless the mini flag is set
inline constexpr int kCurveKind = 0;   // heights from the run's tool profile

// A contact point of the band.
struct ContactPoint {
  float x = 0, y = 0, z = 0;
  float r = 0;            // radius of the ball the tool stays above
  std::int16_t kind = 0;  // 4, 3 or 0
};

// The fine-list limit of the first-generation kernel and the config of the run: the
// section-sweep capacities with IntersectionTable 300000, the fine list at most 60000 and
// no band halving in listcer.
inline constexpr int kFineListLimit = 60000;
KernelConfig first_generation_config();

class FirstProfile {
 public:
  static constexpr int kSamples = 250001;

  FirstProfile() = default;
  FirstProfile(const FirstProfile&) = delete;
  FirstProfile& operator=(const FirstProfile&) = delete;

  // Tabulates the tool: R := radius + offset, D := R + c, scale := 250000 / (2 (D + 3)^2);
  // every sample -99999.0; for j = 0 .. INT(2 D^2 scale), r := sqrt(j / scale): -99999.0
  // for r >= D; ball (c <= 0) sqrt(R^2 - (r - 0.002)^2) - 0.014; otherwise R - 0.015 for
  // r < c and sqrt(R^2 - (r - 0.002 - c)^2) - 0.015 beyond; then sample INT(D^2 scale)
  // := 0 (the rim).
  void build(float radius, float c, float offset);

  float scale() const { return scale_; }
  float operator[](int i) const { return samples_[std::size_t(i)]; }

 private:
  std::vector<float> samples_ = std::vector<float>(std::size_t(kSamples), 0.0f);
  float scale_ = 0.0f;
};

// The candidates of the section at `position` (direction flag 0: the section is x =
// position and u is y; 1: y = position, u is x): for every point with rho := r (c <= 0)
// or r + c (c > 0) and a its coordinate on the sweep axis, used when position - rho + 0.005
// < a < position + rho - 0.005; d2 := (a - position)^2, reach := sqrt(r^2 - d2) (c <= 0)
// or r; the candidate (u := the other coordinate, z, reach, d2, kind) is appended after
// `count` candidates (positions from the table's memory limit on go to the scratch file).
void mkcer(ProjectionKernel& k, float c, std::span<const ContactPoint> points, float position, int direction,
           int& count);

// The kernel's set-up of a section (ProjectionKernel::iniproj), then step 0.5, tolerance
// 0.005, epsilon 2.5e-5 and the extent widened by 0.02 at both ends, in place.
void iniproj1(ProjectionKernel& k, int section_count, int candidate_count, float position, ProjectionState& st,
              float& emax, float& emin, float wmin, float wmax);
inline constexpr float kFirstEpsilon = 2.5e-5f;

// Over SectionActiveList[1..fine], the window u +- 0.001: h := -99999.0, forbidden := 0,
// kind := 0; an entry's height (section_height) above h sets h and kind, except a boundary
// interval (kind 40), which sets forbidden := 1 and kind := 40, leaves h as it is and ends
// the query only when clearance_off is set.
void hautseg1(ProjectionKernel& k, int fine, float u, float& h, int& forbidden, int& kind,
              bool clearance_off);

// Over the near candidates in their order (decreasing z + reach), du := |u(k) - u|: stop at
// the first with z + reach < h; ball end (c <= 0): kind 0 z + profile(INT((du^2 + d2)
// scale)), other kinds z + sqrt(reach^2 - du^2 + 4e-6), both when du <= reach; flat or
// torus end: kind 0 z + profile(i) when i := INT((du^2 + d2) scale) < 250001, other
// kinds, with lambda := c + reach - 0.002, when du <= lambda and l := sqrt(du^2 + d2) <
// lambda, z + reach (l <= c) or z + sqrt(reach^2 - (l - c)^2), minus 0.015. A higher
// value sets h and kind. A profile index beyond the table counts as no contact.
void contelem1(const CandidateTable& cand, const FirstProfile& profile, std::span<const int> near, float u,
               float c, float& h, int& kind);
// On the kernel's near list.
void contelem1(ProjectionKernel& k, const FirstProfile& profile, float u, float c, int near, float& h, int& kind);

// The decision for a sample, with the mini flag m:
//   1. no contact (h below -90000.0) and m >= 1: h := clearance := F;
//   2. still no contact: h := clearance := 99999.0, go to 8;
//   3. F above h and m < 2: h := F (the kind is kept);
//   4. the safety height becomes the larger of itself and h;
//   5. clearance := h;
//   6. kind 3 and m < 1: h := 99999.0;
//   7. u beyond [emin, emax]: h := 99999.0;
//   8. forbidden: h := 99998.0.
void choixz1(float& h, float floor, float& clearance, float& safety, int kind, int forbidden, float u,
             float emax, float emin, int mini);
inline constexpr float kForbiddenHeight = 99998.0f;

// The squared distance of (up, zp) from the line through (u1, z1) and (u2, z2), through
// the chord's slope and the foot of the perpendicular; (zp - z1)^2 when |z2 - z1| < 0.001.
float distlig(float u1, float z1, float u2, float z2, float up, float zp);

// The fine selection on the candidate table itself: over positions 1..count, a candidate
// with u + reach < u - 1.1 - c is replaced by the last one (count decreases); one with
// u - reach <= u + W + 0.1 + c joins `near` (table order). next event := u + W + 0.02. More
// than the kernel's near capacity is the "nk" report.
void listnkb(ProjectionKernel& k, float c, float u, float W, int& count, float& next_event, std::vector<int>& near);

// For every near candidate whose z + reach exceeds h (reaches it, c > 0), du := |u(k) -
// u|: ball end, when du < reach, z + sqrt(reach^2 - du^2 + 4e-6) - 0.014; flat or torus
// end, when du <= c + reach - 0.002 and l := sqrt(du^2 + d2) < c + reach - 0.002, z +
// reach (l <= c) or z + sqrt(reach^2 - (l - c)^2), minus 0.015; a higher value sets h and
// kind.
void contint(const CandidateTable& cand, std::span<const int> near, float u, float c, float& h, int& kind);

}  // namespace sweep::fin1
