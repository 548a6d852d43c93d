// Scenario driver: the first-generation program with some capacities lowered, run in a work
// zone like the program itself: fin1run [NAME=VALUE ...], NAME one of
//   elements     element entries in memory (beyond them tec.tmp)
//   grid         grid points of the arrays
//   load         grid points loaded at most (the reread and rebuild area starts there)
//   contacts     contact points in memory (beyond them bil.tmp)
//   sections     the crossing capacity of a section
//   candidates   the first candidate position kept in cer.tmp
//   fine         the fine-list limit
//   active       active candidates at most
// An unknown name or a bad value ends with exit code 2.
#include <cstdlib>
#include <string>

#include "core/ident.h"
#include "core/profile.h"
#include "platform/process.h"
#include "sweep/fin1/finmain1.h"

ZLM_PROGRAM_IDENT("fin1run.cpp ZLM")

int main(int argc, char** argv) {
  core::select_profile(core::Program::sweepfin1);
  zlm_fill_program_ident();
  sweep::ProgramVariant v = sweep::fin1::first_generation_variant();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos) return 2;
    const std::string name = a.substr(0, eq);
    char* end = nullptr;
    const long value = std::strtol(a.c_str() + eq + 1, &end, 10);
    if (!end || *end != '\0' || value < 0 || value > 100000000) return 2;
    const int n = int(value);
    if (name == "elements") {
      v.band.elements_in_memory = n;
    } else if (name == "grid") {
      v.band.grid_points = n;
    } else if (name == "load") {
      v.band.grid_load_limit = n;
    } else if (name == "contacts") {
      v.band.contact_points_in_memory = n;
    } else if (name == "sections") {
      v.kernel.sections = n;
    } else if (name == "candidates") {
      v.kernel.candidate_memory = n;
    } else if (name == "fine") {
      v.kernel.fine_sections = n;
    } else if (name == "active") {
      v.kernel.active_candidates = n;
    } else {
      return 2;
    }
  }
  v.default_capacities = false;
  sweep::finmain2(v);
  platform::exit_process(0);
}
