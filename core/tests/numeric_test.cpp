/*
 * Runs the checked double-to-int conversions over a table of values at and around the int limits,
 * with infinities and NaN, then tries the limits of finite_within.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "core/numeric.h"

namespace {

struct Case {
  double v;
  bool fits;
  int truncated;
  // Kept apart from fits because the two can disagree: 2147483647.9 truncates to INT_MAX, but its
  // nearest whole number is 2147483648, so the fallback -7 is expected.
  int nearest;
};

TEST(CheckedConversion, TruncatesAndRoundsOnlyWhatFitsAnInt) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.0, true, 0, 0},
      {2.5, true, 2, 3},
      {-2.5, true, -2, -3},
      {-0.4, true, 0, 0},
      {2147483647.0, true, INT_MAX, INT_MAX},
      {2147483647.9, true, INT_MAX, -7},
      {2147483648.0, false, -7, -7},
      {-2147483648.0, true, INT_MIN, INT_MIN},
      {-2147483648.9, true, INT_MIN, -7},
      {-2147483649.0, false, -7, -7},
      {1e20, false, -7, -7},
      {-1e300, false, -7, -7},
      {inf, false, -7, -7},
      {-inf, false, -7, -7},
      {nan, false, -7, -7},
  };
  for (const Case& c : cases) {
    // A refused conversion must leave out untouched, so it starts at a value that no row expects.
    int out = 12345;
    EXPECT_EQ(core::truncate_checked(c.v, out), c.fits) << c.v;
    EXPECT_EQ(out, c.fits ? c.truncated : 12345) << c.v;
    EXPECT_EQ(core::truncate_or(c.v, -7), c.fits ? c.truncated : -7) << c.v;
    EXPECT_EQ(core::nearest_or(c.v, -7), c.nearest) << c.v;
  }
}

TEST(CheckedConversion, FiniteWithinRefusesNonFiniteAndLargeValues) {
  EXPECT_TRUE(core::finite_within(1e6, 1e6));
  EXPECT_TRUE(core::finite_within(-1e6, 1e6));
  EXPECT_FALSE(core::finite_within(1.0000001e6, 1e6));
  EXPECT_FALSE(core::finite_within(std::nan(""), 1e6));
  EXPECT_FALSE(core::finite_within(-std::numeric_limits<double>::infinity(), 1e30));
}

}  // namespace
