// Curve evaluation of the curve layer and the chord step rules of the discretiser.
//
// Two kinds of curve:
//   - block curves in the block store (curves/blockstore.h): arcs (14), segments (27) and
//     composite curves (15), an arc carrying a frame block (40);
//   - the external curve: the current curve entity of a curve entity file, held in the
//     process-wide PoleTable and SplineTable instead of the store: a Bezier curve (entity
//     types 1, 2, 6), a power-basis polynomial (4, or 5 with a parameter range) or a
//     B-spline / NURBS curve (9).
// Two instances of each table exist: the block-store readers' (reader_poles(),
// reader_splines(), evaluated by crbxyz) and the discretiser's (discretiser_poles(),
// discretiser_splines()).
//
// Points are three single reals. Frames map points by the row-vector convention:
//   x' = x m11 + y m21 + z m31 + t1,  y' = x m12 + y m22 + z m32 + t2,  z' = ... + t3,
// their twelve words being the three matrix rows and the translation.
//
// Failures end the run through core::errfat:
//   evcrb "Unknown curve type : %"; evccmp "Component curve not found,u*100=%";
//   crbxyz (printed "srfeval crbxyz") "unknown type %"; a block of the wrong type stops in
//   chktpb.
#pragma once

namespace curves {

constexpr int kMaxPoles = 21;          // Bezier poles or polynomial coefficients
constexpr int kMaxControlPoints = 10000;
constexpr int kMaxKnots = 10002;
constexpr int kMaxDegree = 28;
constexpr int kBasisRows = 30;

struct PoleTable {
  // P(i, j, k): coordinate i (1..3), index j along the curve (1..21), second index k
  // (1..21, 1 for a curve); pole[k - 1][j - 1][i - 1].
  double pole[kMaxPoles][kMaxPoles][3] = {};
  int n = 0;
  float a = 0.0f, b = 1.0f;  // the parameter range of a type-5 polynomial
  double& at(int i, int j, int k) { return pole[k - 1][j - 1][i - 1]; }
  double at(int i, int j, int k) const { return pole[k - 1][j - 1][i - 1]; }
};

struct SplineTable {
  float x[kMaxControlPoints] = {}, y[kMaxControlPoints] = {}, z[kMaxControlPoints] = {};
  float w[kMaxControlPoints] = {};
  int p = 0;              // degree
  int n = 0;              // control points 0 .. n - 1
  float knot[kMaxKnots] = {};  // T(0 .. n + p)
  int rational = 0;       // 1: rational
  float a = 0.0f, b = 1.0f;    // the parameter range read with the curve
};

// N(r, k): row r = 0..29, order k = 1..29 (column k - 1).
struct BasisTable {
  float v[kBasisRows][kBasisRows] = {};
  float& at(int r, int k) { return v[r][k - 1]; }
  float at(int r, int k) const { return v[r][k - 1]; }
};

PoleTable& reader_poles();
SplineTable& reader_splines();
PoleTable& discretiser_poles();
SplineTable& discretiser_splines();

// The chordal tolerance of the curve layer: 0.005 until the discretiser sets it.
float chordal_tolerance();
void set_chordal_tolerance(float tau);

// ---- Block curves ---------------------------------------------------------------------------

// The point at t of the block curve at the address.
void evcrb(int block, float t, float point[3]);
// r (cos a, sin a) + centre at the stored z, then the arc's frame when it has one.
void evarc(int block, float angle, float point[3]);
// P0 + (P1 - P0) t, t from 0 to 1 whatever the stored range.
void evsegm(int block, float t, float point[3]);
// The composite curve at u: the first component k whose end E_k + 0.0002 >= u, with the
// local parameter s = (u - E_k-1) / (E_k - E_k-1) mapped to the component's own range (an
// arc's angles t0 + s (t1 - t0), a segment's 0..1, an external component's parext range
// through crbxyz).
void evccmp(int block, float u, float point[3]);
// Applies the frame block to the point in place.
void evfrm(int block, float point[3]);
// Applies the twelve frame words to the point in place (computed from the unmodified point).
void trfpt(const float frame[12], float point[3]);
// Words 2 and 3 of a block.
void parblc(int block, float& t0, float& t1);
// The parameter range of the external curve: the reader's PoleTable range for type 5, else
// 0 and 1.
void parext(int type, float& t0, float& t1);
// The point of the external curve (the block-store readers' tables).
void crbxyz(int type, float t, float point[3]);

// ---- Primitives -----------------------------------------------------------------------------

// The n Bernstein values of degree n - 1 at t (n at most 21); b[0] is B(1).
void bernst(float t, int n, float b[]);
// The Bezier point: sum over j of Bu(j) (sum over k of P(i, j, k) Bv(k)), single-precision
// sums. bv[0] is Bv(1).
void evbez(const PoleTable& p, int n, int m, float t, float point[3], const float bv[]);
// W(i n + j) = s^i (i = 0..m-1, j = 1..n), doubles; w[0] is W(1).
void puist(int n, int m, float s, double w[]);
// V((k-1)n + j) = t^(j-1) W((k-1)n + j), doubles.
void puipar(int n, int m, float t, double v[], const double w[]);
// The power-basis point, double-precision sums rounded once.
void evpol(const PoleTable& p, int n, int m, float t, float point[3], const double w[]);
// The point at t of the curve of the table's first n poles (one row, m = 1): the Bezier
// curve (evbez) and the power-basis polynomial (evpol).
void evbezier(const PoleTable& p, int n, float t, float point[3]);
void evpolynomial(const PoleTable& p, int n, float t, float point[3]);
// The basis values of the span of t (t pulled below the last knot and raised to the first
// one in place); lo and hi the first and last control point of the span. A knot vector
// without any span containing t gives lo = hi = 0 and no basis value.
void basbsp(BasisTable& nb, const float knot[], int p, int n, float& t, int& lo, int& hi);
// The B-spline point from the basis values.
void evbsp(const BasisTable& nb, const SplineTable& s, float point[3], int rational, int p, int lo, int hi);
// The B-spline of a table at t (basbsp then evbsp with a process-wide BasisTable).
void evspline(const SplineTable& s, float& t, float point[3]);

// ---- Distances, radius and step rules -------------------------------------------------------

float dstpp(float x1, float y1, float z1, float x2, float y2, float z2);
float dstpp2(float x1, float y1, float z1, float x2, float y2, float z2);
// Distance from P to the segment AB; 1000 when the foot falls outside; the distance to A
// when the segment is 0.01 long or less.
float dstseg(float px, float py, float pz, float ax, float ay, float az, float bx, float by, float bz);
// The radius of the circle through three points (999999 for straight or too close ones).
void raycer(const float x[3], const float y[3], const float z[3], float& r);
// A chord step rule: the chord allowed for a radius and a tolerance is `fixed` above 90000,
// otherwise, with R clamped to 0.3..9000, the chord 2 sqrt(R^2 - (R - tau)^2); at least
// `floor` either way. nbpas counts with kSampleChord, nbpas2 with kPlaneChord.
struct ChordRule {
  float fixed;
  float floor;
  float chord(float r, float tau) const;
};
inline constexpr ChordRule kSampleChord{20.0f, 0.02f};
inline constexpr ChordRule kPlaneChord{20000.0f, 0.2f};
// The rule of `fixed` and `floor` applied to r and tau.
float chord_rule(float r, float tau, float fixed, float floor);
// The number of points for n + 1 sample points p[0..n] (x, y, z each) and their length.
void nbpas(const float p[][3], int& count, float& length, int n);
// The number of points for the plane image of n + 1 sample points (scaled in place) for a
// target length s (s becomes the scale applied).
void nbpas2(float p[][3], int& count, float& s, int n);

}  // namespace curves
