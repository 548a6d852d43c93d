/*
 * Drives the core_progress program through "total,current" steps and compares its raw output,
 * control characters included; each "mark" step prints a bar that shows which call wrote what.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testkit/testkit.h"

namespace {

const std::string kScale = "\r 10-20-30-40-50-60-70-80-90-100%\n\n";

// A full row is 30 stars, so 50 of 100 gives 15.
std::string stars(int n) { return "\r " + std::string(std::size_t(n), '*') + "\r"; }

std::string run(const std::vector<std::string>& steps) {
  auto r = testkit::run("core_progress", steps);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  return r.out;
}

}  // namespace

TEST(Progress, ScaleThenStarsThenFinished) {
  std::string out = run({"0,0", "mark", "100,50", "mark", "100,100", "mark", "100,100", "100,120",
                         "100,70", "mark", "100,0", "mark", "100,10", "mark"});
  std::string expected = kScale + "|" + stars(15) + "|" + stars(30) + "\n\n" + "|" +
                         /* finished: nothing until current 0 */ "|" + kScale + "|" + stars(3) +
                         "|";
  EXPECT_EQ(out, expected) << testkit::hex(out);
}

TEST(Progress, OnlyMoreStarsAreWritten) {
  // Fewer stars than shown write nothing, but are remembered: the next call that passes them
  // writes again.
  std::string out = run({"10,0", "mark", "10,5", "10,5", "mark", "10,2", "mark", "10,3", "mark",
                         "10,-4", "mark", "10,10", "mark"});
  // With a total of 10, current 2 means 6 stars and writes nothing, but 3 then writes 9 although
  // 15 were shown. The step -4 counts by its size and gives 12.
  std::string expected = kScale + "|" + stars(15) + "|" + "|" + stars(9) + "|" + stars(12) + "|" +
                         stars(30) + "\n\n|";
  EXPECT_EQ(out, expected) << testkit::hex(out);
}

TEST(Progress, TotalOfZeroOrLessCountsAsOneAndLargeCountsDoNotOverflow) {
  std::string out = run({"0,0", "0,1", "mark", "-5,0", "mark", "2000000000,1000000000", "mark",
                         "2000000000,2000000000", "mark"});
  // The count 1000000000 times 30 stars exceeds a 32-bit int, yet must still come out as half a
  // row.
  std::string expected = kScale + stars(30) + "\n\n|" + kScale + "|" + stars(15) + "|" +
                         stars(30) + "\n\n|";
  EXPECT_EQ(out, expected) << testkit::hex(out);
}

TEST(Progress, CarriageReturnAndClearScreen) {
  EXPECT_EQ(run({"cr", "mark", "cls"}), "\r|\x1b[2J\x1b[H");
}
