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

constexpr const char* kProgram = "sweepfin1.cpp 1.1 24/12/26 ZLM";

INSTANTIATE_TEST_SUITE_P(
    Zones, Sweepfin1Faults,
    testing::Values(SweepCase{"sweepfin1", kProgram, faultzones::plain_zone, "EACCES"},
                    SweepCase{"sweepfin1", kProgram, faultzones::plain_zone, "ENOSPC"},
                    SweepCase{"sweepfin1", kProgram, faultzones::plain_zone, "EIO"},
                    SweepCase{"sweepfin1_fin1tiny", kProgram, faultzones::flags_zone, "EACCES"},
                    SweepCase{"sweepfin1_fin1tiny", kProgram, faultzones::flags_zone, "ENOSPC"},
                    SweepCase{"sweepfin1_fin1tiny", kProgram, faultzones::flags_zone, "EIO"},
                    SweepCase{"sweepfin1_fin1tiny", kProgram, faultzones::spill_zone, "EACCES"},
                    SweepCase{"sweepfin1_fin1tiny", kProgram, faultzones::spill_zone, "ENOSPC"},
                    SweepCase{"sweepfin1_fin1tiny", kProgram, faultzones::spill_zone, "EIO"}),
    faultzones::case_name);

}  // namespace
