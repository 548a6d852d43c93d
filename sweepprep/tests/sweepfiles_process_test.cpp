// The sweep input files in child processes: the writers without a status end the run as
// the unit layer does.
#include <gtest/gtest.h>

#include <string>

#include "tools/testkit/testkit.h"

namespace {

TEST(SweepFilesProcess, CurveBoxOverTheCountRecordIsARunTimeError) {
  testkit::TempDir dir;
  std::string name = dir.sys() + "\\ftp1.tmp";
  auto r = testkit::run("sweepprep_sweepfiles", {"boxone", name});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "before\n");
  EXPECT_EQ(r.err, "File error on unit 41, file \"" + name + "\": write: curve box record number 1 is not 2 or more\n");
  // Nothing was written over the count record.
  EXPECT_EQ(testkit::read_bytes(dir.file("ftp1.tmp")), "");
}

TEST(SweepFilesProcess, WriteOnAnUnopenedUnitIsARunTimeError) {
  auto r = testkit::run("sweepprep_sweepfiles", {"notopen"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "before\n");
  EXPECT_EQ(r.err, "File error on unit 2: write: unit not open\n");
}

// The files of an operation with no selected surface, under their own names in the zone
// temporary directory, and the sweep's reading of them.
TEST(SweepFilesProcess, FilesOfARunWithoutSurfaceInTheZoneTemporaryDirectory) {
  testkit::TempDir tmp;
  auto r = testkit::run("sweepprep_sweepfiles", {"zone"}, {"ZLMTMPDIR=" + tmp.sys()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "window 99999.000000 -99999.000000 10.000000\n"
            "element -23\n"
            "curves 1 1\n");
  EXPECT_TRUE(testkit::exists(tmp.file("zlm1.tmp")));
  EXPECT_EQ(testkit::read_bytes(tmp.file("zlm1.tmp")), "");
  EXPECT_TRUE(testkit::exists(tmp.file("zlm2.tmp")));
  EXPECT_EQ(testkit::read_bytes(tmp.file("zlm2.tmp")), "");
  EXPECT_EQ(testkit::hex(testkit::read_bytes(tmp.file("ftp1.tmp"))),
            testkit::hex(std::string("\x01\0\0\0", 4) + std::string(26, '\0')));
  EXPECT_EQ(testkit::hex(testkit::read_bytes(tmp.file("ftp2.tmp"))),
            testkit::hex(std::string("\x01\0\0\0", 4) + std::string(8, '\0')));
  EXPECT_EQ(testkit::read_bytes(tmp.file("para.tmp")), " 99999.00 -99999.00\r\n 0.000000 10.00000 0.000000 10.00000\r\n");
  EXPECT_EQ(testkit::read_bytes(tmp.file("sweep2.tmp")), " force sweep2\r\n");
  // The sweep's open of the limit file creates it empty.
  EXPECT_TRUE(testkit::exists(tmp.file("zlmlim.tmp")));
  EXPECT_EQ(testkit::read_bytes(tmp.file("zlmlim.tmp")), "");
}

}  // namespace
