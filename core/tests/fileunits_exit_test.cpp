// The unit layer at process end: units closed by the exit routine, and the run-time error
// of the statements without a status (one standard-error line, exit code 1).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/testkit/testkit.h"

namespace {

std::string B(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += char(c);
  return s;
}

}  // namespace

TEST(UnitsAtExit, PlainStopClosesSegmentedFilesWithTheEndMark) {
  for (const char* how : {"stop", "fatal"}) {
    SCOPED_TRACE(how);
    testkit::TempDir dir;
    auto r = testkit::run("core_fileunits", {how, dir.sys() + "\\out.bin"});
    EXPECT_EQ(r.exit_code, std::string(how) == "stop" ? 0 : 255) << r.err;
    EXPECT_EQ(testkit::hex(testkit::read_bytes(dir.file("out.bin"))),
              testkit::hex(B({0x4B, 8, 1, 0, 0, 0, 0, 0, 0x20, 0x40, 8, 3, 'a', 'b', 'c', 3, 0x82})));
  }
}

TEST(UnitsAtExit, TextAndDirectUnitsAreWrittenOut) {
  testkit::TempDir dir;
  auto r = testkit::run("core_fileunits", {"text", dir.sys() + "\\out.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::read_bytes(dir.file("out.txt")), "     1.000     2.000     3.000     4\r\n end 5\r\n");
  r = testkit::run("core_fileunits", {"direct", dir.sys() + "\\out.dir"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::hex(testkit::read_bytes(dir.file("out.dir"))), testkit::hex(B({1, 0, 0, 0, 2, 0, 0, 0})));
}

TEST(UnitsAtExit, ReadWithoutStatusAtTheEndIsARunTimeError) {
  testkit::TempDir dir;
  testkit::write_bytes(dir.file("in.bin"), B({0x4B, 4, 7, 0, 0, 0, 4, 0x82}));
  std::string name = dir.sys() + "\\in.bin";
  auto r = testkit::run("core_fileunits", {"eof", name});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "record 7\n");
  EXPECT_EQ(r.err, "File error on unit 15, file \"" + name + "\": read: end of file\n");
}

// A file that lost its end mark is no shorter file: the read without a status that meets
// the cut is the run-time error, as any other broken layout.
TEST(UnitsAtExit, ReadWithoutStatusOfACutFileIsARunTimeError) {
  testkit::TempDir dir;
  struct Case {
    std::string bytes, reason;
  } cases[] = {
      {B({0x4B, 4, 7, 0, 0, 0, 4}), "the file ends without its end mark 0x82 (cut where a record should start)"},
      {B({0x4B, 4, 7, 0, 0, 0, 4, 4, 8, 0}), "the file ends inside a record"},
      {B({0x4B, 4, 7, 0, 0, 0, 4, 4, 8, 0, 0, 0}), "the file ends inside a record"},
  };
  for (const Case& c : cases) {
    testkit::write_bytes(dir.file("in.bin"), c.bytes);
    std::string name = dir.sys() + "\\in.bin";
    auto r = testkit::run("core_fileunits", {"eof", name});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "record 7\n");
    EXPECT_EQ(r.err, "File error on unit 15, file \"" + name + "\": read: " + c.reason + "\n");
  }
}

TEST(UnitsAtExit, OtherRunTimeErrors) {
  testkit::TempDir dir;
  std::string name = dir.sys() + "\\missing.bin";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"openold", name}, "File error on unit 17, file \"" + name + "\": open: file not found\n"},
      {{"late", name}, "File error on unit 17, file \"" + name + "\": open: file not found\n"},
      {{"notopen"}, "File error on unit 16: read: unit not open\n"},
      {{"badfmt"},
       "File error on the console: write: bad format \"(I4\": missing closing parenthesis at column 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto r = testkit::run("core_fileunits", c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// A direct record that the file no longer holds (written to a link to /dev/null, then read
// back once the cache has moved on) is the run-time error of a read without a status, not
// zero bytes that the program goes on with.
TEST(UnitsAtExit, ADirectRecordTheFileDoesNotHoldIsARunTimeError) {
  testkit::TempDir dir;
  std::filesystem::create_symlink("/dev/null", dir.file("tec.tmp"));
  const std::string name = dir.sys() + "\\tec.tmp";
  auto r = testkit::run("core_fileunits", {"shortdirect", name});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "File error on unit 20, file \"" + name + "\": read: short read: record 1 holds 0 of its 20 bytes in the file\n");
}

TEST(UnitsAtExit, ConsoleLinesEndWithALineFeed) {
  auto r = testkit::run("core_fileunits", {"print"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, " n =  12\n   1.50\n free 3 0.5000000\n");
}

// A full disk: every write fails. The units closed at exit lose their output: each failure
// is told on standard error, and a run that was ending with exit code 0 ends with 1 (a lost
// output must not look like success); another exit code (the fatal report's) is kept.
TEST(UnitsAtExit, AFailureAtTheCloseIsToldAndTheExitCodeIsNoLongerZero) {
  struct Case {
    const char* scenario;
    int unit;
    int exit_code;
    const char* out;
  } cases[] = {
      {"full", 18, 1, "written\n"},
      {"stop", 12, 1, ""},
      {"fatal", 12, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::write_bytes(dir.file("full.txt"), ""));
    const std::string name = dir.sys() + "\\full.txt";
    auto r = testkit::run("core_fileunits", {c.scenario, name}, {"ZLM_FAULT=write:1+:ENOSPC"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out.substr(0, std::string(c.out).size()), c.out);
    const std::string told = "File error on unit " + std::to_string(c.unit) + ", file \"" + name +
                             "\": close: write error (No space left on device)\n";
    EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
    EXPECT_EQ(testkit::read_bytes(dir.file("full.txt")), "");
  }
}

// The fault counts are still written at the end of a run whose exit code the failure at
// exit changed: the exit check runs after every other exit routine.
TEST(UnitsAtExit, TheFaultCountsAreWrittenBeforeTheFailedEnd) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("full.txt"), ""));
  auto r = testkit::run("core_fileunits", {"full", dir.sys() + "\\full.txt"},
                        {"ZLM_FAULT=write:1+:ENOSPC", "ZLM_FAULT_COUNT=" + dir.file("counts")});
  EXPECT_EQ(r.exit_code, 1);
  const auto counts = testkit::fault_counts(dir.file("counts"));
  ASSERT_EQ(counts.count("write"), 1u) << testkit::read_bytes(dir.file("counts"));
  EXPECT_EQ(counts.at("write"), 1);
  EXPECT_EQ(counts.at("open"), 1);
}

// finish_units at a program's end: every unit closed and written, or, when one cannot be
// written, the run-time error (exit code 1) before the program goes on to end its trail.
TEST(UnitsAtExit, FinishUnitsClosesEveryUnitOrEndsWithTheRunTimeError) {
  struct Case {
    const char* fault;
    int exit_code;
    const char* out;
    const char* text;
    bool bin_written;
  } cases[] = {
      {"", 0, "finished closed\n", "kept\r\n", true},
      {"ZLM_FAULT=write:1:ENOSPC", 1, "", "", true},
      {"ZLM_FAULT=write:2:EIO", 1, "", "kept\r\n", false},
  };
  // The record 7 on unit 19: 0x4B, 4, 07 00 00 00, 4, 0x82.
  const std::string bin = B({0x4B, 4, 7, 0, 0, 0, 4, 0x82});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    testkit::TempDir dir;
    const std::string name = dir.sys() + "\\out.txt";
    std::vector<std::string> env;
    if (*c.fault) env.push_back(c.fault);
    auto r = testkit::run("core_fileunits", {"finish", name}, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(testkit::read_bytes(dir.file("out.txt")), c.text);
    EXPECT_EQ(testkit::hex(testkit::read_bytes(dir.file("out.txt.bin"))), testkit::hex(c.bin_written ? bin : ""));
    if (c.exit_code == 1) {
      const int unit = std::string(c.text).empty() ? 18 : 19;
      const std::string file = unit == 18 ? name : name + ".bin";
      EXPECT_EQ(r.err, "File error on unit " + std::to_string(unit) + ", file \"" + file + "\": close: write error (" +
                           (unit == 18 ? "No space left on device" : "Input/output error") + ")\n");
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(UnitsAtExit, TheRunTimeErrorOfAFileWithoutUnit) {
  auto r = testkit::run("core_fileunits", {"gone", "\\tmp\\z\\nega.tmp"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "File error on file \"\\tmp\\z\\nega.tmp\": delete: cannot delete the file (Permission denied)\n");
}
