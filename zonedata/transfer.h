// Frame transfers of points and boxes between a frame slot and the computation frame, and
// the widening of a box by a point.
//
// Points are three floats; boxes are Box6 (xmin, xmax, ymin, ymax, zmin, zmax). The transfers
// use the frame table (zonedata/frames.h) and do not look at its status: while the slot or the
// computation frame is not loaded, a point comes back as it was given.
#pragma once

#include "zonedata/frames.h"

namespace zonedata {

// A point from frame slot `slot` to the computation frame.
void trfcal(float x, float y, float z, float& xo, float& yo, float& zo, int slot);
// A point from the computation frame to frame slot `slot`.
void trfrep(float x, float y, float z, float& xo, float& yo, float& zo, int slot);

// The box in the computation frame that encloses a box given in frame slot `slot`. The
// slot's Z axis counts as vertical when (0, 0, 0) and (0, 0, 10) carried to the computation
// frame differ by at most 0.001 in x and in y; the result then encloses the five corners
// (xmin, ymin, zmin), (xmax, ymin, zmin), (xmax, ymax, zmin), (xmin, ymax, zmin) and
// (xmin, ymin, zmax), otherwise all eight corners. It starts from
// (999999, -999999, 999999, -999999, 999999, -999999).
void trfbox(const Box6& box, Box6& out, int slot);

// Widens a box to take a point: per axis the minimum becomes the point's coordinate when it
// is smaller, the maximum when it is larger.
void trfadd(float x, float y, float z, Box6& box);

}  // namespace zonedata
