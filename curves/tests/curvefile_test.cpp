// The curve entity file readers on good files: header normalisation and the end of the
// file, every syntax variant into the tables, the knot rules, the polyline reduction, and
// the block words of composites and surfaces (files written by the test writer from the
// format's table, values stated here).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "curves/blockstore.h"
#include "curves/curveeval.h"
#include "curves/curvefile.h"
#include "tools/curvegen/curvegen.h"
#include "tools/testkit/testkit.h"

using namespace curves;

namespace {

// Unit for the readers that take a unit argument. li15 takes none and is tested on kCurveUnit, so
// the fixture works with both units.
constexpr int kUnit = 31;

// Every text goes into the same c.dat of the temporary directory, so a test closes its unit before
// it opens the next text.
struct CurveFileReader : ::testing::Test {
  testkit::TempDir dir;
  // A failed ASSERT_TRUE in here leaves only this helper, not the calling test; the test then runs
  // on and fails at its own checks.
  void open(int unit, const std::string& text) {
    ASSERT_TRUE(testkit::write_bytes(dir.file("c.dat"), text));
    core::open_unit(unit, dir.file("c.dat"), core::text_file(core::OpenStatus::old_file));
  }
  // Runs also after a failed ASSERT has left the test body before its own close_unit. Closing both
  // units keeps a failed test from handing an open unit to the next one.
  void TearDown() override {
    core::close_unit(kUnit);
    core::close_unit(kCurveUnit);
  }
};

// Puts the block store back to its start, so that a later chain_length() counts only what the test
// itself left behind.
void fresh_store() {
  block_store().set_real(0, 0.0f);
  inipil();
}

// Follows the next links from the block at address 1 until a next address of 0. The block at 1 is
// counted too, so the result is at least 1; the tests below expect 2 once their blocks are
// released.
int chain_length() {
  int a = 1, count = 1;
  for (;;) {
    int p, n;
    getlka(a, p, n);
    if (n == 0) return count;
    a = n;
    ++count;
  }
}

}  // namespace

// li15 and litete read the same first two headers. Through li15 the counts 0 0 become 1 1, and
// type 1 with m = 3 becomes type 2, while type 1 with m = 1 stays as it is. litete hands the
// numbers over as written.
TEST_F(CurveFileReader, HeadersAreNormalisedOnTheDiscretiserRoadOnly) {
  open(kCurveUnit, "0 0 6 0.0\r\n4 3 1 0.0\r\n4,1,1,2.5\r\n\r\n\r\n");
  int n, m, type, eof;
  float value;
  li15(n, m, type, value, eof);
  EXPECT_EQ(eof, 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(type, 6);
  li15(n, m, type, value, eof);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(m, 3);
  li15(n, m, type, value, eof);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(value, 2.5f);
  li15(n, m, type, value, eof);
  EXPECT_EQ(eof, 1);  // trailing blank lines end the file
  core::close_unit(kCurveUnit);
  open(kUnit, "0 0 6 0.0\n4 3 1 0.0");  // a last line without its line end
  litete(kUnit, n, m, type, value, eof);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(m, 0);
  // The last line has no line end and must still count as a full record: eof stays 0 here and
  // turns 1 only on the next call.
  litete(kUnit, n, m, type, value, eof);
  EXPECT_EQ(eof, 0);
  EXPECT_EQ(type, 1);
  litete(kUnit, n, m, type, value, eof);
  EXPECT_EQ(eof, 1);
  core::close_unit(kUnit);
  // The header as one record: a value that is not finite is a read error, the end of the
  // file is told apart.
  open(kUnit, "3 1 22 -0.5\n2 1 27 1e39\n");
  EntityHeader h;
  EXPECT_TRUE(read_entity_header(kUnit, h, eof));
  EXPECT_EQ(eof, 0);
  EXPECT_EQ(h.n, 3);
  EXPECT_EQ(h.m, 1);
  EXPECT_EQ(h.type, kEntityPolyline3D);
  EXPECT_EQ(h.value, -0.5f);
  // 1e39 is above the largest float, about 3.4e38, so the second header fails. The call after it
  // succeeds with eof = 1, which shows that the failed record was consumed.
  EXPECT_FALSE(read_entity_header(kUnit, h, eof));
  EXPECT_TRUE(read_entity_header(kUnit, h, eof));
  EXPECT_EQ(eof, 1);
}

// One file of four entities is rendered in seven syntaxes and must give the same tables each time.
// Reading is sequential: each header has to be followed by the body reader of its type, or the
// next header would be taken from the middle of a body.
TEST_F(CurveFileReader, EverySyntaxVariantFillsTheTables) {
  using curvegen::P3;
  using curvegen::P4;
  // 1e-3 has no exact binary form. The exact comparison with these doubles below therefore holds
  // only if the pole table keeps double precision; the spline table is compared after a cast to
  // float.
  const std::vector<P3> poles = {{1.5, -2.25, 3.0}, {1e-3, 2.5e4, -7.0}, {0.125, 8.0, 9.5}};
  const std::vector<P4> cps = {{0, 1, 2, 1}, {3, 4, 5, 0.5}, {6, 7, 8, 2}, {9, 10, 11, 1}};
  const std::vector<double> knots = {0, 0, 0, 0.5, 1, 1, 1};
  const curvegen::Lines file = curvegen::join({curvegen::bezier(poles, 6), curvegen::polynomial_range(-1.0, 3.0, poles),
                                               curvegen::bspline(cps, 2, 1, 0.0, 1.0, knots),
                                               curvegen::arc(0.5, 1.5, 4.0, {1, 2, 3}, {P3{0, 1, 0}, P3{-1, 0, 0}, P3{0, 0, 1}}, {7, 8, 9})});
  struct Variant {
    const char* name;
    curvegen::Syntax s;
  };
  // The variants start from the default syntax and change one switch each, except the last, which
  // is filled by position and so depends on the order of the fields in Syntax.
  std::vector<Variant> variants(7);
  variants[0].name = "plain";
  variants[1].name = "commas";
  variants[1].s.commas = true;
  variants[2].name = "lf";
  variants[2].s.crlf = false;
  variants[3].name = "split";
  variants[3].s.split = true;
  variants[4].name = "d exponents";
  variants[4].s.d_exponent = true;
  variants[5].name = "no final line end";
  variants[5].s.final_newline = false;
  variants[6].name = "all";
  variants[6].s = {true, false, true, true, false, 0, 0};
  // Without plain mode the knot range 0..1 would be stretched to 0..100, as the "scaled by 100"
  // case of KnotVectors shows, and the exact knot checks below would fail.
  set_plain_mode(true);
  for (const Variant& v : variants) {
    fresh_store();
    open(kCurveUnit, curvegen::render(file, v.s));
    int n, m, type, eof;
    float value;
    li15(n, m, type, value, eof);
    ASSERT_EQ(type, 6) << v.name;
    PoleTable& p = discretiser_poles();
    litype4(kCurveUnit, p, n);
    ASSERT_EQ(p.n, 3);
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) EXPECT_EQ(p.at(i, j, 1), poles[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)]) << v.name;
    li15(n, m, type, value, eof);
    ASSERT_EQ(type, 5) << v.name;
    float a, b;
    // Reads into the same pole table as the Bezier before it, so the Bezier's poles have to be
    // checked first. The range comes back in a and b.
    litype5(kCurveUnit, p, n, a, b);
    EXPECT_EQ(a, -1.0f);
    EXPECT_EQ(b, 3.0f);
    EXPECT_EQ(p.at(2, 2, 1), 2.5e4);
    li15(n, m, type, value, eof);
    ASSERT_EQ(type, 9) << v.name;
    litype9(kCurveUnit, false, n);
    const SplineTable& s = discretiser_splines();
    EXPECT_EQ(s.n, 4);
    EXPECT_EQ(s.p, 2);
    EXPECT_EQ(s.rational, 1);
    for (std::size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(s.x[j], static_cast<float>(cps[j][0]));
      EXPECT_EQ(s.y[j], static_cast<float>(cps[j][1]));
      EXPECT_EQ(s.z[j], static_cast<float>(cps[j][2]));
      EXPECT_EQ(s.w[j], static_cast<float>(cps[j][3]));
    }
    // Four points of degree 2 need 4 + 2 + 1 = 7 knots, the size of the list.
    for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_EQ(s.knot[i], static_cast<float>(knots[i])) << v.name;
    li15(n, m, type, value, eof);
    ASSERT_EQ(type, 14) << v.name;
    int arc;
    float t0, t1;
    liarc(kCurveUnit, arc, t0, t1);
    EXPECT_EQ(t0, 0.5f);
    EXPECT_EQ(t1, 1.5f);
    EXPECT_EQ(blkw(arc, 4), 4.0f);
    EXPECT_EQ(blkw(arc, 7), 3.0f);
    // Word 8 holds the distance from the arc block to its frame block, not an address, so it is
    // added to arc.
    const int frame = arc + static_cast<int>(blkw(arc, 8));
    EXPECT_EQ(typblc(frame), kBlockFrame);
    // Rows by words 2-4, 5-7, 8-10, read from the columns of the file.
    const float rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(blkw(frame, 2 + k), rows[k]) << v.name << " " << k;
    EXPECT_EQ(blkw(frame, 13), 9.0f);
    li15(n, m, type, value, eof);
    EXPECT_EQ(eof, 1) << v.name;
    // Only the arc is released by name. The expected chain length of 2 holds only if its frame
    // block goes with it.
    libblc(arc);
    EXPECT_EQ(chain_length(), 2);
    core::close_unit(kCurveUnit);
  }
}

TEST_F(CurveFileReader, KnotVectors) {
  using curvegen::P4;
  // The weight 4 in every point makes the rational flag visible: a rational curve must keep 4, any
  // other must end up with 1.
  auto points = [](int n) { return std::vector<P4>(static_cast<std::size_t>(n), P4{1, 2, 3, 4}); };
  // a and b are the range written to the file, ea and eb the range libspl must return. An empty
  // knot list asks for uniform knots: 6 points of degree 3 over 0..3 have 6 - 3 = 3 spans, so the
  // inner knots are 1 and 2. Outside plain mode a range of 1 is expected to grow to 100 and one of
  // 20 to 200, while 100 stays.
  struct Case {
    const char* what;
    int n, p, rational;
    double a, b;
    std::vector<double> knots;
    bool plain;
    std::vector<float> expected;
    float ea, eb;
  } cases[] = {
      {"uniform", 4, 3, 0, 0, 1, {}, true, {0, 0, 0, 0, 1, 1, 1, 1}, 0, 1},
      {"uniform interior", 6, 3, 0, 0, 3, {}, true, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, 0, 3},
      {"repaired", 4, 2, 0, 0, 1, {0, 0, 0, 0.5, 0.4, 1, 1}, true, {0, 0, 0, 0.5, 0.5, 0.5, 0.5}, 0, 1},
      {"open", 4, 3, 0, 0, 4, {-3, -2, -1, 0, 1, 2, 3, 4}, true, {-3, -2, -1, 0, 1, 2, 3, 4}, 0, 4},
      {"clamped", 4, 3, 0, 0, 1, {-1, 0, 0, 0, 1, 1, 1, 2}, true, {0, 0, 0, 0, 1, 1, 1, 1}, 0, 1},
      {"range cut", 4, 3, 1, 0, 5, {0, 0, 0, 0, 1, 1, 1, 1}, true, {0, 0, 0, 0, 1, 1, 1, 1}, 0, 1},
      {"scaled by 100", 4, 3, 0, 0, 1, {}, false, {0, 0, 0, 0, 100, 100, 100, 100}, 0, 100},
      {"scaled by 10", 4, 3, 0, 0, 20, {}, false, {0, 0, 0, 0, 200, 200, 200, 200}, 0, 200},
      {"not scaled", 4, 3, 0, 0, 100, {}, false, {0, 0, 0, 0, 100, 100, 100, 100}, 0, 100},
  };
  for (const Case& c : cases) {
    // The mode is global, so each case sets its own before reading, and it is switched back on
    // after the loop.
    set_plain_mode(c.plain);
    open(kUnit, curvegen::render(curvegen::bspline(points(c.n), c.p, c.rational, c.a, c.b, c.knots)));
    int n, m, type, eof;
    float value, a, b;
    // Takes the header line off the unit and supplies n; libspl starts at the body.
    litete(kUnit, n, m, type, value, eof);
    SplineTable& s = reader_splines();
    libspl(kUnit, false, n, s, a, b);
    EXPECT_EQ(a, c.ea) << c.what;
    EXPECT_EQ(b, c.eb) << c.what;
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(s.knot[i], c.expected[i]) << c.what << " " << i;
    for (int j = 0; j < c.n; ++j) EXPECT_EQ(s.w[j], c.rational == 1 ? 4.0f : 1.0f) << c.what;
    core::close_unit(kUnit);
  }
  set_plain_mode(true);
  // The swap switch exchanges the first two values.
  open(kUnit, curvegen::render(curvegen::bspline({{1, 2, 3, 1}, {4, 5, 6, 1}}, 1, 0, 0, 1, {})));
  int n, m, type, eof;
  float value, a, b;
  litete(kUnit, n, m, type, value, eof);
  libspl(kUnit, true, n, reader_splines(), a, b);
  EXPECT_EQ(reader_splines().x[1], 5.0f);
  EXPECT_EQ(reader_splines().y[1], 4.0f);
}

// An inner point is dropped when it lies close enough to the line through its neighbours. The
// pairs of cases bracket the limit: in 3D 0.0009 goes and 0.0011 stays, in the plane 0.00009 goes
// and 0.00011 stays.
TEST_F(CurveFileReader, PolylineReduction) {
  struct Case {
    const char* what;
    int type;
    std::vector<curvegen::P3> points;
    std::vector<int> kept;  // indices from 1
  };
  std::vector<curvegen::P3> line30, line50;
  for (int k = 0; k < 30; ++k) line30.push_back({static_cast<double>(k), 2.0 * k, 0});
  // Even on a straight line a run of dropped points is limited: of 30 points, number 21 is kept,
  // 20 steps after the first. In "turning back" the middle point is on the line but outside the
  // stretch between its neighbours, so it must stay.
  const Case cases[] = {
      {"collinear", 22, line30, {1, 21, 30}},
      {"3D below", 22, {{0, 0, 0}, {1, 0, 0.0009}, {2, 0, 0}}, {1, 3}},
      {"3D above", 22, {{0, 0, 0}, {1, 0, 0.0011}, {2, 0, 0}}, {1, 2, 3}},
      {"plane below", 2, {{0, 0, 0}, {1, 0.00009, 0}, {2, 0, 0}}, {1, 3}},
      {"plane above", 2, {{0, 0, 0}, {1, 0.00011, 0}, {2, 0, 0}}, {1, 2, 3}},
      {"turning back", 22, {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}, {1, 2, 3}},
      {"two points", 22, {{0, 0, 0}, {1, 1, 1}}, {1, 2}},
  };
  for (const Case& c : cases) {
    curvegen::Lines l;
    if (c.type == 2) {
      std::vector<std::array<double, 2>> p2;
      for (const auto& p : c.points) p2.push_back({p[0], p[1]});
      l = curvegen::plane_polyline(p2);
    } else {
      l = curvegen::polyline(c.points);
    }
    open(kUnit, curvegen::render(l));
    int n, m, type, eof;
    float value;
    litete(kUnit, n, m, type, value, eof);
    PolylineTable& t = reader_polyline();
    // n goes in as the header's point count and comes back as the number of points kept.
    if (c.type == 2) {
      litype2(kUnit, t, n);
    } else {
      litype22(kUnit, t, n);
    }
    ASSERT_EQ(n, static_cast<int>(c.kept.size())) << c.what;
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      const auto& p = c.points[static_cast<std::size_t>(c.kept[i] - 1)];
      EXPECT_EQ(t.x[i], static_cast<float>(p[0])) << c.what;
      EXPECT_EQ(t.y[i], static_cast<float>(p[1])) << c.what;
      // A plane polyline has no z in the file; the table must hold 0 for it.
      EXPECT_EQ(t.z[i], c.type == 2 ? 0.0f : static_cast<float>(p[2])) << c.what;
    }
    core::close_unit(kUnit);
  }
}

// Words 2 and 3 of the block are the composite's range and word 4 the number of components. From
// word 5 on each component has three words: a reference, its type and the parameter at which it
// ends.
TEST_F(CurveFileReader, CompositeBlockWords) {
  fresh_store();
  open(kUnit, curvegen::render(curvegen::join(
                  {curvegen::composite({curvegen::segment(0.0, 4.0, {0, 0, 0}, {4, 0, 0}),
                                        curvegen::arc(-M_PI / 2, 0.0, 2.0, {4, 2, 0}),
                                        curvegen::bezier({{6, 2, 0}, {6, 4, 0}, {4, 6, 0}})}),
                   curvegen::composite({curvegen::polyline({{0, 0, 0}, {1, 0, 0}})})})));
  int comp;
  // licrba reads the composite's header itself, so no litete comes first and two calls in a row
  // read the two composites.
  licrba(kUnit, comp);
  ASSERT_GT(comp, 0);
  EXPECT_EQ(typblc(comp), 15);
  EXPECT_EQ(blkw(comp, 2), 0.0f);
  EXPECT_EQ(blkw(comp, 4), 3.0f);
  // The ends add up: 4 for the segment, a quarter turn for the arc, 1 for the Bezier.
  const float e1 = 4.0f, e2 = e1 + static_cast<float>(M_PI / 2), e3 = e2 + 1.0f;
  EXPECT_GT(blkw(comp, 5), 0.0f);
  EXPECT_EQ(blkw(comp, 6), 27.0f);
  EXPECT_EQ(blkw(comp, 7), e1);
  EXPECT_GT(blkw(comp, 8), 0.0f);
  EXPECT_EQ(blkw(comp, 9), 14.0f);
  EXPECT_FLOAT_EQ(blkw(comp, 10), e2);
  // A negative reference is the type of an external curve with no block of its own. Its poles stay
  // in the reader's table, so the composite is evaluated before anything else is read into that
  // table.
  EXPECT_EQ(blkw(comp, 11), -6.0f);
  EXPECT_EQ(blkw(comp, 12), 6.0f);
  EXPECT_FLOAT_EQ(blkw(comp, 13), e3);
  EXPECT_FLOAT_EQ(blkw(comp, 3), e3);
  // The components by their own parameters: the segment over 0..1, the arc over its
  // angles, the external Bezier over 0..1.
  float p[3];
  // 2 of the segment's 4 is local parameter 0.5, the middle between x = 0 and x = 4.
  evcrb(comp, 2.0f, p);
  EXPECT_NEAR(p[0], 2.0f, 1e-6);
  // The arc starts at -pi/2, so pi/4 further on is the angle -pi/4 about the centre (4, 2).
  evcrb(comp, e1 + static_cast<float>(M_PI / 4), p);
  EXPECT_NEAR(p[0], 4 + 2 * std::cos(-M_PI / 4), 1e-5);
  EXPECT_NEAR(p[1], 2 + 2 * std::sin(-M_PI / 4), 1e-5);
  // Local parameter 0.5 weighs the three poles by 1/4, 1/2, 1/4: x = 1.5 + 3 + 1 = 5.5 and y = 0.5
  // + 2 + 1.5 = 4.
  evcrb(comp, e2 + 0.5f, p);
  EXPECT_NEAR(p[0], 0.25 * 6 + 0.5 * 6 + 0.25 * 4, 1e-5);
  EXPECT_NEAR(p[1], 0.25 * 2 + 0.5 * 4 + 0.25 * 6, 1e-5);
  evcrb(comp, e3, p);
  EXPECT_NEAR(p[0], 4.0f, 1e-5);
  // A 3D polyline component is recorded with the reference -22.
  int comp2;
  licrba(kUnit, comp2);
  EXPECT_EQ(blkw(comp2, 5), -22.0f);
  EXPECT_EQ(blkw(comp2, 6), 22.0f);
  EXPECT_EQ(blkw(comp2, 7), 1.0f);
  // Releasing the two composites must also release the segment and arc blocks, or the chain would
  // be longer than 2.
  libblc(comp);
  libblc(comp2);
  EXPECT_EQ(chain_length(), 2);
}

// Each reader takes one line, so the calls have to follow the order of the lines in the text.
TEST_F(CurveFileReader, LineReadersAndTheCommentSkipper) {
  open(kUnit, "#\n#\n#a comment\n3 4\n1.5, 2.5 ,3.5\n7\n-2 9 11\n0.25\n1 2\n3 4 5\n");
  licomm(kUnit);  // passes the lines that start with "#" and steps back to the first other
  int i1 = 0, i2 = 0;
  liint2(kUnit, i1, i2);
  EXPECT_EQ(i1, 3);
  EXPECT_EQ(i2, 4);
  float r[3];
  // "1.5, 2.5 ,3.5" has blanks after one comma and before the other. A third value of 3.5 shows
  // that comma and blank together count as one separator.
  lirel3(kUnit, r);
  EXPECT_EQ(r[2], 3.5f);
  int k;
  liint1(kUnit, k);
  EXPECT_EQ(k, 7);
  int v[3];
  liints(kUnit, v, 3);
  EXPECT_EQ(v[0], -2);
  EXPECT_EQ(v[2], 11);
  float x, y;
  lirel1(kUnit, x);
  EXPECT_EQ(x, 0.25f);
  lirel2(kUnit, x, y);
  EXPECT_EQ(y, 2.0f);
  double d[3];
  lireld(kUnit, d, 3);
  EXPECT_EQ(d[1], 4.0);
  setech(2.5f);
  EXPECT_EQ(scale_factor(), 2.5f);
}
