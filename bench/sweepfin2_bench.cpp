// Timing of the section sweep (run by hand, never by ctest). Makes a zone with zonegen (a
// 200 x 200 wave grid over 100 x 100, amplitude 4, wavelength 25; a ball of diameter 6;
// sections 0.5 apart) under a fresh folder in /tmp, prepares it with sweepprep, and runs the
// sweep's timing driver in it for strategies 203 and 201:
//   height queries per second of a whole run (both strategies);
//   after the 203 run, every section through the real band load and section filling, then
//   sampled every 0.1 through the per-sample query alone: samples per second.
// The programs are those of the build's bin folder (ZLM_BIN_DIR, or the folder of this
// program).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"

namespace {

std::string bin_dir(const char* argv0) {
  if (const char* d = std::getenv("ZLM_BIN_DIR")) return d;
  std::string p = argv0;
  const std::size_t slash = p.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : p.substr(0, slash);
  // The programs run in the zone folder: the folder must not be relative.
  if (dir.empty() || dir[0] != '/') dir = platform::to_native(platform::current_directory()) + "/" + dir;
  return dir;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(at, e - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    at = e + 1;
  }
  return out;
}

bool run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
         platform::RunResult& r) {
  r = platform::run_capture(argv, env, cwd);
  if (r.exit_code == 0) return true;
  std::fprintf(stderr, "%s failed (exit code %d):\n%s%s\n", argv[0].c_str(), r.exit_code, r.out.c_str(),
               r.err.c_str());
  return false;
}

}  // namespace

int main(int, char** argv) {
  const std::string bin = bin_dir(argv[0]);
  const std::string root = "/tmp/sweepfin2_bench." + std::to_string(platform::process_id());
  if (!platform::make_directory(root)) {
    std::fprintf(stderr, "cannot make %s\n", root.c_str());
    return 1;
  }
  int status = 0;
  for (const char* strategy : {"203", "201"}) {
    const std::string dir = root + "/" + strategy;
    platform::make_directory(dir);
    platform::RunResult r;
    if (!run({bin + "/zonegen", "--root", dir, "--radius", "3", "--step", "0.5", "--strategy", strategy, "--window",
              "0,100,0,100", "--config", "0,0", "--surface", "wave,x=0,y=0,lx=100,ly=100,z=0,amp=4,wx=25,wy=25,nu=200,nv=200"},
             {}, {}, r)) {
      status = 1;
      break;
    }
    std::vector<std::string> env;
    std::string zone;
    for (const std::string& l : lines(r.out)) {
      if (l.empty()) continue;
      env.push_back(l);
      if (l.rfind("ZLMZONE=", 0) == 0) zone = l.substr(8);
    }
    if (!run({bin + "/sweepprep"}, env, zone, r)) {
      status = 1;
      break;
    }
    std::printf("strategy %s: 200 x 200 wave, ball D6, sections 0.5 apart\n", strategy);
    if (!run({bin + "/sweep_timing", std::string(strategy) == "203" ? "sample" : "run"}, env, zone, r)) {
      status = 1;
      break;
    }
    for (const std::string& l : lines(r.out))
      if (l.rfind("run:", 0) == 0 || l.rfind("band loads", 0) == 0 || l.rfind("per-sample", 0) == 0)
        std::printf("  %s\n", l.c_str());
  }
  platform::run_capture({"/bin/rm", "-rf", root});
  return status;
}
