// Scenario driver for the NURBS net store: nurbsnet <scenario> [file]
//   short <text file>     loads a 3 x 2 net from the text file on unit 20 (the file holds
//                         fewer lines): the run-time error ends the run
//   noscratch <direct>    loads a 100001 x 1 net from the direct file (16-byte records) on
//                         unit 21 without opening unit 54: the write of pole 100001 fails
//   outside <text file>   loads a 2 x 2 net, prints pole (1, 1), then asks for pole (2, 0)
//   outsidej <text file>  the same, then asks for pole (0, 2)
//   coordinate <text>     loads a 2 x 2 net, then asks for coordinate 4 of pole (0, 0)
// "loaded" is printed after a load that came back.
#include <string>

#include "core/ident.h"
#include "core/fileunits.h"
#include "curves/nurbsnet.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("nurbsnet.cpp ZLM")

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 3) return 2;
  const std::string what = argv[1];
  const std::string file = argv[2];
  using namespace curves;
  if (what == "short") {
    core::open_unit(20, file, core::text_file(core::OpenStatus::old_file));
    linurb(3, 2, 20);
    platform::write_stdout("loaded\n");
  } else if (what == "noscratch") {
    core::open_unit(21, file, core::direct_file(16, core::OpenStatus::old_file));
    int record = 0;
    linurd(100001, 1, 21, record);
    platform::write_stdout("loaded\n");
  } else if (what == "outside" || what == "outsidej" || what == "coordinate") {
    core::open_unit(20, file, core::text_file(core::OpenStatus::old_file));
    linurb(2, 2, 20);
    platform::write_stdout("loaded\n");
    float x, y, z, w;
    polnur(1, 1, x, y, z, w);
    core::print_list({x, y, z, w});
    if (what == "outside") polnur(2, 0, x, y, z, w);
    if (what == "outsidej") (void)poinur(0, 2);
    if (what == "coordinate") (void)crdnur(0, 0, 4);
    platform::write_stdout("not stopped\n");
  } else {
    return 2;
  }
  platform::exit_process(0);
}
