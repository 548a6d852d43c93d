// slopesel: keeps the steep (or flat) portions of the passes of a section-sweep operation
// (no arguments; see slopesel/selmain.h).
#include "core/ident.h"
#include "core/profile.h"
#include "core/program.h"
#include "slopesel/selmain.h"

ZLM_PROGRAM_IDENT("slopesel.cpp ZLM")

int main() {
  core::select_profile(core::Program::slopesel);
  zlm_fill_program_ident();
  core::run_program(slopesel::selmain);
}
