// Scenario driver for the progress bar: progress <step>...
//   <total>,<current>  gcompt_show(total, current)
//   cr                 gcompt_cr()
//   cls                gcompt_cls()
//   mark               writes "|" (to show where the output of one step ends)
#include <cstdlib>
#include <string>

#include "core/ident.h"
#include "core/progress.h"
#include "platform/process.h"

ZLM_IDENT("progress.cpp ZLM")

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    if (step == "cr") {
      core::gcompt_cr();
    } else if (step == "cls") {
      core::gcompt_cls();
    } else if (step == "mark") {
      platform::write_stdout("|");
    } else {
      auto comma = step.find(',');
      if (comma == std::string::npos) return 2;
      core::gcompt_show(std::atoi(step.substr(0, comma).c_str()),
                        std::atoi(step.substr(comma + 1).c_str()));
    }
  }
  platform::exit_process(0);
}
