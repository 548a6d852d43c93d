// Speed of passlink's tool-height queries on generated cell bases of about 103k and 1M
// triangles (a wave surface of 250 x 250 sampled every 1.1 and every 0.3535, in cells of 8 x 8
// grid squares): prints the microseconds per point query (calhpt) and per profile 250 long at
// step 0.5 (calprf), for a ball of radius 3, through the spatial index and through the full
// scan of every cell and facet (the reference of the index). The zone comes from zonegen; the queries run and are timed inside
// passlink's query driver (passlink_queries), taken from this program's folder and its
// tests/ folder. Each figure is measured in rounds (the host's other work slows some of
// them): the median and the best round are printed, with the median processor time.
//
//   toolheight_bench [folder]     (default: $TMPDIR or /tmp; a work zone is made under it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The rounds of one figure: the driver's lines "calhpt: T us per ... (...; C us of processor
// time)" that start with `what`, from `from` on; false when there are none.
struct Rounds {
  std::vector<double> wall, cpu;
  std::string tail;  // what the last line says in its brackets before the processor time
};

bool rounds_of(const std::vector<std::string>& lines, std::size_t from, std::size_t count, const std::string& what,
               Rounds& r) {
  for (std::size_t i = from; i < lines.size() && i < from + count; ++i) {
    const std::string& l = lines[i];
    if (l.rfind(what, 0) != 0) return false;
    const std::size_t open = l.find('('), semi = l.find(';', open);
    if (open == std::string::npos || semi == std::string::npos) return false;
    r.wall.push_back(std::strtod(l.c_str() + what.size(), nullptr));
    r.cpu.push_back(std::strtod(l.c_str() + semi + 1, nullptr));
    r.tail = l.substr(open + 1, semi - open - 1);
  }
  return !r.wall.empty();
}

void print_rounds(const char* how, const char* what, const char* unit, const Rounds& r) {
  std::printf("  %s %s: median %.1f us, best %.1f us per %s (%zu rounds of %s; median processor time %.1f us)\n", how,
              what, benchrun::median(r.wall), *std::min_element(r.wall.begin(), r.wall.end()), unit, r.wall.size(),
              r.tail.c_str(), benchrun::median(r.cpu));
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
  // Rounds through the index, then fewer through the full scan (it is slower).
  const int index_rounds = 7, full_rounds = 3;
  std::string cmds = "load\ntool 3 0 1\nstats\n";
  for (int i = 0; i < index_rounds; ++i) cmds += "timehpt " + std::to_string(hpt) + "\n";
  for (int i = 0; i < index_rounds; ++i) cmds += "timeprf " + std::to_string(prf) + "\n";
  cmds += "scan full\n";
  for (int i = 0; i < full_rounds; ++i) cmds += "timehpt " + std::to_string(hpt) + "\n";
  for (int i = 0; i < full_rounds; ++i) cmds += "timeprf " + std::to_string(prf) + "\n";
  auto r = platform::run_capture({bin + "/tests/passlink_queries"}, env, root + "/zone", cmds);
  if (r.exit_code != 0) {
    std::fprintf(stderr, "toolheight_bench: the query driver failed: %s\n", r.err.c_str());
    return false;
  }
  std::istringstream out(r.out);
  std::vector<std::string> got;
  for (std::string l; std::getline(out, l);) got.push_back(l);
  // "status 0", "tool", "facets F", the index's rounds, "scan full", the full scan's rounds.
  const std::size_t ih = 3, ip = ih + index_rounds, sf = ip + index_rounds, fh = sf + 1, fp = fh + full_rounds;
  Rounds hi, pi, hf, pf;
  if (got.size() < fp + full_rounds || got[2].rfind("facets ", 0) != 0 || got[sf] != "scan full" ||
      !rounds_of(got, ih, index_rounds, "calhpt: ", hi) || !rounds_of(got, ip, index_rounds, "calprf: ", pi) ||
      !rounds_of(got, fh, full_rounds, "calhpt: ", hf) || !rounds_of(got, fp, full_rounds, "calprf: ", pf)) {
    std::fprintf(stderr, "toolheight_bench: the query driver said: %s\n", r.out.c_str());
    return false;
  }
  // "facets F": two triangles a grid square.
  std::printf("cell base: %s triangles (surface step %s), zone made in %.2f s\n", got[2].substr(7).c_str(), step, made);
  print_rounds("spatial index:", "calhpt", "point query", hi);
  print_rounds("spatial index:", "calprf", "profile 250 long at step 0.5", pi);
  print_rounds("full scan:    ", "calhpt", "point query", hf);
  print_rounds("full scan:    ", "calprf", "profile 250 long at step 0.5", pf);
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
