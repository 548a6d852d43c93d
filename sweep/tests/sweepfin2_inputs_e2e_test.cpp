// sweepfin2 as a process on input classes it must refuse (infinite, NaN, huge, negative
// where a size is meant) or carry: the clear error, within the deadline, finite outputs,
// and the clean zone's output byte for byte.
#include <gtest/gtest.h>

#include "sweep/tests/input_cases.h"

namespace {

using inputcases::Case;
using inputcases::Zone;

TEST(Sweepfin2Inputs, TheCleanZoneWritesItsHandMadePassFile) {
  Zone z(inputcases::clean_args());
  z.prepare_and_sweep("sweepfin2");
  EXPECT_EQ(testkit::hex(z.zone("outil1.usi")), testkit::hex(inputcases::clean_pass_file()));
}

TEST(Sweepfin2Inputs, EveryInputClassEndsClearlyInTimeWithFiniteOutput) {
  std::vector<Case> cases = inputcases::common_cases();
  cases.push_back({"flat-area gap.tmp inf",
                   [](const Zone& z) {
                     z.put_tmp("plat.tmp", "");
                     z.put_tmp("gap.tmp", " 1e300\r\n");
                   },
                   100, "gap.tmp: the gap is not a number of the 4-byte range"});
  cases.push_back({"flat-area gap2.tmp 1e30",
                   [](const Zone& z) {
                     z.put_tmp("plat.tmp", "");
                     z.put_tmp("gap2.tmp", " 1e30\r\n");
                   },
                   100, "gap2.tmp: the second gap = 1e+30"});
  // A steep segment within the coordinates: its contact groups hold three points; the
  // sweep ends well.
  cases.push_back({"section.int steep segment of height 80000",
                   [](const Zone& z) { inputcases::set_segments(z, {{5, 5, 0, 5.01f, 5.01f, 8e4f}}); }, 0, ""});
  inputcases::run_cases("sweepfin2", cases);
}

// A steep segment at every height up to the coordinates' limit ends within the deadline.
TEST(Sweepfin2Inputs, SteepSegmentsEndWithinTheirDeadline) {
  inputcases::run_steep_segments("sweepfin2", inputcases::clean_args(),
                                 {{20000, true}, {40000, true}, {65536, true}, {80000, true}});
  // The tool riding a segment that rises along the sections (walls not blanked): its
  // samples and its candidates both grow with the height; each sample reads a few of them.
  inputcases::run_steep_segments("sweepfin2", inputcases::riding_args(),
                                 {{20000, true}, {40000, true}, {65536, true}, {80000, true}},
                                 inputcases::SteepShape::along);
}

TEST(Sweepfin2Inputs, AListFieldThatNamesNoRecordIsThePartBasesError) {
  inputcases::run_list_field_cases("sweepfin2");
}

// config.zlm (?CFG) read as a thickness: a value beyond the float range is refused.
TEST(Sweepfin2Inputs, AConfigValueBeyondTheFloatRangeIsError100) {
  Zone z(inputcases::clean_args());
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  testkit::TempDir cfg;
  ASSERT_TRUE(testkit::write_bytes(cfg.file("config.zlm"), "1.0\r\n1e300\r\n"));
  z.add_env("CFGPATH=" + cfg.path());
  const auto r = inputcases::run_with_deadline(z, "sweepfin2");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(z.in_tmp("erreur.tmp"));
  EXPECT_NE(z.tmp("zlmerror.prg").find(inputcases::error_line(100)), std::string::npos);
  EXPECT_NE(r.out.find("config.zlm: the config value is not a number of the 4-byte range"), std::string::npos)
      << r.out;
}

}  // namespace
