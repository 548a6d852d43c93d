/*
 * Runs a program's main routine under guarded_main, passes a failed allocation to
 * memory_run_time_error, and otherwise ends the process with exit code 0.
 */
#include "core/program.h"

#include "core/guarded_main.h"
#include "core/ident.h"
#include "core/fileunits.h"
#include "platform/process.h"

ZLM_IDENT("program.cpp ZLM")

namespace core {

void run_program(void (*main_routine)()) {
  guarded_main(
      [&] {
        main_routine();
        return 0;
      },
      [](const char* what) -> int { memory_run_time_error(what); });
  platform::exit_process(0);
}

}  // namespace core
