// Scenario driver for the sweep input files: sweepfiles <scenario> [file]
//   boxone <file>    writes a curve box into record 1 of a curve-box file without a status
//   notopen          writes an element on unit 2, which is not open, without a status
//   zone             writes every file under its own name in $TMP as sweepprep does (no
//                    selected surface: no element, no point, no curve block), then reads the
//                    window and the curve files back as the sweep does and prints them
#include <string>

#include "core/fileunits.h"
#include "platform/process.h"
#include "sweepprep/sweepfiles.h"

using namespace sweepprep;

namespace {

void say(const std::string& s) { platform::write_stdout(s + "\n"); }

[[noreturn]] void failed(const char* what, FileStatus st) {
  say(std::string(what) + " failed: " + std::to_string(st) + " " + sweep_file_error());
  platform::exit_process(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string what = argv[1];
  std::string file = argc > 2 ? argv[2] : "";
  FileStatus st;
  if (what == "boxone") {
    if (create_sweep_file(41, SweepFile::curve_boxes, file, st)) failed("create", st);
    say("before");
    write_curve_box(41, 1, {0, 1, 0, 1, 0, 1, 1});
    say("after");
    platform::exit_process(0);
  }
  if (what == "notopen") {
    say("before");
    write_element(2, {});
    say("after");
    platform::exit_process(0);
  }
  if (what == "zone") {
    if (create_sweep_file(2, SweepFile::elements, st)) failed("zlm1", st);
    if (create_sweep_file(30, SweepFile::window, st)) failed("para", st);
    if (create_sweep_file(35, SweepFile::grid_points, st)) failed("zlm2", st);
    if (create_sweep_file(41, SweepFile::curve_boxes, st)) failed("ftp1", st);
    if (create_sweep_file(42, SweepFile::curve_points, st)) failed("ftp2", st);
    write_window(30, {99999.0f, -99999.0f, 0.0f, 10.0f, 0.0f, 10.0f});
    core::close_unit(30);
    write_last_record(42, 1);
    write_last_record(41, 1);
    if (write_force_sweep2(30, st)) failed("sweep2", st);
    for (int u : {2, 35, 41, 42}) core::close_unit(u);

    SweepWindowFile w;
    if (read_window_file(2, sweep_file_name(SweepFile::window), w, st)) failed("read para", st);
    say("window " + std::to_string(w.tmin) + " " + std::to_string(w.tmax) + " " + std::to_string(w.xmax));
    if (open_sweep_file(20, SweepFile::elements, st)) failed("open zlm1", st);
    SweepElementRecord e;
    say("element " + std::to_string(read_element(20, e, st)));
    if (open_sweep_file(41, SweepFile::curve_boxes, st)) failed("open ftp1", st);
    if (open_sweep_file(42, SweepFile::curve_points, st)) failed("open ftp2", st);
    if (open_sweep_file(29, SweepFile::limits, st)) failed("open zlmlim", st);
    CurveFiles cf;
    if (cf.open(41, 42, st)) failed("curves", st);
    say("curves " + std::to_string(cf.last_box()) + " " + std::to_string(cf.last_point()));
    platform::exit_process(0);
  }
  return 2;
}
