// Timing of the first-generation section sweep against the current one (run by
// hand, never by ctest). Makes zones with zonegen under a fresh folder in /tmp:
// a 200 x 200 wave grid over 100 x 100, amplitude 4, wavelength 25, a ball of
// diameter 6, sections 0.5 apart (the zone of sweepfin2_bench), alone and with
// curves (12 machining curves of 10 points and 150 segments of section.int, or
// 120 curves of 40 points and 3000 segments, placed by a fixed pseudo-random
// sequence); prepares each with sweepprep;
// then, for strategies 203 and 201, runs sweepfin2 and sweepfin1 as whole
// processes in turn on the same prepared files, one warm-up run each and RUNS
// counted runs each (10; the first argument), and prints the median, lowest and
// highest wall time of each, the samples per second of each beside the other's
// (the points of its passes in outil1.usi, blanked ones included, over its
// median wall time) and the median of the pairwise ratios sweepfin1 /
// sweepfin2. The programs are those of the build's bin folder (ZLM_BIN_DIR, or
// the folder of this program).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "tools/testkit/bytes.h"
#include "platform/process.h"

namespace {

using benchrun::median;
using benchrun::timed;

// The points of the passes of a pass file (records of 8 bytes: u, z), -1 when it
// breaks its layout.
long long pass_points(const std::string& path) {
  std::vector<std::string> records;
  std::string why;
  if (!testkit::segmented_records(testkit::read_bytes(path), records, why)) return -1;
  long long n = 0;
  for (const std::string& r : records)
    if (r.size() == 8) ++n;
  return n;
}

// The zonegen arguments of the curves: machining polylines of thickness 0.2
// wandering above the wave, and section.int segments, from a fixed linear
// congruential sequence.
std::vector<std::string> curves(int n_curves, int n_points, int n_segments) {
  unsigned state = 12345u;
  auto next = [&state](double lo, double hi) {
    state = state * 1103515245u + 12345u;
    return lo + (hi - lo) * double((state >> 8) & 0xFFFF) / 65535.0;
  };
  std::vector<std::string> out;
  for (int c = 0; c < n_curves; ++c) {
    double x = next(10, 90), y = next(10, 90);
    std::string text = "1@0.2:";
    for (int i = 0; i < n_points; ++i) {
      text += (i ? "/" : "") + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(next(4.5, 6));
      x = std::clamp(x + next(-6, 6), 0.0, 100.0);
      y = std::clamp(y + next(-6, 6), 0.0, 100.0);
    }
    out.push_back("--polyline");
    out.push_back(text);
  }
  for (int s = 0; s < n_segments; ++s) {
    const double x = next(5, 95), y = next(5, 95), z = next(4.5, 6);
    out.push_back("--segment");
    out.push_back(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "," +
                  std::to_string(x + next(-3, 3)) + "," + std::to_string(y + next(-3, 3)) + "," +
                  std::to_string(z + next(-1, 1)));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string bin = benchrun::bin_dir(argv[0]);
  const std::string root = "/tmp/sweepfin1_bench." + std::to_string(platform::process_id());
  if (!platform::make_directory(root)) {
    std::fprintf(stderr, "cannot make %s\n", root.c_str());
    return 1;
  }
  int status = 0;
  // The curves of each zone: none, 12 of 10 points and 150 segments, 120 of 40 points and
  // 3000 segments (the contact points of a band in the tens of thousands).
  const int curve_sets[3][3] = {{0, 0, 0}, {12, 10, 150}, {120, 40, 3000}};
  for (int with_curves = 0; with_curves < 3 && status == 0; ++with_curves)
    for (const char* strategy : {"203", "201"}) {
      std::vector<std::string> args = {
          "--radius",   "3",      "--step",    "0.5",
          "--strategy", strategy, "--window",  "0,100,0,100",
          "--config",   "0,0",    "--surface", "wave,x=0,y=0,lx=100,ly=100,z=0,amp=4,wx=25,wy=25,nu=200,nv=200"};
      if (with_curves) {
        const int* cs = curve_sets[with_curves];
        const std::vector<std::string> more = curves(cs[0], cs[1], cs[2]);
        args.insert(args.end(), more.begin(), more.end());
      }
      benchrun::Zone zone;
      platform::RunResult r;
      if (!benchrun::make_zone(bin, root + "/" + strategy + std::to_string(with_curves), args, zone) ||
          !benchrun::run({bin + "/sweepprep"}, zone.env, zone.folder, r)) {
        status = 1;
        break;
      }
      const std::string programs[2] = {bin + "/sweepfin2", bin + "/sweepfin1"};
      std::vector<double> times[2], ratios;
      long long samples[2] = {-1, -1};
      bool failed = false;
      for (int p = 0; p < 2 && !failed; ++p) {  // the warm-up, and the samples of each
        failed = timed(programs[p], zone) < 0;
        samples[p] = pass_points(zone.folder + "/outil1.usi");
        failed = failed || samples[p] < 1;
      }
      for (int k = 0; !failed && k < runs; ++k) {
        const double a = timed(programs[0], zone), b = timed(programs[1], zone);
        failed = a < 0 || b < 0;
        times[0].push_back(a);
        times[1].push_back(b);
        ratios.push_back(b / a);
      }
      if (failed) {
        status = 1;
        break;
      }
      std::printf(
          "strategy %s: 200 x 200 wave%s, ball D6, sections 0.5 apart; "
          "%d runs each, wall seconds\n",
          strategy,
          with_curves ? (" with " + std::to_string(curve_sets[with_curves][0]) + " curves of " +
                         std::to_string(curve_sets[with_curves][1]) + " points and " +
                         std::to_string(curve_sets[with_curves][2]) + " segments")
                            .c_str()
                      : "",
          runs);
      const char* names[2] = {"sweepfin2", "sweepfin1"};
      for (int p = 0; p < 2; ++p)
        std::printf("  %-10s median %7.3f s   (lowest %7.3f, highest %7.3f)   %8lld samples, %10.0f samples/s\n",
                    names[p], median(times[p]), *std::min_element(times[p].begin(), times[p].end()),
                    *std::max_element(times[p].begin(), times[p].end()), samples[p],
                    double(samples[p]) / median(times[p]));
      std::printf("  sweepfin1 / sweepfin2: %.3f (median of the pairwise ratios)\n", median(ratios));
    }
  benchrun::remove_tree(root);
  return status;
}
