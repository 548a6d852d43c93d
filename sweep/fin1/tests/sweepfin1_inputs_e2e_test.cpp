// sweepfin1 as a process on input classes it must refuse (infinite, NaN, huge, negative
// where a size is meant) or carry: the clear error, within the deadline, finite outputs,
// and the clean zone's output byte for byte.
#include <gtest/gtest.h>

#include "sweep/tests/input_cases.h"

namespace {

using inputcases::Case;
using inputcases::Zone;

TEST(Sweepfin1Inputs, TheCleanZoneWritesItsHandMadePassFile) {
  Zone z(inputcases::clean_args());
  z.prepare_and_sweep("sweepfin1");
  EXPECT_EQ(testkit::hex(z.zone("outil1.usi")), testkit::hex(inputcases::clean_pass_file()));
}

TEST(Sweepfin1Inputs, EveryInputClassEndsClearlyInTimeWithFiniteOutput) {
  std::vector<Case> cases = inputcases::common_cases();
  // A steep segment within the coordinates makes 230000 contact points at the ball's
  // spacing: more than one segment may make.
  cases.push_back({"section.int steep segment of height 80000",
                   [](const Zone& z) { inputcases::set_segments(z, {{5, 5, 0, 5.01f, 5.01f, 8e4f}}); }, 100,
                   "section.int: a segment of length 80000 at the point spacing 0.3471346 makes more than 100000 points"});
  // One long segment along the sweep within the coordinates: the same bound.
  cases.push_back({"section.int segment of length 80005 across the window",
                   [](const Zone& z) { inputcases::set_segments(z, {{5, 5, 0, -80000, 5, 0}}); }, 100,
                   "makes more than 100000 points"});
  inputcases::run_cases("sweepfin1", cases);
}

TEST(Sweepfin1Inputs, AListFieldThatNamesNoRecordIsThePartBasesError) {
  inputcases::run_list_field_cases("sweepfin1");
}

// A steep segment ends within the deadline, accepted where its points fit (a ball of 3
// spaces them 0.347 apart: 100000 points reach 34713) and refused beyond, and with a ball of
// 12 (0.69 apart) up to 65536.
TEST(Sweepfin1Inputs, SteepSegmentsEndWithinTheirDeadline) {
  inputcases::run_steep_segments("sweepfin1", inputcases::clean_args(),
                                 {{20000, true}, {34000, true}, {40000, false}, {65536, false}, {80000, false}});
  std::vector<std::string> big = inputcases::clean_args();
  big[1] = "12";
  inputcases::run_steep_segments("sweepfin1", big, {{20000, true}, {65536, true}, {80000, false}});
  // The tool riding a segment that rises along the sections (walls not blanked).
  inputcases::run_steep_segments("sweepfin1", inputcases::riding_args(),
                                 {{20000, true}, {34000, true}, {40000, false}}, inputcases::SteepShape::along);
}

}  // namespace
