// The information stores as processes: the zone directory from the process environment, the
// cleanup at exit that closes the stores and releases their locks, two processes putting
// records into one zone store at the same time, and the dumps of the memory modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"
#include "zonedata/tests/store_fixtures.h"

ZLM_IDENT("zonestore_process_test.cpp ZLM")

using storefix::StoreFile;
using storefix::text_body;

namespace {

const std::string kEnvStore = StoreFile{}.add(text_body(' ', "PJ", "env")).bytes();

TEST(ZoneStoreProcess, TheZoneDirectoryComesFromTheProcessEnvironment) {
  testkit::TempDir zone, cwd;
  auto r = testkit::run("zonedata_zonestore", {"put-env"}, {"ZLMZONE=" + zone.path()}, cwd.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status 1\npath " + platform::to_system(zone.path()) + "\\zone.inf\n");
  EXPECT_EQ(testkit::read_bytes(zone.file("zone.inf")), kEnvStore);
  EXPECT_FALSE(testkit::exists(cwd.file("zone.inf")));
  // A zone directory ending in a backslash, as the task demon sets it.
  testkit::TempDir other;
  r = testkit::run("zonedata_zonestore", {"put-env"}, {"ZLMZONE=" + other.sys() + "\\"}, cwd.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status 1\npath " + platform::to_system(other.path()) + "\\zone.inf\n");
  EXPECT_EQ(testkit::read_bytes(other.file("zone.inf")), kEnvStore);
}

TEST(ZoneStoreProcess, WithoutZlmzoneTheStoreIsInTheCurrentDirectory) {
  testkit::TempDir cwd;
  auto r = testkit::run("zonedata_zonestore", {"put-env"}, {"ZLMZONE="}, cwd.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status 1\npath .\\zone.inf\n");
  EXPECT_EQ(testkit::read_bytes(cwd.file("zone.inf")), kEnvStore);
}

TEST(ZoneStoreProcess, AnOverrideComesBeforeTheEnvironment) {
  testkit::TempDir env, over, cwd;
  auto r = testkit::run("zonedata_zonestore", {"put-env", over.path()}, {"ZLMZONE=" + env.path()},
                        cwd.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::read_bytes(over.file("zone.inf")), kEnvStore);
  EXPECT_FALSE(testkit::exists(env.file("zone.inf")));
}

TEST(ZoneStoreProcess, TheCleanupAtExitClosesHeldStoresAndReleasesTheirLocks) {
  testkit::TempDir zone;
  auto r = testkit::run("zonedata_zonestore", {"exit-held", zone.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "zone-hold 0\nzone-put 1\ntool-hold 0\ntool-put 1\n");
  EXPECT_FALSE(testkit::exists(zone.file("zone.lck")));
  EXPECT_FALSE(testkit::exists(zone.file("outil7.lck")));
  // Both stores were closed by their own cleanup (their headers count the record).
  EXPECT_EQ(testkit::read_bytes(zone.file("zone.inf")), StoreFile{}.add(text_body(' ', "PJ", "held")).bytes());
  EXPECT_EQ(testkit::read_bytes(zone.file("outil7.inf")),
            StoreFile{}.add(text_body(' ', "IP", "held too")).bytes());

  // A process that ends in the middle of an operation releases the lock too.
  r = testkit::run("zonedata_zonestore", {"exit-open", zone.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "open 1\n");
  EXPECT_FALSE(testkit::exists(zone.file("outil3.lck")));
}

// The one real-time test of the stores: two processes put 200 records each into one store at
// the same time, each put in its own lock cycle.
// zone.lck or outil7.lck as a link (dangling, to itself, to a file): the put is refused as
// with a lock that cannot be had (busy), at once, under a deadline far below a wait for
// ever; the link and what it leads to are left alone and no store is written.
TEST(ZoneStoreProcess, ALinkInPlaceOfALockRefusesThePutAtOnce) {
  struct Case {
    const char* lock;
    const char* target;
    const char* out;
  } cases[] = {
      {"zone.lck", "nowhere", "zone-put -24\ntool-put 1\n"},
      {"zone.lck", "zone.lck", "zone-put -24\ntool-put 1\n"},
      {"zone.lck", "file.txt", "zone-put -24\ntool-put 1\n"},
      {"outil7.lck", "nowhere", "zone-put 1\ntool-put -24\n"},
      {"outil7.lck", "outil7.lck", "zone-put 1\ntool-put -24\n"},
      {"outil7.lck", "file.txt", "zone-put 1\ntool-put -24\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lock) + " -> " + c.target);
    testkit::TempDir zone;
    ASSERT_TRUE(testkit::write_bytes(zone.file("file.txt"), "text"));
    std::filesystem::create_symlink(c.target, zone.file(c.lock));
    auto r = platform::run_capture(
        {"/usr/bin/timeout", "-s", "KILL", "15", testkit::bin("zonedata_zonestore"), "put-both", zone.path()});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << r.err;  // 137 when the deadline killed it
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(std::filesystem::is_symlink(zone.file(c.lock)));
    EXPECT_EQ(testkit::read_bytes(zone.file("file.txt")), "text");
    const bool zone_refused = std::string(c.lock) == "zone.lck";
    EXPECT_EQ(testkit::exists(zone.file("zone.inf")), !zone_refused);
    EXPECT_EQ(testkit::exists(zone.file("outil7.inf")), zone_refused);
  }
}

TEST(ZoneStoreProcess, TwoProcessesPuttingAtOnceLeaveAValidStore) {
  testkit::TempDir zone;
  const int count = 200;
  platform::Child one = platform::start_child(
      {testkit::bin("zonedata_zonestore"), "writer", zone.path(), "51", std::to_string(count)});
  platform::Child two = platform::start_child(
      {testkit::bin("zonedata_zonestore"), "writer", zone.path(), "52", std::to_string(count)});
  ASSERT_GT(one.pid, 0);
  ASSERT_GT(two.pid, 0);
  ASSERT_TRUE(testkit::write_bytes(zone.file("go"), "go"));
  platform::RunResult r1 = platform::wait_child(one);
  platform::RunResult r2 = platform::wait_child(two);
  EXPECT_EQ(r1.exit_code, 0);
  EXPECT_EQ(r2.exit_code, 0);
  EXPECT_EQ(r1.out, "done 0\n");
  EXPECT_EQ(r2.out, "done 0\n");
  EXPECT_FALSE(testkit::exists(zone.file("zone.lck")));

  const std::string file = testkit::read_bytes(zone.file("zone.inf"));
  storefix::Walked w = storefix::walk(file);
  ASSERT_TRUE(w.ok) << "the records end exactly at the end of the file";
  EXPECT_EQ(w.count, 2 * count);
  EXPECT_EQ((long long)w.bodies.size(), w.count) << "the header count equals the record walk";
  EXPECT_EQ(w.last, w.last_walked);
  // Every record is readable and each writer's records are in its order.
  int next[2] = {0, 0};
  for (const std::string& body : w.bodies) {
    ASSERT_EQ(body.substr(0, 19), storefix::head(storefix::kText, ' ', body.substr(17, 2)).s);
    std::string code = body.substr(17, 2);
    ASSERT_TRUE(code == "51" || code == "52") << code;
    int k = code == "51" ? 0 : 1;
    char expected[16];
    std::snprintf(expected, sizeof expected, "%s-%03d", code.c_str(), next[k]++);
    EXPECT_EQ(body, text_body(' ', code, expected));
  }
  EXPECT_EQ(next[0], count);
  EXPECT_EQ(next[1], count);
}

TEST(ZoneStoreProcess, TheDumpsOfTheMemoryModes) {
  testkit::TempDir zone;
  auto r = testkit::run("zonedata_zonestore", {"dump", zone.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string expected =
      "start 0\n"
      "\nzone.inf : 14 records\n\n"
      "[  1] 'PJ' : project\n"
      "[  2]  --  : (81 bytes)\n"
      "[  3] 'CM' : comment\n"
      "[  4] 'SU' : support\n"
      "[  5] 'CN' : 12\n"
      "[  6] 'EC' : 0.5000\n"
      "[  7] 'TB' : -3\n"
      "[  8] 'GE' : general\n"
      "[  9] 'CB' : 12 -3\n"
      "[ 10] 'RE' : -3 12\n"
      "[ 11] 'DS' : 12\n"
      "[ 12] 'CH' : -3\n"
      "[ 13] '07' : user seven\n"
      "[ 14] '31' :     0.500   gap\n"
      "(MemZone : ZF_TOOLONG) nbcar = 7, chaine_len = 4\n"
      "get 0\n"
      "position -42\n"
      "end 0\n"
      "tool-start 0\n"
      "\noutil7.inf : 7 records\n\n"
      "[  1] 'PP' : type 2, X = 1.2500, Y = -2.5000, Zmax = 40.0000, Zmin = 0.1250\n"
      "[  2] 'IP' : ip text\n"
      "[  3]  --  : (81 bytes)\n"
      "[  4] 'CO' : 1 2\n"
      "[  5] 'CS' : 3 4\n"
      "[  6] 'CR' : 5 6\n"
      "[  7] '41' :     25.0   outil.zma\n"
      "tool-end 0\n";
  EXPECT_EQ(r.out, expected);
  // The memory modes wrote the stores back.
  storefix::Walked zw = storefix::walk(testkit::read_bytes(zone.file("zone.inf")));
  EXPECT_TRUE(zw.ok);
  EXPECT_EQ(zw.count, 14);
  storefix::Walked tw = storefix::walk(testkit::read_bytes(zone.file("outil7.inf")));
  EXPECT_TRUE(tw.ok);
  EXPECT_EQ(tw.count, 7);
  EXPECT_EQ(tw.bodies[0], storefix::point_body(' ', 2, 1.25f, -2.5f, 40.0f, 0.125f));
}

}  // namespace
