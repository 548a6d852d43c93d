// The curve entity file writer of the tests: writes curve entity files from the layout
// table of the format (header line n m type value, then a body by type), independently of
// the library's reader.
//
// An entity is built as text lines of fields (a header line first, nested entities with
// their own headers); render() spells the lines with the chosen syntax:
//   commas         fields separated by ", " instead of blanks
//   crlf           CR LF line ends (else LF)
//   split          every line of two fields or more that a reader reads whole is written
//                  as two lines (its first field, then the rest): values carried onto the
//                  next line
//   d_exponent     reals written with a D exponent (1.50000000D+00)
//   final_newline  the last line ends with its line end
// and the bad files:
//   cut_after      only the first k lines are written (0: all)
//   letter_line    the first field of line k (from 1) gets a letter inside ("1x5")
// Helpers change an entity's header: its type (an unknown type) or its count (a count past
// the table).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace curvegen {

struct Line {
  std::vector<std::string> fields;
  bool whole = true;  // read whole by a list read (may be split); false: a line passed over
};

using Lines = std::vector<Line>;
using P3 = std::array<double, 3>;
using P4 = std::array<double, 4>;

struct Syntax {
  bool commas = false;
  bool crlf = true;
  bool split = false;
  bool d_exponent = false;
  bool final_newline = true;
  int cut_after = 0;
  int letter_line = 0;
};

std::string integer(long long v);
std::string real(double v);  // the plain spelling; render() rewrites it for D exponents

Lines header(int n, int m, int type, double value);
Lines scale_record(double v);                                   // type 100
Lines bezier(const std::vector<P3>& poles, int type = 6);       // types 1, 2, 6
Lines polynomial(const std::vector<P3>& coefficients);          // type 4
Lines polynomial_range(double a, double b, const std::vector<P3>& coefficients);  // type 5
// Type 9: control points x y z w, degree, rational flag, range, knots (none: the reader
// makes them uniform).
Lines bspline(const std::vector<P4>& points, int degree, int rational, double a, double b,
              const std::vector<double>& knots);
Lines plane_polyline(const std::vector<std::array<double, 2>>& points);  // type 2, block road
Lines polyline(const std::vector<P3>& points);                           // type 22
// Type 14: the frame's matrix given by rows (written column by column, as the format asks).
Lines arc(double t0, double t1, double radius, const P3& centre, const std::array<P3, 3>& rows, const P3& translation);
Lines arc(double t0, double t1, double radius, const P3& centre);  // identity frame
Lines segment(double t0, double t1, const P3& p0, const P3& p1);   // type 27
Lines composite(const std::vector<Lines>& components);             // type 15
Lines revolution(double r1, double r2, const P3& axis_point, const P3& axis, const P3& reference,
                 const Lines& generatrix);                          // type 11
Lines ruled(int i1, int i2, double a1, double b1, const Lines& curve1, double a2, double b2,
            const Lines& curve2);                                   // type 13

// The entity with its header's type or count replaced.
Lines with_type(Lines e, int type);
Lines with_count(Lines e, int n);

Lines join(const std::vector<Lines>& entities);
std::string render(const Lines& lines, const Syntax& syntax = {});
// Writes the file; false when it cannot be written.
bool write_file(const std::string& path, const std::string& text);

// Named sample entities (for the program and the tests): "bezier", "line100", "short",
// "poly4", "poly5", "bspline", "uniform", "nurbs", "polyline", "plane", "arc", "segment",
// "composite", "revolution", "ruled", "scale". Empty lines for an unknown name.
Lines sample(const std::string& name);
std::vector<std::string> sample_names();

}  // namespace curvegen
