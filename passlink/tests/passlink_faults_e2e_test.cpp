// passlink run in a zone made by the work-zone generator (the plate and boss part, its passes
// with markers, lead arcs and a curve link) with a failure at every file call in turn (each
// open, write, sync, rename and unlink of a run): every run ends with its error trail or a
// non-zero exit code, or has written exactly what the run without fault writes; the
// parameter files and the tool store are never torn.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/generated_zone.h"
#include "tools/testkit/testkit.h"

namespace {

// The zone of the end-to-end tests (passlink/tests/link_fixtures.h: a ball of radius 2, lead
// mode 99 and link mode 1), the safety height 20 in outil7.zma, after a first run of passlink
// in it, which has stored that height under key 41 of the tool store (the runs after the
// first read it there).
std::unique_ptr<testkit::GeneratedZone> zone() {
  const std::string fixtures = std::string(ZLM_SOURCE_DIR) + "/passlink/tests/fixtures";
  std::vector<std::string> args = {"--operation", "7", "--cellbase", "--facets", fixtures + "/plate_boss.facets",
                                   "--passes", fixtures + "/plate_boss.passes", "--safety-height", "20"};
  for (const char* p : {"3=2", "4=0", "7=4", "9=0.2", "18=5", "19=2", "20=1", "27=1", "36=3", "47=99"}) {
    args.push_back("--param");
    args.push_back(p);
  }
  auto z = std::make_unique<testkit::GeneratedZone>(args);
  EXPECT_EQ(z->generated().exit_code, 0) << z->generated().err;
  const platform::RunResult first = z->run("passlink");
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  return z;
}

// sweep_faults (tools/testkit/fault_sweep.h) with its runs spread over a few threads: a run
// whose lock release fails waits 10 s for the lock it left, abandoned, when it takes the
// lock again, and one after the other those waits would add up.
testkit::FaultSweepResult sweep_in_parallel(const testkit::CleanRun& clean,
                                            const std::vector<testkit::FaultKindError>& kinds,
                                            const std::vector<testkit::StoredFile>& stored, const std::string& ident) {
  std::vector<std::string> faults;
  for (const testkit::FaultKindError& k : kinds)
    for (const std::string& f : testkit::fault_points(clean.counts, {k.kind}, k.error, 400)) faults.push_back(f);
  struct Outcome {
    bool failed = false;
    std::string what;
  };
  std::vector<Outcome> outcomes(faults.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; (i = next++) < faults.size();) {
      std::unique_ptr<testkit::GeneratedZone> z = zone();
      z->add_env("ZLM_FAULT=" + faults[i]);
      const platform::RunResult r = z->run("passlink");
      const std::string trail_file = z->tmp() + "/erreur.tmp";
      const bool trail = testkit::exists(trail_file);
      const testkit::Files after = testkit::folder_files(z->root());
      std::string what = testkit::judge_fault_run({r, trail, clean.before, clean.after, after}, stored);
      if (trail && r.exit_code == 0 && testkit::read_bytes(trail_file) != ident + "\r\n")
        what += "the trail holds " + testkit::hex(testkit::read_bytes(trail_file)) + "\n";
      if (!what.empty()) what += "exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
      outcomes[i] = {r.exit_code != 0 || trail, what};
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  testkit::FaultSweepResult out;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    ++out.runs;
    if (outcomes[i].failed) ++out.failed;
    if (!outcomes[i].what.empty()) out.faults.emplace_back(faults[i], outcomes[i].what);
  }
  return out;
}

TEST(PasslinkFaults, EveryFileCallThatFailsEndsWithTheTrailOrLeavesTheCleanResult) {
  auto z = zone();
  const testkit::CleanRun clean = testkit::clean_run(*z, "passlink");
  ASSERT_EQ(clean.result.exit_code, 0) << clean.result.out << clean.result.err;
  ASSERT_FALSE(testkit::exists(z->tmp() + "/erreur.tmp")) << clean.result.out;
  // The run wrote its tool path and the curve link's poles, and removed its work files.
  const std::string output = testkit::relative_path(*z, z->tmp() + "/outil.res");
  ASSERT_GT(clean.after.at(output).size(), 36u * 100);
  ASSERT_EQ(clean.after.count(testkit::relative_path(*z, z->tmp() + "/poles.tmp")), 1u);
  ASSERT_EQ(clean.after.count(testkit::relative_path(*z, z->tmp() + "/zlmcon.res")), 0u);
  ASSERT_GT(clean.counts.at("write"), 0);
  ASSERT_GT(clean.counts.at("unlink"), 0);

  auto empty_store = [](const std::string& b) { return b == testkit::empty_record_store(); };
  const std::vector<testkit::StoredFile> stored = {
      {testkit::relative_path(*z, z->tmp() + "/outil.par"), {}},
      {testkit::relative_path(*z, z->zone() + "/outil7.par"), {}},
      {testkit::relative_path(*z, z->zone() + "/outil7.inf"), empty_store},
      {testkit::relative_path(*z, z->zone() + "/zone.inf"), empty_store},
  };
  const testkit::FaultSweepResult sweep = sweep_in_parallel(
      clean, {{"open", "EACCES"}, {"write", "ENOSPC"}, {"sync", "EIO"}, {"rename", "EACCES"}, {"unlink", "EIO"}},
      stored, "@(#)passlink.cpp ZLM");
  for (const auto& [fault, what] : sweep.faults) ADD_FAILURE() << fault << ":\n" << what;
  // Every write matters; some of the other calls do not (a work file that is not there to be
  // removed).
  EXPECT_GE(sweep.failed, clean.counts.at("write"));
  EXPECT_GT(sweep.runs, sweep.failed);
}

}  // namespace
