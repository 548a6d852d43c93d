// Scenario driver for the sequential file routines whose failures end the program:
// channels <scenario> ...
//   opensq <mode> <name>   opensq on the first free unit; prints "ierr=<n>" when it returns
//   openuf <mode> <name>   openuf on unit 10, prints "ierr=<n>", then reads one record of
//                          unit 10 without a status and prints it
#include <cstdlib>
#include <string>

#include "core/channels.h"
#include "core/ident.h"
#include "core/fileunits.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("channels.cpp ZLM")

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 4) return 2;
  const std::string what = argv[1];
  const int mode = std::atoi(argv[2]);
  const std::string name = argv[3];
  int ierr = -99;
  if (what == "opensq") {
    core::opensq(core::iunlib(), name, mode, ierr);
    platform::write_stdout("ierr=" + std::to_string(ierr) + "\n");
    platform::exit_process(0);
  }
  if (what == "openuf") {
    core::openuf(10, name, mode, ierr);
    platform::write_stdout("ierr=" + std::to_string(ierr) + "\n");
    int v = 0;
    core::read_record(10, {&v});
    platform::write_stdout("record " + std::to_string(v) + "\n");
    platform::exit_process(0);
  }
  return 2;
}
