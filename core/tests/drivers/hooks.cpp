// Scenario driver for the output hooks: hooks <quiet> <trace> <channel> <text>
// channel: w (warning), f (fatal), t (trace). Registers an exit routine that prints
// "exit routine ran" so that tests see it run after a fatal report.
#include <cstdlib>
#include <string>

#include "core/hooks.h"
#include "platform/process.h"

static void at_end() { platform::write_stdout("exit routine ran\n"); }

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  platform::at_exit(at_end);
  core::set_quiet(std::atoi(argv[1]));
  core::set_trace(std::atoi(argv[2]));
  std::string ch = argv[3];
  if (ch == "w") core::warning(argv[4]);
  else if (ch == "f") core::fatal(argv[4]);
  else if (ch == "t") core::trace(argv[4]);
  platform::exit_process(0);
}
