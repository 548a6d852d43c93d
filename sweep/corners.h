// Corner post-processing of strategy code 601: the path that the adaptive projection left in
// the PathPointTable is reduced, its small chamfers at valleys are sharpened, its clearance
// path is written, it is reduced again, written as a pass when $TMP/con3d.tmp exists, and
// its valley corners (where the slope increases sharply between two straight sides) go to
// the corner file with a factor between 0.15 and 0.9 that grows with the angle between the
// sides (x 10000.0 in the file; 100.0 before the last clamp marks two long sides).
//
// concoin (position, n)
//   n <= 2: nothing. redpoly 0.005 / 1.0; trtcoin (1, 1, n); ecdega; redpoly 0.002 / 5.0;
//   with con3d.tmp ecpass forwards; usable range [b, e] without the leading and trailing
//   gaps (|z| > 90000): b = e writes nothing more; the corner test at every h = b+1 .. e-1
//   whose point and neighbours are not gaps; the path end record (four 99999.0).
// trtcoin (first, flag, n)
//   For k = first+1 .. n-2, Q1..Q4 = points k-1 .. k+2 (no gap): slopes s1 of Q1Q2 and s2 of
//   Q3Q4 with s1 <= s2, |atan s1 - atan s2| >= 0.1 and |du| + |dz| of Q3Q4 >= 0.03: Q2 is
//   replaced by the crossing X of the lines Q1Q2 and Q3Q4 when intlig2d (Q2, Q3, X) < 0.01.
// intdroi (A, B, C, D)  crossing of lines AB and CD; none when their slopes differ by less
//   than 0.001; y on the flatter line.
// intlig2d (A, B, M)    distance of M from the line AB, negative when M lies more than 0.01
//   above the foot. A vertical AB (du = 0) has its foot at (xA, yM).
// cercle3p (k)          radius of the circle through points k-1, k, k+1: 90000.0 over a
//   gap, 9999999.0 for |u(k) - u(k-1)| < 0.001 or nearly collinear points.
//
// concoin is a template over the reducer and the writer of its outputs, so that other
// builds of the sweep can hand their own; the program's form uses redpoly and the pass
// files of sweep/passfiles.h.
#pragma once

#include <cmath>

#include "sweep/passfiles.h"

namespace sweep {

void intdroi(float xA, float xB, float xC, float xD, float yA, float yB, float yC, float yD, float& x, float& y,
             int& ok);
void intlig2d(float xA, float yA, float xB, float yB, float xM, float yM, float& d);
float intlig2d(float xA, float yA, float xB, float yB, float xM, float yM);
float cercle3p(const PathPointTable& t, int k);
void trtcoin(PathPointTable& t, int first, int flag, int n);

// The corner test at point h of the path (points b .. e usable): the factor to write, or a
// value below 0.15 when the point is no corner. Public for the tests.
float corner_factor(const PathPointTable& t, int h, int b);

// The program's reducer and writer.
struct SweepCornerOps {
  void reduce(PathPointTable& t, float tolerance, float length_limit) { redpoly(t, tolerance, length_limit); }
  void clearance(const PathPointTable& t, float position) { ecdega(t, position); }
  void pass(const PathPointTable& t, float position) { ecpass(kPassUnit, t, position, 1); }
  void corner(float position, float u, float z, float factor) { write_corner(kCornerUnit, position, u, z, factor); }
  void end() { write_corner_end(kCornerUnit); }
};

template <class Ops>
void concoin_with(Ops& ops, PathPointTable& t, float position, int& n, bool corner_output) {
  n = t.count;
  if (n <= 2) return;
  ops.reduce(t, 0.005f, 1.0f);
  n = t.count;
  trtcoin(t, 1, 1, n);
  ops.clearance(t, position);
  ops.reduce(t, 0.002f, 5.0f);
  n = t.count;
  if (corner_output) ops.pass(t, position);
  int e = n;
  while (e > 1 && std::fabs(t.point(e).z) > 90000.0f) --e;
  int b = 1;
  while (b < e && std::fabs(t.point(b).z) > 90000.0f) ++b;
  if (b == e) return;
  for (int h = b + 1; h <= e - 1; ++h) {
    if (t.point(h).z > 90000.0f || t.point(h - 1).z > 90000.0f || t.point(h + 1).z > 90000.0f) continue;
    const float f = corner_factor(t, h, b);
    if (f >= 0.15f) ops.corner(position, t.point(h).u, t.point(h).z, f);
  }
  ops.end();
}

// The program's form: the process-wide path table, the corner-output switch of the options.
void concoin(float position, int& n);

}  // namespace sweep
