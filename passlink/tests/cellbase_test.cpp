// The cell base: its loading, the view it is taken through, the selection's tables, the
// dump and the nearest point, run in a child process (the query driver) on generated work
// zones, against the reference drop on the same facets.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "passlink/tests/cellbase_meshes.h"
#include "passlink/tests/link_fixtures.h"
#include "tools/zonegen/linkzone.h"

namespace {

using linkfix::numbers;
using namespace cellbasefix;

TEST(CellBaseQueries, RotatedTranslatedViewAtZoneScaleTwo) {
  linkfix::Zone z = linkfix::make_zone(kPyramid);
  // The view: a quarter turn about z, then a shift; with zone scale 2.
  zonegen::ZoneResult& r = z.result;
  const std::string view = r.zone + "/outil7.mul";
  ASSERT_TRUE(testkit::write_bytes(view, linkfix::kTurnedView));
  const auto f = linkfix::run_queries(z, "ec 2\nload\ntool 2 0 7\nvue 0 0 10\nvue 10 0 0\nfacets\n");
  ASSERT_GE(f.size(), 6u);
  ASSERT_EQ(f[0], "ec ok");
  ASSERT_EQ(f[1], "status 0");
  // The apex and a corner: distances doubled, heights doubled and shifted.
  const auto apex = numbers(f[3]), corner = numbers(f[4]);
  const double d = std::hypot(apex[0] - corner[0], apex[1] - corner[1]);
  EXPECT_NEAR(d, 20.0, 1e-3);
  EXPECT_NEAR(apex[2] - corner[2], 20.0, 1e-3);
  // The facets as the queries see them, for the reference drop.
  std::vector<zonegen::BaseCell> cells(1);
  for (std::size_t i = 5; i < f.size() && f[i] != "end";) {
    const auto head = numbers(f[i]);
    const int m = int(head[0]);
    zonegen::Facet fc;
    for (int k = 1; k <= m; ++k) {
      const auto p = numbers(f[i + std::size_t(k)]);
      fc.ring.push_back({p[0], p[1], p[2]});
    }
    cells[0].facets.push_back(fc);
    i += std::size_t(m) + 1;
  }
  ASSERT_EQ(cells[0].facets.size(), 4u);
  // Query points over the transformed pyramid.
  std::string cmds = "load\ntool 2 0 7\n";
  std::vector<std::pair<double, double>> xy;
  for (double px = -12; px <= 20; px += 4.1)
    for (double py = -22; py <= 14; py += 4.3) {
      xy.push_back({px, py});
      cmds += "hpt " + std::to_string(px) + " " + std::to_string(py) + " 0\n";
    }
  const auto out = linkfix::run_queries(z, cmds);
  ASSERT_EQ(out.size(), xy.size() + 2);
  int under = 0;
  for (std::size_t i = 0; i < xy.size(); ++i) {
    double lo = 0, hi = 0;
    const double h = numbers(out[i + 2])[0];
    if (!zonegen::reference_drop(cells, 2.0, 0.0, xy[i].first, xy[i].second, lo)) continue;
    ++under;
    zonegen::reference_drop(cells, 2.06, 0.0, xy[i].first, xy[i].second, hi);
    EXPECT_GE(h, lo - 0.003) << xy[i].first << " " << xy[i].second;
    EXPECT_LE(h, hi + 0.003) << xy[i].first << " " << xy[i].second;
  }
  EXPECT_GT(under, 20);
}

TEST(CellBaseQueries, DenseMeshOverflowsTheElementTable) {
  // A fine grid: the edges of a 0.05 grid within the tool's band make more than 150000
  // contact elements.
  linkfix::Zone z = linkfix::make_zone("", {"plane,x=6,y=6,lx=18,ly=18,z=0,step=0.05"});
  platform::RunResult full;
  const auto out = linkfix::run_queries(z, "load\ntool 8 0 7\nhpt 15 15 0\nprf 10 15 20 15 0 0.5\n", &full);
  EXPECT_NE(full.out.find("ncermax \n"), std::string::npos);
  bool point_overflow = false, profile_empty = false;
  for (const std::string& l : out) {
    if (l == "-99999.000000 1") point_overflow = true;
    if (l == "count 0") profile_empty = true;
  }
  EXPECT_TRUE(point_overflow);
  EXPECT_TRUE(profile_empty);
}

TEST(CellBaseQueries, SectionSegmentsBeyondTheTablePauseOnceThenOverflow) {
  // 20001 layers of a small quad across the section line, beside the query's band along it:
  // each adds one section segment and no contact element.
  std::string facets = "cell\n";
  for (int i = 0; i < 20001; ++i) {
    const std::string z = std::to_string(i * 0.001);
    facets += "facet 9,-6," + z + " 11,-6," + z + " 11,-5," + z + " 9,-5," + z + "\n";
  }
  facets += "facet 0,0,0 20,0,0 20,20,0 0,20,0\n";
  linkfix::Zone z = linkfix::make_zone(facets);
  platform::RunResult full;
  const auto out = linkfix::run_queries(z, "load\ntool 8 0 7\nhpt 10 5 0\nhpt 10 15 0\n", &full);
  ASSERT_EQ(out.size(), 6u) << full.out;
  // Standard input is not a terminal: the prompt, and the query goes on without reading.
  EXPECT_EQ(out[2], "pause : entree pour continuer");
  EXPECT_EQ(out[3], "nsegmax ");
  EXPECT_EQ(out[4], "-99999.000000 1");
  // Away from the layers the plate alone.
  EXPECT_EQ(out[5].substr(0, 8), "8.000000");
}

TEST(CellBaseLoading, DisabledCellAndIndices) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  const auto out = linkfix::run_queries(z, "load\ncell 2\ncell 3\ncell 4\ncell 5\n");
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[1], "1 20 10 0.000000");    // the plate: one facet of 4 + 15 values
  EXPECT_EQ(out[2], "20 115 11 0.000000");  // the boss: five facets
  EXPECT_EQ(out[3], "0 134 12 0.000000");   // the decoy: state 2, disabled
  EXPECT_EQ(out[4], "0 0 0 0.000000");      // past N
}

TEST(CellBaseLoading, PackedIndicesAreDecoded) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  // The plate's end index 20 as a packed record number: -(-1) x 1000 + (-980).
  const auto out = linkfix::run_queries(z, "poke dim 2 2 -1\npoke dim 2 13 -980\nload\ncell 2\ntool 2 0 7\nhpt 10 10 0\n");
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[2], "status 0");
  EXPECT_EQ(out[3], "1 20 10 0.000000");
  EXPECT_EQ(out[5], "2.000000 0");
}

TEST(CellBaseLoading, MissingFilesGiveTheThreeLinesWithoutWaitingOnAPipe) {
  linkfix::Zone z = linkfix::make_zone(kIncline);
  ASSERT_TRUE(platform::remove_file(z.zone() + "/base.res"));
  // Standard input is a pipe that stays open: the pause must not wait on it.
  auto r = testkit::run("passlink_queries", {}, z.result.environment, z.zone(), "load\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "erreur dans inibase\n"
            "les fichiers base.dim et base.res sont absents\n"
            "ils sont crees a partir de facet.res par basemake >2.1\n"
            "pause : entree pour continuer\n"
            "status 1\n");
}

TEST(CellBaseLoading, DamagedBasesFailTheLoadingNamingTheCell) {
  struct Case {
    const char* poke;
    const char* line;
  };
  const Case cases[] = {
      {"poke dim 1 1 10", "erreur dans inibase : cellule 5, enregistrement absent de base.dim"},
      {"poke dim 3 1 200", "erreur dans inibase : cellule 3, indices hors des valeurs"},
      {"poke dim 4 2 400", "erreur dans inibase : cellule 4, valeurs absentes de base.res"},
      // Counts far beyond the files: the same reports, nothing held for what is not there.
      {"poke dim 1 1 2e9", "erreur dans inibase : cellule 5, enregistrement absent de base.dim"},
      {"poke dim 4 2 2e9", "erreur dans inibase : cellule 4, valeurs absentes de base.res"},
      {"poke res 20 1 0", "erreur dans inibase : cellule 3, facette sans point"},
      {"poke res 20 1 50", "erreur dans inibase : cellule 3, facette hors de sa cellule"},
      {"poke dim 3 11 999", "erreur dans inibase : cellule 3, entite illisible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poke);
    linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
    const auto out = linkfix::run_queries(z, std::string(c.poke) + "\nload\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "poke 0");
    EXPECT_EQ(out[1], c.line);
    EXPECT_EQ(out[2], "status 1");
  }
}

TEST(CellBaseDump, EveryUsedFacetOffsetByTheTool) {
  linkfix::Zone z = linkfix::make_zone(
      "cell\nfacet 0,0,1 10,0,1 10,10,1 0,10,1\n"
      "cell state=2\nfacet 0,0,5 1,0,5 1,1,5\n");
  const auto out = linkfix::run_queries(z, "load\ntool 2 0 7\ndump 2 0\n");
  ASSERT_EQ(out.size(), 5u);
  // One console line per cell: xmin, xmax, ymin, ymax, first, end, entity, number.
  EXPECT_EQ(out[2], "     0.000    10.000     0.000    10.000         1        20      10       2");
  EXPECT_EQ(out[3], "     0.000     1.000     0.000     1.000         0        36      11       3");
  EXPECT_EQ(out[4], "dumped");
  EXPECT_EQ(testkit::read_bytes(z.zone() + "/outil900.res"),
            "      2.00         0         0     0\r\n"
            "     0.000     0.000     3.000    -2\r\n"
            "    10.000     0.000     3.000    -2\r\n"
            "    10.000    10.000     3.000    -2\r\n"
            "     0.000    10.000     3.000    -2\r\n"
            "     0.000     0.000     3.000    -2\r\n"
            "  99999.00  99999.00  99999.00  9999\r\n");
}

TEST(CellBaseNearest, FinpntAgainstBruteForceOnRandomFacets) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(0, 20), h(0, 5);
  std::string facets = "cell\n";
  std::vector<std::array<double, 9>> tris;
  for (int k = 0; k < 8; ++k) {
    std::array<double, 9> t;
    for (double& v : t) v = u(rng);
    for (int i = 2; i < 9; i += 3) t[std::size_t(i)] = h(rng);
    tris.push_back(t);
    char line[256];
    std::snprintf(line, sizeof line, "facet %.3f,%.3f,%.3f %.3f,%.3f,%.3f %.3f,%.3f,%.3f\n", t[0], t[1], t[2], t[3],
                  t[4], t[5], t[6], t[7], t[8]);
    facets += line;
  }
  linkfix::Zone z = linkfix::make_zone(facets);
  std::string cmds = "load\ntool 2 0 7\n";
  std::vector<std::array<double, 3>> pts;
  for (int k = 0; k < 25; ++k) {
    pts.push_back({u(rng), u(rng), h(rng) + 2});
    char line[128];
    std::snprintf(line, sizeof line, "nearest %.3f %.3f %.3f 5\n", pts.back()[0], pts.back()[1], pts.back()[2]);
    cmds += line;
  }
  const auto out = linkfix::run_queries(z, cmds);
  ASSERT_EQ(out.size(), pts.size() + 2);
  for (std::size_t k = 0; k < pts.size(); ++k) {
    // Brute force: the triangles sampled on a barycentric grid, the facets as written (3
    // decimals).
    double best = 1e30;
    for (const auto& t0 : tris) {
      std::array<double, 9> t;
      for (int i = 0; i < 9; ++i) t[std::size_t(i)] = std::round(t0[std::size_t(i)] * 1000) / 1000;
      const int n = 300;
      for (int a = 0; a <= n; ++a)
        for (int b = 0; a + b <= n; ++b) {
          const double wa = double(a) / n, wb = double(b) / n, wc = 1 - wa - wb;
          const double x = wa * t[0] + wb * t[3] + wc * t[6], y = wa * t[1] + wb * t[4] + wc * t[7],
                       zz = wa * t[2] + wb * t[5] + wc * t[8];
          best = std::min(best, std::hypot(x - std::round(pts[k][0] * 1000) / 1000, y - std::round(pts[k][1] * 1000) / 1000,
                                           zz - std::round(pts[k][2] * 1000) / 1000));
        }
    }
    const auto v = numbers(out[k + 2]);
    ASSERT_EQ(v.size(), 4u) << out[k + 2];
    if (best > 15.0) {
      EXPECT_EQ(out[k + 2].substr(0, 4), "none");
      continue;
    }
    EXPECT_EQ(out[k + 2].substr(0, 5), "found");
    EXPECT_NEAR(v[3], best, 0.08) << out[k + 2];
    EXPECT_LE(v[3], best + 1e-3) << "the brute force samples never beat the nearest point";
  }
}

}  // namespace
