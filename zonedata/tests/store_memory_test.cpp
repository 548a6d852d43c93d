// The in-memory modes of the zone store (MemZone) and of the tool stores: a scripted sequence
// run through the memory mode leaves the same bytes as the same sequence run on the file, the
// entry rules of the memory operations, stores emptied in memory (written through a
// temporary file and a rename), entries loaded without holding the store, and the entries
// following the tool an operation names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "core/ident.h"
#include "core/status.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"
#include "zonedata/tests/store_fixtures.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"

ZLM_IDENT("store_memory_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using storefix::int_body;
using storefix::make_text;
using storefix::pair_body;
using storefix::real_body;
using storefix::StoreFile;
using storefix::text_body;

namespace {

class StoreMemory : public ::testing::Test {
 protected:
  void TearDown() override {
    FileStatus st = 0;
    memzone_free(st);
    journal_mem_free(st);
    zone_end();
    journal_end();
    zone_dir_reset();
  }
  testkit::TempDir a, b;
};

// A sequence of zone store operations; the statuses they return are collected.
using Script = std::function<void(std::string&)>;

void say(std::string& log, FileStatus st) { log += std::to_string(st) + " "; }

void zone_first(std::string& log) {
  FileStatus st = 0;
  zone_put_pj(st, "alpha");
  say(log, st);
  st = 0;
  zone_put_ec(st, 1.5f);
  say(log, st);
  st = 0;
  zone_put_key(st, 31, "gap text");
  say(log, st);
  st = 0;
  zone_put_cb(st, 3, 4);
  say(log, st);
  st = 1;
  zone_put_pj(st, "beta");  // rewrite
  say(log, st);
  st = 2;
  zone_del_ec(st);
  say(log, st);
  st = 0;
  zone_put_ge(st, make_text(100).c_str());
  say(log, st);
  st = 0;
  zone_del_key(st, 31);
  say(log, st);
  st = 0;
  zone_put_cn(st, 42);
  say(log, st);
  char text[120];
  st = 0;
  zone_get_ge(st, text, 120);
  say(log, st);
  log += text;
}

void zone_second(std::string& log) {
  FileStatus st = 4;
  zone_put_cb(st, 7, 8);  // rewrite of a stored record
  say(log, st);
  st = 5;
  zone_del_ge(st);
  say(log, st);
  st = 1;
  zone_put_pj(st, "g");
  say(log, st);
  st = 0;
  zone_put_pj(st, "new");
  say(log, st);
  st = 7;
  zone_del_pj(st);  // appended and deleted before the store is written back
  say(log, st);
  st = 0;
  zone_put_su(st, "su");
  say(log, st);
  st = 0;
  zone_put_key(st, 44, make_text(150).c_str());
  say(log, st);
  st = 9;
  zone_put_key(st, 44, "shorter");  // rewritten in its room of 161
  say(log, st);
  std::int32_t x = 0, y = 0;
  st = 0;
  zone_get_cb(st, x, y);
  say(log, st);
  say(log, x);
  int n = 0;
  zone_next_key(n, 101);
  say(log, n);
  zone_next_key(n, 101);
  say(log, n);
}

// Runs a script on the file in one zone and through the memory mode in the other; returns
// the two logs.
std::pair<std::string, std::string> both(const Script& script, const std::string& file_zone,
                                         const std::string& mem_zone) {
  std::string file_log, mem_log;
  zone_dir_set(file_zone);
  script(file_log);
  zone_dir_set(mem_zone);
  FileStatus st = 0;
  memzone_start(st);
  EXPECT_EQ(st, 0);
  script(mem_log);
  memzone_end(st);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(memzone_state().active);
  EXPECT_FALSE(memzone_state().loaded);
  return {file_log, mem_log};
}

TEST_F(StoreMemory, TheZoneMemoryModeLeavesTheFileOfTheFileMode) {
  auto logs = both(zone_first, a.path(), b.path());
  EXPECT_EQ(logs.first, logs.second);
  EXPECT_EQ(logs.first, "1 2 3 4 1 2 5 0 6 5 " + make_text(100));
  const std::string first = testkit::read_bytes(a.file("zone.inf"));
  EXPECT_EQ(testkit::read_bytes(b.file("zone.inf")), first);
  StoreFile f;
  f.add(text_body(' ', "PJ", "beta")).add(real_body('X', "EC", 1.5f)).add(text_body('X', "31", "gap text"));
  f.add(pair_body(' ', "CB", 3, 4)).add(text_body(' ', "GE", make_text(100))).add(int_body(' ', "CN", 42));
  EXPECT_EQ(first, f.bytes()) << testkit::hex(first);
  EXPECT_FALSE(testkit::exists(b.file("zone.lck")));

  // The second script starts from that store in both zones.
  logs = both(zone_second, a.path(), b.path());
  EXPECT_EQ(logs.first, logs.second);
  EXPECT_EQ(logs.first, "4 5 1 7 7 8 9 9 4 7 1 -23 ");
}

TEST_F(StoreMemory, TheSecondScriptLeavesTheSameBytes) {
  // The first script in both zones, then the second one.
  both(zone_first, a.path(), b.path());
  auto logs = both(zone_second, a.path(), b.path());
  EXPECT_EQ(logs.first, logs.second);
  const std::string file = testkit::read_bytes(a.file("zone.inf"));
  EXPECT_EQ(testkit::read_bytes(b.file("zone.inf")), file) << testkit::hex(file);
  StoreFile f;
  f.add(text_body(' ', "PJ", "g")).add(real_body('X', "EC", 1.5f)).add(text_body('X', "31", "gap text"));
  f.add(pair_body(' ', "CB", 7, 8)).add(text_body('X', "GE", make_text(100))).add(int_body(' ', "CN", 42));
  f.add(text_body('X', "PJ", "new")).add(text_body(' ', "SU", "su"));
  f.add(text_body(' ', "44", "shorter", 161));
  EXPECT_EQ(file, f.bytes()) << testkit::hex(file);
}

void tool_script(std::string& log) {
  FileStatus st = 0;
  journal_put_pp(7, st, 1.0f, 2.0f, 3.0f, -1.0f, 2);
  say(log, st);
  st = 0;
  journal_put_ip(7, st, "ip");
  say(log, st);
  st = 0;
  journal_put_key(7, st, 41, "    12.5       outil.zma");
  say(log, st);
  st = 0;
  journal_put_co(7, st, 1, 2);
  say(log, st);
  st = 1;
  journal_put_pp(7, st, 5.0f, 6.0f, 7.0f, 8.0f, 9);
  say(log, st);
  st = 2;
  journal_del_ip(7, st);
  say(log, st);
  st = 0;
  journal_put_er(7, st, "er");
  say(log, st);
  char text[60];
  st = 0;
  say(log, journal_get_key(7, st, 41, text, 60));
  say(log, st);
  float x = 0, y = 0, zmax = 0, zmin = 0;
  std::int32_t type = 0;
  st = 0;
  journal_get_pp(7, st, x, y, zmax, zmin, type);
  say(log, st);
  say(log, type);
}

TEST_F(StoreMemory, TheToolMemoryModeLeavesTheFileOfTheFileMode) {
  std::string file_log, mem_log;
  zone_dir_set(a.path());
  tool_script(file_log);
  zone_dir_set(b.path());
  FileStatus st = 0;
  journal_mem_start(7, st);
  ASSERT_EQ(st, 0);
  EXPECT_TRUE(journal_mem_state().active);
  EXPECT_TRUE(testkit::exists(b.file("outil7.lck"))) << "the store is held";
  tool_script(mem_log);
  journal_mem_end(st);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(testkit::exists(b.file("outil7.lck")));
  EXPECT_EQ(file_log, mem_log);
  EXPECT_EQ(file_log, "1 2 3 4 1 2 5 24 3 1 9 ");
  const std::string file = testkit::read_bytes(a.file("outil7.inf"));
  EXPECT_EQ(testkit::read_bytes(b.file("outil7.inf")), file);
  StoreFile f;
  f.add(storefix::point_body(' ', 9, 5.0f, 6.0f, 7.0f, 8.0f)).add(text_body('X', "IP", "ip"));
  f.add(text_body(' ', "41", "    12.5       outil.zma")).add(pair_body(' ', "CO", 1, 2));
  f.add(text_body(' ', "ER", "er"));
  EXPECT_EQ(file, f.bytes()) << testkit::hex(file);
}

TEST_F(StoreMemory, EntryRules) {
  zone_dir_set(a.path());
  FileStatus st = 0;
  zone_put_pj(st, "p");
  st = 0;
  zone_put_key(st, 31, make_text(100).c_str());
  st = 0;
  zone_put_ec(st, 2.0f);
  st = 0;
  zone_del_key(st, 31);
  memzone_start(st);
  ASSERT_EQ(st, 0);
  const MemZone& m = memzone_state();
  ASSERT_EQ(m.count, 3);
  EXPECT_EQ(m.entries[0].key, 101);
  EXPECT_EQ(m.entries[0].size, 81);
  EXPECT_EQ(m.entries[1].key, -1);
  EXPECT_EQ(m.entries[1].size, 161);
  EXPECT_EQ(m.entries[2].key, 106);
  EXPECT_EQ(m.entries[2].size, 4);
  EXPECT_EQ(m.entries[2].change, -1);

  // Gets: numbers need their size, texts their length.
  char buffer[8];
  int position = 0;
  EXPECT_EQ(memzone_get(position, 106, buffer, 3), 0);
  EXPECT_EQ(position, ZF_TOOLONG);
  position = 0;
  EXPECT_EQ(memzone_get(position, 106, buffer, 4), 4);
  EXPECT_EQ(position, 3);
  position = 0;
  EXPECT_EQ(memzone_get(position, 101, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 'p') << "the whole text, without a NUL";
  position = 1;
  memzone_get(position, 101, buffer, 8);
  EXPECT_EQ(position, ZF_EOF);
  position = -5;
  EXPECT_EQ(memzone_get(position, 101, buffer, 8), 1);
  EXPECT_EQ(position, 1);
  char padded[6];
  position = 0;
  memzone_get_f(position, 101, padded, 6);
  EXPECT_EQ(std::string(padded, 6), "p     ");

  // Puts: a negative position takes the m-th free entry with room; key 100 is refused.
  position = 0;
  memzone_put(position, 100, "x", 1);
  EXPECT_EQ(position, ZF_TYPE);
  position = 3;
  memzone_put(position, 108, "x", 1);
  EXPECT_EQ(position, ZF_TOOSMALL) << "entry 3 has a room of 4";
  position = -1;
  memzone_put(position, 45, make_text(90).c_str(), 90);  // needs 161: entry 2
  EXPECT_EQ(position, 2);
  EXPECT_EQ(m.entries[1].key, 45);
  position = -1;
  memzone_put(position, 46, "y", 1);  // no free entry left: appended
  EXPECT_EQ(position, 4);
  EXPECT_EQ(m.entries[3].change, -2);
  position = 99;
  memzone_put(position, 47, "z", 1);  // past the last entry: appended
  EXPECT_EQ(position, 5);
  position = 0;
  memzone_put(position, 47, make_text(240).c_str(), 240);
  EXPECT_EQ(position, ZF_TOOLONG);

  // Deletes: by position (the key must be the entry's) or all of a key.
  position = 3;
  memzone_del(position, 101);
  EXPECT_EQ(position, ZF_TYPE);
  position = 9;
  memzone_del(position, 101);
  EXPECT_EQ(position, ZF_READ);
  position = 1;
  memzone_del(position, 101);
  EXPECT_EQ(position, 1);
  position = 1;
  memzone_del(position, 101);
  EXPECT_EQ(position, 0) << "a free entry";
  position = 0;
  memzone_del(position, 47);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(m.entries[4].key, -1);
  EXPECT_EQ(m.entries[4].change, 47);

  // The next entry of a key and the sizes of entries.
  int n = 0;
  zone_next_key(n, 45);
  EXPECT_EQ(n, 2);
  zone_next_key(n, 45);
  EXPECT_EQ(n, ZF_EOF);
  int size = 0;
  n = 0;
  zone_size(n, size);
  EXPECT_EQ(size, 81);
  n = 2;
  zone_size(n, size);
  EXPECT_EQ(size, 161);
  n = 6;
  zone_size(n, size);
  EXPECT_EQ(size, ZF_READ);
  memzone_end(st);
  EXPECT_EQ(st, 0);
  StoreFile f;
  f.add(text_body('X', "PJ", "p")).add(text_body(' ', "45", make_text(90))).add(real_body(' ', "EC", 2.0f));
  f.add(text_body(' ', "46", "y")).add(text_body('X', "47", "z"));
  EXPECT_EQ(testkit::read_bytes(a.file("zone.inf")), f.bytes());
  memzone_free(st);
  EXPECT_EQ(st, ZF_BADMODE);
}

TEST_F(StoreMemory, TheRebuiltStoreNeverFollowsALinkPlantedBesideIt) {
  zone_dir_set(a.path());
  const std::string victim = a.file("victim");
  ASSERT_TRUE(testkit::write_bytes(victim, "keep me"));
  ASSERT_EQ(::symlink(victim.c_str(), a.file("zone.inf.tmp").c_str()), 0);
  FileStatus st = 0;
  zone_put_pj(st, "old one");
  memzone_start(st);
  ASSERT_EQ(st, 0);
  st = 0;
  zone_del_key(st, -1);
  st = 0;
  zone_put_cm(st, "fresh");
  memzone_save(st);
  EXPECT_EQ(st, 0);
  memzone_end(st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(testkit::read_bytes(a.file("zone.inf")), StoreFile{}.add(text_body(' ', "CM", "fresh")).bytes());
  EXPECT_EQ(testkit::read_bytes(victim), "keep me");
  struct stat info;
  ASSERT_EQ(::lstat(a.file("zone.inf.tmp").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(StoreMemory, AStoreEmptiedInMemoryIsReplacedWhole) {
  zone_dir_set(a.path());
  FileStatus st = 0;
  zone_put_pj(st, "old one");
  st = 0;
  zone_put_pg(st, "old two");
  memzone_start(st);
  ASSERT_EQ(st, 0);
  st = 0;
  zone_del_key(st, -1);  // in memory: every entry
  EXPECT_EQ(memzone_state().count, 0);
  EXPECT_TRUE(testkit::exists(a.file("zone.inf"))) << "nothing is written before the save";
  st = 0;
  zone_put_cm(st, "fresh");
  EXPECT_EQ(st, 1);
  memzone_save(st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(memzone_state().active) << "the mode goes on after a save";
  EXPECT_TRUE(testkit::exists(a.file("zone.lck"))) << "and the store stays held";
  EXPECT_EQ(testkit::read_bytes(a.file("zone.inf")), StoreFile{}.add(text_body(' ', "CM", "fresh")).bytes());
  EXPECT_FALSE(testkit::exists(a.file("zone.inf.tmp")));
  // Further puts after the save are appended to the new store.
  st = 0;
  zone_put_su(st, "after");
  EXPECT_EQ(st, 2);
  memzone_end(st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(testkit::read_bytes(a.file("zone.inf")),
            StoreFile{}.add(text_body(' ', "CM", "fresh")).add(text_body(' ', "SU", "after")).bytes());

  // Every live entry deleted one by one, then one put: the new store holds the live entry.
  memzone_start(st);
  st = 1;
  zone_del_cm(st);
  st = 2;
  zone_del_su(st);
  st = 0;
  zone_put_key(st, 12, "twelve");
  EXPECT_EQ(st, 3);
  memzone_end(st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(testkit::read_bytes(a.file("zone.inf")), StoreFile{}.add(text_body(' ', "12", "twelve")).bytes());

  // Emptied and nothing put again: the store is deleted.
  memzone_start(st);
  st = 0;
  zone_del_key(st, 12);
  memzone_end(st);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(testkit::exists(a.file("zone.inf")));
  EXPECT_FALSE(testkit::exists(a.file("zone.lck")));
}

TEST_F(StoreMemory, EntriesLoadedWithoutHoldingServeReadsOnly) {
  zone_dir_set(a.path());
  FileStatus st = 0;
  journal_put_key(7, st, 41, "file");
  journal_mem_load(7, st);
  ASSERT_EQ(st, 0);
  EXPECT_TRUE(journal_mem_state().loaded);
  EXPECT_FALSE(journal_mem_state().active);
  EXPECT_FALSE(testkit::exists(a.file("outil7.lck"))) << "not held";
  // A put goes to the file; the gets read the entries as loaded.
  st = 1;
  journal_put_key(7, st, 41, "changed");
  EXPECT_EQ(st, 1);
  char text[20];
  st = 0;
  EXPECT_EQ(journal_get_key(7, st, 41, text, 20), 4);
  EXPECT_EQ(std::string(text, 4), "file");
  EXPECT_EQ(testkit::read_bytes(a.file("outil7.inf")), StoreFile{}.add(text_body(' ', "41", "changed")).bytes());
  journal_mem_end(st);
  EXPECT_FALSE(journal_mem_state().loaded);
  st = 0;
  journal_get_key(7, st, 41, text, 20);
  EXPECT_STREQ(text, "changed");
}

TEST_F(StoreMemory, TheEntriesFollowTheToolAnOperationNames) {
  zone_dir_set(a.path());
  FileStatus st = 0;
  journal_mem_start(7, st);
  ASSERT_EQ(st, 0);
  st = 0;
  journal_put_ip(7, st, "seven");
  EXPECT_TRUE(storefix::walk(testkit::read_bytes(a.file("outil7.inf"))).bodies.empty())
      << "kept in memory";
  // An operation on tool 8: tool 7's entries are written back and tool 8 is started.
  st = 0;
  journal_put_ip(8, st, "eight");
  EXPECT_EQ(st, 1);
  EXPECT_EQ(journal_mem_state().tool, 8);
  EXPECT_TRUE(journal_mem_state().active);
  EXPECT_EQ(testkit::read_bytes(a.file("outil7.inf")), StoreFile{}.add(text_body(' ', "IP", "seven")).bytes());
  EXPECT_FALSE(testkit::exists(a.file("outil7.lck")));
  EXPECT_TRUE(testkit::exists(a.file("outil8.lck")));
  journal_mem_end(st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(testkit::read_bytes(a.file("outil8.inf")), StoreFile{}.add(text_body(' ', "IP", "eight")).bytes());
  EXPECT_FALSE(testkit::exists(a.file("outil8.lck")));
}

TEST_F(StoreMemory, LoadingGivesEachRecordItsKeyByCode) {
  zone_dir_set(a.path());
  StoreFile f;
  f.add(text_body(' ', "??", "no kind"));       // a free entry
  f.add(text_body('x', "PJ", "reserved"));      // free
  f.add(text_body(' ', "ZZ", "zz"));            // matches nothing, no number: key 0
  f.add(text_body(' ', "7A", "seven"));         // matches nothing: its number
  f.add(text_body(' ', "00", "zero"));          // a user record of code 00
  f.add(real_body(' ', "EC", 4.0f));
  f.add(storefix::head(storefix::kText, 'X', "PG").s);  // a free record without room
  f.add(text_body(' ', "PJ", std::string("\x01", 1)));  // a text of one 0x01 reads empty
  testkit::write_bytes(a.file("zone.inf"), f.bytes());
  FileStatus st = 0;
  memzone_load(st);
  ASSERT_EQ(st, 0);
  const MemZone& m = memzone_state();
  EXPECT_TRUE(m.loaded);
  EXPECT_FALSE(m.active);
  ASSERT_EQ(m.count, 8);
  int keys[] = {-1, -1, 0, 7, 0, 106, -1, 101};
  int sizes[] = {81, 81, 81, 81, 81, 4, 0, 81};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m.entries[i].key, keys[i]) << i;
    EXPECT_EQ(m.entries[i].size, sizes[i]) << i;
  }
  EXPECT_STREQ(m.entries[2].value, "zz");
  EXPECT_STREQ(m.entries[3].value, "seven");
  EXPECT_STREQ(m.entries[7].value, "");
  float scale = 0;
  st = 0;
  zone_get_ec(st, scale);
  EXPECT_EQ(st, 6);
  EXPECT_EQ(scale, 4.0f);
  testing::internal::CaptureStdout();
  memzone_dump();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\nzone.inf : 8 records\n\n"
            "[  1]  --  : (81 bytes)\n"
            "[  2]  --  : (81 bytes)\n"
            "[  3] '00' : zz\n"
            "[  4] '07' : seven\n"
            "[  5] '00' : zero\n"
            "[  6] 'EC' : 4.0000\n"
            "[  7]  --  : -\n"
            "[  8] 'PJ' : \n");
  memzone_free(st);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(memzone_state().loaded);
  EXPECT_EQ(testkit::read_bytes(a.file("zone.inf")), f.bytes()) << "loading changes nothing";
}

}  // namespace
