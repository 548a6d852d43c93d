// zonegen: writes a small installation and a work zone of grid surfaces for the tests and
// the sample run, and prints the environment that a program must be run with.
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/process.h"
#include "tools/zonegen/options.h"
#include "tools/zonegen/zone.h"

ZLM_IDENT("zonegen.cpp ZLM")

int main(int argc, char* argv[]) {
  // Skips the program name; with argc 0 the range is empty instead of starting past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  zonegen::Options options;
  std::string error;
  if (!zonegen::parse_arguments(args, options, error)) {
    platform::write_stderr("zonegen: " + error + "\nTry 'zonegen --help'.\n");
    // Exit code 2 stands for bad arguments or a bad plan, 1 for a failed generation. The code
    // after each of these calls relies on exit_process not returning.
    platform::exit_process(2);
  }
  // Help comes before the plan check, so it needs no valid plan.
  if (options.help) {
    platform::write_stdout(zonegen::usage());
    platform::exit_process(0);
  }
  if (!zonegen::check_plan(options.plan, error)) {
    platform::write_stderr("zonegen: " + error + "\nTry 'zonegen --help'.\n");
    platform::exit_process(2);
  }
  zonegen::ZoneResult result;
  if (!zonegen::generate(options.plan, result, error)) {
    platform::write_stderr("zonegen: " + error + "\n");
    platform::exit_process(1);
  }
  // The report goes to standard error, which keeps standard output to the environment lines alone.
  if (options.verbose) {
    std::string report;
    for (std::size_t k = 0; k < options.plan.surfaces.size(); ++k) {
      const zonegen::Surface& s = options.plan.surfaces[k];
      // Entities are matched to surfaces by position, so generate must give one for each surface
      // in plan order.
      report += "entity " + std::to_string(result.entities[k]) + ": " + s.description + " (" +
                std::to_string(s.grid.nu) + " x " + std::to_string(s.grid.nv) + " points)\n";
    }
    for (const std::string& f : result.files) report += "wrote " + f + "\n";
    platform::write_stderr(report);
  }
  std::string env;
  for (const std::string& line : result.environment) env += line + "\n";
  platform::write_stdout(env);
  platform::exit_process(0);
}
