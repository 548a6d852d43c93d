// slopesel run in a zone made by the work-zone generator with a failure at every file call
// in turn (each open, write, sync, rename and unlink of a run): every run ends with its
// error trail or a non-zero exit code, or has written exactly what the run without fault
// writes; the parameter files and the stores are never torn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/path.h"
#include "slopesel/tests/sel_fixtures.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/generated_zone.h"
#include "tools/testkit/testkit.h"

using namespace selfix;

namespace {

// The zone: the generator's parameters (R = 1, P(9) = 0.01: the 3-D test; H = 100; A = 45),
// the passes of operation 1 and the map, the flat-area mode, and the output and the
// overflow file of an earlier run, which this run replaces.
std::unique_ptr<testkit::GeneratedZone> zone() {
  auto z = std::make_unique<testkit::GeneratedZone>(std::vector<std::string>{
      "--param", "7=1", "--param", "9=0.01", "--param", "18=100", "--param", "45=45", "--surface",
      "plane,x=0,y=0,lx=10,ly=10,step=1"});
  EXPECT_EQ(z->generated().exit_code, 0) << z->generated().err;
  EXPECT_TRUE(testkit::write_bytes(z->zone() + "/outil1.usi", three_passes_file()));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/dega.res", three_passes_file()));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/modpla.tmp", ""));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/outil.usi", segfile(rec(R(9.0f) + I(1)))));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/zlmdv3.tmp", std::string(8, '\0')));
  return z;
}

TEST(SlopeselFaults, EveryFileCallThatFailsEndsWithTheTrailOrLeavesTheCleanResult) {
  auto z = zone();
  const testkit::CleanRun clean = testkit::clean_run(*z, "slopesel");
  ASSERT_EQ(clean.result.exit_code, 0) << clean.result.out << clean.result.err;
  ASSERT_FALSE(testkit::exists(z->tmp() + "/erreur.tmp"));
  // The run replaced the earlier output.
  const std::string output = testkit::relative_path(*z, z->tmp() + "/outil.usi");
  ASSERT_NE(clean.after.at(output), clean.before.at(output));
  ASSERT_GT(clean.counts.at("write"), 0);

  auto empty_store = [](const std::string& b) { return b == testkit::empty_record_store(); };
  const std::vector<testkit::StoredFile> stored = {
      {testkit::relative_path(*z, z->tmp() + "/outil.par"), {}},
      {testkit::relative_path(*z, z->zone() + "/outil1.par"), {}},
      {testkit::relative_path(*z, z->zone() + "/zone.inf"), empty_store},
      {testkit::relative_path(*z, z->zone() + "/outil1.inf"), empty_store},
  };
  const testkit::FaultSweepResult sweep = testkit::sweep_faults(
      zone, "slopesel", clean,
      {{"open", "EACCES"}, {"write", "ENOSPC"}, {"sync", "EIO"}, {"rename", "EACCES"}, {"unlink", "EIO"}}, stored,
      "@(#)slopesel.cpp ZLM");
  for (const auto& [fault, what] : sweep.faults) ADD_FAILURE() << fault << ":\n" << what;
  // Every write matters; some of the other calls do not (a lock that cannot be read back).
  EXPECT_GE(sweep.failed, clean.counts.at("write"));
  EXPECT_GT(sweep.runs, sweep.failed);
}

}  // namespace

namespace {

// A clearance map that is there but cannot be opened is not taken for a missing one (which
// would give the same output as a zone without a map): the run-time error of the open,
// with the trail left.
TEST(SlopeselFaults, AMapThatCannotBeOpenedIsARunTimeError) {
  auto z = zone();
  z->add_env("ZLM_FAULT=open:1+:EACCES");
  z->add_env("ZLM_FAULT_MATCH=dega.res");
  const auto r = z->run("slopesel");
  const std::string map = platform::to_system(z->tmp() + "/dega.res");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "File error on unit 13, file \"" + map + "\": open: cannot open the file (Permission denied)\n");
  EXPECT_EQ(testkit::read_bytes(z->tmp() + "/erreur.tmp"), "@(#)slopesel.cpp ZLM\r\n");
  EXPECT_EQ(testkit::read_bytes(z->tmp() + "/dega.res"), three_passes_file());
}

}  // namespace
