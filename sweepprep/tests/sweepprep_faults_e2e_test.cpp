// sweepprep run with a failure at every file call in turn (a full disk): the parameter file
// it rewrites is the old one or the new one, whole, whatever call fails; and in zones made
// by the work-zone generator, every run under a fault ends with the error trail or a
// non-zero exit code, or has written exactly what the run without fault writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "sweepprep/tests/prep_zone.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/generated_zone.h"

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
  const std::vector<std::string> faults =
      testkit::fault_points(counts, {"open", "write", "sync", "rename", "unlink"}, "ENOSPC", 200);
  // The runs at the same time, each in a zone of its own.
  testkit::run_cases(faults.size(), [&](std::size_t i) {
    SCOPED_TRACE(faults[i]);
    WorkZone z;
    prepare(z);
    z.add_env("ZLM_FAULT=" + faults[i]);
    auto f = z.run();
    const std::string par = z.tmp("outil.par");
    EXPECT_TRUE(par == before || par == after) << par.substr(0, 200) << "\nexit " << f.exit_code << "\n" << f.err;
  });
}

}  // namespace

namespace {

// ---- every file call of a run in a generated zone ----

// outil1.bin: the square -1..11 x -1..11 around the part.
std::string limit_square() {
  auto pt = [](float x, float y) { return R(x) + R(y) + R(0); };
  return segfile({pt(-1, -1), pt(11, -1), pt(11, 11), pt(-1, 11), pt(-1, -1)});
}

struct ZoneSetup {
  const char* what;
  std::vector<std::string> params;  // "K=V" over the generator's
  std::vector<const char*> tmp_flags;
  bool gap;  // $TMP/gap.tmp with the gap of the flat areas
  bool debug;
};

// A zone from the generator: a plane grid and a polyline, the limits of operation 1, the
// flag files, and the outputs of an earlier run, which this run replaces.
std::unique_ptr<testkit::GeneratedZone> generated(const ZoneSetup& s) {
  std::vector<std::string> args = {"--param", "3=2", "--param", "10=0.5", "--window", "0,10,0,10", "--surface",
                                   "plane,x=0,y=0,lx=10,ly=10,nu=11,nv=11", "--polyline", "2:0,0,0/5,5,0/10,0,0"};
  for (const std::string& p : s.params) args.insert(args.end(), {"--param", p});
  auto z = std::make_unique<testkit::GeneratedZone>(args);
  EXPECT_EQ(z->generated().exit_code, 0) << z->generated().err;
  EXPECT_TRUE(testkit::write_bytes(z->zone() + "/outil1.bin", limit_square()));
  for (const char* f : s.tmp_flags) EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/" + f, "\r\n"));
  if (s.gap) {
    EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/gap.tmp", " 0.2\r\n"));
  }
  if (s.debug) {
    EXPECT_TRUE(testkit::write_bytes(z->zone() + "/dbug.tmp", ""));
  }
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/zlm1.tmp", segfile({I(1)})));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/para.tmp", " 1.0 2.0\r\n"));
  return z;
}

// The numbers of a parameter file: columns 1 to 14 of its 140 lines, each ended by CR LF
// (empty when the file is not made of 140 such lines).
std::vector<std::string> parameter_values(const std::string& file) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at < file.size()) {
    const std::size_t e = file.find("\r\n", at);
    if (e == std::string::npos) return {};
    v.push_back(file.substr(at, std::min<std::size_t>(14, e - at)));
    at = e + 2;
  }
  if (v.size() != 140) return {};
  return v;
}

TEST(SweepprepFaults, EveryFileCallThatFailsEndsWithTheTrailOrLeavesTheCleanResult) {
  const ZoneSetup setups[] = {
      {"plain", {}, {}, false, false},
      {"section mode, flat areas, limits, ebv, debug listing and mode opt",
       {"28=402", "113=1"},
       {"section.tmp", "plat.tmp", "nega.tmp", "limdim.tmp", "ebv.tmp"},
       true,
       true},
  };
  for (const ZoneSetup& s : setups) {
    SCOPED_TRACE(s.what);
    auto z = generated(s);
    const testkit::CleanRun clean = testkit::clean_run(*z, "sweepprep");
    ASSERT_EQ(clean.result.exit_code, 0) << clean.result.out << clean.result.err;
    ASSERT_FALSE(testkit::exists(z->tmp() + "/erreur.tmp"));
    ASSERT_GT(clean.counts.at("write"), 0);

    const std::string par = testkit::relative_path(*z, z->tmp() + "/outil.par");
    const std::vector<std::string> clean_values = parameter_values(clean.after.at(par));
    ASSERT_FALSE(clean_values.empty());
    const std::vector<testkit::StoredFile> stored = {
        // A set written without its labels (the label texts could not be read) is whole.
        {par, [&clean_values](const std::string& b) { return parameter_values(b) == clean_values; }},
        {testkit::relative_path(*z, z->zone() + "/outil1.par"), {}},
        {testkit::relative_path(*z, z->zone() + "/zone.inf"),
         [](const std::string& b) { return b == testkit::empty_record_store(); }},
    };
    const testkit::FaultSweepResult sweep = testkit::sweep_faults(
        [&s] { return generated(s); }, "sweepprep", clean,
        {{"open", "EACCES"}, {"write", "ENOSPC"}, {"sync", "EIO"}, {"rename", "EACCES"}, {"unlink", "EIO"}}, stored,
        "@(#)sweepprep.cpp ZLM");
    for (const auto& [fault, what] : sweep.faults) ADD_FAILURE() << fault << ":\n" << what;
    EXPECT_GE(sweep.failed, clean.counts.at("write"));
  }
}

}  // namespace

namespace {

std::string system_form(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A flag file that the run takes in (or the marker of an earlier mode-opt run) and cannot
// delete would steer the next run too: the run-time error naming it, exit code 1, the trail
// left, the file still there.
TEST(SweepprepFaults, AFlagFileThatCannotBeDeletedStopsTheRun) {
  const char* flags[] = {"nega.tmp", "limdim.tmp", "plat.tmp", "sweep2.tmp", "ebv.tmp"};
  for (const char* flag : flags) {
    SCOPED_TRACE(flag);
    const ZoneSetup plain{"plain", {}, {}, false, false};
    auto z = generated(plain);
    ASSERT_TRUE(testkit::write_bytes(z->tmp() + "/" + flag, "\r\n"));
    z->add_env("ZLM_FAULT=unlink:1+:EACCES");
    z->add_env(std::string("ZLM_FAULT_MATCH=") + flag);
    const auto r = z->run("sweepprep");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "File error on file \"" + system_form(z->tmp() + "/" + flag) +
                         "\": delete: cannot delete the file (Permission denied)\n");
    EXPECT_EQ(testkit::read_bytes(z->tmp() + "/erreur.tmp"), "@(#)sweepprep.cpp ZLM\r\n");
    EXPECT_TRUE(testkit::exists(z->tmp() + "/" + flag));
  }
}

// In section mode the step is written back into the current set, which the section sweep
// reads: a set that cannot be written is the numbered error 11, the old set left whole.
TEST(SweepprepFaults, ASectionStepThatCannotBeWrittenBackIsError11) {
  struct Fault {
    const char* fault;
  } faults[] = {{"rename:1:EACCES"}, {"write:1+:ENOSPC"}, {"sync:1:EIO"}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.fault);
    const ZoneSetup section{"section", {}, {"section.tmp"}, false, false};
    auto z = generated(section);
    const std::string old = testkit::read_bytes(z->tmp() + "/outil.par");
    z->add_env(std::string("ZLM_FAULT=") + f.fault);
    z->add_env("ZLM_FAULT_MATCH=outil.par");
    const auto r = z->run("sweepprep");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(" *** The following error(s) occurred ***\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Error number   11 : outil.par\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("ecoutf : cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(testkit::read_bytes(z->tmp() + "/erreur.tmp"), "@(#)sweepprep.cpp ZLM\r\n");
    EXPECT_EQ(testkit::read_bytes(z->tmp() + "/outil.par"), old);
  }
}

}  // namespace
