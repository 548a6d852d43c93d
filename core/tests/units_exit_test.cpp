// The unit layer at process end: units closed by the exit routine, and the run-time error
// of the statements without a status (one standard-error line, exit code 1).
#include <gtest/gtest.h>

#include <string>

#include "tools/testkit/testkit.h"

namespace {

// Takes ints so that bytes above 127, such as 0x82, can stand in the list without a narrowing
// error; char(c) keeps the low eight bits.
std::string B(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += char(c);
  return s;
}

}  // namespace

TEST(UnitsAtExit, PlainStopClosesSegmentedFilesWithTheEndMark) {
  // Both ways out must leave the same bytes in the file; only the exit code tells them apart.
  for (const char* how : {"stop", "fatal"}) {
    SCOPED_TRACE(how);
    testkit::TempDir dir;
    auto r = testkit::run("core_units", {how, dir.sys() + "\\out.bin"});
    EXPECT_EQ(r.exit_code, std::string(how) == "stop" ? 0 : 255) << r.err;
    // Compared as hex text so that a mismatch in binary content can be read in the failure
    // message.
    EXPECT_EQ(testkit::hex(testkit::read_bytes(dir.file("out.bin"))),
              testkit::hex(B({0x4B, 8, 1, 0, 0, 0, 0, 0, 0x20, 0x40, 8, 3, 'a', 'b', 'c', 3, 0x82})));
  }
}

TEST(UnitsAtExit, TextAndDirectUnitsAreWrittenOut) {
  testkit::TempDir dir;
  auto r = testkit::run("core_units", {"text", dir.sys() + "\\out.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::read_bytes(dir.file("out.txt")), "     1.000     2.000     3.000     4\r\n end 5\r\n");
  r = testkit::run("core_units", {"direct", dir.sys() + "\\out.dir"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::hex(testkit::read_bytes(dir.file("out.dir"))), testkit::hex(B({1, 0, 0, 0, 2, 0, 0, 0})));
}

TEST(UnitsAtExit, ReadWithoutStatusAtTheEndIsARunTimeError) {
  testkit::TempDir dir;
  testkit::write_bytes(dir.file("in.bin"), B({0x4B, 4, 7, 0, 0, 0, 4, 0x82}));
  std::string name = dir.sys() + "\\in.bin";
  auto r = testkit::run("core_units", {"eof", name});
  EXPECT_EQ(r.exit_code, 1);
  // What was read before the end of the file still reaches standard output; the failing read adds
  // only the line on standard error.
  EXPECT_EQ(r.out, "record 7\n");
  EXPECT_EQ(r.err, "File error on unit 15, file \"" + name + "\": read: end of file\n");
}

TEST(UnitsAtExit, OtherRunTimeErrors) {
  testkit::TempDir dir;
  std::string name = dir.sys() + "\\missing.bin";
  // The message names whatever is known of the target: unit and file, the unit alone, or the
  // console. "(I4" has three characters, so column 4 is the place just after its end.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"openold", name}, "File error on unit 17, file \"" + name + "\": open: file not found\n"},
      {{"notopen"}, "File error on unit 16: read: unit not open\n"},
      {{"badfmt"},
       "File error on the console: write: bad format \"(I4\": missing closing parenthesis at column 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto r = testkit::run("core_units", c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(UnitsAtExit, ConsoleLinesEndWithALineFeed) {
  auto r = testkit::run("core_units", {"print"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Bare line feeds here, whereas the text file written in the test above TextAndDirectUnits has
  // CR LF.
  EXPECT_EQ(r.out, " n =  12\n   1.50\n free 3 0.5000000\n");
}

TEST(UnitsAtExit, AFailureAtTheCloseIsToldAndTheExitCodeStays) {
  // A full disk: every write fails.
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("full.txt"), ""));
  const std::string name = dir.sys() + "\\full.txt";
  // The program still prints "written", because the failed write is reported only when the unit is
  // closed at process end. By then the exit code is settled and stays 0, so standard error is the
  // only sign of the loss.
  auto r = testkit::run("core_units", {"full", name}, {"ZLM_FAULT=write:1+:ENOSPC"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "written\n");
  EXPECT_EQ(r.err, "File error on unit 18, file \"" + name + "\": close: write error (No space left on device)\n");
  EXPECT_EQ(testkit::read_bytes(dir.file("full.txt")), "");
}
