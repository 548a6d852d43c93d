// A writer of the stored files killed with SIGKILL at random moments: the zone store, the
// tool store and the parameter file stay readable, each holding an old or a new value
// whole, and the next run works (stale locks included).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/testkit.h"

namespace {

TEST(KilledWriter, StoresAndParameterFileStayWholeAndTheNextRunWorks) {
  std::mt19937 rng(20261224);
  std::uniform_int_distribution<int> pause_ms(0, 30);
  std::vector<int> pauses(12);
  for (int& p : pauses) p = pause_ms(rng);
  // The rounds run at the same time, each in a folder of its own (a lock that a kill leaves
  // costs the next run its wait for an abandoned lock). The first starts in an empty folder;
  // every other one where a whole run of the reader has left every file written, as the
  // reader of an earlier round leaves them.
  auto one_round = [&](std::size_t round) {
    SCOPED_TRACE(round);
    testkit::TempDir dir;
    if (round > 0) {
      auto earlier = testkit::run("zonedata_churn", {"read", dir.sys()});
      ASSERT_EQ(earlier.exit_code, 0) << earlier.out << earlier.err;
    }
    platform::Child child = platform::start_child({testkit::bin("zonedata_churn"), "write", dir.sys()});
    ASSERT_GT(child.pid, 0);
    // Once every file has been written at least once, a kill at some moment of a rewrite.
    for (int i = 0; i < 1000 && !(platform::path_exists(dir.file("outil3.par")) &&
                                   platform::path_exists(dir.file("zone.inf")) &&
                                   platform::path_exists(dir.file("outil7.inf")));
         ++i)
      platform::sleep_ms(5);
    platform::sleep_ms(pauses[round]);
    EXPECT_TRUE(platform::kill_process(child.pid));
    platform::wait_child(child);

    auto r = testkit::run("zonedata_churn", {"read", dir.sys()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::istringstream lines(r.out);
    std::string word, value_word;
    long zone_st = 0, tool_st = 0, zone_value = -1, tool_value = -1, par_value = -1;
    double par_one = 0;
    lines >> word >> zone_st >> value_word >> zone_value;
    EXPECT_EQ(word + value_word, "zonevalue") << r.out;
    lines >> word >> tool_st >> value_word >> tool_value;
    EXPECT_EQ(word + value_word, "toolvalue") << r.out;
    lines >> word >> par_one >> par_value;
    EXPECT_EQ(word, "par") << r.out;
    EXPECT_GT(zone_st, 0) << r.out;
    EXPECT_GT(tool_st, 0) << r.out;
    EXPECT_GE(zone_value, 0) << r.out;
    EXPECT_GE(tool_value, 0) << r.out;
    EXPECT_EQ(par_one, 1.0) << "a whole parameter file\n" << r.out;
    EXPECT_GE(par_value, 0) << r.out;
    std::string next;
    std::getline(lines >> std::ws, next);
    EXPECT_EQ(next.substr(0, 5), "next ") << r.out;
    EXPECT_EQ(next.find("next -"), std::string::npos) << "the next run's puts work\n" << r.out;
    EXPECT_EQ(next.substr(next.size() - 9), " 1.000000") << r.out;
  };
  testkit::run_cases(pauses.size(), one_round, unsigned(pauses.size()));
}

}  // namespace
