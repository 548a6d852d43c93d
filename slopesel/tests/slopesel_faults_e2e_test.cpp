// slopesel run in a zone made by the work-zone generator with a failure at every file call
// in turn (each open, write, sync, rename and unlink of a run): every run ends with its
// error trail or a non-zero exit code, or has written exactly what the run without fault
// writes; the parameter files and the stores are never torn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "slopesel/tests/sel_fixtures.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/generated_zone.h"
#include "tools/testkit/testkit.h"

using namespace selfix;

namespace {

// The pass end record of the sweep's files: (99999.0, 99999.0, 99999).
const std::string kSweepEnd = rec(R(99999.0f) + R(99999.0f) + I(99999));

// Three passes at w = 5, 6, 7 with a steep part between flats, and the same as the map.
std::string pass_file() {
  std::string records = rec(R(2.5f) + I(0));
  for (float w : {5.0f, 6.0f, 7.0f}) {
    records += rrec({w});
    for (auto [u, z] : {std::pair{0.0f, 0.0f}, {1.5f, 0.0f}, {2.5f, 1.0f}, {4.0f, 1.0f}, {5.0f, 2.0f}, {6.5f, 2.0f}})
      records += rrec({u, z});
    records += kSweepEnd;
  }
  return segfile(records);
}

// The zone: the generator's parameters (R = 1, P(9) = 0.01: the 3-D test; H = 100; A = 45),
// the passes of operation 1 and the map, the flat-area mode, and the output and the
// overflow file of an earlier run, which this run replaces.
std::unique_ptr<testkit::GeneratedZone> zone() {
  auto z = std::make_unique<testkit::GeneratedZone>(std::vector<std::string>{
      "--param", "7=1", "--param", "9=0.01", "--param", "18=100", "--param", "45=45", "--surface",
      "plane,x=0,y=0,lx=10,ly=10,step=1"});
  EXPECT_EQ(z->generated().exit_code, 0) << z->generated().err;
  EXPECT_TRUE(testkit::write_bytes(z->zone() + "/outil1.usi", pass_file()));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/dega.res", pass_file()));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/modpla.tmp", ""));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/outil.usi", segfile(rec(R(9.0f) + I(1)))));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/zlmdv3.tmp", std::string(8, '\0')));
  return z;
}

std::string relative(const testkit::GeneratedZone& z, const std::string& path) {
  return path.substr(z.root().size() + 1);
}

TEST(SlopeselFaults, EveryFileCallThatFailsEndsWithTheTrailOrLeavesTheCleanResult) {
  auto clean = zone();
  const testkit::Files before = testkit::folder_files(clean->root());
  const std::string counts_file = clean->root() + "/counts";
  clean->add_env("ZLM_FAULT_COUNT=" + counts_file);
  const auto r = clean->run("slopesel");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_FALSE(testkit::exists(clean->tmp() + "/erreur.tmp"));
  const auto counts = testkit::fault_counts(counts_file);
  platform::remove_file(counts_file);
  const testkit::Files after_clean = testkit::folder_files(clean->root());
  // The run replaced the earlier output.
  ASSERT_NE(after_clean.at(relative(*clean, clean->tmp() + "/outil.usi")), before.at(relative(*clean, clean->tmp() + "/outil.usi")));
  ASSERT_GT(counts.at("write"), 0);

  const std::vector<testkit::StoredFile> stored = {
      {relative(*clean, clean->tmp() + "/outil.par"), {}},
      {relative(*clean, clean->zone() + "/outil1.par"), {}},
      {relative(*clean, clean->zone() + "/zone.inf"), [](const std::string& b) { return b == testkit::empty_record_store(); }},
      {relative(*clean, clean->zone() + "/outil1.inf"), [](const std::string& b) { return b == testkit::empty_record_store(); }},
  };
  const std::string ident = "@(#)slopesel.cpp 1.1 21/12/26 ZLM\r\n";

  struct Kind {
    const char* kind;
    const char* error;
  } kinds[] = {{"open", "EACCES"}, {"write", "ENOSPC"}, {"sync", "EIO"}, {"rename", "EACCES"}, {"unlink", "EIO"}};
  int failed = 0, runs = 0;
  for (const Kind& k : kinds) {
    for (const std::string& fault : testkit::fault_points(counts, {k.kind}, k.error, 400)) {
      SCOPED_TRACE(fault);
      auto z = zone();
      z->add_env("ZLM_FAULT=" + fault);
      const auto f = z->run("slopesel");
      const std::string trail_file = z->tmp() + "/erreur.tmp";
      const bool trail = testkit::exists(trail_file);
      // A trail that was written is whole (one that could not be is exit code 1).
      if (trail && f.exit_code == 0) {
        EXPECT_EQ(testkit::read_bytes(trail_file), ident);
      }
      const testkit::Files after = testkit::folder_files(z->root());
      const std::string faults = testkit::judge_fault_run({f, trail, before, after_clean, after}, stored);
      EXPECT_EQ(faults, "") << "exit " << f.exit_code << "\n" << f.out << f.err;
      ++runs;
      if (f.exit_code != 0 || trail) ++failed;
    }
  }
  // Most of the calls matter: the writes all do.
  EXPECT_GE(failed, counts.at("write"));
  EXPECT_GT(runs, failed);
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
  std::string map = z->tmp() + "/dega.res";
  for (char& c : map)
    if (c == '/') c = '\\';
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "File error on unit 13, file \"" + map + "\": open: cannot open the file (Permission denied)\n");
  EXPECT_EQ(testkit::read_bytes(z->tmp() + "/erreur.tmp"), "@(#)slopesel.cpp 1.1 21/12/26 ZLM\r\n");
  EXPECT_EQ(testkit::read_bytes(z->tmp() + "/dega.res"), pass_file());
}

}  // namespace
