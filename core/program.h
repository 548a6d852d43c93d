// The main routine of a computation program, run under the allocation guard.
//
//   int main() {
//     core::select_profile(core::Program::sweepprep);
//     zlm_fill_program_ident();
//     core::run_program(sweepprep::prepmain);
//   }
//
// run_program runs the routine and ends the process with exit code 0 (platform::exit_process,
// so the exit routines run). A failed allocation that reaches it (std::bad_alloc, or
// std::length_error from a size too large) is the unit layer's run-time error, as a file
// that cannot be read is: the line
//     Run-time error: not enough memory (std::bad_alloc)
// on standard error, exit code 1, and $TMP/erreur.tmp left behind by the trail that the
// program started, so the next program in the zone names the one that failed.
#pragma once

namespace core {

[[noreturn]] void run_program(void (*main_routine)());

}  // namespace core
