// sweepprep: prepares the input files of the section sweep for the current operation of the
// work zone (no arguments; see sweepprep/prepmain.h).
#include "core/ident.h"
#include "core/profile.h"
#include "core/program.h"
#include "sweepprep/prepmain.h"

ZLM_PROGRAM_IDENT("sweepprep.cpp ZLM")

int main() {
  core::select_profile(core::Program::sweepprep);
  zlm_fill_program_ident();
  core::run_program(sweepprep::prepmain);
}
