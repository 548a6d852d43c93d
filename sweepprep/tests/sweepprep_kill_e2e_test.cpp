// sweepprep killed with SIGKILL at random moments of a section-mode run, which rewrites the
// current parameter set: the set is the old one or the new one, whole; the zone store is
// absent or whole; and once the trail of the killed run is cleared, the next run works and
// writes what an undisturbed run writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/generated_zone.h"
#include "tools/testkit/testkit.h"

namespace {

std::vector<std::string> zone_args() {
  return {"--param", "3=2", "--param", "10=0.5", "--window", "0,10,0,10", "--surface",
          "plane,x=0,y=0,lx=100,ly=100,nu=191,nv=191", "--polyline", "2:0,0,0/5,5,0/10,0,0"};
}

const char* const kOutputs[] = {"zlm1.tmp", "zlm2.tmp", "ftp1.tmp", "ftp2.tmp", "para.tmp"};

TEST(SweepprepKilled, TheParameterSetStaysWholeAndTheNextRunWorks) {
  // The undisturbed run, for the set and the outputs it writes.
  testkit::GeneratedZone clean(zone_args());
  ASSERT_EQ(clean.generated().exit_code, 0) << clean.generated().err;
  ASSERT_TRUE(testkit::write_bytes(clean.tmp() + "/section.tmp", "\r\n"));
  const std::string old_set = testkit::read_bytes(clean.tmp() + "/outil.par");
  const std::int64_t start = platform::monotonic_ms();
  const auto r = clean.run("sweepprep");
  const std::int64_t took = platform::monotonic_ms() - start;
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string new_set = testkit::read_bytes(clean.tmp() + "/outil.par");
  ASSERT_NE(new_set, old_set);

  std::mt19937 rng(20261224);
  // Kills spread over the time a whole run takes.
  std::uniform_int_distribution<std::int64_t> pause_ms(1, std::max<std::int64_t>(2, took));
  std::vector<std::int64_t> pauses(10);
  for (std::int64_t& p : pauses) p = pause_ms(rng);
  std::atomic<int> killed{0};
  // The rounds run at the same time, each in a zone of its own (a lock that a kill leaves
  // costs the next run its wait for an abandoned lock).
  auto one_round = [&](std::size_t round) {
    SCOPED_TRACE(round);
    testkit::GeneratedZone z(zone_args());
    ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/section.tmp", "\r\n"));
    platform::Child child = platform::start_child({testkit::bin("sweepprep")}, z.env(), z.zone());
    ASSERT_GT(child.pid, 0);
    platform::sleep_ms(pauses[round]);
    platform::kill_process(child.pid);
    platform::wait_child(child);
    // A run cut short after its start leaves its trail; one that ended removed it.
    if (testkit::exists(z.tmp() + "/erreur.tmp")) ++killed;

    const std::string set = testkit::read_bytes(z.tmp() + "/outil.par");
    EXPECT_TRUE(set == old_set || set == new_set) << testkit::hex(set.substr(0, 64));
    // The store is absent, whole, or cut between its creation and its header: a store
    // shorter than its header holds nothing and the next run creates it afresh.
    const std::string store = testkit::read_bytes(z.zone() + "/zone.inf");
    const std::string whole = testkit::empty_record_store();
    EXPECT_TRUE(!testkit::exists(z.zone() + "/zone.inf") || store == whole ||
                (store.size() < whole.size() && whole.compare(0, store.size(), store) == 0))
        << store.size() << " bytes: " << testkit::hex(store.substr(0, 64));
    // (A replacement that the kill cut short leaves its private folder beside the set, as
    // after any crash; the set itself is never touched by it.)

    // The operator clears the trail of the killed run; the next run works.
    platform::remove_file(z.tmp() + "/erreur.tmp");
    const auto next = z.run("sweepprep");
    ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_FALSE(testkit::exists(z.tmp() + "/erreur.tmp"));
    EXPECT_EQ(testkit::read_bytes(z.tmp() + "/outil.par"), new_set);
    for (const char* f : kOutputs)
      EXPECT_EQ(testkit::read_bytes(z.tmp() + "/" + f), testkit::read_bytes(clean.tmp() + "/" + f)) << f;
  };
  testkit::run_cases(pauses.size(), one_round, unsigned(pauses.size()));
  // Some rounds at least end by the kill rather than by the end of the run.
  EXPECT_GT(killed.load(), 0);
}

// A store cut short between its creation and its header, as a kill leaves it, holds nothing:
// the next run creates it afresh and writes what an undisturbed run writes.
TEST(SweepprepKilled, AStoreCutBeforeItsHeaderIsCreatedAfresh) {
  testkit::GeneratedZone clean(zone_args());
  ASSERT_EQ(clean.generated().exit_code, 0) << clean.generated().err;
  ASSERT_TRUE(testkit::write_bytes(clean.tmp() + "/section.tmp", "\r\n"));
  ASSERT_EQ(clean.run("sweepprep").exit_code, 0);
  const std::string whole = testkit::empty_record_store();
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    testkit::GeneratedZone z(zone_args());
    ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/section.tmp", "\r\n"));
    ASSERT_TRUE(testkit::write_bytes(z.zone() + "/zone.inf", whole.substr(0, cut)));
    const auto r = z.run("sweepprep");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(testkit::exists(z.tmp() + "/erreur.tmp"));
    for (const char* f : kOutputs)
      EXPECT_EQ(testkit::read_bytes(z.tmp() + "/" + f), testkit::read_bytes(clean.tmp() + "/" + f)) << f;
    const std::string store = testkit::read_bytes(z.zone() + "/zone.inf");
    EXPECT_TRUE(!testkit::exists(z.zone() + "/zone.inf") || store == whole)
        << store.size() << " bytes: " << testkit::hex(store.substr(0, 64));
  }
}

}  // namespace
