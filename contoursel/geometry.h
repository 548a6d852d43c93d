// The plane geometry of the contour classification: the limit contours, the scan-line
// crossings of the inside/outside test, the sampling of contour edges and the cuts of a
// contour edge at the limit contours.
//
// Everything works in the plane (x, y) in 4-byte reals; z only travels with the points. The
// tables are fixed: a write beyond a table's capacity ends the run with the numbered error
// 100 and the table's name (core::ecerr).
//
// Constants (4-byte reals): 0.001 the vertex nudge of the scan lines, 0.0001 the shortest
// usable span or edge, 0.0005 the distance under which two crossings are one, 1e-6 the
// smallest sampling step, 1e-7 the coincidence and parallelism tolerance of a cut, 0.02 the
// box tolerance of a cut, 90000 the coordinate above which a value is a marker.
#pragma once

namespace contoursel {

inline constexpr int kLimitPoints = 100000;   // limit points
inline constexpr int kLimitContours = 10000;  // limit contours
inline constexpr int kCrossings = 400;        // crossings of one scan line
inline constexpr int kCuts = 1000;            // cuts of one edge
inline constexpr int kSamples = 1000;         // sample points of one edge

inline constexpr float kVertexNudge = 0.001f;
inline constexpr float kShortestSpan = 0.0001f;
inline constexpr float kCrossingMerge = 0.0005f;
inline constexpr float kSmallestStep = 1e-6f;
inline constexpr float kCutTolerance = 1e-7f;
inline constexpr float kCutBoxTolerance = 0.02f;
inline constexpr float kMarkerLimit = 90000.0f;

// The names of the tables in the numbered error of a full table.
inline constexpr const char* kLimitPointsName = "TABLEAU contdi x,y,z";
inline constexpr const char* kLimitContoursName = "TABLEAU fin contdi";
inline constexpr const char* kCrossingsName = "TABLEAU lignelim";
inline constexpr const char* kCutsName = "TABLEAU coupelim";
inline constexpr int kTableFull = 100;

struct Pt {
  float x = 0;
  float y = 0;
};

// The limit contours. Point i (0-based) has x[i], y[i] and the number (1, 2, ...) of the
// limit contour it belongs to, kept as a real. end[0] is 0 and end[k] the number of points
// up to the last point of limit contour k, so that limit contour k is made of the points
// end[k - 1] to end[k] - 1; it is not closed implicitly. Points after the last closed
// contour count in `points` and carry the number contours + 1.
struct LimitTables {
  float x[kLimitPoints];
  float y[kLimitPoints];
  float number[kLimitPoints];
  int end[kLimitContours + 1];
  int points = 0;
  int contours = 0;

  LimitTables() : end{} {}
  // Appends a point to the open contour (ecerr 100 kLimitPointsName when full).
  void add_point(float px, float py);
  // Closes the open contour at the points so far (ecerr 100 kLimitContoursName when full).
  void close_contour();
};

// The cuts of one edge: up to kCuts points with the number of the limit contour cut.
struct Cuts {
  float x[kCuts];
  float y[kCuts];
  float number[kCuts];
  int count = 0;
};

// The distance between two points of three reals.
float dist3(const float a[3], const float b[3]);
// The distance in the plane (dist3 with z = 0).
float dist2(Pt a, Pt b);

// The crossing of the edge (a1, b1)-(a2, b2) with the line a = v: a is the coordinate that
// is constant along the line, b the coordinate along it. An end whose a lies within 0.001
// of v is taken at v + 0.001 for the test (so a line through a vertex meets one of its two
// edges); no crossing when v is beyond both ends, or when the edge spans less than 0.0001
// across the line. True and the crossing b in `result` when found.
bool intlign(float a1, float b1, float a2, float b2, float v, float& result);

// The crossings of the line x = v (direction 1: the results are y values) or y = v
// (direction 2: x values) with the edges of every closed limit contour, sorted ascending;
// of crossings closer than 0.0005 to the next only the last is kept. Returns the count
// (crossings holds kCrossings values; ecerr 100 kCrossingsName beyond).
int lignelim(const LimitTables& limits, int direction, float v, float* crossings);

// Sample points of the segment AB (points of three reals) at about `step` apart: the m - 1
// interior points of AB cut into m = length / step parts (at most 1000), or the two ends
// when the step is below 1e-6, AB is shorter than 0.0001, m is 2 or less or no number
// (a length or step that is not finite: the ends stand for the segment). Returns the
// count; x, y and z hold kSamples values.
int decseg(const float a[3], const float b[3], float step, float* x, float* y, float* z);

// The crossing of the segments P1P2 and Q1Q2: P1 when it coincides with Q1 or Q2 (both
// coordinates within 1e-7), else P2 when it coincides with either; else the crossing of
// the two lines when they are not parallel and it lies within 0.02 of the boxes of both
// segments. True and the crossing in x, y when found.
bool intseg(Pt p1, Pt p2, Pt q1, Pt q2, float& x, float& y);

// The cuts of the edge from p1 to p2 with the limit contours: every pair of consecutive
// limit points of one limit contour (none of their coordinates above 90000) is tested with
// intseg; the cuts are in the order of the limit points. Returns the count (ecerr 100
// kCutsName beyond kCuts).
int coupelim(const LimitTables& limits, Pt p1, Pt p2, Cuts& cuts);

// Puts the cuts of an edge in the order of their distance from the edge's start (a stable
// sort: cuts at the same distance keep their order), so that walking them follows the edge.
void sort_cuts_along_edge(Cuts& cuts, Pt start);

// The walk through the cuts of one edge (0-based indexes): the first cut, the pieces
// between cuts (i, i + step) for i from loop_start to loop_end, and the last cut.
struct CutWalk {
  int first = 0;
  int loop_start = 0;
  int loop_end = 0;
  int last = 0;
  int step = 1;
};

// The direction of the walk through `count` (2 or more) cuts: forwards when the last cut is
// farther from the previous point than the first, backwards otherwise.
CutWalk ordcoup(const Cuts& cuts, Pt previous);

}  // namespace contoursel
