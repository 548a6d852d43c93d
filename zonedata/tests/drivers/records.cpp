// Scenario driver for the record files: the scenarios that depend on the process-wide unit
// table or end the process.
//   records units <dir>         unit allocation rules, one "<what> <value>" line each
//   records exit-open <file>    creates a sequential file with two records and ends the
//                               process without closing it
//   records exit-pending <file> appends a record to a direct "3R" file and calls fb_exit with
//                               the record still pending
//   records exit-read <file>    opens a file for reading and ends without closing it
//   records close-all <dir>     opens three files, closes them all at once, then asks for a
//                               unit again
//   records names <dir>         deletions and expanding opens through name expansion and
//                               path-list search (environment: RECDIR, RECLPATH, LONGV, ...)
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"

ZLM_IDENT("records.cpp ZLM")

using namespace zonedata;

namespace {

void say(const std::string& what, long long value) {
  platform::write_stdout(what + " " + std::to_string(value) + "\n");
}

int units(const std::string& dir) {
  FileStatus st = 99;
  int u = -1;
  fb_unit(u, st);
  say("first", u);
  say("first-status", st);
  fb_unit(u, st);
  say("again", u);
  std::string opened;
  for (int k = 0; k < 16; ++k) {
    int v = 0;
    fb_open_seq(v, dir + "/a" + std::to_string(k) + ".rec", kModeCreate, st);
    if (st != 0) say("open-failed", st);
    opened += (k ? "," : "") + std::to_string(v);
  }
  platform::write_stdout("sixteen " + opened + "\n");
  fb_unit(u, st);
  say("after-sixteen", u);
  int v = 0;
  fb_open_seq(v, dir + "/b17.rec", kModeCreate, st);
  say("opened", v);
  int hundred = 100;
  fb_open_seq(hundred, dir + "/c100.rec", kModeCreate, st);
  say("explicit-100", st);
  fb_unit(u, st);
  say("newest-block-first", u);
  say("close-5", fb_close(5));
  fb_unit(u, st);
  say("still-newest", u);
  for (int k = 97; k <= 112; ++k) {
    if (k == 100) continue;
    int w = k;
    fb_open_seq(w, dir + "/d" + std::to_string(k) + ".rec", kModeCreate, st);
  }
  fb_unit(u, st);
  say("block-16", u);
  for (int k = 18; k <= 32; ++k) {
    int w = k;
    fb_open_seq(w, dir + "/e" + std::to_string(k) + ".rec", kModeCreate, st);
  }
  fb_unit(u, st);
  say("block-0", u);
  int five = 5;
  fb_open_seq(five, dir + "/f5.rec", kModeCreate, st);
  fb_unit(u, st);
  say("new-block", u);
  int neg = -3;
  fb_open_seq(neg, dir + "/g.rec", kModeCreate, st);
  say("negative-unit", st);
  fb_close_all();
  fb_unit(u, st);
  say("after-close-all", u);
  return 0;
}

int exit_open(const std::string& file) {
  int u = 0;
  FileStatus st = 0;
  fb_open_seq(u, file, kModeCreate, st);
  fb_write(u, st);
  fb_put_i(11);
  fb_write(u, st);
  fb_put_r(2.5f);  // pending at the end
  say("status", st);
  platform::exit_process(0);
}

int exit_pending(const std::string& file) {
  int u = 0;
  FileStatus st = 0;
  fb_open_direct(u, file, kModeUpdate, "3R", st);
  fb_write(u, st);
  const float v[3] = {1.0f, 2.0f, 3.0f};
  fb_put_ra(3, v);
  say("status", st);
  fb_exit();
}

int exit_read(const std::string& file) {
  int u = 0;
  FileStatus st = 0;
  fb_open_seq(u, file, kModeRead, st);
  say("status", st);
  fb_read(u, st);
  platform::exit_process(0);
}

int close_all(const std::string& dir) {
  FileStatus st = 0;
  for (int k = 1; k <= 3; ++k) {
    int u = 0;
    fb_open_seq(u, dir + "/x" + std::to_string(k) + ".rec", kModeCreate, st);
    fb_write(u, st);
    fb_put_i(k);
  }
  fb_close_all();
  for (int k = 1; k <= 3; ++k) say("open-" + std::to_string(k), fb_state(k)->is_open());
  int u = 0;
  fb_unit(u, st);
  say("unit", u);
  return 0;
}

int names(const std::string& dir) {
  FileStatus st = 99;
  int u = 0;
  fb_open_direct_x(u, "$RECDIR/d.rec", kModeUpdate, "3R", st);
  say("open-x-var", st);
  fb_write(u, st);
  fb_put_r(4.0f);
  say("close", fb_close(u));
  say("exists", platform::path_exists(dir + "/d.rec"));
  fb_delete("${RECDIR}/d.rec   ", st);
  say("delete-var", st);
  say("exists-after", platform::path_exists(dir + "/d.rec"));
  fb_delete("$RECDIR/d.rec", st);
  say("delete-missing", st);
  // With ZLMNULL "$" an undefined $NOPE becomes NOPE.
  platform::write_file(dir + "/NOPE.rec", "x");
  fb_delete("$RECDIR/$NOPE.rec", st);
  say("delete-undefined", st);
  say("exists-nope", platform::path_exists(dir + "/NOPE.rec"));
  // A path list: the file stands in the second directory only.
  u = 0;
  fb_open_direct_x(u, "?RECL/l.rec", kModeRead, "3R", st);
  say("open-x-list", st);
  std::int32_t pos = u >= 1 ? fb_state(u)->header.count : -1;
  say("list-count", pos);
  if (st == 0) fb_close(u);
  fb_delete("?RECL/l.rec", st);
  say("delete-list", st);
  say("exists-list", platform::path_exists(dir + "/b/l.rec"));
  fb_delete("?RECL/l.rec", st);
  say("delete-list-missing", st);
  u = 0;
  fb_open_direct_x(u, "?RECL/l.rec", kModeUpdate, "3R", st);
  say("create-list-missing", st);
  // Too long: an expanded name of 128 characters or more is refused by the open; an
  // expansion that does not fit the buffer is refused by the expansion; neither is cut.
  u = 0;
  fb_open_direct_x(u, "$RECDIR/$LONG130", kModeUpdate, "3R", st);
  say("open-x-128", st);
  u = 0;
  fb_open_direct_x(u, "$LONGV/x.rec", kModeUpdate, "3R", st);
  say("open-x-overlong", st);
  fb_delete("$LONGV/x.rec", st);
  say("delete-overlong", st);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 2) {
    platform::write_stderr("usage: records <scenario> <path>\n");
    return 2;
  }
  const std::string& what = args[0];
  const std::string& path = args[1];
  if (what == "units") return units(path);
  if (what == "exit-open") return exit_open(path);
  if (what == "exit-pending") return exit_pending(path);
  if (what == "exit-read") return exit_read(path);
  if (what == "close-all") return close_all(path);
  if (what == "names") return names(path);
  platform::write_stderr("unknown scenario\n");
  return 2;
}
