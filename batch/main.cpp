// batchdemon: the task demon of a computing host (see batch/demon.h).
//   batchdemon [slots [verbose]]
#include "batch/demon.h"
#include "core/ident.h"
#include "core/profile.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("batchdemon.cpp ZLM")

int main(int argc, char** argv) {
  core::select_profile(core::Program::batchdemon);
  zlm_fill_program_ident();
  const batch::DemonArguments args = batch::ParseDemonArguments(argc, argv);
  if (batch::RunDemon(args.slots, args.verbose) != 0) platform::exit_process(1);  // did not start
  platform::write_stdout(batch::DemonEndText());
  platform::exit_process(0);
}
