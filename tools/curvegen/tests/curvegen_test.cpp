// The test writer's files byte for byte against texts written by hand from the format.
#include <gtest/gtest.h>

#include "tools/curvegen/curvegen.h"

using namespace curvegen;

// Uses the default syntax throughout, so each expected line ends in CR LF, the last included.
// Whole values such as 1 must come out as "1.0", while counts, types and degrees stay bare
// integers.
TEST(Curvegen, EntityLayouts) {
  EXPECT_EQ(render(bezier({{1, 2, 3}, {4.5, -6, 0.125}}, 6)), "2 1 6 0.0\r\n1.0 2.0 3.0\r\n4.5 -6.0 0.125\r\n");
  EXPECT_EQ(render(polynomial_range(0, 2, {{1, 0, 0}})), "1 1 5 0.0\r\n0.0 2.0\r\n1.0 0.0 0.0\r\n");
  // The "4" after the first passed-over "0" is the knot count, not the point count, which is the 2
  // in the header.
  EXPECT_EQ(render(bspline({{1, 2, 3, 1}, {4, 5, 6, 0.5}}, 1, 1, 0, 1, {0, 0, 1, 1})),
            "2 1 9 0.0\r\n1.0 2.0 3.0 1.0\r\n4.0 5.0 6.0 0.5\r\n1\r\n1\r\n0.0 1.0\r\n0\r\n4\r\n"
            "0.0\r\n0.0\r\n1.0\r\n1.0\r\n0\r\n");
  // An arc's frame is written column by column.
  EXPECT_EQ(render(arc(0, 1, 2, {3, 4, 5}, {P3{1, 2, 3}, P3{4, 5, 6}, P3{7, 8, 9}}, {10, 11, 12})),
            "1 1 14 0.0\r\n0.0 1.0\r\n2.0\r\n3.0 4.0 5.0\r\n1.0 4.0 7.0\r\n2.0 5.0 8.0\r\n3.0 6.0 9.0\r\n"
            "10.0 11.0 12.0\r\n");
  EXPECT_EQ(render(composite({segment(0, 1, {0, 0, 0}, {1, 0, 0})})),
            "1 1 15 0.0\r\n1 1 27 0.0\r\n0.0 1.0\r\n0.0 0.0 0.0\r\n1.0 0.0 0.0\r\n");
  EXPECT_EQ(render(ruled(1, 2, 0, 1, segment(0, 1, {0, 0, 0}, {1, 0, 0}), 0, 1, bezier({{0, 0, 1}}))),
            "1 1 13 0.0\r\n1\r\n2\r\n0.0 1.0\r\n1 1 27 0.0\r\n0.0 1.0\r\n0.0 0.0 0.0\r\n1.0 0.0 0.0\r\n"
            "0.0 1.0\r\n1 1 6 0.0\r\n0.0 0.0 1.0\r\n");
  EXPECT_EQ(render(revolution(1, 2, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, bezier({{1, 0, 0}}))),
            "1 1 11 0.0\r\n1.0 2.0\r\n0.0 0.0 0.0\r\n0.0 0.0 1.0\r\n1.0 0.0 0.0\r\n1 1 6 0.0\r\n1.0 0.0 0.0\r\n");
  EXPECT_EQ(render(scale_record(2)), "1 1 100 0.0\r\n2.0\r\n");
  EXPECT_EQ(render(plane_polyline({{1, 2}})), "1 1 2 0.0\r\n1.0 2.0\r\n");
}

// The syntax is reset between cases so that options combine only where a case sets several.
TEST(Curvegen, SyntaxVariantsAndBadFiles) {
  // Degree, rational flag and knot count are all zero here, so the three zeros ending the text are
  // the passed-over line, the knot count and the closing line.
  const Lines b = bspline({{1, 2, 3, 1}}, 0, 0, 0, 1, {});
  Syntax s;
  s.commas = true;
  s.crlf = false;
  EXPECT_EQ(render(b, s), "1, 1, 9, 0.0\n1.0, 2.0, 3.0, 1.0\n0\n0\n0.0, 1.0\n0\n0\n0\n");
  s = {};
  s.split = true;
  s.final_newline = false;
  // Eight lines become eleven: the header, the point and the range split after their first field,
  // and single-field lines stay whole.
  EXPECT_EQ(render(b, s), "1\r\n1 9 0.0\r\n1.0\r\n2.0 3.0 1.0\r\n0\r\n0\r\n0.0\r\n1.0\r\n0\r\n0\r\n0");
  s = {};
  // Header integers must keep their spelling while the header's real value changes too.
  s.d_exponent = true;
  EXPECT_EQ(render(bezier({{1.5, -20, 0}}), s),
            "1 1 6 0.00000000D+00\r\n1.50000000D+00 -2.00000000D+01 0.00000000D+00\r\n");
  s = {};
  // Both faults at once: of three lines two survive, and the letter lands in the first pole.
  s.cut_after = 2;
  s.letter_line = 2;
  EXPECT_EQ(render(bezier({{1, 2, 3}, {4, 5, 6}}), s), "2 1 6 0.0\r\n1x5 2.0 3.0\r\n");
  // Only the header changes; the body still holds one pole under a count of 22.
  EXPECT_EQ(render(with_count(with_type(bezier({{1, 2, 3}}), 7), 22)), "22 1 7 0.0\r\n1.0 2.0 3.0\r\n");
  // Catches a listed name that sample() does not know.
  for (const std::string& name : sample_names()) EXPECT_FALSE(sample(name).empty()) << name;
  EXPECT_TRUE(sample("none").empty());
}
