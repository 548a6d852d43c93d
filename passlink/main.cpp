// passlink: links the cutting passes of a finishing tool path into one continuous tool path
// (no arguments; see passlink/lnkmain.h).
#include "core/ident.h"
#include "core/profile.h"
#include "core/program.h"
#include "passlink/lnkmain.h"

ZLM_PROGRAM_IDENT("passlink.cpp ZLM")

int main() {
  core::select_profile(core::Program::passlink);
  zlm_fill_program_ident();
  core::run_program(passlink::lnkmain);
}
