// sweepprep run with a failure at every file call in turn (a full disk): the parameter file
// it rewrites is the old one or the new one, whole, whatever call fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sweepprep/tests/prep_zone.h"

using namespace prepfix;

namespace {

void prepare(WorkZone& z) {
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  z.part("entity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n");
}

TEST(SweepprepFaults, AFailureAtEveryFileCallLeavesTheParameterFileOldOrNew) {
  WorkZone clean;
  prepare(clean);
  const std::string before = clean.tmp("outil.par");
  clean.add_env("ZLM_FAULT_COUNT=" + clean.tmp_dir().file("counts"));
  auto r = clean.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_FALSE(clean.in_tmp("erreur.tmp"));
  const std::string after = clean.tmp("outil.par");
  const auto counts = testkit::fault_counts(clean.tmp_dir().file("counts"));
  ASSERT_GT(counts.at("write"), 0);
  for (const std::string& fault :
       testkit::fault_points(counts, {"open", "write", "sync", "rename", "unlink"}, "ENOSPC", 200)) {
    SCOPED_TRACE(fault);
    WorkZone z;
    prepare(z);
    z.add_env("ZLM_FAULT=" + fault);
    auto f = z.run();
    const std::string par = z.tmp("outil.par");
    EXPECT_TRUE(par == before || par == after) << par.substr(0, 200) << "\nexit " << f.exit_code << "\n" << f.err;
  }
}

}  // namespace
