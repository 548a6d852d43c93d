// Speed of passlink's tool-height queries on a generated cell base of about 100k triangles
// (a wave surface of 250 x 250 sampled every 1.1, in cells of 8 x 8 grid squares): prints
// the microseconds per point query (calhpt) and per profile 250 long at step 0.5 (calprf),
// for a ball of radius 3.
//
//   toolheight_bench [folder]     (default: $TMPDIR or /tmp; a work zone is made under it)
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "passlink/cellbase.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"
#include "tools/zonegen/options.h"
#include "tools/zonegen/zone.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : platform::get_env("TMPDIR").value_or("/tmp");
  root += "/toolheight_bench." + std::to_string(platform::process_id());
  zonegen::ZonePlan plan;
  plan.home = root + "/h";
  plan.zone = root + "/z";
  plan.operation = 1;
  plan.cellbase = true;
  zonegen::Surface s;
  std::string error;
  if (!zonegen::parse_surface("wave,x=0,y=0,lx=250,ly=250,z=0,amp=8,wx=60,wy=45,step=1.1", s, error)) {
    std::fprintf(stderr, "toolheight_bench: %s\n", error.c_str());
    return 1;
  }
  plan.surfaces.push_back(s);
  zonegen::ZoneResult result;
  const auto t0 = std::chrono::steady_clock::now();
  if (!zonegen::generate(plan, result, error)) {
    std::fprintf(stderr, "toolheight_bench: %s\n", error.c_str());
    return 1;
  }
  const long triangles = 2L * (s.grid.nu - 1) * (s.grid.nv - 1);
  std::printf("cell base: %ld triangles, written in %.2f s\n", triangles, seconds_since(t0));
  for (const std::string& e : result.environment) {
    const auto eq = e.find('=');
    platform::set_env(e.substr(0, eq), e.substr(eq + 1));
  }
  platform::change_directory(result.zone);

  auto t1 = std::chrono::steady_clock::now();
  int status = 0;
  passlink::inibase(51, 52, status);
  passlink::iniout(3.0f, 0.0f, 1);
  std::printf("loading and transforming: %.2f s (status %d)\n", seconds_since(t1), status);
  if (status != 0) return 1;

  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(10.0f, 240.0f);
  const int points = 2000;
  double sink = 0;
  t1 = std::chrono::steady_clock::now();
  for (int i = 0; i < points; ++i) {
    float h;
    int st;
    passlink::calhpt(u(rng), u(rng), 0.0f, h, st);
    sink += h;
  }
  const double per_point = seconds_since(t1) / points * 1e6;
  std::printf("calhpt: %.1f us per point query (%d queries)\n", per_point, points);

  const int profiles = 40;
  std::vector<passlink::Point3> pts;
  int n = 0;
  t1 = std::chrono::steady_clock::now();
  for (int i = 0; i < profiles; ++i) {
    const float y = 10.0f + 5.5f * float(i);
    passlink::calprf(0.0f, y, 250.0f, y, 0.0f, 0.5f, pts, n);
    sink += n;
  }
  const double per_profile = seconds_since(t1) / profiles * 1e6;
  std::printf("calprf: %.1f us per profile 250 long at step 0.5 (%d points, %d profiles)\n", per_profile, n, profiles);
  std::printf("(checksum %.3f)\n", sink);
  testkit::remove_tree(root);
  return 0;
}
