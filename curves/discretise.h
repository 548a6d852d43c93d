// The adaptive curve discretiser: the curves of a curve entity file (curves/curvefile.h)
// become points whose spacing follows the curvature, each curve followed by the separator
// point (100000, 100000, 100000).
//
// trtcrv reads the whole file on unit 15; trtent reads and discretises the next entity;
// dscrb samples one curve (plain mode only); calpoc evaluates the current curve. The
// discretiser keeps its own tables (discretiser_poles(), discretiser_splines(),
// discretiser_polyline()), the current curve's type, pole count and range, and the output
// of the current entity, which grows as needed.
//
// Points are x, y, z triples (float[3]).
#pragma once

#include <string_view>
#include <vector>

namespace curves {

constexpr float kSeparator = 100000.0f;

struct CurvePoint {
  float x, y, z;
};

// Discretises every entity of the file into at most `capacity` points (points[0 ..]),
// with the chordal tolerance `tolerance`; the points are divided by `scale` (markers, whose
// |z| is at least 90000, are kept as produced). status: 0 done; 1 the file could not be
// opened (no points); 2 the points did not fit (the points held so far are returned).
// Curves that join (a separator between two equal points) are compacted (cmppts).
void trtcrv(float scale, std::string_view name, int capacity, float points[][3], int& count, float tolerance,
            int& status);
// trtcrv with the tolerance 0.001.
void trtcr1(float scale, std::string_view name, int capacity, float points[][3], int& count, int& status);
// Reads and discretises the next curve entity of unit 15 (scale records change the scale
// factor to scale times their value); eof 1 at the end of the file.
void trtent(float scale, int& eof);
// dscrb in plain mode.
void dscrb0(int n, int type);
// The adaptive sampler of one curve of n poles of the type, whose body is read from unit
// 15. Only mode 0 (no transformation) exists: any other mode is a fatal error.
void dscrb(int n, int type, int mode, const float* transformation);
// The point of the current curve at t (times the scale factor in plain mode). A type
// without an evaluator: fatal "type de courbe % inconnu" (routine "calpoc").
void calpoc(int type, float t, float point[3]);
// The distance of two points.
float dstent(float x1, float y1, float z1, float x2, float y2, float z2);
// Removes the separators between curves that join (the separator and the last point before
// it when the point after it is that point within 0.001).
void cmppts(float points[][3], int& count);
// The output of the last entity discretised.
const std::vector<CurvePoint>& entity_points();

// Hooks of the discretiser. calpnu evaluates a base surface for the offset surface: it does
// nothing (the point is left as it is) unless an evaluator is installed; calpnv does
// nothing.
using SurfaceEvaluator = void (*)(int surface, float u, float v, float point[3]);
void set_surface_evaluator(SurfaceEvaluator f);
void calpnu(int surface, float u, float v, float point[3]);
void calpnv(int a, int b);

}  // namespace curves
