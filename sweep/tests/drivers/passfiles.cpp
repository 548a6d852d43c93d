// Scenario driver for the pass output files, run as a small sweep program in a fabricated
// zone ($TMP and $ZLMZONE from the environment): passfiles <scenario>
//   finpass    starts the trail, then finishes a path whose count is 20001
//   append     starts the trail, fills the path table ("full" on the console), appends one more
//   decou      starts the trail, then splits a path of 30000 levels with level step 1
//   section    starts the trail, opens $TMP/section.res, then writes a section whose spanning
//              segment does not fit its table of 2 entries
//   zone       opens every output as the sweep's main program does for operation 7 (passes in
//              outil7.usi, corners in $TMP/t2.res, clearance map, section file), writes their
//              headers and one section each, and closes them
//   usinew     creates outil7.usiNEW for the passes without a status ("before" first)
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "platform/process.h"
#include "sweep/passfiles.h"

ZLM_PROGRAM_IDENT("passfiles.cpp ZLM")

using namespace sweep;

namespace {

void say(const std::string& s) {
  platform::write_stdout(s + "\n");
  platform::flush_stdout();
}

}  // namespace

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 2) return 2;
  const std::string what = argv[1];
  PathPointTable& t = path_points();
  if (what == "finpass") {
    core::inierr(0);
    t.append(0, 1, 1);
    t.append(1, 1, 1);
    t.count = PathPointTable::kCapacity + 1;
    finpass(t, 5.0f, 1, 0.01f, 1.0f);
    say("after");
    core::finerr();
    platform::exit_process(0);
  }
  if (what == "append") {
    core::inierr(0);
    for (int i = 0; i < PathPointTable::kCapacity; ++i) t.append(float(i), 0.0f, 0.0f);
    say("full");
    t.append(-1.0f, -1.0f, -1.0f);
    say("after");
    core::finerr();
    platform::exit_process(0);
  }
  if (what == "decou") {
    core::inierr(0);
    t.append(0.0f, 0.5f, 0.0f);
    t.append(30000.0f, 0.6f, 0.0f);
    decou(t, 1.0f);
    say("after");
    core::finerr();
    platform::exit_process(0);
  }
  if (what == "section") {
    core::inierr(0);
    open_section_output(kSectionUnit);
    write_section_header(kSectionUnit, 1);
    std::vector<SectionSegment> table(2);
    table[0] = {2.0f, kBoundaryHeight, 4.0f, kBoundaryHeight, kBoundaryIntervalKind};
    table[1] = {1.0f, 0.0f, 5.0f, 4.0f, 100};
    int m = 2;
    ecsection(table, m, 12.5f);
    say("after");
    core::finerr();
    platform::exit_process(0);
  }
  if (what == "zone") {
    const int direction = 1;
    const float tool = 3.0f;
    FileStatus st;
    if (remove_pass_output(sweep_path_file_name(7, false), st)) say("remove: " + pass_file_error());
    create_pass_output(kPassUnit, sweep_path_file_name(7, false), true);
    write_path_header(kPassUnit, tool, direction);
    create_pass_output(kCornerUnit, corner_file_name(direction), true);
    write_path_header(kCornerUnit, tool, direction);
    create_pass_output(kClearanceUnit, kClearanceFileName, true);
    write_path_header(kClearanceUnit, tool, direction);
    open_section_output(kSectionUnit);
    write_section_header(kSectionUnit, direction);

    t.append(0.0f, 99999.0f, 1.0f);
    t.append(1.0f, 2.0f, 2.0f);
    t.append(2.0f, 2.5f, 3.0f);
    ecpass(t, 4.0f, 1);
    ecdega(t, 4.0f);
    write_corner(kCornerUnit, 4.0f, 1.0f, 2.0f, 0.5f);
    write_corner_end(kCornerUnit);
    std::vector<SectionSegment> table(4);
    table[0] = {-80000.0f, kBoundaryHeight, 0.5f, kBoundaryHeight, kBoundaryIntervalKind};
    table[1] = {0.0f, 1.0f, 1.0f, 2.0f, 100};
    int m = 2;
    ecsection(table, m, 4.0f);
    for (int u : {kPassUnit, kCornerUnit, kClearanceUnit, kSectionUnit}) core::close_unit(u);
    say("done");
    platform::exit_process(0);
  }
  if (what == "usinew") {
    say("before");
    create_pass_output(kPassUnit, sweep_path_file_name(7, true), false);
    say("after");
    platform::exit_process(0);
  }
  return 2;
}
