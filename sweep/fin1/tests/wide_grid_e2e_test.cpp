// Grids wider than 400 points: sweepprep writes the row (or column) strip of such a grid as
// one element of more than the 4000 points of the reread area, and both sweeps (sweepfin2,
// sweepfin1) run over it, their heights checked against the reference drop-cutter on a
// sample of the passes; slopesel then takes the passes on. An element whose count runs past the end of zlm2.tmp is error 100
// "zlm1" in both, before anything is allocated for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sweep/tests/drop_cases.h"
#include "sweep/tests/fin_zone.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/testkit/bytes.h"

namespace {

using finzone::Pass;
using finzone::Zone;

// The largest element of a zlm1.tmp (nx * ny), -1 when the file breaks its layout.
long long largest_element(const std::string& zlm1, int& count) {
  std::vector<std::string> rs;
  std::string why;
  count = 0;
  if (!testkit::segmented_records(zlm1, rs, why)) return -1;
  long long most = 0;
  for (const std::string& r : rs) {
    if (r.size() != 48) return -1;
    most = std::max(most, (long long)testkit::get_le_int(r, 0) * testkit::get_le_int(r, 4));
    ++count;
  }
  return most;
}

// Every `every`-th pass, and within it every `every`-th point, so that the brute-force
// reference stays small on grids of a million points; near the strip (strip_at on the axis
// given, 0 x, 1 y) every `near_every`-th point of those passes.
std::vector<Pass> sample(const std::vector<Pass>& passes, int direction, std::size_t every, std::size_t near_every,
                         int strip_axis, double strip_at) {
  std::vector<Pass> out;
  for (std::size_t i = 0; i < passes.size(); i += every) {
    Pass p{passes[i].position, {}};
    for (std::size_t k = 0; k < passes[i].points.size(); ++k) {
      const auto& q = passes[i].points[k];
      const double at = (direction == 0) == (strip_axis == 0) ? passes[i].position : q.u;
      const bool near = std::fabs(at - strip_at) < 4.0;
      if ((near && k % near_every == 0) || k % every == i % every) p.points.push_back(q);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Two grids of one wave, side by side: the wide grid, and a narrow one that carries the
// wave on past the border where the wide grid's strip lies, so that the heights over the
// strip are checked away from any border (the union of the two is the footprint).
struct WideCase {
  const char* name;
  const char* wide;
  const char* beyond;  // the narrow grid beyond the strip, of the same spacing
  const char* window;
  dropcases::Rect footprint;
  const char* direction;
  long long strip;  // the points of the wide grid's strip element
  int strip_axis;   // the strip runs along the border x (0) or y (1) = strip_at
  double strip_at;
  double spacing;
  std::size_t every, near_every;  // of the sample checked (the finer grid's drops cost more)
};

const WideCase kWideCases[] = {
    {"500 x 500, sections of constant x", "wave,x=0,y=0,lx=100,ly=100,z=0,amp=4,wx=25,wy=25,nu=500,nv=500",
     "wave,x=0,y=100,lx=100,ly=20.040080160320642,z=0,amp=4,wx=25,wy=25,nu=500,nv=101", "0,100,0,120",
     {0, 100, 0, 120.04}, "0", 500 * 10, 1, 99.0, 100.0 / 499.0, 23, 3},
    {"1000 x 1001, sections of constant y", "wave,x=0,y=0,lx=100,ly=100,z=0,amp=4,wx=25,wy=25,nu=1000,nv=1001",
     "wave,x=100,y=0,lx=10.01001001001001,ly=100,z=0,amp=4,wx=25,wy=25,nu=101,nv=1001", "0,110,0,100",
     {0, 110.01, 0, 100}, "1", 1001 * 10, 0, 99.5, 100.0 / 999.0, 31, 4},
};

class WideGrid : public ::testing::TestWithParam<int> {};

TEST_P(WideGrid, BothSweepsRunOverElementsLargerThanTheRereadArea) {
  const double k = 4.0 * (2.0 * M_PI / 25.0) * (2.0 * M_PI / 25.0);  // the wave's largest curvature
  const WideCase& c = kWideCases[GetParam()];
  SCOPED_TRACE(c.name);
  const dropcases::Shape shape{c.name, {c.wide, c.beyond}, {c.footprint, c.footprint}, {c.window}, k, c.spacing,
                               true};
  Zone z({"--radius", "3", "--step", "0.5", "--strategy", "203", "--direction", c.direction, "--window", c.window,
          "--config", "0,0", "--surface", c.wide, "--surface", c.beyond});
  const dropcases::Reference ref(shape, refdrop::Tool{3, 0});
  for (const dropcases::Program& prog : {dropcases::Program{"sweepfin2", dropcases::around_the_drop, false},
                                         dropcases::Program{"sweepfin1", dropcases::first_generation_bound, true}}) {
    SCOPED_TRACE(prog.name);
    if (std::string(prog.name) == "sweepfin2") {
      z.prepare_and_sweep(prog.name);
      int elements = 0;
      EXPECT_EQ(largest_element(z.tmp("zlm1.tmp"), elements), c.strip);
      EXPECT_GT(elements, 2000);
    } else {
      z.sweep_again(prog.name);
    }
    if (::testing::Test::HasFatalFailure()) return;
    float tool = 0;
    int direction = -1;
    std::vector<Pass> passes;
    ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, direction, passes));
    EXPECT_EQ(direction, std::stoi(c.direction));
    // Sections 0.5 apart across the window, every one with a pass.
    EXPECT_GE(passes.size(), 190u);
    dropcases::Counts all;
    const std::vector<Pass> sampled = sample(passes, direction, c.every, c.near_every, c.strip_axis, c.strip_at);
    dropcases::check_passes(sampled, direction, ref, prog.allowed, false, 0.01, all);
    // Of them, those whose tool reaches the strip.
    int near = 0;
    for (const Pass& p : sampled)
      for (const auto& q : p.points) {
        const double x = direction == 0 ? p.position : q.u, y = direction == 0 ? q.u : p.position;
        if (std::fabs(q.z) < 90000.0f && ref.checked(x, y) && std::fabs((c.strip_axis == 0 ? x : y) - c.strip_at) < 4.0)
          ++near;
      }
    EXPECT_GE(all.checked, 20);
    EXPECT_GE(near, 8);
  }
  // The slope selection takes sweepfin1's passes on.
  auto r = z.run("slopesel");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
  std::vector<std::string> kept;
  std::string why;
  ASSERT_TRUE(testkit::segmented_records(z.tmp("outil.usi"), kept, why)) << why;
  EXPECT_GT(kept.size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Grids, WideGrid, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Grid500x500" : "Grid1000x1001");
                         });

// A damaged element count (the element named as far more points than zlm2.tmp holds) is
// refused by both sweeps: error 100 "zlm1" with the reason on the console, and no table
// grown for it.
TEST(WideGridFile, AnElementPastTheEndOfTheGridFileIsError100) {
  for (const char* program : {"sweepfin2", "sweepfin1"}) {
    SCOPED_TRACE(program);
    Zone z({"--radius", "3", "--step", "2", "--strategy", "203", "--window", "0,10,0,10", "--surface",
            "plane,x=0,y=0,lx=10,ly=10,z=1,step=1"});
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    const std::string e = passbytes::integer(46000) + passbytes::integer(46000) + passbytes::integer(1) +
                          passbytes::integer(0) + passbytes::real(0) + passbytes::real(10) + passbytes::real(0) +
                          passbytes::real(10) + passbytes::real(0) + passbytes::real(1) + passbytes::integer(0) +
                          passbytes::integer(0);
    z.put_tmp("zlm1.tmp", passbytes::file(passbytes::record(e)));
    auto r = z.run(program);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(z.in_tmp("erreur.tmp"));
    const std::string prg = z.tmp("zlmerror.prg");
    EXPECT_NE(prg.find("Error number  100"), std::string::npos) << prg;
    EXPECT_NE(prg.find("zlm1"), std::string::npos) << prg;
    EXPECT_NE(r.out.find("46000 x 46000 points"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zlm2.tmp ends before its last point"), std::string::npos) << r.out;
  }
}

}  // namespace
