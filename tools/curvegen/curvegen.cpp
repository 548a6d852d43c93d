/*
 * Builds entities as lists of already spelled number fields, then turns those lists into file text
 * in one pass. The builders start from header() and push body lines in the order the format fixes;
 * composite, revolution, ruled and join copy finished entities in, so a nested entity keeps its
 * own header. Counts come from the container sizes, and with_count or with_type can afterwards
 * make a header disagree with its body. Syntax options and damage are applied in render(), on
 * copies of the fields, so one entity can be rendered several ways.
 */
#include "tools/curvegen/curvegen.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace curvegen {

namespace {

Line line(std::vector<std::string> f) { return Line{std::move(f), true}; }
Line p3(const P3& p) { return line({real(p[0]), real(p[1]), real(p[2])}); }

// The two lists must be different objects, since a vector may not insert a range of itself.
void append(Lines& to, const Lines& from) { to.insert(to.end(), from.begin(), from.end()); }

// Tells reals from integers by spelling: integer() gives digits and a sign, while real() gives
// finite values a point or an exponent.
bool is_real_field(const std::string& f) { return f.find_first_of(".eE") != std::string::npos; }

// Eight decimals after the leading digit make nine significant digits, as many as real() wrote, so
// the rewrite loses nothing: "1.5" becomes "1.50000000D+00".
std::string d_spelling(const std::string& f) {
  double v = std::strtod(f.c_str(), nullptr);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.8E", v);
  std::string s = buf;
  const std::size_t e = s.find('E');
  if (e != std::string::npos) s[e] = 'D';
  return s;
}

}  // namespace

std::string integer(long long v) { return std::to_string(v); }

// Nine significant digits are enough to bring a float back exactly. A whole number gets ".0" so
// that is_real_field() recognises it (2 gives "2.0"), "1e+10" stays as it is, and the "n" in the
// search keeps ".0" off inf and nan.
std::string real(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  std::string s = buf;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

Lines header(int n, int m, int type, double value) {
  return {line({integer(n), integer(m), integer(type), real(value)})};
}

// The scale goes on the body line; the header's own value field stays 0.0.
Lines scale_record(double v) {
  Lines l = header(1, 1, 100, 0.0);
  l.push_back(line({real(v)}));
  return l;
}

// The type changes the header only, which lets polynomial() and polyline() share this body of
// three reals a line.
Lines bezier(const std::vector<P3>& poles, int type) {
  Lines l = header(static_cast<int>(poles.size()), 1, type, 0.0);
  for (const P3& p : poles) l.push_back(p3(p));
  return l;
}

Lines polynomial(const std::vector<P3>& c) { return bezier(c, 4); }

Lines polynomial_range(double a, double b, const std::vector<P3>& c) {
  Lines l = header(static_cast<int>(c.size()), 1, 5, 0.0);
  l.push_back(line({real(a), real(b)}));
  for (const P3& p : c) l.push_back(p3(p));
  return l;
}

// The header counts control points, and the knots have a count line of their own. With no knots
// that line is "0" and the closing passed-over line follows at once.
Lines bspline(const std::vector<P4>& points, int degree, int rational, double a, double b,
              const std::vector<double>& knots) {
  Lines l = header(static_cast<int>(points.size()), 1, 9, 0.0);
  for (const P4& p : points) l.push_back(line({real(p[0]), real(p[1]), real(p[2]), real(p[3])}));
  l.push_back(line({integer(degree)}));
  l.push_back(line({integer(rational)}));
  l.push_back(line({real(a), real(b)}));
  l.push_back(Line{{"0"}, false});
  l.push_back(line({integer(static_cast<long long>(knots.size()))}));
  for (double k : knots) l.push_back(line({real(k)}));
  l.push_back(Line{{"0"}, false});
  return l;
}

// Writes two fields a point, where bezier() given type 2 would write three under the same header
// type.
Lines plane_polyline(const std::vector<std::array<double, 2>>& points) {
  Lines l = header(static_cast<int>(points.size()), 1, 2, 0.0);
  for (const auto& p : points) l.push_back(line({real(p[0]), real(p[1])}));
  return l;
}

Lines polyline(const std::vector<P3>& points) { return bezier(points, 22); }

Lines arc(double t0, double t1, double radius, const P3& centre, const std::array<P3, 3>& rows, const P3& translation) {
  Lines l = header(1, 1, 14, 0.0);
  l.push_back(line({real(t0), real(t1)}));
  l.push_back(line({real(radius)}));
  l.push_back(p3(centre));
  for (int col = 0; col < 3; ++col) l.push_back(p3({rows[0][col], rows[1][col], rows[2][col]}));
  l.push_back(p3(translation));
  return l;
}

Lines arc(double t0, double t1, double radius, const P3& centre) {
  return arc(t0, t1, radius, centre, {P3{1, 0, 0}, P3{0, 1, 0}, P3{0, 0, 1}}, {0, 0, 0});
}

Lines segment(double t0, double t1, const P3& p0, const P3& p1) {
  Lines l = header(1, 1, 27, 0.0);
  l.push_back(line({real(t0), real(t1)}));
  l.push_back(p3(p0));
  l.push_back(p3(p1));
  return l;
}

// Counts direct components, so a composite nested inside counts as one.
Lines composite(const std::vector<Lines>& components) {
  Lines l = header(static_cast<int>(components.size()), 1, 15, 0.0);
  for (const Lines& c : components) append(l, c);
  return l;
}

Lines revolution(double r1, double r2, const P3& axis_point, const P3& axis, const P3& reference,
                 const Lines& generatrix) {
  Lines l = header(1, 1, 11, 0.0);
  l.push_back(line({real(r1), real(r2)}));
  l.push_back(p3(axis_point));
  l.push_back(p3(axis));
  l.push_back(p3(reference));
  append(l, generatrix);
  return l;
}

Lines ruled(int i1, int i2, double a1, double b1, const Lines& curve1, double a2, double b2, const Lines& curve2) {
  Lines l = header(1, 1, 13, 0.0);
  l.push_back(line({integer(i1)}));
  l.push_back(line({integer(i2)}));
  l.push_back(line({real(a1), real(b1)}));
  append(l, curve1);
  l.push_back(line({real(a2), real(b2)}));
  append(l, curve2);
  return l;
}

// Works on a copy, leaving the caller's entity alone. The entity must not be empty, because the
// type is field 2 of its first line.
Lines with_type(Lines e, int type) {
  e.front().fields[2] = integer(type);
  return e;
}

Lines with_count(Lines e, int n) {
  e.front().fields[0] = integer(n);
  return e;
}

Lines join(const std::vector<Lines>& entities) {
  Lines l;
  for (const Lines& e : entities) append(l, e);
  return l;
}

// Lines are numbered as built, before any splitting, so letter_line means an entity line, whereas
// cut_after counts the lines actually written.
std::string render(const Lines& lines, const Syntax& s) {
  const std::string eol = s.crlf ? "\r\n" : "\n";
  const std::string sep = s.commas ? ", " : " ";
  std::vector<std::string> out;
  int number = 0;
  for (const Line& l : lines) {
    ++number;
    std::vector<std::string> f = l.fields;
    if (s.d_exponent)
      for (std::string& x : f)
        if (is_real_field(x)) x = d_spelling(x);
    // Comes after the D rewrite, which would otherwise parse "1x5" as a number if it held a point
    // or exponent. Numbering starts at 1, so 0 matches no line.
    if (number == s.letter_line && !f.empty()) f[0] = "1x5";
    // Separators go only between fields of the half-open range, so a split line leaves no comma at
    // the break.
    auto spell = [&](std::size_t from, std::size_t to) {
      std::string t;
      for (std::size_t i = from; i < to; ++i) t += (i > from ? sep : "") + f[i];
      return t;
    };
    if (s.split && l.whole && f.size() >= 2) {
      out.push_back(spell(0, 1));
      out.push_back(spell(1, f.size()));
    } else {
      out.push_back(spell(0, f.size()));
    }
  }
  // Applied after splitting: with split on, a cut after 2 keeps just the two halves of the first
  // header.
  if (s.cut_after > 0 && static_cast<std::size_t>(s.cut_after) < out.size()) out.resize(static_cast<std::size_t>(s.cut_after));
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    text += out[i];
    if (i + 1 < out.size() || s.final_newline) text += eol;
  }
  return text;
}

bool write_file(const std::string& path, const std::string& text) {
  // Binary mode keeps the rendered line ends as they are; text mode on Windows would add a second
  // CR.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(f);
}

// An empty result is how callers recognise an unknown name, so each sample must have at least one
// line.
Lines sample(const std::string& name) {
  if (name == "bezier") return bezier({{0, 0, 0}, {10, 20, 0}, {30, 20, 5}, {40, 0, 5}});
  if (name == "line100") {
    Lines l = bezier({{0, 0, 0}, {100.0 / 3, 0, 0}, {200.0 / 3, 0, 0}, {100, 0, 0}}, 1);
    // Replaces the header to put 0 in its second field, where bezier() writes 1; the count must
    // still match the four poles.
    l.front() = Line{{"4", "0", "1", "0.0"}, true};
    return l;
  }
  if (name == "short") return bezier({{1, 1, 1}, {1.001, 1, 1}, {1.001, 1.001, 1}, {1.002, 1.001, 1}});
  if (name == "poly4") return polynomial({{1, 2, 3}, {4, 0, -1}, {0, 2, 0}});
  if (name == "poly5") return polynomial_range(0.0, 2.0, {{1, 2, 3}, {4, 0, -1}, {0, 2, 0}});
  // Six points of degree 3 need 6 + 3 + 1 = 10 knots.
  if (name == "bspline")
    return bspline({{0, 0, 0, 1}, {5, 10, 0, 1}, {10, -5, 0, 1}, {15, 10, 2, 1}, {20, 0, 2, 1}, {25, 5, 0, 1}}, 3, 0,
                   0.0, 3.0, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3});
  if (name == "uniform")
    return bspline({{0, 0, 0, 1}, {10, 10, 0, 1}, {20, 0, 0, 1}, {30, 10, 0, 1}}, 3, 0, 0.0, 1.0, {});
  if (name == "nurbs") {
    // The cosine of 45 degrees, the middle weight with which a quadratic on these three poles
    // traces a quarter circle of radius 10.
    const double w = std::sqrt(0.5);
    return bspline({{10, 0, 0, 1}, {10, 10, 0, w}, {0, 10, 0, 1}}, 2, 1, 0.0, 1.0, {0, 0, 0, 1, 1, 1});
  }
  if (name == "polyline") {
    std::vector<P3> p;
    for (int k = 0; k < 30; ++k) p.push_back({static_cast<double>(k), 0.5 * k, 0});
    return polyline(p);
  }
  if (name == "plane") {
    std::vector<std::array<double, 2>> p;
    // Flat up to (5, 0), then climbing at 45 degrees from (6, 1) to (11, 6), which gives one
    // corner.
    for (int k = 0; k < 12; ++k) p.push_back({static_cast<double>(k), k < 6 ? 0.0 : static_cast<double>(k - 5)});
    return plane_polyline(p);
  }
  if (name == "arc") return arc(0.0, M_PI / 2, 5.0, {1, 2, 3});
  if (name == "segment") return segment(0.0, 4.0, {0, 0, 0}, {4, 0, 0});
  // The pieces join end to end: the segment stops at (4, 0), the arc runs from there to (6, 2),
  // and the last curve starts at that point.
  if (name == "composite")
    return composite({segment(0.0, 4.0, {0, 0, 0}, {4, 0, 0}), arc(-M_PI / 2, 0.0, 2.0, {4, 2, 0}),
                      bezier({{6, 2, 0}, {6, 4, 0}, {4, 6, 0}})});
  if (name == "revolution")
    return revolution(0.0, 0.0, {0, 0, 0}, {0, 0, 1}, {5, 0, 0}, segment(0.0, 1.0, {5, 0, 0}, {5, 0, 10}));
  if (name == "ruled")
    return ruled(1, 2, 0.0, 1.0, segment(0.0, 1.0, {0, 0, 0}, {10, 0, 0}), 0.0, 1.0,
                 bezier({{0, 5, 2}, {5, 5, 4}, {10, 5, 2}}));
  if (name == "scale") return scale_record(2.0);
  return {};
}

// Keep in step with the branches of sample(); a name listed here without a branch yields an empty
// entity.
std::vector<std::string> sample_names() {
  return {"bezier", "line100", "short", "poly4", "poly5", "bspline", "uniform", "nurbs", "polyline",
          "plane", "arc", "segment", "composite", "revolution", "ruled", "scale"};
}

}  // namespace curvegen
