// sweepfin1: the first-generation build of the finishing tool path of parallel sections over
// the prepared sweep input of the current operation (no arguments; see
// sweep/fin1/finmain1.h).
#include "core/ident.h"
#include "core/profile.h"
#include "core/program.h"
#include "sweep/fin1/finmain1.h"

ZLM_PROGRAM_IDENT("sweepfin1.cpp ZLM")

int main() {
  core::select_profile(core::Program::sweepfin1);
  zlm_fill_program_ident();
  core::run_program(sweep::fin1::finprog1);
}
