// Speed of passlink's tool-height queries on generated cell bases of about 103k and 1M
// triangles (a wave surface of 250 x 250 sampled every 1.1 and every 0.3535, in cells of 8 x 8
// grid squares): prints the microseconds per point query (calhpt) and per profile 250 long at
// step 0.5 (calprf), for a ball of radius 3, through the spatial index and through the full
// scan of every cell and facet (the reference of the index). The zone comes from zonegen; the queries run and are timed inside
// passlink's query driver (passlink_queries), taken from this program's folder and its
// tests/ folder.
//
//   toolheight_bench [folder]     (default: $TMPDIR or /tmp; a work zone is made under it)
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One cell base: the wave surface sampled every `step`, its queries timed through the spatial
// index and through the full scan of every cell and facet.
bool run_case(const std::string& bin, const std::string& root, const char* step, int hpt, int prf) {
  const auto t0 = std::chrono::steady_clock::now();
  testkit::remove_tree(root);
  platform::make_directory(root);
  auto zone = platform::run_capture({bin + "/zonegen", "--root", root, "--cellbase", "--radius", "3", "--surface",
                                     std::string("wave,x=0,y=0,lx=250,ly=250,z=0,amp=8,wx=60,wy=45,step=") + step});
  if (zone.exit_code != 0) {
    std::fprintf(stderr, "toolheight_bench: zonegen failed: %s\n", zone.err.c_str());
    return false;
  }
  std::vector<std::string> env;
  std::istringstream lines(zone.out);
  for (std::string l; std::getline(lines, l);)
    if (!l.empty()) env.push_back(l);
  const double made = seconds_since(t0);
  const auto t1 = std::chrono::steady_clock::now();
  const std::string times = "timehpt " + std::to_string(hpt) + "\ntimeprf " + std::to_string(prf) + "\n";
  auto r = platform::run_capture({bin + "/tests/passlink_queries"}, env, root + "/zone",
                                 "load\ntool 3 0 1\nstats\n" + times + "scan full\n" + times);
  if (r.exit_code != 0) {
    std::fprintf(stderr, "toolheight_bench: the query driver failed: %s\n", r.err.c_str());
    return false;
  }
  std::istringstream out(r.out);
  std::vector<std::string> got;
  for (std::string l; std::getline(out, l);) got.push_back(l);
  if (got.size() < 8) {
    std::fprintf(stderr, "toolheight_bench: the query driver said: %s\n", r.out.c_str());
    return false;
  }
  // "facets F": two triangles a grid square.
  std::printf("cell base: %s triangles (surface step %s), zone made in %.2f s\n", got[2].substr(7).c_str(), step, made);
  std::printf("  spatial index: %s\n  spatial index: %s\n", got[3].c_str(), got[4].c_str());
  std::printf("  full scan:     %s\n  full scan:     %s\n", got[6].c_str(), got[7].c_str());
  std::printf("  (loading, queries and the driver's start: %.2f s)\n", seconds_since(t1));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argc > 0 ? argv[0] : "toolheight_bench";
  std::string bin = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
  if (bin[0] != '/') bin = platform::to_native(platform::current_directory()) + "/" + bin;
  std::string root = argc > 1 ? argv[1] : platform::get_env("TMPDIR").value_or("/tmp");
  root += "/toolheight_bench." + std::to_string(platform::process_id());
  // About 103k triangles (228 x 228 grid points), then about 1M (708 x 708).
  const bool ok = run_case(bin, root, "1.1", 4000, 40) && run_case(bin, root, "0.3535", 1000, 10);
  testkit::remove_tree(root);
  return ok ? 0 : 1;
}
