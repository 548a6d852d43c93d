// Plane and space geometry routines of the curve library: distances, signs and products,
// constructions, intersections, polygons and paths.
//
// Points are single-precision reals. A point "(2)" or "(3)" is an array of its x, y (and z);
// a plane routine that hands over to a space routine passes z = 0. Point lists are parallel
// arrays X, Y (and Z) that point at element 1: X(i) is x[i - 1]. In a point list a point
// whose x is at least 99990 is a separator between polylines, never a point, and no segment
// is formed with it (is_separator). Closed polygons repeat their first point at the end.
// What cannot be computed is reported as 99999 (kNoValue), a 0 result or a flag, as each
// routine says.
//
// Work tables are fixed and process-wide. Two routines stop the program when their input
// would overflow them: mespol above 5000 points ("nn > 5000") and chemin above 300 points
// (" n > 300"). Such a stop writes its text and a line end on the console and ends the run
// with exit code 0 at once, without the error trail's normal end, so that the run counts as
// failed (console_stop).
#pragma once

#include <string_view>

namespace curves {

constexpr float kNoValue = 99999.0f;         // a result that cannot be computed
constexpr float kSeparatorFrom = 99990.0f;   // x at or above it: a separator
constexpr float kPolygonBoxBelow = 99990.0f; // mespol's box: points with x <= 99990

inline bool is_separator(float x) { return x >= kSeparatorFrom; }

// The stop of the library on a full work table or an unclosable contour: the text and a
// line end on standard output, then exit code 0 (through the normal exit, so that the exit
// routines run). The error trail is left as it is.
[[noreturn]] void console_stop(std::string_view text);

// ---------------------------------------------------------------------------------------
// Distances, signs and products.

// Euclidean distance.
float dstp3d(float x1, float y1, float z1, float x2, float y2, float z2);
// Distance from P to the line AB, |(P - A) x (B - A)| / |B - A|; 99999 when A = B.
float dstpdr(const float p[3], const float a[3], const float b[3]);
// Distance between the lines P1P2 and P3P4, |W.(U x V)| / |U x V| with U = P2 - P1,
// V = P4 - P3, W = P1 - P3; 99999 when U x V = 0.
float dstdd(const float p1[3], const float p2[3], const float p3[3], const float p4[3]);
// Foot F = A + s (B - A) of P on the segment AB, s = ((P - A).(B - A)) / |B - A|^2; flag 1
// when |B - A|^2 > 1e-7 and 0 <= s <= 1, else flag 0 (F is then A + s (B - A) when s could
// be computed, A otherwise, and not meaningful).
void prjseg(int& flag, const float p[3], const float a[3], const float b[3], float f[3]);
// |det| of the rows A, B, K.
float detabs(const float a[3], const float b[3], const float k[3]);
// ((B - A) x (K - A)) / 2: positive when A, B, K turn counter-clockwise.
float airtri(const float a[2], const float b[2], const float k[2]);
// The sign of (A - K) x (B - K): +1, -1, or 0 when it is exactly 0.
int sgnori(const float a[2], const float b[2], const float k[2]);
// The sign of (B - A) x (D - K); 0 when its magnitude is below 0.0001.
int sgnor2(const float a[2], const float b[2], const float k[2], const float d[2]);
// The angle between the lines P1P2 and P3P4, acos(min(|cos|, 1)), 0 to pi/2; 99999 when a
// line has length 0.
float angvec(const float p1[3], const float p2[3], const float p3[3], const float p4[3]);
// N = (B - A) x (D - K).
void prdvec(const float a[3], const float b[3], const float k[3], const float d[3], float n[3]);
// For the segment (x1, z1)-(x2, z2) of a profile plane: 1 when x lies within
// [min(x1, x2), max(x1, x2)] and z is below the segment's height at x, -1 when above; 0 on
// it, outside the range, or for x1 = x2.
int sousseg(float x1, float z1, float x2, float z2, float x, float z);

// ---------------------------------------------------------------------------------------
// Constructions.

// x' = row1.(x, y, z), y' = row2.(x, y, z), z' = row3.(x, y, z).
void rotpt(float x, float y, float z, float& xo, float& yo, float& zo, const float row1[3], const float row2[3],
           const float row3[3]);
// Chord length of a circle of radius r at sagitta h: 2 r sqrt(1 - (1 - h/r)^2); 0 when
// r <= 0. For h outside 0 to 2 r the chord does not exist: 0 as well.
float lgcord(float r, float h);
// The points along P1P2: the two end points (n = 2), or, when step >= 1e-6, the length is
// at least 0.0001 and k = trunc(length / step) > 2, min(k, 1000) equal pieces: the start of
// every piece, then P2 (n = pieces + 1). The arrays hold kDvseg3Points points.
constexpr int kDvseg3Points = 1001;
void dvseg3(const float p1[3], const float p2[3], float step, int& n, float* x, float* y, float* z);
// The point dividing P1P2 in the ratio k : 1, (k P2 + P1) / (k + 1); 99999 twice when
// |k + 1| <= 0.00001.
void ptrap(float x1, float y1, float x2, float y2, float k, float& x, float& y);
// The point on the line P1P2 at distance d beyond P1 (mode 1, away from P2) or beyond P2
// (other modes, away from P1); P1 (mode 1) or P2 when d < 0.00001; 99999 twice when
// |P1P2| < 0.00001.
void ptprol(float x1, float y1, float x2, float y2, float d, int mode, float& x, float& y);
// The centre of the circle of radius |R| through P1 and P2: the midpoint M plus
// t/2 (y2 - y1, -(x2 - x1)), t = -sign(R) sqrt(max(0, 4 R^2 / |P1P2|^2 - 1)); R > 0 puts the
// centre to the left of P1 -> P2; a chord longer than 2 |R|, and P1 = P2, give M.
void cenarc(float x1, float y1, float x2, float y2, float r, float& xc, float& yc);
// The segment moved by |d| perpendicular to itself: to the left of P1 -> P2 when mode > 0,
// to the right when mode < 0; mode 0 moves it by d (y2 - y1, x1 - x2) / length (the right
// side for d > 0). 99999 four times when |P1P2| < 0.00001.
void offseg(int mode, float x1, float y1, float x2, float y2, float d, float& x1o, float& y1o, float& x2o, float& y2o);

// ---------------------------------------------------------------------------------------
// Intersections and proximity.

// The crossing of the plane segments S1 = s1a-s1b and S2 = s2a-s2b (flag 1 and the point),
// or flag 0 and (0, 0). Of the two, S is the one with the smaller least abscissa (S2 on a
// tie) and T the other. Boxes apart by more than 1e-7 in x or in y: flag 0. Else, when an
// end of S coincides within 1e-7 with an end of T (S's first end tried first), that point.
// Else the crossing of the two lines, in coordinates shifted to a local origin (the
// integer part of whichever of the least and greatest abscissa, and ordinate, has the
// larger magnitude), accepted only within both segments' ranges enlarged by 0.002; flag 0
// for lines whose determinant is at most 1e-7 in magnitude.
void intss(int& flag, const float s1a[2], const float s1b[2], const float s2a[2], const float s2b[2], float& x, float& y);
// The crossings of the circle of radius R around (cx, cy) with the line x = v (mode 1:
// w1,2 = cy +- sqrt(R^2 - (cx - v)^2)) or y = v (other modes: w1,2 = cx +- ...). A line that
// misses the circle gets its nearest point twice (the root taken as 0).
void intcir(int mode, float r, float cx, float cy, float v, float& w1, float& w2);
// The two crossings of the circles (C1, r1) and (C2, r2); the sign of r1 decides which
// comes first. 99999 four times when the circles do not meet (D - (|r1| + |r2|) >= 0.00001
// or ||r1| - |r2|| - D > 0.00001), and for concentric circles (D = 0), which have no crossing
// to tell. A circle of radius 0 on the other circle gives its centre twice.
void intcc(float x1, float y1, float r1, float x2, float y2, float r2, float& xa, float& ya, float& xb, float& yb);
// The crossings of the axis-parallel segment AB with the outline of the band of half-width
// d around KD: the four sides of the rectangle of KD offset by d to both sides, then the
// line AB with the circles of radius d around K and D when their centre is nearer than
// d - 0.001 to it. Nothing unless AB is vertical or horizontal. Not sorted. The arrays hold
// kCrxbanPoints points.
constexpr int kCrxbanPoints = 8;
void crxban(float d, const float a[2], const float b[2], const float k[2], const float dd[2], int& n, float* x,
            float* y);
// 1 when the plane segments s1 = (x1, y1, x2, y2) and s2 come closer than d, else 0.
int segprc(const float s1[4], const float s2[4], float d);

// ---------------------------------------------------------------------------------------
// Polygons, paths and output.

// Point in polygon: with mode 0, 1 when (x, y) is inside the polygon X, Y (n points),
// else 0; with any other mode, 1 when it is not inside. 0 for n < 3. The test abscissa
// grows by 0.001 for every vertex within 0.001 of it, so that no ray passes through a
// vertex; with mode 0 a point not strictly inside the box of the points gives 0 at once.
// Inside: the counts of edges above and below the point are both odd.
int ptinpl(int mode, float x, float y, int n, const float* xs, const float* ys);

// The polyline reduced by its turning angle (tol raised to at least 0.0001): a point is
// dropped when the turn at it is below tol (or its segment has no length) while the
// half-turns dropped since the last point kept stay below 0.005; separators are kept. The
// output arrays hold kRedangPoints points; when the output reaches them the reduction
// starts again with tol doubled. Once tol is past every turn (above 4) doubling cannot
// help any more: the run then ends with the table check's fatal report ("Table redang
// overflow, index=9999 > max=9998") instead of reducing for ever.
constexpr int kRedangPoints = 9999;
void redang(float tol, int n, const float* x, const float* y, const float* z, int& m, float* xo, float* yo,
            float* zo);
// The polygon reduced by angle (tolerances 0.005, 0.010, ... until fewer than 5000 points
// remain; past an angle of 4 the table check's fatal report for "redplg" ends the run),
// then, for tol >= 0.01 and more than 2 points, by chord deviation tol: from each kept point,
// the points after it are dropped as long as all of those in between have their foot on
// the chord within tol. The output arrays hold kRedplgPoints points.
constexpr int kRedplgPoints = 5000;
void redplg(float tol, int n, const float* x, const float* y, const float* z, int& m, float* xo, float* yo,
            float* zo);

// The most interior point (x, y) of one polygon and its clearance dmax (-10000 when no
// candidate was interior). More than 5000 points stop the program with "nn > 5000". The
// polygon is first reduced (redplg, the tolerance growing by 0.02 from
// 0.02 trunc(n / 1000)) to at most 498 points; the candidates lie on rings around the box
// centre, 5 degrees apart; the clearance of an interior candidate is its distance to the
// reduced polygon, and the last of equal best candidates wins. Where no tolerance brings
// the polygon down to 498 points (the chord pass keeps every point without a foot on its
// chord, whatever the tolerance) the search runs on the reduction with the first
// tolerance instead of reducing for ever.
constexpr int kMespolPoints = 5000;
void mespol(int n, const float* xs, const float* ys, float& x, float& y, float& dmax);
// The same over nc contours given in one list, contour k ending at point ends(k) (an outer
// boundary and holes): no reduction, no size limit.
void mespo2(int n, const float* xs, const float* ys, int nc, const int* ends, float& x, float& y, float& dmax);

// The shortest chain from point 1 to point n through links no longer than a radius that
// starts at dmin and grows towards dmax: path(1..n) holds the chain's points at its end
// (path(n) = n, the entries before the chain's first point 0) and length its length; no
// chain: path all 0 and length 0. More than 300 points stop the program with " n > 300".
constexpr int kCheminPoints = 300;
void chemin(float dmin, float dmax, int n, const float* xs, const float* ys, const float* zs, int* path,
            float& length);

// Points of an arc tangent to P1P2 at P1 towards P3: m = 11 points from P1 + a u + w v back
// to P1, the radius R and status 0; status 1 (m = 1, the point (0, 0, 0)) when P1P2 or the
// plane of the three points is degenerate or P3 lies on the line. m = 0 when P3 projects on
// P1. The arrays hold 11 points.
constexpr int kArctgpPoints = 11;
void arctgp(const float p1[3], const float p2[3], const float p3[3], int& m, float* x, float* y, float* z, float& r,
            int& status);

// Writes ESC [ 2 A (cursor up two lines) as one free-format console line.
void curup2();

}  // namespace curves
