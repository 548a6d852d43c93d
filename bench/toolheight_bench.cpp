// Speed of passlink's tool-height queries on a generated cell base of about 100k triangles
// (a wave surface of 250 x 250 sampled every 1.1, in cells of 8 x 8 grid squares): prints
// the microseconds per point query (calhpt) and per profile 250 long at step 0.5 (calprf),
// for a ball of radius 3. The zone comes from zonegen; the queries run and are timed inside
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

}  // namespace

int main(int argc, char** argv) {
  std::string self = argc > 0 ? argv[0] : "toolheight_bench";
  std::string bin = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
  if (bin[0] != '/') bin = platform::to_native(platform::current_directory()) + "/" + bin;
  std::string root = argc > 1 ? argv[1] : platform::get_env("TMPDIR").value_or("/tmp");
  root += "/toolheight_bench." + std::to_string(platform::process_id());
  platform::make_directory(root);

  const auto t0 = std::chrono::steady_clock::now();
  auto zone = platform::run_capture({bin + "/zonegen", "--root", root, "--cellbase", "--radius", "3", "--surface",
                                     "wave,x=0,y=0,lx=250,ly=250,z=0,amp=8,wx=60,wy=45,step=1.1"});
  if (zone.exit_code != 0) {
    std::fprintf(stderr, "toolheight_bench: zonegen failed: %s\n", zone.err.c_str());
    testkit::remove_tree(root);
    return 1;
  }
  // 228 x 228 grid points: 2 x 227 x 227 triangles.
  std::printf("cell base: %d triangles, zone made in %.2f s\n", 2 * 227 * 227, seconds_since(t0));
  std::vector<std::string> env;
  std::istringstream lines(zone.out);
  for (std::string l; std::getline(lines, l);)
    if (!l.empty()) env.push_back(l);
  const auto t1 = std::chrono::steady_clock::now();
  auto r = platform::run_capture({bin + "/tests/passlink_queries"}, env, root + "/zone",
                                 "load\ntool 3 0 1\ntimehpt 2000\ntimeprf 40\n");
  if (r.exit_code != 0) {
    std::fprintf(stderr, "toolheight_bench: the query driver failed: %s\n", r.err.c_str());
    testkit::remove_tree(root);
    return 1;
  }
  std::printf("%s(loading, queries and the driver's start: %.2f s)\n", r.out.substr(r.out.find("tool\n") + 5).c_str(),
              seconds_since(t1));
  testkit::remove_tree(root);
  return 0;
}
