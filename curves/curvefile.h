// The curve entity file reader.
//
// A CurveEntityFile is a text file of free-format fields separated by blanks or commas
// (each read takes the values it needs from the next line or lines, the rest of its last
// line being passed over; files are read on formatted units of core/fileunits). It is a
// sequence of entities, each a header line n m type value (integer, integer, integer,
// real) and a body whose layout depends on the type:
//   100  scale record (discretiser road only): one line v
//   1, 6 Bezier curve: n lines x y z (the poles)
//   2    discretiser road: Bezier as 1; block-store road: plane polyline, n lines x y
//   4    power-basis polynomial: n lines x y z, the coefficients of t^0 .. t^(n-1)
//   5    polynomial with a range: one line a b, then as 4
//   9    B-spline or NURBS: n lines x y z w; the degree; the rational flag; the range a b;
//        one line passed over; the knot count K; K lines of one knot; one line passed over
//   22   3D polyline: n lines x y z
//   14   arc: t0 t1; the radius; centre x, y and z; three lines, each one column of the
//        frame's 3x3 matrix; the frame's translation
//   27   segment: t0 t1; P0; P1
//   15   composite: n component entities, each with its own header and body
//   11   surface of revolution: two reals; the axis point; the axis direction; a reference
//        point; the generatrix (a curve entity with its header)
//   13   ruled surface: an integer; an integer; the range of curve 1; curve 1 (with its
//        header); the range of curve 2; curve 2
//
// Two roads read it:
//   - the discretiser road (curves/discretise.h) reads from unit 15 with li15 and fills the
//     discretiser's tables (discretiser_poles(), discretiser_splines(), the polyline
//     table); arcs go into the block store;
//   - the block-store road reads curves into blocks (arcs, segments, composites) or into
//     the readers' tables (the external curve, designated by minus its type; a 3D polyline
//     is recorded as type 1 with the reference -22), and surfaces into blocks.
//
// Limits: 21 poles, 10000 control points, 10002 knots, degree 28, 15000 polyline points,
// composites whose block fits the store. A count beyond its table, or a negative one, ends
// the run with the table-overflow report ("Table <name> overflow, index=% > max=%"). A
// B-spline that cannot be evaluated (n <= p, a knot count other than 0 or n + p + 1, all
// knots equal) or a value that is not finite is a read error.
//
// Every read error ends the run through the error trail.
#pragma once

namespace curves {

constexpr int kCurveUnit = 15;

// The type of an entity, the third field of its header (EntityType).
enum EntityType : int {
  kEntityBezier = 1,
  kEntityPlanePolyline = 2,  // a Bezier curve on the discretiser road
  kEntityPolynomial = 4,
  kEntityRangedPolynomial = 5,
  kEntityBezierPoles = 6,
  kEntitySpline = 9,
  kEntityRevolution = 11,
  kEntityRuled = 13,
  kEntityArc = 14,
  kEntityComposite = 15,
  kEntityPolyline3D = 22,
  kEntitySegment = 27,
  kEntityScale = 100,
};

// The header line that starts every entity (EntityHeader): n (poles, points or components),
// m (second dimension), the type and a real.
struct EntityHeader {
  int n = 0;
  int m = 0;
  int type = 0;
  float value = 0.0f;
};
constexpr int kMaxPolyline = 15000;

// The polyline table of the discretiser road (x, y, z of at most 15000 points).
struct PolylineTable {
  float x[kMaxPolyline] = {}, y[kMaxPolyline] = {}, z[kMaxPolyline] = {};
  int n = 0;
};
PolylineTable& discretiser_polyline();
PolylineTable& reader_polyline();

// ---- Headers ---------------------------------------------------------------------------------

// One header from unit 15 for the discretiser: eof 1 at the end of the file (else 0); n = 0
// and m = 0 become 1, type 1 with m other than 1 becomes 2. A read error: the part base
// files closed, "   Software error in subroutine li15 " and
// "  whilst reading surface.dat or zlm file  " on the console, the message
// " Software error in subroutine li15 " (ecmess), then the report with error number 0.
void li15(int& n, int& m, int& type, float& value, int& eof);
// One header for the block-store road (no normalisation); a read error: ecline, then the
// fatal error "Erreur de lecture" of routine "litete".
void litete(int unit, int& n, int& m, int& type, float& value, int& eof);
// One header, without normalisation, into `h`: eof 1 at the end of the file; false after a
// read error (nothing reported).
bool read_entity_header(int unit, EntityHeader& h, int& eof);

// ---- Block-store road ------------------------------------------------------------------------

// One whole curve entity; its reference (a block address, or minus the type of the external
// curve). The end of the file: ecline and "Unexpected EOF unit %" (routine "licrba").
void licrba(int unit, int& reference);
// The body of a curve given its header.
void licrbd(int unit, int n, int m, int type, float value, int& reference);
// The body of a non-composite curve by type (a 3D polyline's type becomes 1).
void licorb(int unit, int n, int m, float value, int& type, int& reference);
// A composite of n components into a block.
void liccmp(int unit, int n, int m, int& address);
// An arc (type 14) or a segment (type 27) body into a block.
void liarcb(int unit, int& address);
void lisegb(int unit, int& address);
// An arc body for the discretiser: its block and its range.
void liarc(int unit, int& address, float& t0, float& t1);
// A surface body (11 or 13) into a block, with the identifier in its word 2.
void lisrfa(int unit, int type, int identifier, int& address);
// A whole surface entity (header and body); eof 1 at the end of the file.
void lisrfe(int unit, int identifier, int& address, int& eof);

// ---- Line readers ----------------------------------------------------------------------------

// One list of values; a read error or the end of the file: ecline and the fatal error
// "erreur de lecture de % entiers" (routine "liints") or "erreur de lecture de % reels"
// (routine "lirels") with the count. A real that is not finite is a read error.
void liints(int unit, int values[], int count);
void lirels(int unit, float values[], int count);
void lireld(int unit, double values[], int count);  // the same for double reals
void liint1(int unit, int& v);
void liint2(int unit, int& v1, int& v2);
void lirel1(int unit, float& v);
void lirel2(int unit, float& v1, float& v2);
void lirel3(int unit, float v[3]);
// Passes over one line.
void liskip(int unit);
// Passes over lines of one character starting with "#" and steps back to the first that
// does not.
void licomm(int unit);
// Steps the unit back one line, reads it (80 characters) and, when that works, writes
// " line=[<the line without trailing blanks>]" on the console.
void ecline(int unit);

// ---- Body readers ----------------------------------------------------------------------------

// Plane (z = 0) and 3D polylines, reduced (tolerances 0.0001 and 0.001, spans of at most 20).
void litype2(int unit, PolylineTable& t, int& n);
void litype22(int unit, PolylineTable& t, int& n);
// The polyline reduction on the table's first n points; n becomes the count kept.
void reduce_polyline(PolylineTable& t, int& n, float tolerance);
struct PoleTable;
struct SplineTable;
// n poles (or coefficients) into the table.
void litype4(int unit, PoleTable& p, int n);
// The range line, then n coefficients.
void litype5(int unit, PoleTable& p, int n, float& a, float& b);
// A B-spline body of n control points into the table (swap: the first value of a control
// point line goes to y, the second to x); a and b its range.
void libspl(int unit, bool swap, int n, SplineTable& s, float& a, float& b);
// libspl into the discretiser's SplineTable.
void litype9(int unit, bool swap, int n);

// The scale factor of the curve layer.
void setech(float scale);
float scale_factor();
// The discretiser's plain-mode switch (the B-spline reader scales ranges only while off).
void set_plain_mode(bool on);
bool plain_mode();

}  // namespace curves
