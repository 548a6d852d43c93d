// sweepfin2 run as a process after sweepprep on zones made by zonegen, its passes checked
// against the reference drop-cutter dropping the same tool onto the same grids
// (sweep/tests/drop_cases.h): every height within the grid bound of the drop, both ways.
#include <gtest/gtest.h>

#include "sweep/tests/drop_cases.h"

namespace {

const dropcases::Program kSweepfin2{"sweepfin2", dropcases::around_the_drop, false};

TEST(Sweepfin2Drop, SphereCapOverAPlane) { dropcases::run_shape(kSweepfin2, 0); }
TEST(Sweepfin2Drop, Wave) { dropcases::run_shape(kSweepfin2, 1); }
TEST(Sweepfin2Drop, VGroove) { dropcases::run_shape(kSweepfin2, 2); }
TEST(Sweepfin2Drop, Cylinder) { dropcases::run_shape(kSweepfin2, 3); }

}  // namespace
