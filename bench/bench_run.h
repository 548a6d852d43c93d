// What the benchmarks that run the programs share: the build's bin folder, the lines of a
// program's output, a checked run, and a zone made by zonegen with its environment.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "tools/testkit/lines.h"
#include "tools/testkit/testkit.h"

namespace benchrun {

// The programs are those of the build's bin folder: ZLM_BIN_DIR, or the folder of this
// program (made absolute: the programs run in the zone folder).
inline std::string bin_dir(const char* argv0) {
  if (const char* d = std::getenv("ZLM_BIN_DIR")) return d;
  std::string p = argv0;
  const std::size_t slash = p.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : p.substr(0, slash);
  if (dir.empty() || dir[0] != '/') dir = platform::to_native(platform::current_directory()) + "/" + dir;
  return dir;
}

using testkit::lines;
using testkit::remove_tree;

// A run that must end with exit code 0; otherwise its output goes to standard error.
inline bool run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
                platform::RunResult& r) {
  r = platform::run_capture(argv, env, cwd);
  if (r.exit_code == 0) return true;
  std::fprintf(stderr, "%s failed (exit code %d):\n%s%s\n", argv[0].c_str(), r.exit_code, r.out.c_str(),
               r.err.c_str());
  return false;
}

// zonegen with "--root dir" before `args`: the environment it printed and the zone folder.
struct Zone {
  std::vector<std::string> env;
  std::string folder;
  std::string tmp;  // the zone's $TMP: ZLMTMP and the zone number of workzone.num
};
inline bool make_zone(const std::string& bin, const std::string& dir, const std::vector<std::string>& args,
                      Zone& zone) {
  platform::make_directory(dir);
  std::vector<std::string> argv = {bin + "/zonegen", "--root", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::RunResult r;
  if (!run(argv, {}, {}, r)) return false;
  zone = {};
  std::string tmp;
  for (const std::string& l : lines(r.out)) {
    if (l.empty()) continue;
    zone.env.push_back(l);
    if (l.rfind("ZLMZONE=", 0) == 0) zone.folder = l.substr(8);
    if (l.rfind("ZLMTMP=", 0) == 0) tmp = l.substr(7);
  }
  if (zone.folder.empty()) return false;
  std::string number = testkit::read_bytes(zone.folder + "/workzone.num");
  number = number.substr(0, number.find_first_of("\r\n"));
  zone.tmp = tmp + "/" + number;
  return true;
}

// The median of a list of figures.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One run of a program in the zone, its wall time in seconds (negative when it failed or
// left its error trail).
inline double timed(const std::string& program, const Zone& zone) {
  platform::RunResult r;
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = run({program}, zone.env, zone.folder, r);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (platform::path_exists(zone.tmp + "/erreur.tmp")) {
    std::fprintf(stderr, "%s left its error trail:\n%s\n", program.c_str(), r.out.c_str());
    return -1.0;
  }
  return ok ? s : -1.0;
}

}  // namespace benchrun
