// Scenario driver for the tool-path text file: toolpath <scenario> [args]
//   result <n>          crores(2, n, 1, 2.5), two points, the unit closed; then lifres(3, n)
//                       and liores, printing "header <value> <flag>" and each point line read
//   unopened            ecores on unit 7, which is not open
//   full <file>         crfres is not used: the file (a device that is always full) is opened
//                       on unit 8 and ecores writes until the buffer's write fails
//   nodir <file>        crfres on a file in a folder that does not exist
//   missing <n>         lifres(4, n) on an operation without a result file
#include <cstdio>
#include <string>

#include "core/fileunits.h"
#include "passlink/toolpath.h"
#include "platform/process.h"

using namespace passlink;

namespace {

void say(const std::string& s) { platform::write_stdout(s + "\n"); }

std::string fixed3(float v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3f", double(v));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string what = argv[1];
  std::string arg = argc > 2 ? argv[2] : "";
  if (what == "result") {
    int n = std::stoi(arg);
    crores(2, n, 1, 2.5f);
    ecores(2, 1.5f, -2.25f, 10.0f, MOVE_CUT);
    ecores(2, 99999.0f, 99999.0f, 99999.0f, MOVE_BREAK);
    core::close_unit(2);
    float value = 0;
    int flag = 0;
    lifres(3, n, value, flag);
    say("header " + fixed3(value) + " " + std::to_string(flag));
    float x, y, z;
    int code;
    while (liores(3, x, y, z, code) == 0) say(fixed3(x) + " " + fixed3(y) + " " + fixed3(z) + " " + std::to_string(code));
    say("name " + core::unit_name(3));
    platform::exit_process(0);
  }
  if (what == "unopened") {
    say("before");
    ecores(7, 1.0f, 2.0f, 3.0f, MOVE_CUT);
    say("after");
    platform::exit_process(0);
  }
  if (what == "full") {
    core::open_unit(8, arg, core::text_file(core::OpenStatus::old_file));
    for (int i = 0; i < 100000; ++i) ecores(8, float(i), 2.0f, 3.0f, MOVE_CUT);
    say("all written");
    platform::exit_process(0);
  }
  if (what == "nodir") {
    crfres(2, arg, 0, 2.0f);
    say("created");
    platform::exit_process(0);
  }
  if (what == "missing") {
    float value = 0;
    int flag = 0;
    lifres(4, std::stoi(arg), value, flag);
    say("header " + fixed3(value) + " " + std::to_string(flag) + (core::unit_is_open(4) ? " open" : " closed"));
    platform::exit_process(0);
  }
  return 2;
}
