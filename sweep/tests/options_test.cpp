/*
 * Checks two functions of the strategy code against one table: the projection mode it gives and
 * whether it forces sweep mode 1.
 */
#include <gtest/gtest.h>

#include "sweep/options.h"

namespace {

TEST(SweepOptionCodes, TheStrategyCodeSetsTheProjectionModeAndTheForcedSweepMode) {
  struct Case {
    int code;
    int mode;
    bool forced;
  };
  // The sign counts: 202 gives mode 3, -202 gives 1.
  const Case cases[] = {{201, 1, false}, {202, 3, false}, {203, 4, false}, {204, 1, false}, {207, 1, false},
                        {401, 1, true},  {402, 1, true},  {601, 2, false}, {0, 1, false},   {-202, 1, false},
                        {602, 1, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(int(sweep::projection_mode_of(c.code)), c.mode) << c.code;
    EXPECT_EQ(sweep::forces_sweep_mode_1(c.code), c.forced) << c.code;
  }
}

}  // namespace
