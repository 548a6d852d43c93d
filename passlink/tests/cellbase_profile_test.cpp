// The cell base's profile heights (calprf, calzmx), run in a child process (the query
// driver) on generated work zones, against the point query and the reference drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passlink/tests/cellbase_meshes.h"
#include "passlink/tests/link_fixtures.h"
#include "tools/zonegen/linkzone.h"

namespace {

using linkfix::numbers;
using namespace cellbasefix;

TEST(CellBaseQueries, ProfileOf250At05Has502PointsEachTheHeightThere) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets() + "cell\nfacet -150,-150,-5 250,-150,-5 250,250,-5 -150,250,-5\n");
  // From (-100, 30) to (150, 30): 250 long across the plate and the boss.
  auto out = linkfix::run_queries(z, "load\ntool 2 0 7\nprf -100 30 150 30 0 0.5\n");
  ASSERT_GE(out.size(), 3u);
  ASSERT_EQ(out[2], "count 502");
  std::string cmds = "load\ntool 2 0 7\n";
  std::vector<std::vector<double>> pts;
  for (std::size_t i = 3; i < out.size(); ++i) {
    pts.push_back(numbers(out[i]));
    cmds += "hpt " + out[i].substr(0, out[i].rfind(' ')) + " 0\n";
  }
  ASSERT_EQ(pts.size(), 502u);
  // Three chunks of 83.33 sampled at 168 points, the joins counted once.
  EXPECT_NEAR(pts[1][0] - pts[0][0], 250.0 / 3 / 167, 1e-4);
  EXPECT_NEAR(pts.back()[0], 150.0, 1e-4);
  const auto h = linkfix::run_queries(z, cmds);
  ASSERT_EQ(h.size(), 504u);
  for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_NEAR(numbers(h[i + 2])[0], pts[i][2], 1e-3) << "point " << i;
}

// A profile that an int cannot count, in chunks of 100 (ends 2e12 apart), or that would hold
// more than a million points (a step of 1e-8 over 250, or of 1e-4 over 250: 2.5 million),
// gives no point, as an overflow does (the last two with the line "nptmax "); the same profile
// at step 0.5 after them is whole.
TEST(CellBaseQueries, ProfilesTooLongToCountGiveNoPoint) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  const auto out = linkfix::run_queries(z,
                                        "load\ntool 2 0 7\nprf -1e12 30 1e12 30 0 0.5\nprf -100 30 150 30 0 1e-8\n"
                                        "prf -100 30 150 30 0 1e-4\nprf -100 30 150 30 0 0.5\n");
  ASSERT_EQ(out.size(), 8u + 502u);
  EXPECT_EQ(out[2], "count 0");
  EXPECT_EQ(out[3], "nptmax ");
  EXPECT_EQ(out[4], "count 0");
  EXPECT_EQ(out[5], "nptmax ");
  EXPECT_EQ(out[6], "count 0");
  EXPECT_EQ(out[7], "count 502");
}

TEST(CellBaseQueries, ShortSegmentGivesTwoPointsAtTheFirstHeight) {
  linkfix::Zone z = linkfix::make_zone(kIncline);
  const auto out = linkfix::run_queries(z, "load\ntool 2 0 7\nprf 10 10 10.005 10 0 0.5\nhpt 10 10 0\n");
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[2], "count 2");
  const double h = numbers(out[5])[0];
  EXPECT_NEAR(numbers(out[3])[2], h, 1e-6);
  EXPECT_NEAR(numbers(out[4])[0], 10.005, 1e-6);
  EXPECT_NEAR(numbers(out[4])[2], h, 1e-6);
}

TEST(CellBaseQueries, HighestHeightTakesTheDefaultWhereNothingIsUnder) {
  linkfix::Zone z = linkfix::make_zone(kIncline);
  const auto out = linkfix::run_queries(z, "load\ntool 2 0 7\nzmx 10 10 10 18 50 0 1\nzmx 30 30 40 30 50 0 1\n");
  ASSERT_EQ(out.size(), 4u);
  double top = 0;
  zonegen::reference_drop(z.cells, 2.0, 0.0, 10, 18, top);
  EXPECT_NEAR(numbers(out[2])[0], top, 0.07);
  EXPECT_EQ(numbers(out[3])[0], 50.0);
}

}  // namespace
