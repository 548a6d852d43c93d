// sweepfin2: the finishing tool path of parallel sections over the prepared sweep input of
// the current operation (no arguments; see sweep/finmain.h).
#include "core/ident.h"
#include "core/profile.h"
#include "core/program.h"
#include "sweep/finmain.h"

ZLM_PROGRAM_IDENT("sweepfin2.cpp ZLM")

int main() {
  core::select_profile(core::Program::sweepfin2);
  zlm_fill_program_ident();
  core::run_program([] { sweep::finmain2(); });
}
