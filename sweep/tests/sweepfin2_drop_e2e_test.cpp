// sweepfin2 run as a process after sweepprep on zones made by zonegen, its passes checked
// against the reference drop-cutter dropping the same tool onto the same grids
// (sweep/tests/drop_cases.h): every height within the grid bound of the drop, both ways.
#include <gtest/gtest.h>

#include <tuple>

#include "sweep/tests/drop_cases.h"

namespace {

const dropcases::Program kSweepfin2{"sweepfin2", dropcases::around_the_drop, false};

// One test per shape and tool, each with every run.
class Sweepfin2Drop : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(Sweepfin2Drop, EveryStrategyWithinTheGridBound) {
  dropcases::run_shape_tool(kSweepfin2, std::get<0>(GetParam()), std::get<1>(GetParam()),
                            std::get<2>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(ShapesAndTools, Sweepfin2Drop, dropcases::every_shape_and_tool(),
                         dropcases::shape_tool_name);

}  // namespace
