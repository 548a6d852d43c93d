// Timing of the section sweep (run by hand, never by ctest). Makes a zone with zonegen (a
// 200 x 200 wave grid over 100 x 100, amplitude 4, wavelength 25; a ball of diameter 6;
// sections 0.5 apart) under a fresh folder in /tmp, prepares it with sweepprep, and runs the
// sweep's timing driver in it for strategies 203 and 201:
//   height queries per second of a whole run (both strategies);
//   after the 203 run, every section through the real band load and section filling, then
//   sampled every 0.1 through the per-sample query alone: samples per second.
// The programs are those of the build's bin folder (ZLM_BIN_DIR, or the folder of this
// program), the timing driver that of its tests/ folder.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "platform/process.h"

int main(int, char** argv) {
  const std::string bin = benchrun::bin_dir(argv[0]);
  const std::string root = "/tmp/sweepfin2_bench." + std::to_string(platform::process_id());
  if (!platform::make_directory(root)) {
    std::fprintf(stderr, "cannot make %s\n", root.c_str());
    return 1;
  }
  int status = 0;
  for (const char* strategy : {"203", "201"}) {
    benchrun::Zone zone;
    platform::RunResult r;
    if (!benchrun::make_zone(bin, root + "/" + strategy,
                             {"--radius", "3", "--step", "0.5", "--strategy", strategy, "--window", "0,100,0,100",
                              "--config", "0,0", "--surface",
                              "wave,x=0,y=0,lx=100,ly=100,z=0,amp=4,wx=25,wy=25,nu=200,nv=200"},
                             zone) ||
        !benchrun::run({bin + "/sweepprep"}, zone.env, zone.folder, r)) {
      status = 1;
      break;
    }
    std::printf("strategy %s: 200 x 200 wave, ball D6, sections 0.5 apart\n", strategy);
    const char* mode = std::string(strategy) == "203" ? "sample" : "run";
    if (!benchrun::run({bin + "/tests/sweep_timing", mode}, zone.env, zone.folder, r)) {
      status = 1;
      break;
    }
    for (const std::string& l : benchrun::lines(r.out))
      if (l.rfind("run:", 0) == 0 || l.rfind("band loads", 0) == 0 || l.rfind("per-sample", 0) == 0)
        std::printf("  %s\n", l.c_str());
  }
  benchrun::remove_tree(root);
  return status;
}
