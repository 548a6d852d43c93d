// The judgement of a run under a fault, the walk of a folder and the cases run on threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/testkit.h"

namespace {

TEST(TestkitFaultSweep, FolderFilesWalksSubFolders) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::make_directory(dir.file("zone")));
  ASSERT_TRUE(testkit::write_bytes(dir.file("zone/a.par"), "1\r\n"));
  ASSERT_TRUE(testkit::write_bytes(dir.file("top"), ""));
  const testkit::Files files = testkit::folder_files(dir.path());
  // The keys use a slash whatever the depth, the folder "zone" has no entry of its own, and an
  // empty file is still listed.
  EXPECT_EQ(files, (testkit::Files{{"top", ""}, {"zone/a.par", "1\r\n"}}));
}

TEST(TestkitFaultSweep, EmptyStoreHeader) {
  const std::string h = testkit::empty_record_store();
  ASSERT_EQ(h.size(), 160u);
  // The two a0 values are 160 with the lowest byte first. The three checks cover 24 + 128 + 8
  // bytes, which is the whole header.
  EXPECT_EQ(testkit::hex(h.substr(0, 24)), "5a 4c 4d 52 ff ff ff ff a0 00 00 00 a0 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(h.substr(24, 128), std::string(128, '\0'));
  EXPECT_EQ(testkit::hex(h.substr(152)), "01 01 01 01 00 00 00 00");
}

TEST(TestkitFaultSweep, JudgementOfOneRun) {
  const testkit::Files before = {{"in", "i"}, {"par", "old"}};
  const testkit::Files clean = {{"in", "i"}, {"par", "new"}, {"out", "o"}};
  // "par" has three accepted forms: "old", "new" and the one its check accepts. "store" has no
  // check and is in neither `before` nor `clean`, so it may only be absent.
  const std::vector<testkit::StoredFile> stored = {
      {"par", [](const std::string& b) { return b == "new, other labels"; }}, {"store", {}}};
  // Each case changes little against `clean` or `before`, so that one rule decides it. A torn
  // "out" passes once there is a trail, since it is not a stored file, while a torn "par" is a
  // fault even then. An extra "zone.lck" passes but an extra "x" does not. Exit code 1 with an
  // empty `err` is a fault although the files are untouched.
  struct Case {
    const char* what;
    int exit_code;
    const char* err;
    bool trail;
    testkit::Files after;
    bool faulty;
  } cases[] = {
      {"success as without fault", 0, "", false, clean, false},
      {"success with a lock left", 0, "", false, {{"in", "i"}, {"par", "new"}, {"out", "o"}, {"zone.lck", "1"}}, false},
      {"success with a stored file whole in another form", 0, "", false,
       {{"in", "i"}, {"par", "new, other labels"}, {"out", "o"}}, false},
      {"success with a lost output", 0, "", false, {{"in", "i"}, {"par", "new"}, {"out", ""}}, true},
      {"success without an output", 0, "", false, {{"in", "i"}, {"par", "new"}}, true},
      {"success with a file too many", 0, "", false, {{"in", "i"}, {"par", "new"}, {"out", "o"}, {"x", ""}}, true},
      {"the trail, outputs torn", 0, "", true, {{"in", "i"}, {"par", "old"}, {"out", "?"}}, false},
      {"exit code 1 with its reason", 1, "File error\n", false, {{"in", "i"}, {"par", "new"}}, false},
      {"exit code 1 without a reason", 1, "", false, before, true},
      {"exit code 2", 2, "?\n", false, before, true},
      {"a torn stored file", 0, "", true, {{"in", "i"}, {"par", "ne"}}, true},
      {"a stored file made from nothing", 0, "", true, {{"in", "i"}, {"par", "old"}, {"store", "x"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::RunResult r;
    r.exit_code = c.exit_code;
    r.err = c.err;
    const std::string faults = testkit::judge_fault_run({r, c.trail, before, clean, c.after}, stored);
    // Compares only whether there is a fault; the text is shown when the two disagree.
    EXPECT_EQ(!faults.empty(), c.faulty) << faults;
  }
}

}  // namespace

namespace {

TEST(TestkitRunCases, EveryCaseRunsOnceWithTheWorkersAtTheSameTime) {
  testkit::EnvGuard env;
  // Set before the run, because it decides the size of the pool; the guard restores the machine's
  // own setting afterwards.
  env.set("ZLM_TEST_WORKERS", "4");
  EXPECT_EQ(testkit::case_workers(), 4u);
  // The first four cases wait for one another: they end only when all four run at once.
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  std::vector<int> met(4, 0);
  // Atomic because the workers count at the same time. The vector is sized once, as atomics cannot
  // be moved.
  std::vector<std::atomic<int>> runs(100);
  testkit::run_cases(runs.size(), [&](std::size_t i) {
    ++runs[i];
    // Later cases must not join the meeting, or `started` would pass 4 and the wait for exactly 4
    // could miss it.
    if (i >= 4) return;
    std::unique_lock<std::mutex> hold(lock);
    ++started;
    changed.notify_all();
    // Waiting releases the lock so that the others can arrive. The time limit makes a pool that is
    // too small fail instead of hang: a case that times out records a count below 4.
    changed.wait_for(hold, std::chrono::seconds(20), [&] { return started == 4; });
    met[i] = started;
  });
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  EXPECT_EQ(met, std::vector<int>(4, 4));
}

TEST(TestkitRunCases, TheWorkersGivenRunAtOnce) {
  testkit::EnvGuard env;
  // The variable goes before the `workers` argument, so a value set on the machine would hide what
  // is tested here.
  env.unset("ZLM_TEST_WORKERS");
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  std::vector<int> met(12, 0);
  // Twelve is above the default maximum of 8, so all cases can meet only if the argument is used.
  testkit::run_cases(
      met.size(),
      [&](std::size_t i) {
        std::unique_lock<std::mutex> hold(lock);
        ++started;
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(20), [&] { return started == 12; });
        met[i] = started;
      },
      12);
  EXPECT_EQ(met, std::vector<int>(12, 12));
}

TEST(TestkitRunCases, AnExceptionOfACaseComesBackAfterTheOthersRan) {
  testkit::EnvGuard env;
  env.set("ZLM_TEST_WORKERS", "3");
  std::vector<std::atomic<int>> runs(30);
  EXPECT_THROW(testkit::run_cases(runs.size(),
                                  [&](std::size_t i) {
                                    // Counted before the throw, so that case 7 also shows one run
                                    // in the check below.
                                    ++runs[i];
                                    if (i == 7) throw std::runtime_error("case 7");
                                  }),
               std::runtime_error);
  // Cases 8 to 29 count as well: an exception in one case does not keep the later ones from being
  // started.
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  // With a count of zero the body must not be called, and the call must still return.
  testkit::run_cases(0, [](std::size_t) { ADD_FAILURE() << "no case to run"; });
}

TEST(TestkitRunCases, TheWorkersFromTheEnvironmentOrTheProcessors) {
  testkit::EnvGuard env;
  env.set("ZLM_TEST_WORKERS", "1");
  EXPECT_EQ(testkit::case_workers(), 1u);
  env.unset("ZLM_TEST_WORKERS");
  // Half the processors, held within bounds: 2 processors give 1, raised to 2, and 32 give 16,
  // lowered to 8. The test checks the bounds only, as the machine is not known.
  const unsigned n = testkit::case_workers();
  EXPECT_GE(n, 2u);
  EXPECT_LE(n, 8u);
  // Zero is no usable number of workers, so it must give the same result as no variable.
  env.set("ZLM_TEST_WORKERS", "0");
  EXPECT_EQ(testkit::case_workers(), n);
}

}  // namespace
