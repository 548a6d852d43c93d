// Scenario driver for the main routine of a computation program under core::run_program,
// run in a fabricated zone ($TMP from the environment): program <scenario> <file>
//   normal   starts the trail, writes a segmented record on unit 12 (<file>), prints "done"
//            and ends the trail
//   badalloc starts the trail, writes the record, prints "working", then an allocation
//            fails (std::bad_alloc thrown from deep inside the work)
//   length   the same, the failure a table sized beyond what a container can hold
//            (std::length_error)
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/program.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("program.cpp ZLM")

namespace {

std::string g_scenario, g_file;

void deep(int level) {
  if (level > 0) return deep(level - 1);
  if (g_scenario == "badalloc") throw std::bad_alloc();
  if (g_scenario == "length") {
    std::vector<float> table;
    table.resize(table.max_size() + 1);
    platform::write_stdout("sized\n");
  }
}

void main_routine() {
  core::inierr(0);
  core::open_unit(12, g_file, core::segmented_file(core::OpenStatus::replace));
  core::write_record(12, {7});
  platform::write_stdout(g_scenario == "normal" ? "done\n" : "working\n");
  deep(5);
  core::finerr();
}

}  // namespace

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 3) return 2;
  g_scenario = argv[1];
  g_file = argv[2];
  core::run_program(main_routine);
}
