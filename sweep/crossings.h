// Section crossings, clipping and limit intervals: the routines that fill the projection
// kernel's tables (sweep/kernel.h) for one section position before it is projected.
//
// Coordinates: for a section at position pos, the section coordinate x is the one that is
// constant along the section (world x with direction flag 0, world y with 1) and the
// abscissa u is the other one; every point is passed in that order (x, u, z).
//
// ProjectionKernel members (the free functions below call them on the process-wide
// kernel):
//
// intlim (pos, extent min in, extent max in, extent min out, extent max out, direction,
//         section count in/out)
//   The boundary intervals of the section from the limit edges of $TMP/zlmlim.tmp (unit 29,
//   opened by the main program; rewound here at the end of every call). tol := 0.002;
//   L := (-80000, 80000); cmin := 99999, cmax := -99999; extent out := extent in. Every
//   edge (x1, y1, x2, y2) — (y, x) pairs with direction flag 1 — is crossed with the
//   section (intplan); each crossing abscissa is appended to L and widens [cmin, cmax].
//   Near-duplicates: for each L[i] <= 90000 the first later L[j] within tol makes
//   L[i] := 99999, and L[j] too when |L| is even. L is sorted; g := its entries below 90000.
//   g even: extent out := [max(min in, cmin), min(max in, cmax)] and the pairs (L1, L2),
//   (L3, L4), ... are appended as (u1, 99998, u2, 99998) of kind 40. g odd: once again with
//   tol 0.1; still odd: ecmess "**** bad boundary curve ********" and ecerr 500 " lim in "
//   followed by this module's identification text. A file without an edge (or a read
//   failure at its first record) changes nothing but extent out := extent in. With the apr
//   flag no interval is made and the extent out is the extent in.
//
// intgrille (nx, ny, first, kind, pos, xs, us, zs, count in/out)
//   The element's grid points are entries first .. first + nx ny - 1 of the three arrays
//   (entry i at index i - 1), row by row (nx points per row). For every cell (i, j), corners
//   p1 (i, j), p2 (i+1, j), p3 (i+1, j+1), p4 (i, j+1), the edges p1p2, p2p3, p3p4, p4p1 in
//   that order: with the section coordinates xa, xb (each taken as pos + 0.001 when within
//   0.001 of pos), an edge with exactly one end below pos adds its crossing (u, z) at
//   t = (pos - xa)/(xb - xa), or both its ends when |xb - xa| < 0.001. Two points give one
//   section segment between them; more, one from the point of smallest u to that of
//   largest u (the first found on a tie); fewer, nothing. Each segment gets the kind.
//
// bandsec (centre offset c1, pos, tip radius R1, across min, across max)
//   The candidate bands of the section from tool slot 1, rho1 := c1 + R1:
//   pos - rho1 + 0.005 < x < pos + rho1 - 0.005 and across min - rho1 - 1 <= u <= across
//   max + rho1 + 1; keeps rho1, rho1^2 and c1. A new section: the SegmentTable is emptied.
//
// bandelem (centre offset c, pos, tip radius R, type, u min, u max)
//   The segment bands of the current contact element, rho := c + R:
//   pos - rho - 0.01 < x < pos + rho + 0.01 and u min .. u max; keeps the type.
//
// clipsdr (candidate count in/out, x1, u1, z1, x2, u2, z2, slot)
//   One 3-D segment of a contact element: the ends ordered so that x1 <= x2; kept only when
//   x1 < pos + rho + 0.01, x2 > pos - rho - 0.01, not both u above the u band and not both
//   below it; D := end - start, dropped when |D|^2 < 0.0001; appended to the SegmentTable
//   (start, D, slot, fresh 1; more than its capacity is the report below); candidates: one
//   at the midpoint when the double margin exceeds |D|, otherwise n := INT(|D|/band chord
//   + 1) and n + 1 at start + (k/n) D, k = 0 .. n (bandseg).
//
// bandseg (candidate count in/out, x, u, z, segment, type)
//   One candidate: in the flat-area variant a type other than 3 makes z := 80000.0; kept
//   only inside the candidate x band (strictly) and the candidate u band (inclusive);
//   d2 := (x - pos)^2; reach := sqrt(rho1^2 - d2) when c1 <= 0 (a ball end), else the
//   enlarged tip radius; stored at position count + 1 (from 300000 on in $TMP/cer.tmp).
//
// elimseg (count, candidate count)
//   Not called by the program: marks as duplicates the contact segments whose start and
//   vector agree with an earlier one in order of x1 (x1, y1, dx and dy within 0.01, z1 and
//   dz within 0.001), prints "nb seg eli=" with the count and the duplicates, and gives the
//   candidates of the duplicates the abscissa -9999999.0.
//
// SegmentTable overflow: the 80-character line "(a6,i10,a50)" of "nsdr", the count and "to
// many points call your support" to ecmess, "try to reduce the radius " to ecmess, then
// ecerr 100 "tabsdr".
#pragma once

#include <span>

#include "sweep/kernel.h"

namespace sweep {

// Crossing of a 3-D segment with the plane x = pos: ok := 0; an end whose x lies within
// 0.001 of pos is moved to pos + 0.001 (in the caller's variables); when pos lies between
// x1 and x2 (inclusive) and |x2 - x1| >= 0.0001, t := (pos - x1)/(x2 - x1), u and z
// interpolated, ok := 1.
void intplan(float& x1, float u1, float z1, float& x2, float u2, float z2, float pos, float& u, float& z, int& ok);

// Height of a 2-D segment at abscissa ut: ok := 0; when |u2 - u1| >= 0.001, t := (ut -
// u1)/(u2 - u1), and when -0.00001 <= t <= 1.00001, z := z1 + t (z2 - z1), ok := 1.
void intsegl(float u1, float z1, float u2, float z2, float ut, float& z, int& ok);

// Whether a segment's box meets a window: ok := 0 when, with direction flag 0, both xa, xb
// are below w1 or both above w2, or both ya, yb below w3 or both above w4; with any other
// flag, both x below w5 or above w6, or both y below w1 or above w2. Otherwise ok := 1.
void chevseg(float xa, float ya, float xb, float yb, float w1, float w2, float w3, float w4, float w5, float w6,
             int direction, int& ok);

// Distance of two 3-D points (the routine of the pass files), in the program's form.
void distpp(const float p[3], const float q[3], float& d);

// Squared distance of p from the line through a and b (|p - a|^2 when a = b). Not called.
void projpt(const float p[3], const float a[3], const float b[3], float& d2);

// The routines on the process-wide kernel.
inline void intlim(float position, float extent_min_in, float extent_max_in, float& extent_min_out,
                   float& extent_max_out, int direction, int& count) {
  kernel().intlim(position, extent_min_in, extent_max_in, extent_min_out, extent_max_out, direction, count);
}
inline void intgrille(int nx, int ny, int first, int kind, float position, std::span<const float> xs,
                      std::span<const float> us, std::span<const float> zs, int& count) {
  kernel().intgrille(nx, ny, first, kind, position, xs, us, zs, count);
}
inline void bandsec(float centre_offset, float position, float tip_radius, float across_min, float across_max) {
  kernel().bandsec(centre_offset, position, tip_radius, across_min, across_max);
}
inline void bandelem(float centre_offset, float position, float tip_radius, int type, float u_min, float u_max) {
  kernel().bandelem(centre_offset, position, tip_radius, type, u_min, u_max);
}
inline void clipsdr(int& candidate_count, float x1, float u1, float z1, float x2, float u2, float z2, int slot) {
  kernel().clipsdr(candidate_count, x1, u1, z1, x2, u2, z2, slot);
}
inline void bandseg(int& candidate_count, float x, float u, float z, int segment, int type) {
  kernel().bandseg(candidate_count, x, u, z, segment, type);
}
inline void elimseg(int count, int candidate_count) { kernel().elimseg(count, candidate_count); }

}  // namespace sweep
