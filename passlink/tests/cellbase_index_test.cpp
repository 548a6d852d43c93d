// The spatial index of the cell base against the full scan of every cell and facet: over a
// table of meshes, tools, points and profiles, the query driver runs every query both ways
// in one process and compares the heights bit for bit.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "passlink/tests/link_fixtures.h"
#include "platform/fs.h"

namespace {

struct Mesh {
  const char* name;
  std::string facets;
  std::vector<std::string> surfaces;
  double x0, x1, y0, y1;  // the part's plan extent
  std::string before;      // driver commands before loading (a view, a zone scale)
};

struct Tool {
  double r, e, enl;
};


std::vector<Mesh> meshes() {
  std::string layers = "cell thickness=0.5\nfacet -40,-40,-2 80,-40,-2 80,80,-2 -40,80,-2\n";
  for (int i = 0; i < 12; ++i) {
    const std::string x0 = std::to_string(i * 5), x1 = std::to_string(i * 5 + 4);
    layers += "cell thickness=" + std::to_string(0.1 * i) + "\nfacet " + x0 + ",0,1 " + x1 + ",0,3 " + x1 + ",30,3 " +
              x0 + ",30,1\nfacet " + x0 + ",30,1 " + x1 + ",30,3 " + x1 + ",40,6\n";
  }
  // Facets of every size: a floor that the first tool leaves at height 0 exactly (no
  // thickness, radius 2), long strips across many buckets of the facet grid and many bins of
  // a profile, fine waves.
  std::string mixed = "cell thickness=0\nfacet -10,-10,-2 70,-10,-2 70,70,-2 -10,70,-2\n";
  for (int i = 0; i < 6; ++i) {
    const std::string y0 = std::to_string(10 + 3 * i), y1 = std::to_string(10.5 + 3 * i);
    mixed += "cell thickness=0.2\nfacet 0," + y0 + ",0 50," + y0 + ",0.5 50," + y1 + ",0.5 0," + y1 + ",0\n";
  }
  // Steep roofs, a vertical wall and a pit: contacts far across the section line, facets
  // standing on their edge.
  const std::string walls =
      "cell thickness=0\nfacet -10,-10,0 60,-10,0 60,60,0 -10,60,0\n"
      "cell thickness=0.3\nfacet 20,0,0 25,0,15 25,50,15 20,50,0\nfacet 25,0,15 30,0,0 30,50,0 25,50,15\n"
      "cell thickness=0\nfacet 40,0,0 40,50,0 40,50,10 40,0,10\nfacet 40,0,10 40,50,10 41,50,10 41,0,10\n"
      "cell thickness=0\nfacet 5,30,0 10,30,-6 15,30,0\nfacet 5,30,0 10,40,-6 10,30,-6\n"
      // Twisted quadrangles: their points lie off any one plane.
      "cell thickness=0.1\nfacet 44,40,1 52,40,4 52,48,1 44,48,5\nfacet 52,40,4 58,40,2 58,48,6 52,48,1\n";
  // The same facets more than once (in one cell and in two), points at zero of either sign:
  // contact elements met again bit for bit, or but for the sign of a zero.
  std::string twins = "cell thickness=0.2\n";
  for (int i = 0; i < 2; ++i)
    twins += "facet 0,0,0 -0,10,2 10,10,0\nfacet 0,0,0 10,10,0 10,-0,-0\nfacet -0,-0,0 0,10,2 -10,10,1\n";
  twins += "cell thickness=0.2\nfacet 0,0,0 -0,10,2 10,10,0\nfacet 10,10,0 10,20,3 0,10,2\n";
  return {
      {"steep walls", walls, {}, -10, 60, -10, 60, ""},
      {"repeated facets and zeros", twins, {"wave,x=-20,y=-20,lx=15,ly=15,z=0,amp=2,wx=6,wy=5,step=0.5"}, -22, 12, -22, 22, ""},
      {"mixed sizes", mixed, {"wave,x=20,y=35,lx=15,ly=15,z=0,amp=1,wx=5,wy=4,step=0.4"}, -10, 70, -10, 70, ""},
      {"wave", "", {"wave,x=0,y=0,lx=60,ly=60,z=0,amp=5,wx=20,wy=15,step=1.1"}, 0, 60, 0, 60, ""},
      {"plate and boss", linkfix::plate_boss_facets(), {}, 0, 100, 0, 60, ""},
      {"layers and a wide floor", layers, {"wave,x=10,y=10,lx=20,ly=20,z=4,amp=2,wx=7,wy=9,step=0.9"}, -40, 80, -40, 80, ""},
      {"turned view at scale 2", "", {"wave,x=-10,y=-10,lx=20,ly=20,z=0,amp=3,wx=9,wy=7,step=0.8"}, -25, 25, -25, 25,
       "ec 2\n"},
      // Coordinates whose floats are coarse: the bounds' room for rounding grows with them.
      {"far from the origin", "", {"wave,x=6000,y=-3000,lx=20,ly=20,z=700,amp=3,wx=6,wy=5,step=0.7"}, 6000, 6020, -3000,
       -2980, ""},
  };
}

TEST(CellBaseIndex, QueriesGiveTheFullScansHeightsBitForBit) {
  const std::vector<Tool> tools = {{2, 0, 0}, {1, 2, 0.04}, {3, 0, 3}, {0.5, 0.5, 0}};
  int real = 0, queries = 0;
  for (const Mesh& mesh : meshes()) {
    SCOPED_TRACE(mesh.name);
    linkfix::Zone z = linkfix::make_zone(mesh.facets, mesh.surfaces);
    if (!mesh.before.empty()) {
      ASSERT_TRUE(testkit::write_bytes(z.zone() + "/outil7.mul", linkfix::kTurnedView));
    }
    std::mt19937 rng(20261224);
    const double mx = 0.2 * (mesh.x1 - mesh.x0), my = 0.2 * (mesh.y1 - mesh.y0);
    std::uniform_real_distribution<double> ux(mesh.x0 - mx, mesh.x1 + mx), uy(mesh.y0 - my, mesh.y1 + my);
    std::uniform_real_distribution<double> angle(0, 6.2831853), length(0, 120);
    std::string cmds = mesh.before + "load\n";
    int n = 0;
    for (const Tool& t : tools) {
      cmds += "tool " + std::to_string(t.r) + " " + std::to_string(t.e) + " 7\n";
      for (int i = 0; i < 240; ++i, ++n)
        cmds += "same hpt " + std::to_string(ux(rng)) + " " + std::to_string(uy(rng)) + " " + std::to_string(t.enl) + "\n";
      for (int i = 0; i < 12; ++i, ++n) {
        const double x = ux(rng), y = uy(rng), a = angle(rng), l = i == 0 ? 0.004 : length(rng);
        const double step = i % 3 == 0 ? 5.0 : 0.5;
        // Profiles in every direction, along the axes too.
        const double dx = i % 4 == 1 ? 1.0 : (i % 4 == 2 ? 0.0 : std::cos(a)), dy = i % 4 == 1 ? 0.0 : (i % 4 == 2 ? 1.0 : std::sin(a));
        cmds += "same prf " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + l * dx) + " " +
                std::to_string(y + l * dy) + " " + std::to_string(t.enl) + " " + std::to_string(step) + "\n";
      }
      // Along the grid's lines from its edge and across its vertices: samples that fall on
      // vertices shared by several edges.
      for (const char* line : {"0 2.2 55 2.2", "0 0 55 0", "0 0 44 44", "1.1 0 1.1 55", "55 33 0 33"}) {
        cmds += std::string("same prf ") + line + " " + std::to_string(t.enl) + " 0.55\n";
        ++n;
      }
      // Near a row of vertices: samples where a ball's contact above its element's top may
      // count or not, as the window's order has it.
      for (const char* line : {"0 1.0915 60 1.0915", "0 1.5351 60 1.5351", "0 1.683 60 1.683"}) {
        cmds += std::string("same prf ") + line + " " + std::to_string(t.enl) + " 0.5\n";
        ++n;
      }
    }
    const auto out = linkfix::run_queries(z, cmds);
    const std::size_t head = mesh.before.empty() ? 1 : 2;
    ASSERT_EQ(out.size(), head + tools.size() + std::size_t(n));
    ASSERT_EQ(out[head - 1], "status 0");
    for (const std::string& line : out) {
      if (line.rfind("same", 0) == 0) {
        ++queries;
        const auto v = linkfix::numbers(line);
        // A height over the part, or a profile of more than its two ends.
        if ((v.size() == 2 && v[0] > -90000.0) || (v.size() == 1 && v[0] > 2)) ++real;
      } else {
        EXPECT_TRUE(line == "status 0" || line == "tool" || line == "ec ok") << line;
      }
    }
  }
  EXPECT_EQ(queries, int(meshes().size() * tools.size() * 260));
  EXPECT_GT(real, queries / 2);
}

// A view whose matrix entry of 1e38 takes the base beyond every value (points and boxes
// infinite or not numbers): the queries, which then build no spatial index, give the full
// scan's heights; passlink itself refuses the view with its numbered error and the cell it
// cannot carry.
TEST(CellBaseIndex, QueriesOverAViewThatCarriesNoBaseGiveTheFullScansHeightsAndPasslinkRefusesIt) {
  struct View {
    const char* name;
    std::size_t line, word;  // of outil7.mul (line 0 the flag, 1-4 the matrix, 5-8 its inverse)
    const char* window;      // the first line of the window (9), or none
  };
  const View views[] = {
      {"inverse's first entry of 1e38, a window from -inf", 5, 0, "  -inf  100.000000"},
      {"inverse's second diagonal entry of 1e38", 6, 1, nullptr},
      {"inverse's shift along z of 1e38", 7, 3, nullptr},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets(), {}, linkfix::plate_boss_values(3.0, 1.0),
                                         linkfix::plate_boss_passes(), 20.0);
    const std::string view = z.zone() + "/outil7.mul";
    std::vector<std::string> lines = testkit::lines(testkit::read_bytes(view));
    ASSERT_GE(lines.size(), 12u);
    std::istringstream row(lines[v.line]);
    std::vector<std::string> words;
    for (std::string w; row >> w;) words.push_back(w);
    ASSERT_EQ(words.size(), 4u);
    words[v.word] = "1e38";
    lines[v.line] = "  " + words[0] + "  " + words[1] + "  " + words[2] + "  " + words[3];
    if (v.window) lines[9] = v.window;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    ASSERT_TRUE(testkit::write_bytes(view, text));
    const auto out = linkfix::run_queries(z,
                                          "load\ntool 2 0 7\nsame hpt 10 10 0\nsame hpt 50 30 0.5\n"
                                          "same prf 5 5 95 55 0 0.5\nsame prf 90 10 10 50 0.04 5\n"
                                          "tool 1 2 7\nsame hpt 30 20 0\nsame prf 0 30 100 30 0 0.5\n");
    // Every query answers through the index as through the full scan (a table may overflow
    // on the way: its console line comes between).
    int same = 0;
    for (const std::string& line : out) {
      if (line.rfind("same ", 0) == 0) {
        ++same;
      } else {
        EXPECT_TRUE(line == "status 0" || line == "tool" || line == "ncermax ") << line;
      }
    }
    EXPECT_EQ(same, 6);
    const platform::RunResult r = testkit::run("passlink", {}, z.result.environment, z.zone(), "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(testkit::exists(z.tmp() + "/erreur.tmp"));
    EXPECT_NE(r.out.find("passlink : vue de l'operation, cellule "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Error number   10 : outil.mul"), std::string::npos) << r.out;
    EXPECT_FALSE(testkit::exists(z.tmp() + "/outil.res"));
  }
}

}  // namespace
