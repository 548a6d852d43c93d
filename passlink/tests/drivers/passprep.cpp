// Scenario driver for the pass files and the lead arcs, run in a work zone: passprep
// <scenario> [args]
//   litab NAME                 reads the pass table: "count N", then "first last group type"
//   elicrt LIMIT               $TMP/zlmfin.res on unit 1 and $TMP/zlmfin.tab: the types after
//                              elicrt, one a line
//   prepare P47 P27 [P36]      the settings of those parameters (P7 4), the cell base loaded
//                              for a ball of radius 2, then trtpas with the short-run limit 1;
//                              the work files closed and kept; "count N" and the table
//   records FILE               point records written on a new direct file of 20-byte records
//                              with ecenr, ecenrx, ecenr3 and ecenrc, then read back with lienr:
//                              "X Y Z CODE" per record
//   arc X Y Z Y2 Z2 SIDE FLAG [DIST]  the cell base loaded for a ball of radius 2, the settings
//                              of P36 3, P27 1, the orientation flag and the pole distance, then
//                              calarc: "status S count N", the points "Y Z", the poles
//                              "pole1 Y Z" and "pole2 Y Z"; with the debug switch when
//                              $TMP/dbug.dat exists
#include <cstdio>
#include <string>
#include <vector>

#include "core/channels.h"
#include "core/search.h"
#include "core/fileunits.h"
#include "passlink/cellbase.h"
#include "passlink/tests/driver_io.h"
#include "passlink/leadarc.h"
#include "passlink/lnkmain.h"
#include "passlink/passfiles.h"
#include "platform/process.h"

using namespace passlink;

namespace {

using driverio::say;

std::string num(double v) { return driverio::fixed(v, 4); }

void print_table(const PassTable& t, int count) {
  say("count " + std::to_string(count));
  for (int i = 0; i < count; ++i)
    say(std::to_string(t[i].first) + " " + std::to_string(t[i].last) + " " + std::to_string(t[i].group) + " " +
        std::to_string(t[i].type));
}

void load_base() {
  int st = 0;
  inibase(51, 52, st);
  iniout(2.0f, 0.0f, 7);
}

void set_parameters(float p47, float p27, float p36) {
  std::vector<float> P(140, 0.0f);
  P[0] = 1, P[1] = 7, P[2] = 2, P[6] = 4, P[8] = 0.2f, P[17] = 5, P[19] = 1;
  P[26] = p27, P[35] = p36, P[46] = p47;
  std::string warning;
  derive_settings(P.data(), settings(), warning);
  settings().safe = 25.0f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  auto arg = [&](int i) { return std::stof(argv[i]); };
  if (what == "litab") {
    PassTable t;
    int n = 0;
    litab(argv[2], t, n);
    print_table(t, n);
  } else if (what == "elicrt") {
    core::open_unit(kPointUnit, core::resolved_name("$TMP/zlmfin.res"),
                    core::direct_file(kInputRecord, core::OpenStatus::old_file));
    PassTable t;
    int n = 0;
    litab("$TMP/zlmfin.tab", t, n);
    elicrt(t, n, arg(2));
    for (int i = 0; i < n; ++i) say(std::to_string(t[i].type));
  } else if (what == "prepare") {
    set_parameters(arg(2), arg(3), argc > 4 ? arg(4) : 3.0f);
    load_base();
    PassTable t;
    int n = 0;
    trtpas(t, n, settings().short_run);
    core::close_unit(kWorkPointUnit);
    core::close_unit(kResultUnit);
    print_table(t, n);
  } else if (what == "records") {
    core::open_unit(kWorkPointUnit, argv[2], core::direct_file(kWorkRecord, core::OpenStatus::new_file));
    int counter = 2;
    ecenr(kWorkPointUnit, counter, 1, 2, 3, -1003);
    const float ys[3] = {10, 11, 12}, zs[3] = {20, 21, 22};
    ecenrx(kWorkPointUnit, counter, 5, ys, zs, 3, 1, -2, -1002);
    const float pts[6] = {7, 8, 9, 4, 5, 6};
    ecenr3(kWorkPointUnit, counter, pts, 2);
    ecenrc(kWorkPointUnit, counter, pts, 2, 77);
    say("counter " + std::to_string(counter));
    for (int r = 2; r < counter;) {
      float x, y, z;
      int code;
      lienr(kWorkPointUnit, r, x, y, z, code);
      say(num(x) + " " + num(y) + " " + num(z) + " " + std::to_string(code));
    }
    core::close_unit(kWorkPointUnit);
  } else if (what == "arc") {
    set_parameters(3, 1, 3);
    load_base();
    settings().flag = int(arg(8));
    arc_poles().distance = argc > 9 ? arg(9) : 6.0f;
    bool debug = false;
    core::exfich("$TMP/dbug.dat", debug);
    float ay[kArcPoints], az[kArcPoints];
    int st = -1, n = 0;
    calarc(arg(2), arg(3), arg(4), arg(5), arg(6), int(arg(7)), st, ay, az, n, debug);
    say("status " + std::to_string(st) + " count " + std::to_string(n));
    for (int i = 0; i < n; ++i) say(num(ay[i]) + " " + num(az[i]));
    say("pole1 " + num(arc_poles().y1) + " " + num(arc_poles().z1));
    say("pole2 " + num(arc_poles().y2) + " " + num(arc_poles().z2));
  } else {
    return 2;
  }
  platform::exit_process(0);
}
