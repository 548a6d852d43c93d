// Timing of the preparation and the section sweep against the size of the grid (run by hand,
// never by ctest): the wall time of sweepprep + sweepfin2 (strategy 203, a ball of diameter 6,
// sections 0.5 apart) on wave grids of 10^4, 10^5 and 10^6 points, in two series:
//   denser    the window and the wave stay 100 x 100, the grid gets finer (100 x 100,
//             316 x 317, 1000 x 1000 points): the sections stay the same, the points grow;
//   wider     the spacing stays 0.5, the window grows with the grid (50, 158, 500 on a
//             side): sections and samples grow with the points.
// Each size: one warm-up, then RUNS counted runs (3; the first argument) of sweepprep and
// sweepfin2 in turn on one zone made by zonegen under a fresh folder in /tmp; the medians are
// printed, with the time per grid point and the growth of the total over the size before
// (the points grow about tenfold: a growth of 10 or less is at most linear). The programs
// are those of the build's bin folder (ZLM_BIN_DIR, or the folder of this program).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "platform/process.h"

namespace {

using benchrun::median;
using benchrun::timed;

struct Size {
  int nu, nv;
  double side;  // of the window and the wave
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string bin = benchrun::bin_dir(argv[0]);
  const std::string root = "/tmp/sweepprep_sweepfin2_bench." + std::to_string(platform::process_id());
  if (!platform::make_directory(root)) {
    std::fprintf(stderr, "cannot make %s\n", root.c_str());
    return 1;
  }
  struct Series {
    const char* name;
    std::vector<Size> sizes;
  } series[] = {
      {"denser (window 100 x 100)", {{100, 100, 100}, {316, 317, 100}, {1000, 1000, 100}}},
      {"wider (spacing 0.5)", {{101, 101, 50}, {317, 317, 158}, {1001, 1001, 500}}},
  };
  int status = 0;
  for (const Series& s : series) {
    std::printf("%s: sweepprep + sweepfin2, strategy 203, ball D6, sections 0.5 apart; %d runs each, "
                "median wall seconds\n",
                s.name, runs);
    std::printf("  %11s %10s %10s %10s %10s %12s %8s\n", "grid", "points", "sweepprep", "sweepfin2", "total",
                "us / point", "growth");
    double before = 0;
    long long points_before = 0;
    for (const Size& z : s.sizes) {
      const std::string side = std::to_string(z.side);
      const std::string surface = "wave,x=0,y=0,lx=" + side + ",ly=" + side + ",z=0,amp=4,wx=25,wy=25,nu=" +
                                  std::to_string(z.nu) + ",nv=" + std::to_string(z.nv);
      benchrun::Zone zone;
      if (!benchrun::make_zone(bin,
                               root + "/" + std::to_string(z.nu) + "x" + std::to_string(z.nv) + "_" +
                                   std::to_string(int(z.side)),
                               {"--radius", "3", "--step", "0.5", "--strategy", "203", "--window",
                                "0," + side + ",0," + side, "--config", "0,0", "--surface", surface},
                               zone)) {
        status = 1;
        break;
      }
      std::vector<double> prep, sweep, total;
      bool failed = timed(bin + "/sweepprep", zone) < 0 || timed(bin + "/sweepfin2", zone) < 0;  // the warm-up
      for (int k = 0; !failed && k < runs; ++k) {
        const double a = timed(bin + "/sweepprep", zone);
        const double b = a < 0 ? -1.0 : timed(bin + "/sweepfin2", zone);
        failed = a < 0 || b < 0;
        prep.push_back(a);
        sweep.push_back(b);
        total.push_back(a + b);
      }
      if (failed) {
        status = 1;
        break;
      }
      const long long points = (long long)z.nu * z.nv;
      const double t = median(total);
      char grid[32];
      std::snprintf(grid, sizeof grid, "%d x %d", z.nu, z.nv);
      std::printf("  %11s %10lld %10.3f %10.3f %10.3f %12.3f", grid, points, median(prep), median(sweep), t,
                  1e6 * t / double(points));
      if (before > 0)
        std::printf(" %8.2f   (points x%.1f)\n", t / before, double(points) / double(points_before));
      else
        std::printf(" %8s\n", "-");
      before = t;
      points_before = points;
    }
    if (status != 0) break;
  }
  benchrun::remove_tree(root);
  return status;
}
