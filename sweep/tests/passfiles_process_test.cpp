// The pass output files in child processes, in a fabricated work zone: the overflow reports
// through the error trail, and the outputs opened and written as the sweep does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/testkit/testkit.h"
#include "tools/testkit/trail_zone.h"

ZLM_IDENT("passfiles_process_test.cpp ZLM")

using namespace passbytes;

namespace {

using testkit::is_date_line;
using testkit::split_lines;

// A work zone of the scenario driver.
struct Zone : testkit::TrailZone {
  Zone() : testkit::TrailZone("sweep_passfiles") {}
};

// The ident of the module under test, not of this file: the stop report and erreur.tmp must name
// the source that raised the error.
const std::string kIdent = "@(#)passfiles.cpp ZLM";

// Checks a run that stopped through the error trail with the given leading console lines,
// trail messages and report text: the exact console, the lines the report file gained, the
// marker left behind and exit code 0.
void expect_trail_stop(const Zone& zone, const platform::RunResult& r, const std::vector<std::string>& lead,
                       const std::vector<std::string>& messages, const std::string& report) {
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> out = split_lines(r.out, "\n");
  // The 5 are the heading, the date, the error number, the program and the stop line. The count is
  // asserted because the indexed reads below would otherwise run past the end of the output.
  ASSERT_EQ(out.size(), lead.size() + messages.size() + 5) << r.out;
  std::size_t i = 0;
  for (const std::string& l : lead) EXPECT_EQ(out[i++], l);
  for (const std::string& m : messages) EXPECT_EQ(out[i++], m);
  EXPECT_EQ(out[i++], " *** The following error(s) occurred ***");
  // The date differs from run to run, so only its form is checked; the line is kept because the
  // report file must carry the very same one.
  const std::string date = out[i++];
  EXPECT_TRUE(is_date_line(date)) << date;
  EXPECT_EQ(out[i++], " Error number  100 : " + report);
  EXPECT_EQ(out[i++], " in program : " + kIdent);
  EXPECT_EQ(out[i++], "Stop - Program terminated.");

  // The line written before the run comes first, so a trail that replaced the report instead of
  // adding to it would fail here. The lead lines, the heading and the stop line appear on the
  // console only.
  std::vector<std::string> expected = {"an earlier report"};
  expected.insert(expected.end(), messages.begin(), messages.end());
  expected.push_back(date);
  expected.push_back(" Error number  100 : " + report);
  expected.push_back(" in program : " + kIdent);
  EXPECT_EQ(split_lines(testkit::read_bytes(zone.tmp("zlmerror.prg")), "\r\n"), expected);
  EXPECT_EQ(testkit::read_bytes(zone.tmp("erreur.tmp")), kIdent + "\r\n");
}

// Expected twice by expect_trail_stop: on the console after the lead lines, and in the report file
// ahead of the date.
const std::vector<std::string> kPathTableMessages = {"ngt to many points call your support", "try to reduce the window"};

TEST(PassFilesProcess, PathLongerThanTheTableStopsTheFinishing) {
  Zone zone;
  // expect_trail_stop looks for this line at the top of the report, so a test that uses it has to
  // write the file before the run.
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("zlmerror.prg"), "an earlier report\r\n"));
  platform::RunResult r = zone.run("finpass");
  expect_trail_stop(zone, r, {"  ngt 20001 to many points call your support"}, kPathTableMessages, "sortie");
}

TEST(PassFilesProcess, PointBeyondTheTableIsRefusedWhereItIsAppended) {
  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("zlmerror.prg"), "an earlier report\r\n"));
  platform::RunResult r = zone.run("append");
  // The line "full" comes out before the stop, so the run gets past that step and ends only at a
  // later append.
  expect_trail_stop(zone, r, {"full", "  ngt 20001 to many points call your support"}, kPathTableMessages, "sortie");
}

TEST(PassFilesProcess, LevelSplittingBeyondTheTableStops) {
  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("zlmerror.prg"), "an earlier report\r\n"));
  platform::RunResult r = zone.run("decou");
  // The splitting prints a line of its own first, then ends in the same stop as the other
  // overflows of the path table.
  expect_trail_stop(zone, r, {" erreur in decou", "  ngt 20001 to many points call your support"},
                    kPathTableMessages, "sortie");
}

TEST(PassFilesProcess, SectionPieceBeyondTheSegmentTableStops) {
  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("zlmerror.prg"), "an earlier report\r\n"));
  platform::RunResult r = zone.run("section");
  // 12.50000 is the position of the section, the 12.5 that opens the interval record below.
  expect_trail_stop(zone, r, {" lrdim 3 2 to many points call your support 12.50000"},
                    {"lrdim to many points call your support", "try to limit the window"}, "lr");
  // What was written before the stop is in the file, which the exit closed.
  EXPECT_EQ(testkit::hex(testkit::read_bytes(zone.tmp("section.res"))),
            testkit::hex(file(record(integer(1)) + real_record({99999.0f, 99999.0f, 99999.0f, 99999.0f, 99999.0f}) +
                              real_record({12.5f, 2.0f, 99999.0f, 4.0f, 99999.0f}))));
}

TEST(PassFilesProcess, OutputsOfARunInTheZone) {
  Zone zone;
  // Left-overs of an earlier run: every output is replaced, the section file from its
  // start without its old tail.
  for (const std::string& f : {zone.work("outil7.usi"), zone.tmp("t2.res"), zone.tmp("dega.res")})
    ASSERT_TRUE(testkit::write_bytes(f, "old"));
  // The new content takes 74 bytes (1 + 6 + 3 x 22 + 1), so 500 old bytes would leave a visible
  // tail if the file were overwritten without being cut.
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("section.res"), std::string(500, 'x')));
  platform::RunResult r = zone.run("zone");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testkit::hex(testkit::read_bytes(zone.work("outil7.usi"))),
            testkit::hex(file(header(3.0f, 1) + start(4.0f) + point(1.0f, 2.0f) + point(2.0f, 2.5f) + kEnd)));
  EXPECT_EQ(testkit::hex(testkit::read_bytes(zone.tmp("dega.res"))),
            testkit::hex(file(header(3.0f, 1) + start(4.0f) + point(0.0f, 1.0f) + point(2.0f, 3.0f) + kEnd)));
  // The last value of a corner record is written times 10000.0, so 5000.0 stands for 0.5.
  EXPECT_EQ(testkit::hex(testkit::read_bytes(zone.tmp("t2.res"))),
            testkit::hex(file(header(3.0f, 1) + real_record({4.0f, 1.0f, 2.0f, 5000.0f}) +
                              real_record({99999.0f, 99999.0f, 99999.0f, 99999.0f}))));
  // Direction 1 goes to t2.res; t1.res is the name for direction 0 and must not appear.
  EXPECT_FALSE(testkit::exists(zone.tmp("t1.res")));
  // The third record is a boundary interval from -80000.0 to 0.5, told from the segment after it
  // by the 99999.0 in both heights.
  EXPECT_EQ(testkit::hex(testkit::read_bytes(zone.tmp("section.res"))),
            testkit::hex(file(record(integer(1)) + real_record({99999.0f, 99999.0f, 99999.0f, 99999.0f, 99999.0f}) +
                              real_record({4.0f, -80000.0f, 99999.0f, 0.5f, 99999.0f}) +
                              real_record({4.0f, 1.0f, 2.0f, 0.5f, 1.5f}))));
  // A stop through the error trail leaves this marker behind; a run that ends normally must not.
  EXPECT_FALSE(testkit::exists(zone.tmp("erreur.tmp")));
}

TEST(PassFilesProcess, LeftOverNewPassFileStopsTheRun) {
  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.work("outil7.usiNEW"), "kept"));
  platform::RunResult r = zone.run("usinew");
  // Unlike the stops through the error trail, which exit with 0, a failed open ends with 1 and
  // reports on the error stream.
  EXPECT_EQ(r.exit_code, 1);
  // The missing "after" shows that the run ended at the open itself.
  EXPECT_EQ(r.out, "before\n");
  const std::string prefix = "File error on unit 10, file \"" + zone.dir.sys() + "\\outil7.usiNEW\": open: ";
  // Only the part up to "open: " is compared, as the reason that follows is not fixed here; the
  // next check holds the whole message to one line.
  EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
  EXPECT_EQ(split_lines(r.err, "\n").size(), 1u) << r.err;
  EXPECT_EQ(testkit::read_bytes(zone.work("outil7.usiNEW")), "kept");

  // Without it the file is created.
  ASSERT_TRUE(platform::remove_file(zone.work("outil7.usiNEW")));
  platform::RunResult ok = zone.run("usinew");
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.out, "before\nafter\n");
  EXPECT_TRUE(testkit::exists(zone.work("outil7.usiNEW")));
}

}  // namespace
