// sweepfin1 with lowered table capacities, run in a work zone like the program:
//   sweepfin1_capacities KEY=N ...
// with the keys
//   sections       the IntersectionTable capacity of a section (300000)
//   fine           the fine list of section segments (60000)
//   active         the active candidates of CandidateOrder (300000; no band halving)
//   candidates     the CandidateTable positions in memory (beyond them $TMP/cer.tmp)
//   elements       the element numbers in memory (beyond them $TMP/tec.tmp)
//   contacts       the contact points in memory (beyond them $TMP/bil.tmp)
//   curves         the selected curves in memory (beyond them $TMP/ftp3.tmp)
//   curve_buffer   the entries of the curve-point buffer
//   grid_points    the grid-point arrays
//   grid_load      the grid points loaded (the reread and rebuild area from there on)
// Every other value is the program's. Exit code 2 for a bad argument.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/ident.h"
#include "core/profile.h"
#include "core/trail.h"
#include "platform/process.h"
#include "sweep/fin1/finmain1.h"

ZLM_PROGRAM_IDENT("sweepfin1.cpp 1.1 24/12/26 ZLM")

int main(int argc, char** argv) {
  core::select_profile(core::Program::sweepfin1);
  zlm_fill_program_ident();
  sweep::ProgramVariant v = sweep::fin1::first_generation_variant();
  const std::map<std::string, int*> keys = {
      {"sections", &v.kernel.sections},
      {"fine", &v.kernel.fine_sections},
      {"active", &v.kernel.active_candidates},
      {"candidates", &v.kernel.candidate_memory},
      {"elements", &v.band.elements_in_memory},
      {"contacts", &v.band.contact_points_in_memory},
      {"curves", &v.band.selected_curves_in_memory},
      {"curve_buffer", &v.band.curve_buffer},
      {"grid_points", &v.band.grid_points},
      {"grid_load", &v.band.grid_load_limit},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::size_t eq = a.find('=');
    const auto it = keys.find(a.substr(0, eq));
    char* end = nullptr;
    const long n = eq == std::string::npos ? 0 : std::strtol(a.c_str() + eq + 1, &end, 10);
    if (it == keys.end() || eq == std::string::npos || *end != '\0' || n < 0) {
      std::fprintf(stderr, "sweepfin1_capacities: bad argument '%s'\n", a.c_str());
      return 2;
    }
    *it->second = int(n);
  }
  core::inierr(0);
  sweep::finmain2(v);
  platform::exit_process(0);
}
