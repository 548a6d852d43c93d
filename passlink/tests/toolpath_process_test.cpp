// The tool-path text file in child processes: the operation's result file in the work zone,
// and the fatal reports of the writers.
#include <gtest/gtest.h>

#include <string>

#include "tools/testkit/testkit.h"

namespace {

TEST(ToolpathProcess, OperationResultFileInTheWorkZone) {
  testkit::TempDir zone;
  // The zone path is passed with a trailing backslash, and the operation number 12345 must appear
  // in full in the file name.
  auto r = testkit::run("passlink_toolpath", {"result", "12345"}, {"ZLMZONE=" + zone.sys() + "\\"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The marker point has z = 99999, at or above 90000, so toolpath_decimals gives 2 decimals; the
  // cutting point keeps 3.
  EXPECT_EQ(testkit::read_bytes(zone.file("outil12345.res")),
            "      2.50         1         0     0\r\n"
            "     1.500    -2.250    10.000 -1003\r\n"
            "  99999.00  99999.00  99999.00 -1004\r\n");
  // The text from "name " on is left out of the comparison. If it is absent, find returns npos and
  // the whole output is compared.
  EXPECT_EQ(r.out.substr(0, r.out.find("name ")),
            "header 2.500 1\n"
            "1.500 -2.250 10.000 -1003\n"
            "99999.000 99999.000 99999.000 -1004\n");
  // The earlier build's name: the number in full, no version part.
  EXPECT_FALSE(testkit::exists(zone.file("outil2345.1.res")));
}

// Operation 0 takes the temporary directory and a name without a number. The full path is known
// here, so the name line is compared too.
TEST(ToolpathProcess, OperationZeroResultFileInTheZoneTemporaryDirectory) {
  testkit::TempDir tmp;
  auto r = testkit::run("passlink_toolpath", {"result", "0"}, {"ZLMTMPDIR=" + tmp.sys()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(testkit::read_bytes(tmp.file("outil.res")),
            "      2.50         1         0     0\r\n"
            "     1.500    -2.250    10.000 -1003\r\n"
            "  99999.00  99999.00  99999.00 -1004\r\n");
  EXPECT_EQ(r.out,
            "header 2.500 1\n"
            "1.500 -2.250 10.000 -1003\n"
            "99999.000 99999.000 99999.000 -1004\n"
            "name " + tmp.sys() + "\\outil.res\n");
}

// The zone is new and empty, so opening fails and lihres sets the value to -1.0 and the flag to
// -1.
TEST(ToolpathProcess, MissingResultFileReadsAsMinusOne) {
  testkit::TempDir zone;
  auto r = testkit::run("passlink_toolpath", {"missing", "5"}, {"ZLMZONE=" + zone.sys() + "\\"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "header -1.000 -1 closed\n");
}

TEST(ToolpathProcess, WriteToAnUnopenedUnitIsFatal) {
  auto r = testkit::run("passlink_toolpath", {"unopened"});
  // The child is expected to exit with 0 even after a fatal report, so only the output shows that
  // the report came.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "before\n"
            "Fatal error in ecores : \n"
            "Error writing to file on unit 7\n"
            "Program terminated.\n"
            "Stop - Program terminated.\n");
}

TEST(ToolpathProcess, WriteToAFullDiskIsFatal) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("outil.res"), ""));
  // The expected report names ecores: crfres flushes its header at once, so with failing writes a
  // file created through it would stop there first.
  auto r = testkit::run("passlink_toolpath", {"full", dir.sys() + "\\outil.res"}, {"ZLM_FAULT=write:1+:ENOSPC"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The lines are buffered: the failure shows when the buffer is written out, long before
  // the last point.
  EXPECT_EQ(r.out,
            "Fatal error in ecores : \n"
            "Error writing to file on unit 8\n"
            "Program terminated.\n"
            "Stop - Program terminated.\n");
}

TEST(ToolpathProcess, CreationFailureIsTheOpenReport) {
  testkit::TempDir dir;
  std::string name = dir.sys() + "\\no\\such\\outil.res";
  auto r = testkit::run("passlink_toolpath", {"nodir", name});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Fatal error in opensq : \n"
            "Fichier " + name + " iomode= 2, err= 1\n"
            "Program terminated.\n"
            "Stop - Program terminated.\n");
  // A failed creation must not leave the missing parent directory behind.
  EXPECT_FALSE(testkit::exists(dir.file("no")));
}

}  // namespace
