// Contact heights of the projection kernel: at a sample abscissa u of a section, the height
// at which the tool stands over the section segments of the fine band (read directly) and
// over the contact segments of the near candidates (searched with the tool profiles of the
// tool table), and the decision that turns the result into the path height.
//
// A strategy calls, per sample, hautseg, then contelem (contelemp in the flat-area
// variant), then choixz. The values passed between them:
//   h          the best height so far; -99999.0 when nothing is under the tool
//   forbidden  1 when u lies in a boundary interval
//   kind       of the section segment that gave h, or the type of the tool slot of the
//              contact segment that gave h, or 0
//   index      the section segment (> 0) or minus the contact segment (< 0) that gave h
//   end        u2 of the section segment that gave h
//
// ProjectionKernel members (the free functions below call them on the process-wide
// kernel):
//
// hautseg (fine, u, h, forbidden, kind, index, end)
//   Over SectionActiveList[1..fine]: lo := u - 0.005, hi := u + 0.005; h := -99999.0,
//   forbidden := 0, kind := 0; the height-query counter grows by one. An entry with u1 > hi
//   or u2 < lo is skipped; with u1 <= u <= u2 its height is the interpolation (or the
//   larger end height when u2 - u1 < 0.001); otherwise u lies within 0.005 beyond an end:
//   when z2 > z1 it counts only for u >= u2 (height z2), else only for u <= u1 (height z1).
//   A height above h sets kind, index and end; a boundary interval (kind 40) then sets
//   h := 99999.0, forbidden := 1 and ends the query; any other entry sets h.
//
// contelem (u, centre offset of slot 1 (not used), near, h, kind, index)
//   Over NearCandidateList[1..near] in its order: a candidate whose segment is not fresh is
//   skipped; the loop stops at the first candidate with z + reach < h; d^2 := (u(k) - u)^2
//   + d2(k), skipped when above slot 1's squared total radius; the estimate z + slot 1's
//   tabulated profile at INT(d^2 scale) must beat h; then the segment is marked examined
//   (fresh := 0, appended to the examined list), clipped to its own tool's circle (contpt)
//   and searched (contseg); a height above h sets h, kind := the slot's type and index :=
//   -segment. At the end marqlist makes the examined segments fresh again, so each contact
//   segment is examined at most once per sample. The summary of the near list
//   (sweep/nearindex.h) lets the loop pass over the blocks of candidates that lie beyond
//   slot 1's reach or belong to one segment already examined, with the same result.
// contelemp: the same, the loop also stopping when the current kind is 3 and the
//   candidate's z is below 60000.0.
//
// contpt (slot, u, segment, start out, end out, h) -> ok
//   The contact segment relative to the tool axis at (section position, u), in double: a
//   := start - axis, b := a + (dx, dy); an end within the slot's squared total radius rho^2
//   bounds the piece; otherwise the circle |a + t (dx, dy)|^2 = rho^2 is solved (no
//   contact when the discriminant is at most 1e-6); with neither end inside, the piece is
//   [t1, t2] and needs t1 < 1 and t2 > 0. The piece ends (x, u relative to the axis, z) are
//   returned; ok when R(slot) + the higher end z - 0.005 >= h.
//
// contseg (slot, start, end, h) -> ok
//   The highest tool position along the piece, with H(P) := the profile height of the slot
//   at P (hautout of x^2 + u^2, base z): a piece shorter than 0.001 in x and u takes the
//   higher of h, H(start), H(end); otherwise both ends are tried with a probe at the
//   fraction f := min(0.03/L, 0.03) inside, the climb runs from the better end in n :=
//   max(4, INT(2 (L + |dz|) + 1)) steps while the height rises, and is refined around the
//   point where it stopped in steps of 0.4 of the last one until the best height changes
//   by less than 0.002 (at most 64 rounds). ok when h was raised.
//
// choixz (h, floor F, clearance out, maximum height (not used), kind, forbidden (not used),
//         u, extent max, extent min, index)
//   1. No contact (h below -90000.0): with the mini flag h := clearance := F, else h :=
//      clearance := 99999.0; index := 0; done.
//   2. F above h: with the mode-opt flag h := clearance := 99999.0, index := 0, done;
//      otherwise h := F, index := 0, kind := 0.
//   3. clearance := h.
//   4. kind 3 and (the flat-area flag or not the mini flag): h := 99999.0, index := 0.
//   5. u beyond [extent min, extent max]: h := 99999.0, index := 0.
#pragma once

#include "sweep/kernel.h"

namespace sweep {

// The height of a section segment under the sample u with the window [lo, hi] around it:
// false when the entry lies outside the window or counts not at u (u within the window
// beyond an end: when z2 > z1 it counts only for u >= u2, else only for u <= u1); with u1
// <= u <= u2 the interpolation, or the larger end height when u2 - u1 < 0.001.
inline bool section_height(const SectionSegment& s, float u, float lo, float hi, float& z) {
  if (s.u1 > hi || s.u2 < lo) return false;
  if (s.u1 <= u && u <= s.u2) {
    if (s.u2 - s.u1 >= 0.001f) {
      z = s.z1 + (u - s.u1) / (s.u2 - s.u1) * (s.z2 - s.z1);
    } else {
      z = s.z1 < s.z2 ? s.z2 : s.z1;
    }
    return true;
  }
  if (s.z2 > s.z1) {
    if (!(u >= s.u2)) return false;
    z = s.z2;
  } else {
    if (!(u <= s.u1)) return false;
    z = s.z1;
  }
  return true;
}

inline void hautseg(int fine, float u, float& h, int& forbidden, int& kind, int& index, float& end) {
  kernel().hautseg(fine, u, h, forbidden, kind, index, end);
}
inline void contelem(float u, float centre_offset, int near, float& h, int& kind, int& index) {
  kernel().contelem(u, centre_offset, near, h, kind, index);
}
inline void contelemp(float u, float centre_offset, int near, float& h, int& kind, int& index) {
  kernel().contelemp(u, centre_offset, near, h, kind, index);
}
inline void contpt(int slot, float u, int segment, float start[3], float end[3], float h, int& ok) {
  ok = kernel().contpt(slot, u, segment, start, end, h) ? 1 : 0;
}
inline void contseg(int slot, const float start[3], const float end[3], float& h, int& ok) {
  ok = kernel().contseg(slot, start, end, h) ? 1 : 0;
}
inline void choixz(float& h, float floor, float& clearance, float max_height, int& kind, int forbidden, float u,
                   float extent_max, float extent_min, int& index) {
  kernel().choixz(h, floor, clearance, max_height, kind, forbidden, u, extent_max, extent_min, index);
}

}  // namespace sweep
