// The fatal reports of the projection kernel, in child processes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

// Runs the sweep_kernel program with a scenario name in a fresh temporary directory, then compares
// its console output and the files it left. A child process is needed because a fatal report ends
// the program. Zone owns the directory and starts the run, and expect_stop holds the part the
// stops have in common, so a test supplies the lines printed before the report and its error line.
// The configure scenario ends without a report and is compared as plain output.
ZLM_IDENT("kernel_process_test.cpp ZLM")

namespace {

// The directory belongs to this object, so it must outlive the run: expect_stop reads the trail
// from it afterwards.
class Zone {
 public:
  Zone() { EXPECT_TRUE(platform::make_directory(dir.file("tmp"))); }
  platform::RunResult run(const std::string& scenario) const {
    return testkit::run("sweep_kernel", {scenario}, {"ZLMTMPDIR=" + dir.file("tmp"), "ZLMZONE=" + dir.path()},
                        dir.path());
  }
  std::string tmp(const std::string& name) const { return dir.file("tmp/" + name); }
  testkit::TempDir dir;
};

// Strips a trailing carriage return, so both line endings compare equal. Blank lines are kept and
// count, but a final newline adds no empty entry.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

const std::string kTail = std::string(18, ' ') + "to many points call your support";
const std::string kIdent = " in program : @(#)kernel.cpp ZLM";

// The run stopped through the error trail: exit code 0, erreur.tmp left, the console lines
// in order (the date line is not compared) and the trail file's lines.
void expect_stop(const Zone& z, const platform::RunResult& r, const std::vector<std::string>& before,
                 const std::string& number_line) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> out = lines_of(r.out);
  std::vector<std::string> expected = before;
  expected.push_back(" *** The following error(s) occurred ***");
  // The date keeps a slot of its own so that the line count and the later indexes still agree; the
  // loop below skips it.
  const std::size_t date_at = expected.size();
  expected.push_back("<date>");
  expected.push_back(number_line);
  expected.push_back(kIdent);
  expected.push_back("Stop - Program terminated.");
  ASSERT_EQ(out.size(), expected.size()) << r.out;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i != date_at) {
      EXPECT_EQ(out[i], expected[i]) << "line " << i;
    }
  EXPECT_TRUE(testkit::exists(z.tmp("erreur.tmp")));
  const std::vector<std::string> trail = lines_of(testkit::read_bytes(z.tmp("zlmerror.prg")));
  // The trail is checked from its end because the number of message lines before it depends on the
  // scenario. The size check also keeps the index size - 2 in range.
  ASSERT_GE(trail.size(), 3u);
  EXPECT_EQ(trail[trail.size() - 2], number_line);
  EXPECT_EQ(trail.back(), kIdent);
}

TEST(KernelReports, ActiveCandidatesBeyondTheListWithTheSmallestBand) {
  Zone z;
  const auto r = z.run("ncerm");
  // The width is 16 characters up to the count, 18 blanks and 32 of text, together 66.
  const std::string line = " ncerm        31" + kTail;
  ASSERT_EQ(line.size(), 66u);
  expect_stop(z, r, {line, "try to reduce the radius"}, " Error number  100 : ncerm");
  const std::vector<std::string> trail = lines_of(testkit::read_bytes(z.tmp("zlmerror.prg")));
  // Two message lines, one line that is not compared, then the error number and the ident.
  ASSERT_EQ(trail.size(), 5u);
  EXPECT_EQ(trail[0], line);
  EXPECT_EQ(trail[1], "try to reduce the radius");
}

TEST(KernelReports, NearCandidatesBeyondTheirList) {
  Zone z;
  const auto r = z.run("nk");
  expect_stop(z, r, {" nk         4" + kTail, "try to reduce the radius"}, " Error number  100 : cer");
}

TEST(KernelReports, SectionTableFullAtItsCapacity) {
  Zone z;
  const auto r = z.run("lr");
  expect_stop(z, r,
              {"intervals 2", " lrdim 5 5 to many points call your support 2.000000",
               "lrdim to many points call your support", "try to limit the window"},
              " Error number  100 : lr");
}

TEST(KernelReports, ContactSegmentTableOverflow) {
  Zone z;
  const auto r = z.run("nsdr");
  expect_stop(z, r, {"segments 1", "segments 2", "  nsdr         3" + kTail, "try to reduce the radius"},
              " Error number  100 : tabsdr");
}

TEST(ProcessKernel, TakesItsCapacitiesBeforeFirstUseOnly) {
  Zone z;
  const auto r = z.run("configure");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1 0 7 4\n");
}

TEST(KernelReports, ALimitContourWithAnOddCrossingCount) {
  Zone z;
  const auto r = z.run("lim500");
  expect_stop(z, r, {"**** bad boundary curve ********"},
              " Error number  500 :  lim in @(#)crossings.cpp ZLM");
}

}  // namespace
