// sweepfin1 and sweepfin2 started together in one zone: of the two, exactly one runs; the
// other finds the running one's trail marker, names it and stops, deleting nothing. The
// test holds the tool store's lock while the two start, so the one that runs waits for it
// at its end, after its start: the two are in the zone together in every round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "sweep/tests/input_cases.h"

namespace {

using inputcases::Zone;

const std::string kRefused = " A previous error has been detected. Previous program was:\n - ";

TEST(SweepOneAtATime, OfTwoSweepsStartedTogetherInOneZoneExactlyOneRuns) {
  Zone z(inputcases::clean_args());
  ASSERT_EQ(z.run("sweepprep").exit_code, 0);
  const std::string lock = z.zone_dir() + "/outil1.lck";
  const std::string held = std::to_string(platform::process_id()) + std::string(1, '\0');
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const char* first = round % 2 ? "sweepfin1" : "sweepfin2";
    const char* second = round % 2 ? "sweepfin2" : "sweepfin1";
    testkit::remove_tree(z.zone_dir() + "/outil1.usi");
    ASSERT_TRUE(testkit::write_bytes(lock, held));
    z.put_tmp("journal", "before\r\n");
    testkit::ChildPair pair({testkit::bin(first)}, {testkit::bin(second)}, z.env(), z.zone_dir());
    ASSERT_TRUE(pair.started());
    // The one refused ends at its start; the other waits for the lock (real time, bounded).
    pair.wait_first(5000);
    // The one that runs starts its journal anew just after it took the marker.
    for (int i = 0; i < 5000 && z.in_tmp("journal"); ++i) platform::sleep_ms(1);
    EXPECT_FALSE(z.in_tmp("journal"));
    const std::string marker = z.tmp("erreur.tmp");
    // A third start while the first runs: refused too, and the running one's journal stays.
    z.put_tmp("journal", "the running one's\r\n");
    const auto third = z.run("sweepfin2");
    ASSERT_TRUE(platform::remove_file(lock));
    pair.join();
    EXPECT_EQ(pair.ended(), 2);
    const platform::RunResult &ra = pair.first(), &rb = pair.second();
    const bool a_ran = ra.out.rfind(kRefused, 0) != 0, b_ran = rb.out.rfind(kRefused, 0) != 0;
    ASSERT_NE(a_ran, b_ran) << ra.out << "|" << rb.out;
    const platform::RunResult& ran = a_ran ? ra : rb;
    const platform::RunResult& refused = a_ran ? rb : ra;
    ASSERT_GT(marker.size(), 2u);
    const std::string ident = marker.substr(0, marker.size() - 2);
    EXPECT_EQ(marker.substr(marker.size() - 2), "\r\n");
    EXPECT_EQ(ident.rfind(std::string("@(#)") + (a_ran ? first : second), 0), 0u) << ident;
    EXPECT_EQ(refused.exit_code, 0);
    EXPECT_EQ(refused.out, kRefused + ident + "\nStop - Program terminated.\n");
    EXPECT_EQ(third.exit_code, 0);
    EXPECT_EQ(third.out, kRefused + ident + "\nStop - Program terminated.\n");
    EXPECT_EQ(z.tmp("journal"), "the running one's\r\n");
    // The one that ran ended well with the zone's tool path.
    EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    EXPECT_FALSE(z.in_tmp("erreur.tmp")) << ran.out;
    EXPECT_EQ(testkit::hex(z.zone("outil1.usi")), testkit::hex(inputcases::clean_pass_file()));
  }
}

}  // namespace
