// contoursel: the contours of $TMP/c0 sorted into those inside the limit contours of
// $TMP/mini.tmp ($TMP/inter.tmp) and those outside ($TMP/exter.tmp). No arguments.
#include "contoursel/contoursel.h"
#include "core/ident.h"
#include "core/profile.h"
#include "core/program.h"

ZLM_PROGRAM_IDENT("contoursel.cpp ZLM")

int main() {
  core::select_profile(core::Program::contoursel);
  zlm_fill_program_ident();
  core::run_program(contoursel::selcont);
}
