// Scenario driver for the unit layer's process-wide behaviour: units <scenario> [file]
//   stop <file>     writes two segmented records on unit 12 and ends through the plain
//                   stop (exit_process(0)) without closing the unit
//   fatal <file>    the same, ending through a fatal report
//   text <file>     writes two formatted lines on unit 13 and stops without closing
//   direct <file>   writes direct records 2 and 1 on unit 14 and stops without closing
//   eof <file>      reads segmented records on unit 15 without a status until the end
//   openold <file>  opens a missing "old" file without a status
//   notopen         reads from unit 16, which is not open, without a status
//   badfmt          writes to the console with a format that does not parse
//   print           writes formatted and free-format lines to the console
//   full <file>     writes a line on unit 18 to a device that is always full, and stops
//   finish <file>   writes a line on unit 18 and a record on unit 19 (<file>.bin), ends the
//                   units with finish_units, prints "finished" and stops
//   gone <file>     the run-time error of a file that no unit holds
//   late <file>     opens a missing "old" file with a status, then makes its failure the
//                   run-time error
//   shortdirect <file>  writes 4000 records of 20 bytes on direct unit 20 (the file, say a
//                   link to /dev/null) and reads record 1 back without a status
#include <string>

#include "core/hooks.h"
#include "core/fileunits.h"
#include "platform/process.h"

using namespace core;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string what = argv[1];
  std::string file = argc > 2 ? argv[2] : "";
  if (what == "stop" || what == "fatal") {
    open_unit(12, file, segmented_file(OpenStatus::replace));
    write_record(12, {1, 2.5f});
    write_record(12, {std::string_view("abc")});
    if (what == "fatal") fatal("stopped");
    platform::exit_process(0);
  }
  if (what == "text") {
    open_unit(13, file, text_file(OpenStatus::replace));
    write_fmt(13, "(3F10.3,I6)", {1.0f, 2.0f, 3.0f, 4});
    write_list(13, {"end", 5});
    platform::exit_process(0);
  }
  if (what == "direct") {
    open_unit(14, file, direct_file(4, OpenStatus::replace));
    write_direct(14, 2, {2});
    write_direct(14, 1, {1});
    platform::exit_process(0);
  }
  if (what == "eof") {
    open_unit(15, file, segmented_file(OpenStatus::old_file));
    for (;;) {
      int v;
      read_record(15, {&v});
      platform::write_stdout("record " + std::to_string(v) + "\n");
    }
  }
  if (what == "openold") {
    open_unit(17, file, segmented_file(OpenStatus::old_file));
    platform::write_stdout("opened\n");
    platform::exit_process(0);
  }
  if (what == "notopen") {
    int v;
    read_record(16, {&v});
    platform::exit_process(0);
  }
  if (what == "badfmt") {
    print_fmt("(I4", {1});
    platform::exit_process(0);
  }
  if (what == "print") {
    print_fmt("(1X,A,I4/1X,F6.2)", {"n =", 12, 1.5});
    print_list({"free", 3, 0.5f});
    platform::exit_process(0);
  }
  if (what == "full") {
    open_unit(18, file, text_file(OpenStatus::old_file));
    write_line(18, "lost");  // buffered: the failure shows when the unit is closed at exit
    platform::write_stdout("written\n");
    platform::exit_process(0);
  }
  if (what == "finish") {
    open_unit(18, file, text_file(OpenStatus::replace));
    write_line(18, "kept");
    open_unit(19, file + ".bin", segmented_file(OpenStatus::replace));
    write_record(19, {7});
    finish_units();
    platform::write_stdout(std::string("finished ") + (unit_is_open(18) || unit_is_open(19) ? "open" : "closed") + "\n");
    platform::exit_process(0);
  }
  if (what == "late") {
    FileStatus st = 0;
    if (open_unit(17, file, segmented_file(OpenStatus::old_file), st) == ZF_NOTFOUND) unit_run_time_error();
    platform::exit_process(0);
  }
  if (what == "shortdirect") {
    open_unit(20, file, direct_file(20, OpenStatus::old_file));
    const std::string rec(20, 'r');
    for (int k = 1; k <= 4000; ++k) write_direct_bytes(20, k, rec.data(), rec.size());
    char back[20];
    read_direct_bytes(20, 1, back, sizeof back);
    platform::write_stdout("read\n");
    platform::exit_process(0);
  }
  if (what == "gone") file_run_time_error(file, "delete", "cannot delete the file (Permission denied)");
  return 2;
}
