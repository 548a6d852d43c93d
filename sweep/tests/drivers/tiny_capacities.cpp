// sweepfin2 with tiny table capacities: every table that spills does so after a few entries
// (elements to tec.tmp, contact points to bil.tmp, selected curves to ftp3.tmp, candidates to
// cer.tmp), the curve buffer holds one block at most and the grid points of most elements
// are reread at each section. Its files must be those of the program's capacities.
#include "core/ident.h"
#include "core/profile.h"
#include "platform/process.h"
#include "sweep/finmain.h"

ZLM_PROGRAM_IDENT("sweepfin2.cpp ZLM")

int main() {
  core::select_profile(core::Program::sweepfin2);
  zlm_fill_program_ident();
  sweep::ProgramVariant v;
  v.default_capacities = false;
  v.band.elements_in_memory = 3;
  v.band.grid_points = 4000 + 300;
  v.band.grid_load_limit = 300;
  v.band.contact_points_in_memory = 7;
  v.band.selected_curves_in_memory = 1;
  v.band.curve_buffer = 10;
  v.kernel.candidate_memory = 5;
  sweep::finmain2(v);
  platform::exit_process(0);
}
