// Scenario driver for the information stores: what depends on the process environment, on
// the cleanup at exit, or on several processes at once.
//   zonestore put-env [override]   puts PJ "env" into the zone store of ZLMZONE (or "."), or
//                                  of the override when one is given; prints the status and
//                                  the store path
//   zonestore exit-held <dir>      holds the zone store and tool store 7, puts a record into
//                                  each and ends the process without releasing them
//   zonestore exit-open <dir>      opens tool store 3 and ends the process in the operation
//   zonestore writer <dir> <key> <count>
//                                  waits for <dir>/go, then puts <count> user records of the
//                                  key ("<key>-<i>") into the zone store, one lock cycle
//                                  each; prints "done <failures>"
//   zonestore put-both <dir>       puts PJ "zone" into the zone store and IP "tool" into
//                                  tool store 7 of <dir>; prints both statuses
//   zonestore dump <dir>           fills the zone store and tool store 7 in their memory
//                                  modes with every kind and prints the dumps
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/hooks.h"
#include "core/ident.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"

ZLM_IDENT("zonestore.cpp ZLM")

using namespace zonedata;

namespace {

void say(const std::string& what, long long value) {
  platform::write_stdout(core::format("%s %lld\n", what.c_str(), value));
  platform::flush_stdout();
}

int put_env(int argc, char** argv) {
  if (argc > 2) zone_dir_set(argv[2]);
  FileStatus st = 0;
  zone_put_pj(st, "env");
  say("status", st);
  platform::write_stdout("path " + zone_store_path() + "\n");
  return 0;
}

int exit_held(const std::string& dir) {
  zone_dir_set(dir);
  FileStatus st = 0;
  zone_hold(st);
  say("zone-hold", st);
  st = 0;
  zone_put_pj(st, "held");
  say("zone-put", st);
  journal_hold(7, st);
  say("tool-hold", st);
  st = 0;
  journal_put_ip(7, st, "held too");
  say("tool-put", st);
  platform::exit_process(0);
}

int exit_open(const std::string& dir) {
  zone_dir_set(dir);
  int unit = 0;
  FileStatus st = 0;
  say("open", journal_open(unit, 3, st));
  platform::exit_process(0);
}

int writer(const std::string& dir, int key, int count) {
  zone_dir_set(dir);
  // Both writers start together: they wait (bounded) for the go file.
  for (int i = 0; i < 3000 && !platform::path_exists(dir + "/go"); ++i) platform::sleep_ms(5);
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    std::string text = core::format("%d-%03d", key, i);
    FileStatus st = 0;
    zone_put_key(st, key, text.c_str());
    if (st < 1) {
      ++failures;
      say("failed", st);
    }
    platform::sleep_ms(1);
  }
  say("done", failures);
  return 0;
}

int dump(const std::string& dir) {
  zone_dir_set(dir);
  FileStatus st = 0;
  memzone_start(st);
  say("start", st);
  auto put = [](void (*fn)(FileStatus&, const char*), const char* text) {
    FileStatus s = 0;
    fn(s, text);
  };
  put(zone_put_pj, "project");
  put(zone_put_pg, "program");
  put(zone_put_cm, "comment");
  put(zone_put_su, "support");
  std::int32_t i = 12, j = -3;
  float r = 0.5f;
  st = 0;
  zone_put_cn(st, i);
  st = 0;
  zone_put_ec(st, r);
  st = 0;
  zone_put_tb(st, j);
  put(zone_put_ge, "general");
  st = 0;
  zone_put_cb(st, i, j);
  st = 0;
  zone_put_re(st, j, i);
  st = 0;
  zone_put_ds(st, i);
  st = 0;
  zone_put_ch(st, j);
  st = 0;
  zone_put_key(st, 7, "user seven");
  st = 0;
  zone_put_key(st, 31, "    0.500   gap");
  st = 2;
  zone_del_pg(st);
  memzone_dump();
  // A text longer than the buffer.
  char small[4];
  int position = 0;
  say("get", memzone_get(position, 101, small, 4));
  say("position", position);
  memzone_end(st);
  say("end", st);

  journal_mem_start(7, st);
  say("tool-start", st);
  st = 0;
  journal_put_pp(7, st, 1.25f, -2.5f, 40.0f, 0.125f, 2);
  st = 0;
  journal_put_ip(7, st, "ip text");
  st = 0;
  journal_put_er(7, st, "er text");
  st = 0;
  journal_put_co(7, st, 1, 2);
  st = 0;
  journal_put_cs(7, st, 3, 4);
  st = 0;
  journal_put_cr(7, st, 5, 6);
  st = 0;
  journal_put_key(7, st, 41, "    25.0   outil.zma");
  st = 3;
  journal_del_er(7, st);
  journal_dump();
  journal_mem_end(st);
  say("tool-end", st);
  return 0;
}

}  // namespace

int put_both(const std::string& dir) {
  zone_dir_set(dir);
  FileStatus st = 0;
  zone_put_pj(st, "zone");
  say("zone-put", st);
  st = 0;
  journal_put_ip(7, st, "tool");
  say("tool-put", st);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  if (what == "put-env") return put_env(argc, argv);
  if (what == "exit-held" && argc > 2) return exit_held(argv[2]);
  if (what == "exit-open" && argc > 2) return exit_open(argv[2]);
  if (what == "writer" && argc > 4) return writer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (what == "dump" && argc > 2) return dump(argv[2]);
  if (what == "put-both" && argc > 2) return put_both(argv[2]);
  return 2;
}
