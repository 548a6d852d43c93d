// sweepfin2 in small zones with a failure at every file call in turn (each open, write,
// sync, rename and unlink of a run, with EACCES, ENOSPC and EIO): every run ends with its
// error trail or a non-zero exit code, or has written exactly what the run without fault
// writes; the parameter sets, the stores and the safety height are never torn. The zones
// with flag files run the build with tiny capacities, whose tables spill to their files.
#include <gtest/gtest.h>

#include "sweep/tests/fault_zones.h"

namespace {

using faultzones::SweepCase;

class Sweepfin2Faults : public testing::TestWithParam<SweepCase> {};

TEST_P(Sweepfin2Faults, EveryFileCallThatFailsEndsWithTheTrailOrLeavesTheCleanResult) {
  faultzones::sweep_every_call(GetParam());
}

constexpr const char* kProgram = "sweepfin2.cpp 1.1 24/12/26 ZLM";

INSTANTIATE_TEST_SUITE_P(
    Zones, Sweepfin2Faults,
    testing::Values(SweepCase{"sweepfin2", kProgram, faultzones::plain_zone, "EACCES"},
                    SweepCase{"sweepfin2", kProgram, faultzones::plain_zone, "ENOSPC"},
                    SweepCase{"sweepfin2", kProgram, faultzones::plain_zone, "EIO"},
                    SweepCase{"sweep_tiny_capacities", kProgram, faultzones::flags_zone, "EACCES"},
                    SweepCase{"sweep_tiny_capacities", kProgram, faultzones::flags_zone, "ENOSPC"},
                    SweepCase{"sweep_tiny_capacities", kProgram, faultzones::flags_zone, "EIO"},
                    SweepCase{"sweep_tiny_capacities", kProgram, faultzones::spill_zone, "EACCES"},
                    SweepCase{"sweep_tiny_capacities", kProgram, faultzones::spill_zone, "ENOSPC"},
                    SweepCase{"sweep_tiny_capacities", kProgram, faultzones::spill_zone, "EIO"}),
    faultzones::case_name);

}  // namespace
