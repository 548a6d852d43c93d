// The timed part of bench/sweepfin2_bench, run in a prepared zone: one whole run of
// sweepfin2 in process (height queries per second), and with the argument "sample" then
// every section again through the real band load and section filling, sampled every 0.1
// through the per-sample query alone (samples per second). Sections 0.5 apart.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/ident.h"
#include "core/profile.h"
#include "core/trail.h"
#include "platform/process.h"
#include "sweep/band.h"
#include "sweep/finmain.h"
#include "sweep/strategies.h"

ZLM_PROGRAM_IDENT("sweepfin2.cpp ZLM")

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  core::select_profile(core::Program::sweepfin2);
  zlm_fill_program_ident();
  const bool sample = argc > 1 && std::string(argv[1]) == "sample";
  const auto t0 = Clock::now();
  sweep::finmain2_run();
  const double run = since(t0);
  const long long queries = sweep::kernel().height_queries();
  std::printf("\nrun: %.3f s, %lld height queries, %.0f height queries/s\n", run, queries, double(queries) / run);
  if (sample) {
    sweep::Band& band = *sweep::current_band();
    const sweep::BandRun& r = band.run();
    const float step = 0.5f;
    const float W = std::fmin(30.0f * step, 100.0f);
    float low = 99999.0f, high = -99999.0f;
    sweep::StrategyArgs args;
    args.floor = -999999.0f;
    double fill = 0.0, query = 0.0;
    long long samples = 0;
    double checksum = 0.0;
    for (float pos = r.xmin; pos <= r.xmax; pos += step) {
      const auto a = Clock::now();
      if (!(low < pos && pos < high)) {
        low = pos - 0.1f;
        high = low + W + 0.2f;
        band.reload(low, high);
      }
      band.fill_section(pos, r.ymin, r.ymax, args);
      const auto b = Clock::now();
      sweep::KernelQuery q(band.kernel(), args, true);
      q.begin();
      sweep::Sample s;
      for (float u = r.ymin; u <= r.ymax; u += 0.1f) {
        q(u, s);
        if (s.h < 90000.0f) checksum += s.h;
        ++samples;
      }
      fill += std::chrono::duration<double>(b - a).count();
      query += since(b);
    }
    std::printf("band loads and section filling: %.3f s\n", fill);
    std::printf("per-sample query: %lld samples in %.3f s: %.0f samples/s (sum of heights %.1f)\n", samples, query,
                double(samples) / query, checksum);
  }
  core::finerr();
  platform::exit_process(0);
}
