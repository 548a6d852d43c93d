// Scenario driver for the zone's units, scale and safety height: what depends on the values
// cached once per process, on the process environment or on the console.
//   zonelengths units                 prints chunit, liunit, liech and facunit
//   zonelengths cache                 prints chunit, then rewrites the zone's EC record as 4.0
//                                   and sets ZLMUNITS to inch, and prints chunit again
//   zonelengths zsec-write <n> <v>    eczsec(n, v); prints "ok <ok>"
//   zonelengths zsec-read <h> <n>     lizsec(h, n) from the value -1; prints "value <v> found <f>"
//   zonelengths early-write / early-read    the same under the passlink build profile
//   zonelengths gap-write <v>         ecgap(v); prints "gap written"
//   zonelengths rounds <what> <count> once the file "go" is there, <count> rounds of one
//                                   writer (what: "41", eczsec(7, i); "31", user key 31 of
//                                   tool store 7 read and put back as "round <i>" under one
//                                   hold; "gap", ecgap(i)); prints "rounds <count> ok <n>"
//   zonelengths fast-clock <command...>   the command with a clock that moves only by the
//                                   sleeps (a lock's wait for its time-out takes no time)
//   zonelengths trf <x> <y> <z>       chtrf, then trfdir and trfinv of the point; trfoff and
//                                   trfdir again
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"
#include "zonedata/zonelengths.h"

ZLM_IDENT("zonelengths.cpp ZLM")

using namespace zonedata;

namespace {

void out(const std::string& line) {
  platform::write_stdout(line + "\n");
  platform::flush_stdout();
}

void print_units(const char* what) {
  int code = 0, code2 = 0;
  float scale = 0.0f, scale2 = 0.0f, factor = 0.0f;
  chunit(code, scale);
  liunit(code2);
  liech(scale2);
  facunit(factor);
  out(core::format("%s code %d scale %.9g liunit %d liech %.9g facunit %.9g", what, code, double(scale),
                   code2, double(scale2), double(factor)));
}

int cache() {
  print_units("first");
  FileStatus st = 0;
  float old = 0.0f;
  zone_get_ec(st, old);
  const float now = 4.0f;
  zone_put_ec(st, now);
  out(core::format("rewritten %d", st));
  platform::set_env("ZLMUNITS", "inch");
  print_units("again");
  return 0;
}

int zsec_read(int handle, int n) {
  float value = -1.0f;
  int found = -7;
  lizsec(handle, n, value, found);
  out(core::format("value %.9g found %d", double(value), found));
  return 0;
}

int zsec_write(int n, float v) {
  int ok = -7;
  eczsec(n, v, ok);
  out(core::format("ok %d", ok));
  return 0;
}

int gap_write(float v) {
  ecgap(v);
  out("gap written");
  return 0;
}

int trf(float x, float y, float z) {
  FileStatus st = chtrf();
  float a, b, c, d, e, f;
  trfdir(x, y, z, a, b, c);
  trfinv(a, b, c, d, e, f);
  out(core::format("chtrf %d active %d dir %.9g %.9g %.9g inv %.9g %.9g %.9g", st, trf_active() ? 1 : 0,
                   double(a), double(b), double(c), double(d), double(e), double(f)));
  trfoff();
  trfdir(x, y, z, a, b, c);
  trfinv(x, y, z, d, e, f);
  out(core::format("off active %d dir %.9g %.9g %.9g inv %.9g %.9g %.9g", trf_active() ? 1 : 0, double(a),
                   double(b), double(c), double(d), double(e), double(f)));
  return 0;
}

// One writer of a shared store, for `count` rounds.
int rounds(const std::string& what, int count) {
  for (int i = 0; i < 20000 && !platform::path_exists("go"); ++i) platform::sleep_ms(1);
  int ok_rounds = 0;
  for (int i = 1; i <= count; ++i) {
    if (what == "41") {
      int ok = 0;
      eczsec(7, float(i), ok);
      ok_rounds += ok == 1;
    } else if (what == "31") {
      FileStatus hs = 0;
      journal_hold(7, hs);
      char old[81];
      FileStatus st = 0;
      journal_get_key(7, st, 31, old, int(sizeof old));
      if (hs == 0 && (st > 0 || st == core::ZF_EOF)) {
        if (st < 1) st = 0;
        journal_put_key(7, st, 31, ("round " + std::to_string(i)).c_str());
        ok_rounds += st > 0;
      }
      FileStatus rs = 0;
      journal_release(rs);
    } else if (what == "gap") {
      ecgap(float(i));
      ++ok_rounds;
    }
  }
  out(core::format("rounds %d ok %d", count, ok_rounds));
  return 0;
}

// The clock of fast-clock: it moves only by the sleeps.
std::int64_t g_now = 5000000;
std::int64_t fake_now() { return g_now; }
void fake_sleep(std::int64_t ms) { g_now += ms; }
const platform::ClockHooks kFastClock{fake_now, fake_sleep};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "fast-clock") {
    platform::set_clock_hooks(&kFastClock);
    --argc;
    ++argv;
  }
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "units") {
    print_units("units");
    return 0;
  }
  if (cmd == "cache") return cache();
  if (cmd == "zsec-write" && argc > 3) return zsec_write(std::atoi(argv[2]), std::strtof(argv[3], nullptr));
  if (cmd == "zsec-read" && argc > 3) return zsec_read(std::atoi(argv[2]), std::atoi(argv[3]));
  if (cmd == "early-write" && argc > 3) {
    core::select_profile(core::Program::passlink);
    return zsec_write(std::atoi(argv[2]), std::strtof(argv[3], nullptr));
  }
  if (cmd == "early-read" && argc > 3) {
    core::select_profile(core::Program::passlink);
    return zsec_read(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (cmd == "gap-write" && argc > 2) return gap_write(std::strtof(argv[2], nullptr));
  if (cmd == "rounds" && argc > 3) return rounds(argv[2], std::atoi(argv[3]));
  if (cmd == "trf" && argc > 4)
    return trf(std::strtof(argv[2], nullptr), std::strtof(argv[3], nullptr), std::strtof(argv[4], nullptr));
  platform::write_stderr("usage: zonelengths units|cache|zsec-write|zsec-read|early-write|early-read|gap-write|trf ...\n");
  return 2;
}
