// The first-generation program with tiny capacities: the elements spill to tec.tmp after 3,
// the contact points to bil.tmp after 7, the candidates to cer.tmp after 5, the grid points
// of most elements are reread at each section. Its files must be those of the program's
// capacities.
#include "core/ident.h"
#include "core/profile.h"
#include "platform/process.h"
#include "sweep/fin1/finmain1.h"

ZLM_PROGRAM_IDENT("sweepfin1.cpp ZLM")

int main() {
  core::select_profile(core::Program::sweepfin1);
  zlm_fill_program_ident();
  sweep::ProgramVariant v = sweep::fin1::first_generation_variant();
  v.default_capacities = false;
  v.band.elements_in_memory = 3;
  v.band.grid_points = 4000 + 300;
  v.band.grid_load_limit = 300;
  v.band.contact_points_in_memory = 7;
  v.kernel.candidate_memory = 5;
  sweep::finmain2(v);
  platform::exit_process(0);
}
