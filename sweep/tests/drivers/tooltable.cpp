// Scenario driver for the process-wide tool table, the open-unit listing and the
// square-root table, run as a small computation program in a fabricated zone ($TMP from
// the environment): tooltable <scenario>
//   calls      the sweep's calls on the process-wide table: prints one line per result
//   full       registers 100 distinct tools, then a duplicate and a type-5 tool (both
//              fit), then a 101st distinct tool, which stops the run
//   tabout     asks for the profile table of slot 5, which stops the run
//   listunit   opens units 1, 7, 201 and 202 and one record file, then lists the units
//   nounit     lists the units with none open
//   sqrt       the square-root table before and after inisqrt: prints the lookups
#include <cstdio>
#include <string>

#include "core/ident.h"
#include "core/status.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "platform/process.h"
#include "sweep/tooltable.h"
#include "zonedata/records.h"

ZLM_PROGRAM_IDENT("tooltable.cpp ZLM")

using namespace sweep;

namespace {

void say(const std::string& s) { platform::write_stdout(s + "\n"); }

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

void open_text(int unit, const std::string& name) {
  core::FileStatus st;
  if (core::open_unit(unit, name, core::text_file(core::OpenStatus::replace), st) < 0) {
    say("open " + std::to_string(unit) + " failed: " + core::last_unit_error());
    platform::exit_process(3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 2) return 2;
  const std::string what = argv[1];
  core::inierr(0);
  if (what == "calls") {
    int s1 = 0, s2 = 0, s5 = 0;
    enrout(2.0f, 0.0f, 0.0f, 5, s1);
    enrout(0.75f, 0.0f, 0.25f, 0, s2);
    int filler = 0;
    enrout(1.5f, 0.0f, 0.0f, 0, filler);
    enrout(2.5f, 0.0f, 0.0f, 0, filler);
    enrout(0.75f, 0.0f, 0.25f, 3, s5);
    say("slots " + std::to_string(s1) + " " + std::to_string(s2) + " " + std::to_string(s5) + " count " +
        std::to_string(tool_table().count()));
    float c = -1.0f, r = -1.0f;
    int type = -1;
    lioutil(s5, c, r, type);
    say("lioutil " + num(c) + " " + num(r) + " " + std::to_string(type));
    // Slot 2 (tabulated, offset 0.25) at r^2 = 0: r^2 becomes 0 * scale, the height is
    // base + sqrt(1 - 0.0002^2) - 0.25.
    float r2 = 0.0f, h = 0.0f;
    hautout(s2, r2, 10.0f, h);
    say("tab " + num(r2) + " " + num(h));
    // r^2 = 0.5 on slot 2: written back as 0.5 * scale.
    r2 = 0.5f;
    hautout(s2, r2, 10.0f, h);
    say("tabscaled " + num(r2) + " " + num(h) + " " + num(tool_table().slot(s2).scale));
    // Slot 5 (formula) at r^2 = 0.5: r^2 unchanged, no offset subtracted.
    r2 = 0.5f;
    hautout(s5, r2, 10.0f, h);
    say("formula " + num(r2) + " " + num(h) + " " + num(hautout(s5, 0.5f, 10.0f)));
    // Slot 1 through hautr2, far beyond its samples: clamped to the last sample.
    r2 = 1.0e9f;
    hautr2(r2, 10.0f, h);
    say("hautr2 " + num(r2) + " " + num(h));
    // tabout on slot 3 with another tool: the samples change, the slot's data does not.
    float scale = 0.0f;
    tabout(3, 1.0f, 0.0f, scale, 0.0f);
    say("tabout " + num(scale) + " " + num(tool_table().samples(3)[0]) + " " + num(tool_table().slot(3).R) + " " +
        num(tool_table().slot(3).scale));
    core::finerr();
    platform::exit_process(0);
  }
  if (what == "full") {
    int s = 0;
    for (int i = 1; i <= 100; ++i) enrout(float(i), 0.0f, 0.0f, 0, s);
    say("last " + std::to_string(s) + " count " + std::to_string(tool_table().count()));
    enrout(50.0f, 0.0f, 0.0f, 0, s);
    say("again " + std::to_string(s));
    enrout(0.5f, 0.0f, 0.0f, 5, s);
    say("enlarged " + std::to_string(s) + " count " + std::to_string(tool_table().count()));
    enrout(101.0f, 0.0f, 0.0f, 0, s);
    say("not reached");
    platform::exit_process(0);
  }
  if (what == "tabout") {
    float scale = 0.0f;
    tabout(5, 1.0f, 0.0f, scale, 0.0f);
    say("not reached");
    platform::exit_process(0);
  }
  if (what == "listunit") {
    open_text(1, "first.txt");
    open_text(7, "a_file_name_that_is_longer_than_forty_characters.txt");
    open_text(201, "last.dat");
    open_text(202, "beyond.dat");
    int unit = 0;
    core::FileStatus st = 0;
    zonedata::fb_open_seq(unit, "records.dat", 2, st);
    say("record unit " + std::to_string(unit) + " status " + std::to_string(st));
    listunit();
    core::finerr();
    platform::exit_process(0);
  }
  if (what == "nounit") {
    listunit();
    core::finerr();
    platform::exit_process(0);
  }
  if (what == "sqrt") {
    say("before " + num(tabsqrt(4.0f)) + " " + num(tabsqrt2(4.0f)));
    inisqrt(1.0f);  // scale 7812.5, upper 249990 / 7812.5 = 31.99872
    say("table " + num(tabsqrt(0.25f)) + " " + num(tabsqrt(31.0f)) + " " + num(tabsqrt(40.0f)) + " " +
        num(tabsqrt2(40.0f)) + " " + num(tabsqrt2(1.0e9f)) + " " + num(tabsqrt(-1.0f)));
    core::finerr();
    platform::exit_process(0);
  }
  return 2;
}
