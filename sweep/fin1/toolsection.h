// The tool-section model of the first-generation sweep.
//
// A long part-base segment is not searched for tool contacts: the surface the tool sweeps
// along it is approximated by two copies of the tool's cross-section, one at each end of
// the segment and perpendicular to it. The two copies are a grid of two rows that a
// section plane cuts like any element grid, and the heights of the crossings already hold
// the tool. Shorter segments become rows of contact points spaced by the section step.
//
//   parsect   the section step, long step, short step and the outer and inner radii of a
//             tool (tip radius a, centre offset b, thickness c)
//   angsect   the angle step d := 2 acos((rho - tau) / rho) of the angle table, in degrees
//   tabangl   the angles of a cross-section, 0 to 180 degrees, as sines and cosines
//   repseg    the frame of a segment: unit direction e, horizontal normal t and w := e x t
//   sectout   the two copies of a cross-section appended to point arrays, with their box
//   redspan   the chord reduction of a row of 3-D points
//   sectout0  the earlier builder of ball cross-sections (nothing calls it)
//
// Every real is a 4-byte float and every computation is done in float.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace sweep::fin1 {

// The values of parsect. A tool below 0.2 in size has no section: the steps are
// NO_STEP / NO_LONG_STEP / NO_STEP and the radii 0.
inline constexpr float NO_STEP = 9999999.0f;
inline constexpr float NO_LONG_STEP = 999999.0f;

struct SectionSteps {
  float step = 0.0f;       // L, the spacing of contact points
  float long_step = 0.0f;  // 4 L: a longer segment becomes a cross-section
  float short_step = 0.0f; // L / 4
  float outer = 0.0f;      // outer radius, |a + c + 0.015|
  float inner = 0.0f;      // inner radius (the corner radius of cross-sections)
};

// s := a + b + c, p := a + c. s < 0.2: no section. Otherwise ro := p + 0.015,
// delta := p + 0.01 (p + 0.012 when s < 1.5), L := 2 sqrt(ro^2 - delta^2); the inner
// radius is p when b != 0, else p + 0.012; both radii are absolute values. A tool whose
// ro^2 - delta^2 is not positive (a very negative thickness) has no section either, so
// that no step is ever NaN.
SectionSteps parsect(float a, float b, float c);

// The angle step of the cross-sections for a reach rho and a chord tolerance tau:
// 2 acos((rho - tau) / rho) in degrees, the argument clamped to [-1, 1] and the result
// at least MIN_ANGLE_STEP (so that tabangl never divides by 0 and never sees NaN).
inline constexpr float MIN_ANGLE_STEP = 0.5f;
float angsect(float rho, float tau);

struct AngleTable {
  std::vector<float> sine;
  std::vector<float> cosine;
  int count() const { return int(sine.size()); }
};

// The angles i d from 0 below 180 without a flat radius; with one (flat != 0), the angles
// i d below 87, then 87 + i h below 89 (h := 0.1 d), 89 + i g below 91 (g := 0.05 d),
// 91 + i h below 93 and 93 + i d up to 180. A table whose last angle is below 180 gets
// (sine 0, cosine -1) appended. A d below MIN_ANGLE_STEP (or NaN) counts as MIN_ANGLE_STEP.
AngleTable tabangl(float d, float flat);

struct SegmentFrame {
  std::array<float, 3> w{};  // e x t, z never negative
  std::array<float, 3> t{};  // horizontal normal (-Dy, Dx, 0) / |(Dx, Dy)|
  bool ok = false;           // false for a segment shorter than 0.01 in plan (or vertical)
};
SegmentFrame repseg(float x1, float y1, float z1, float x2, float y2, float z2);

// Point arrays that cross-sections are appended to: `used` points are in use, the arrays
// hold capacity() points.
struct PointArrays {
  std::span<float> x, y, z;
  int used = 0;
  int capacity() const { return int(x.size()); }
};

enum class SectStatus {
  ok,       // both copies appended
  noframe,  // the segment has no frame (repseg failed): nothing appended
  full,     // the two copies do not fit after the points in use: nothing appended
};

struct SectResult {
  SectStatus status = SectStatus::noframe;
  int per_copy = 0;  // points per copy
  float xmin = 999999.0f, xmax = -999999.0f, ymin = 999999.0f, ymax = -999999.0f;
};

// The two copies of the cross-section of a tool of flat radius R and corner radius G
// along the segment start -> end. Without a flat radius (R == 0) the points are
// start + G v with v := w sin + t cos over the angle table, heights lowered by 0.01. With
// one, each point is pushed out horizontally by R (q := 1 / |(vx, vy)|, 0 below 0.0001),
// w is taken vertical when its plan length is below 0.001 and otherwise, for G < 0.05,
// horizontal with the heights raised by G; with reduce set the points are reduced by
// redspan at 0.005. The first copy sits at the start, the second is moved by end - start;
// pts.used grows by twice the points per copy; the box covers both copies, widened by 0.1.
SectResult sectout(const AngleTable& angles, float R, PointArrays& pts,
                   const std::array<float, 3>& start, const std::array<float, 3>& end, float G,
                   bool reduce);

// The earlier builder: the ball cross-section (start + G v, heights lowered by 0.01) of
// radius G, never reduced.
SectResult sectout0(const AngleTable& angles, PointArrays& pts, const std::array<float, 3>& start,
                    const std::array<float, 3>& end, float G);

// Keeps the first and the last point and, between them, the ends of chords: from an anchor
// A, a chord to point i holds while every point between lies within tol of the 3-D line
// A -> i and it covers at most 10 points (its ends included); where it breaks, point i - 1
// is kept and becomes the anchor. The kept points move to the front; n is updated.
void redspan(float* x, float* y, float* z, int& n, float tol);

}  // namespace sweep::fin1
