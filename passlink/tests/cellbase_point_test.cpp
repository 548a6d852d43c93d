// The cell base's point query (calhpt), run in a child process (the query driver) on
// generated work zones, against the reference drop on the same facets.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "passlink/tests/cellbase_meshes.h"
#include "passlink/tests/link_fixtures.h"
#include "tools/zonegen/linkzone.h"

namespace {

using linkfix::numbers;
using namespace cellbasefix;

struct Mesh {
  const char* name;
  std::string facets;
  std::vector<std::string> surfaces;
  double x0, x1, y0, y1;  // where the query points lie
};

struct ToolCase {
  double r, e;
};

// The query height must lie between the drops of radius k + R and k + R + margin.
void check_bounds(const Mesh& mesh, const ToolCase& tool, double enl, int points) {
  SCOPED_TRACE(std::string(mesh.name) + " r=" + std::to_string(tool.r) + " e=" + std::to_string(tool.e) +
               " enl=" + std::to_string(enl));
  linkfix::Zone z = linkfix::make_zone(mesh.facets, mesh.surfaces);
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> ux(mesh.x0, mesh.x1), uy(mesh.y0, mesh.y1);
  std::string cmds = "load\ntool " + std::to_string(tool.r) + " " + std::to_string(tool.e) + " 7\n";
  std::vector<std::pair<double, double>> xy;
  for (int i = 0; i < points; ++i) {
    xy.push_back({std::round(ux(rng) * 1000) / 1000, std::round(uy(rng) * 1000) / 1000});
    cmds += "hpt " + std::to_string(xy.back().first) + " " + std::to_string(xy.back().second) + " " +
            std::to_string(enl) + "\n";
  }
  const auto out = linkfix::run_queries(z, cmds);
  ASSERT_EQ(out.size(), std::size_t(points + 2));
  ASSERT_EQ(out[0], "status 0");
  int under_count = 0;
  for (int i = 0; i < points; ++i) {
    const auto v = numbers(out[std::size_t(i + 2)]);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1], 0.0);
    const double R = float(tool.r) + float(enl);
    double lo = 0, hi = 0;
    const bool under = zonegen::reference_drop(z.cells, R, tool.e, xy[i].first, xy[i].second, lo);
    zonegen::reference_drop(z.cells, R + 0.06, tool.e, xy[i].first, xy[i].second, hi);
    if (!under) {
      // Nothing within the exact tool: the query sees at most the margin's edge contacts.
      if (v[0] > -90000.0) {
        EXPECT_LE(v[0], hi + 0.003) << xy[i].first << " " << xy[i].second;
      }
      continue;
    }
    ++under_count;
    EXPECT_GE(v[0], lo - 0.003) << "at " << xy[i].first << " " << xy[i].second;
    EXPECT_LE(v[0], hi + 0.003) << "at " << xy[i].first << " " << xy[i].second;
  }
  EXPECT_GT(under_count, points * 3 / 4);
}

TEST(CellBaseQueries, PointHeightsLieBetweenTheReferenceDrops) {
  const std::vector<Mesh> meshes = {
      {"plate and boss", linkfix::plate_boss_facets(), {}, 30, 70, 10, 50},
      {"pyramid", kPyramid, {}, -9, 9, -9, 9},
      {"incline", kIncline, {}, 2, 18, 2, 18},
      {"ridge with thickness", kRidge, {}, 2, 18, 2, 18},
      {"sphere grid", "", {"sphere,r=30,half=20,step=4"}, -15, 15, -15, 15},
  };
  const std::vector<ToolCase> tools = {{2.0, 0.0}, {1.0, 2.0}};
  for (const Mesh& m : meshes)
    for (const ToolCase& t : tools)
      for (double enl : {0.0, 0.5}) check_bounds(m, t, enl, 40);
}

TEST(CellBaseQueries, NothingUnderTheToolOffThePartAndTheDecoyIsNeverUsed) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  const auto out = linkfix::run_queries(z, "load\ntool 2 0 7\nhpt 200 200 0\nhpt 10 10 0\nhpt 50 30 0\n");
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[2], "-99999.000000 0");
  // Over the decoy (state 2, z = 30) the plate alone: 0 + 2.
  EXPECT_NEAR(numbers(out[3])[0], 2.0, 1e-4);
  EXPECT_NEAR(numbers(out[4])[0], 12.0, 1e-4);
}

}  // namespace
