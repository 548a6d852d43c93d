// Scenario driver of the kill test: stored files rewritten without end, and read back.
//   zonedata_churn write <dir>   forever: the zone store's user record 31, tool store 7's
//                                user record 31 and the parameter file <dir>\outil3.par
//                                (parameter 2) take the numbers 1, 2, 3, ... in turn; prints
//                                "started" once the first round is written
//   zonedata_churn read <dir>    prints "zone <text>", "tool <text>" and "par <value>"
//                                with the statuses, then puts one more round (the next
//                                run works) and prints "next <zone st> <tool st> <par>"
#include <cstdint>
#include <string>

#include "core/hooks.h"
#include "platform/process.h"
#include "zonedata/params.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"

using namespace zonedata;

namespace {

void out(const std::string& s) {
  platform::write_stdout(s + "\n");
  platform::flush_stdout();
}

void round(const std::string& dir, long i, FileStatus& zone, FileStatus& tool, float& par) {
  const std::string text = "value " + std::to_string(i);
  zone = 0;
  zone_put_key(zone, 31, text.c_str());
  tool = 0;
  journal_put_key(7, tool, 31, text.c_str());
  OperationParameters set;
  set.value(1) = 1.0f;
  set.value(2) = float(i);
  ecoutf(dir + "\\outil3.par", set);
  par = set.value(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string what = argv[1], dir = argv[2];
  zone_dir_set(dir);
  if (what == "write") {
    for (long i = 1;; ++i) {
      FileStatus zone, tool;
      float par;
      round(dir, i, zone, tool, par);
      if (i == 1) out("started " + std::to_string(zone) + " " + std::to_string(tool) + " " + std::to_string(par));
    }
  }
  if (what == "read") {
    char buf[300];
    FileStatus st = 0;
    int n = zone_get_key(st, 31, buf, sizeof buf);
    out("zone " + std::to_string(st) + " " + std::string(buf, n > 0 ? std::size_t(n) : 0));
    st = 0;
    n = journal_get_key(7, st, 31, buf, sizeof buf);
    out("tool " + std::to_string(st) + " " + std::string(buf, n > 0 ? std::size_t(n) : 0));
    OperationParameters set;
    lioutf(dir + "\\outil3.par", set);
    out("par " + std::to_string(set.value(1)) + " " + std::to_string(long(set.value(2))));
    FileStatus zone, tool;
    float par;
    round(dir, 0, zone, tool, par);
    out("next " + std::to_string(zone) + " " + std::to_string(tool) + " " + std::to_string(par));
    return 0;
  }
  return 2;
}
