// Timing of the section sweep (run by hand, never by ctest):
//   sweepfin2_bench            makes a zone with a 200 x 200 wave grid (100 x 100, amplitude
//                              4, wavelength 25), a ball of diameter 6 and sections 0.5
//                              apart, prepares it with sweepprep, then runs itself in the
//                              zone twice (strategies 203 and 201) and prints the figures.
//   sweepfin2_bench --child    (in the zone) one whole run of sweepfin2 in process: height
//                              queries per second of the run; after the 203 run, every
//                              section again through the real band load and section filling,
//                              then sampled every 0.1 through the per-sample query alone:
//                              samples per second.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/trail.h"
#include "platform/process.h"
#include "sweep/band.h"
#include "sweep/finmain.h"
#include "sweep/options.h"
#include "sweep/strategies.h"
#include "tools/testkit/testkit.h"
#include "tools/zonegen/options.h"
#include "tools/zonegen/zone.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

int child(bool sample) {
  core::select_profile(core::Program::sweepfin2);
  const auto t0 = Clock::now();
  sweep::finmain2_run();
  const double run = seconds_since(t0);
  const long long queries = sweep::kernel().height_queries();
  std::printf("run: %.3f s, %lld height queries, %.0f height queries/s\n", run, queries, double(queries) / run);
  if (!sample) {
    core::finerr();
    return 0;
  }

  sweep::Band& band = *sweep::current_band();
  const sweep::BandRun& r = band.run();
  const float step = 0.5f;
  const float W = std::fmin(30.0f * step, 100.0f);
  float low = 99999.0f, high = -99999.0f;
  sweep::StrategyArgs args;
  args.floor = -999999.0f;
  args.max_height = 0.0f;
  double fill = 0.0, query = 0.0;
  long long samples = 0;
  float checksum = 0.0f;
  for (float pos = r.xmin; pos <= r.xmax; pos += step) {
    auto a = Clock::now();
    if (!(low < pos && pos < high)) {
      low = pos - 0.1f;
      high = low + W + 0.2f;
      band.reload(low, high);
    }
    band.fill_section(pos, r.ymin, r.ymax, args);
    auto b = Clock::now();
    sweep::KernelQuery q(band.kernel(), args, true);
    q.begin();
    sweep::Sample s;
    for (float u = r.ymin; u <= r.ymax; u += 0.1f) {
      q(u, s);
      checksum += s.h;
      ++samples;
    }
    auto c = Clock::now();
    fill += std::chrono::duration<double>(b - a).count();
    query += std::chrono::duration<double>(c - b).count();
  }
  std::printf("band loads and section filling: %.3f s\n", fill);
  std::printf("per-sample query: %lld samples in %.3f s: %.0f samples/s (checksum %.3f)\n", samples, query,
              double(samples) / query, double(checksum));
  core::finerr();
  return 0;
}

bool make_zone(const std::string& root, int strategy, std::vector<std::string>& env, std::string& zone) {
  zonegen::ZonePlan plan;
  plan.home = root + "/zlmhome";
  plan.zone = root + "/zone";
  zonegen::Surface s;
  std::string error;
  if (!zonegen::parse_surface("wave,x=0,y=0,lx=100,ly=100,z=0,amp=4,wx=25,wy=25,nu=200,nv=200", s, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  plan.surfaces.push_back(s);
  plan.values[3] = 3.0;
  plan.values[7] = 0.5;
  plan.values[28] = strategy;
  plan.window = std::array<double, 4>{0, 100, 0, 100};
  zonegen::ZoneResult result;
  if (!zonegen::generate(plan, result, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  env = result.environment;
  zone = result.zone;
  auto p = testkit::run("sweepprep", {}, env, zone);
  if (p.exit_code != 0) {
    std::fprintf(stderr, "sweepprep: %s%s\n", p.out.c_str(), p.err.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child") return child(argc > 2 && std::string(argv[2]) == "sample");
  testkit::TempDir dir;
  for (int strategy : {203, 201}) {
    std::vector<std::string> env;
    std::string zone;
    if (!make_zone(dir.path(), strategy, env, zone)) return 1;
    std::printf("strategy %d: 200 x 200 wave, ball D6, sections 0.5 apart\n", strategy);
    std::fflush(stdout);
    auto r = testkit::run("sweepfin2_bench", {"--child", strategy == 203 ? "sample" : "run"}, env, zone);
    std::string out = r.out;
    if (std::getenv("BENCH_VERBOSE")) std::printf("%zu bytes: %s\n", out.size(), out.substr(out.size() > 300 ? out.size() - 300 : 0).c_str());
    // Only the figures: the program's own console lines are left out.
    for (const char* mark : {"run:", "band loads", "per-sample"}) {
      const std::size_t at = out.find(mark);
      if (at == std::string::npos) continue;
      std::size_t e = out.find('\n', at);
      if (e == std::string::npos) e = out.size();
      std::size_t cut = out.find("Undefined", at);
      if (cut < e) e = cut;
      std::printf("  %s\n", out.substr(at, e - at).c_str());
    }
    if (r.exit_code != 0) {
      std::printf("%s%s\n", r.out.c_str(), r.err.c_str());
      return 1;
    }
  }
  return 0;
}
