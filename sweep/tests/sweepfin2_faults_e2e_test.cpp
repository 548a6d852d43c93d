// sweepfin2 in small zones with a failure at every file call in turn (each open, write,
// sync, rename and unlink of a run, with EACCES, ENOSPC and EIO): every run ends with its
// error trail or a non-zero exit code, or has written exactly what the run without fault
// writes; the parameter sets, the stores and the safety height are never torn. The zones
// with flag files run the build with tiny capacities, whose tables spill to their files.
#include <gtest/gtest.h>

#include <string>

#include "sweep/tests/fault_zones.h"

namespace {

using faultzones::SweepCase;

// The zones of the sweeps are copies of one prepared zone: a copy names its own folders and
// runs as the zone it was copied from; the clean run tells the file of every fault point.
TEST(SweepFaultZones, ACopyRunsAsItsOriginalAndTheCleanRunNamesEachFaultPoint) {
  const auto made = faultzones::prepared(faultzones::plain_zone());
  testkit::GeneratedZone copy(testkit::GeneratedZone::CopyOf{*made});
  ASSERT_EQ(copy.generated().exit_code, 0);
  EXPECT_NE(copy.root(), made->root());
  EXPECT_EQ(copy.zone(), copy.root() + "/zone");
  EXPECT_EQ(copy.value("ZLMHOME"), copy.root() + "/zlmhome");
  EXPECT_EQ(testkit::folder_files(copy.root()), testkit::folder_files(made->root()));

  const testkit::CleanRun a = testkit::clean_run(copy, "sweepfin2");
  const testkit::CleanRun b = testkit::clean_run(*made, "sweepfin2");
  ASSERT_EQ(a.result.exit_code, 0) << a.result.err;
  EXPECT_EQ(a.after, b.after);
  EXPECT_EQ(a.counts, b.counts);
  // Every write is on a file of the copy, the pass file's among them.
  bool usi = false;
  for (long n = 1; n <= a.counts.at("write"); ++n) {
    const std::string path = a.path_of("write:" + std::to_string(n) + ":ENOSPC");
    ASSERT_TRUE(path.starts_with(copy.root() + "/")) << n << " " << path;
    usi = usi || path == copy.zone() + "/outil1.usi";
  }
  EXPECT_TRUE(usi);
  EXPECT_EQ(a.path_of("write:1+:ENOSPC"), a.path_of("write:1:ENOSPC"));
  EXPECT_EQ(a.path_of("write:999:ENOSPC"), "");
}

class Sweepfin2Faults : public testing::TestWithParam<SweepCase> {};

TEST_P(Sweepfin2Faults, EveryFileCallThatFailsEndsWithTheTrailOrLeavesTheCleanResult) {
  faultzones::sweep_every_call(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Zones, Sweepfin2Faults,
    testing::ValuesIn(faultzones::sweep_cases("sweepfin2", "sweep_tiny_capacities", "sweepfin2.cpp ZLM")),
    faultzones::case_name);

}  // namespace
