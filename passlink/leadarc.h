// Lead arcs: short circular arcs, in the plane of constant x through a pass end, that let the
// tool enter and leave the cut tangentially. An arc comes from a circle of the lead-arc
// radius tangent to the pass at its end P and above it, in whole degrees of the degree
// tables: 9 points, 5 degrees apart, from 45 to 5 degrees before P (entry) or from 5 to 45
// degrees after it (exit). It is compared with the part's section under it (a tool-height
// profile): accepted, raised slightly onto the part, or refused.
#pragma once

namespace passlink {

inline constexpr int kArcPoints = 9;

struct ArcPoles {
  float y1 = 0.0f, z1 = 0.0f;  // pole 1: beyond the end of the exit arc before a marker
  float y2 = 0.0f, z2 = 0.0f;  // pole 2: before the start of the entry arc after a marker
  float distance = 0.0f;       // set by the pass preparation
};
ArcPoles& arc_poles();

// calarc: the arc at the pass end P = (x, y, z) with its neighbour (y2, z2) in the same
// pass (the point after P for an entry arc, side 1; the point before for an exit arc,
// side 0). status 0 accepted, 1 refused; ay, az, count: the arc's points in writing order.
// With the debug switch, $TMP/cercle.res and $TMP/verif.res are written.
void calarc(float x, float y, float z, float y2, float z2, int side, int& status, float ay[kArcPoints],
            float az[kArcPoints], int& count, bool debug);

// Rounding to the nearest whole degree, halves away from zero.
int round_degree(float a);

}  // namespace passlink
