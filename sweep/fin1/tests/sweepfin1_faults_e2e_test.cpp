// sweepfin1 in small zones with a failure at every file call in turn (each open, write,
// sync, rename and unlink of a run, with EACCES, ENOSPC and EIO): every run ends with its
// error trail or a non-zero exit code, or has written exactly what the run without fault
// writes; the parameter sets, the stores and the safety height are never torn. The zones
// with flag files run the build with tiny capacities, whose tables spill to their files.
#include <gtest/gtest.h>

#include "sweep/tests/fault_zones.h"

namespace {

using faultzones::SweepCase;

class Sweepfin1Faults : public testing::TestWithParam<SweepCase> {};

TEST_P(Sweepfin1Faults, EveryFileCallThatFailsEndsWithTheTrailOrLeavesTheCleanResult) {
  faultzones::sweep_every_call(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Zones, Sweepfin1Faults,
    testing::ValuesIn(faultzones::sweep_cases("sweepfin1", "sweepfin1_fin1tiny", "sweepfin1.cpp ZLM")),
    faultzones::case_name);

}  // namespace
