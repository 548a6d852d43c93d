// Record files as processes: unit allocation in a fresh unit table, the exit handler that
// closes the units a program left open, closing all units at once, and the names that go
// through expansion and path-list search.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "core/ident.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"
#include "zonedata/record_layout.h"
#include "zonedata/tests/records_fixtures.h"

// The tests up to the last run the zonedata_records program in a child process and check its exit
// code, its printed output and, where files matter, the bytes left on disk. A separate process
// starts with an unused unit table and lets the exit handler really run. lines turns printed key
// and value pairs into a map, and expected files are built with Header and Bytes. The last test
// calls the unit functions directly in this process.
ZLM_IDENT("records_units_test.cpp ZLM")

using recfix::Bytes;
using recfix::file_header;
using recfix::Header;

namespace {

// Splits at white space into key and value in turn, so a value may hold no blank. A repeated key
// keeps its last value, and a key that was never printed reads as an empty text in the checks.
std::map<std::string, std::string> lines(const std::string& out) {
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  std::string key, value;
  while (in >> key >> value) m[key] = value;
  return m;
}

TEST(RecordUnits, AllocationRules) {
  testkit::TempDir dir;
  auto r = testkit::run("zonedata_records", {"units", dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto m = lines(r.out);
  EXPECT_EQ(m["first"], "1");
  EXPECT_EQ(m["first-status"], "0");
  EXPECT_EQ(m["again"], "1") << "a unit stays free until it is opened";
  EXPECT_EQ(m["sixteen"], "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
  EXPECT_EQ(m["after-sixteen"], "17") << "a new block at base 16";
  EXPECT_EQ(m["opened"], "17");
  EXPECT_EQ(m["explicit-100"], "0");
  // Unit 100 lies in the block at base 96, which covers 97 to 112, and the newest block is
  // searched first.
  EXPECT_EQ(m["newest-block-first"], "97");
  EXPECT_EQ(m["close-5"], "0");
  EXPECT_EQ(m["still-newest"], "97");
  EXPECT_EQ(m["block-16"], "18");
  EXPECT_EQ(m["block-0"], "5");
  // Bases 0, 16 and 96 are taken by now, so the new block gets base 32 and its first unit is 33.
  EXPECT_EQ(m["new-block"], "33") << "the lowest multiple of 16 that is no block base";
  EXPECT_EQ(m["negative-unit"], "-11");
  EXPECT_EQ(m["after-close-all"], "1") << "a fresh table";
  EXPECT_FALSE(testkit::exists(dir.file("g.rec")));
}

TEST(RecordUnits, ExitHandlerRewritesTheHeaderOfAnUpdatedFile) {
  testkit::TempDir dir;
  std::string path = dir.file("open.rec");
  auto r = testkit::run("zonedata_records", {"exit-open", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status 0\n");
  Header h;
  h.count = 2;
  // Each body is 10 bytes (descriptor 5, zero byte 1, value 4) behind a 4-byte record header, so
  // the second record starts 14 bytes after the first.
  h.last = 160 + 14;
  // Expected as 1 where a unit is closed by the exit handler or together with all others; files
  // closed singly with fb_close match Header's default.
  h.closed = 1;
  Bytes e;
  e.add(file_header(h));
  e.rh(10, 0).text("001I ").nul().i32(11);
  e.rh(10, 10).text("001R ").nul().f32(2.5f);
  EXPECT_EQ(testkit::read_bytes(path), e.s) << testkit::hex(testkit::read_bytes(path));
}

TEST(RecordUnits, FbExitEndsWithCodeOneAndClosesTheUnits) {
  testkit::TempDir dir;
  std::string path = dir.file("d.rec");
  auto r = testkit::run("zonedata_records", {"exit-pending", path});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "status 0\n");
  Header h;
  h.kind = 0;
  h.data_start = 166;
  h.count = 1;
  // The offset past the only record: 166 up to the header block, 128 for the block and 12 for
  // three floats, so 306.
  h.last = 166 + 128 + 12;
  h.closed = 1;
  Bytes e;
  e.add(file_header(h)).text("003R ").nul().zeros(128).f32(1.0f).f32(2.0f).f32(3.0f);
  EXPECT_EQ(testkit::read_bytes(path), e.s) << testkit::hex(testkit::read_bytes(path));
}

TEST(RecordUnits, ExitHandlerNeverWritesAFileOpenedForReading) {
  testkit::TempDir dir;
  std::string path = dir.file("r.rec");
  Header h;
  h.count = 1;
  // The input is also the expected result, so a header rewrite that changed even one byte would
  // show.
  std::string bytes = Bytes().add(file_header(h)).rh(10, 0).text("001I ").nul().i32(3).s;
  ASSERT_TRUE(testkit::write_bytes(path, bytes));
  auto r = testkit::run("zonedata_records", {"exit-read", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status 0\n");
  EXPECT_EQ(testkit::read_bytes(path), bytes);
}

TEST(RecordUnits, CloseAllClosesEveryUnitAndEmptiesTheTable) {
  testkit::TempDir dir;
  auto r = testkit::run("zonedata_records", {"close-all", dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto m = lines(r.out);
  EXPECT_EQ(m["open-1"], "0");
  EXPECT_EQ(m["open-3"], "0");
  EXPECT_EQ(m["unit"], "1");
  for (int k = 1; k <= 3; ++k) {
    Header h;
    h.count = 1;
    h.closed = 1;
    EXPECT_EQ(testkit::read_bytes(dir.file("x" + std::to_string(k) + ".rec")),
              Bytes().add(file_header(h)).rh(10, 0).text("001I ").nul().i32(k).s)
        << k;
  }
}

TEST(RecordUnits, NamesThroughExpansionAndSearch) {
  testkit::TempDir dir;
  // Two list directories; the file stands only in the second.
  std::string a = dir.file("a");
  std::string b = dir.file("b");
  ASSERT_TRUE(platform::make_directory(a));
  ASSERT_TRUE(platform::make_directory(b));
  Header h;
  h.kind = 0;
  h.data_start = 166;
  h.count = 2;
  h.last = 166 + 128 + 24;
  ASSERT_TRUE(testkit::write_bytes(
      dir.file("b/l.rec"), Bytes().add(file_header(h)).text("003R ").nul().zeros(128 + 24).s));
  std::string long130(130, 'q');
  // More than 390 characters, for the expansion that is refused as a whole; long130 does expand
  // but is too long for a record-file name.
  std::string longv = dir.path() + "/" + std::string(390, 'v');
  auto r = testkit::run("zonedata_records", {"names", dir.path()},
                        {"RECDIR=" + dir.path(), "RECLPATH=" + a + "," + b, "ZLMNULL=$",
                         "LONG130=" + long130, "LONGV=" + longv},
                        dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto m = lines(r.out);
  EXPECT_EQ(m["open-x-var"], "0");
  EXPECT_EQ(m["close"], "0");
  EXPECT_EQ(m["exists"], "1");
  EXPECT_EQ(m["delete-var"], "0");
  EXPECT_EQ(m["exists-after"], "0");
  EXPECT_EQ(m["delete-missing"], "-21");
  EXPECT_EQ(m["delete-undefined"], "-43") << "the expansion's status after a deletion";
  EXPECT_EQ(m["exists-nope"], "0");
  EXPECT_EQ(m["open-x-list"], "0");
  EXPECT_EQ(m["list-count"], "2") << "the file of the second list directory";
  EXPECT_EQ(m["delete-list"], "0");
  EXPECT_EQ(m["exists-list"], "0");
  EXPECT_EQ(m["delete-list-missing"], "-21");
  EXPECT_EQ(m["create-list-missing"], "-21");
  EXPECT_EQ(m["open-x-128"], "-13") << "a record-file name of 128 characters or more";
  EXPECT_EQ(m["open-x-overlong"], "-32") << "an expansion that does not fit is refused";
  EXPECT_EQ(m["delete-overlong"], "-32");
  EXPECT_FALSE(testkit::exists(dir.file(long130)));
  EXPECT_FALSE(testkit::exists(dir.file("a/l.rec")));
}

}  // namespace

namespace {

TEST(RecordUnits, AnOperationFindsOnlyAnOpenUnitAndSetsItsCallersStatus) {
  zonedata::FileStatus st = 0;
  EXPECT_EQ(zonedata::fb_opened_unit(0, st), nullptr);
  EXPECT_EQ(st, core::ZF_BADUNIT);
  // The number is handed out but nothing is opened on it, which separates the two errors: 0 is no
  // unit, while this is a unit without a file.
  const int unit = zonedata::fb_new_unit();
  ASSERT_GE(unit, 1);
  st = 0;
  EXPECT_EQ(zonedata::fb_opened_unit(unit, st), nullptr);
  EXPECT_EQ(st, core::ZF_NOTOPEN);
  EXPECT_EQ(zonedata::fb_current(), zonedata::fb_state(unit)) << "made current all the same";
}

}  // namespace
