// The zones of the fault sweeps of sweepfin2 and sweepfin1 (tools/testkit/fault_sweep.h):
// each made once by zonegen and sweepprep, with the flag files that steer the sweep put in
// after sweepprep ran, then copied for the run without fault and for every run under a
// fault.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/generated_zone.h"
#include "tools/testkit/testkit.h"

namespace faultzones {

struct ZoneSetup {
  const char* name;                   // a word, for the test name
  std::vector<std::string> args;      // zonegen's
  std::vector<std::string> tmp_files; // "name=bytes" put into $TMP after sweepprep
  bool debug = false;                 // dbug.tmp in the zone's folder
};

// A plane of 7 x 7 points under the window 0..6 x 0..6, ball 1, sections 2 apart, the
// unit-step strategy 203; a pass file and a safety height of an earlier run, which the run
// replaces.
inline ZoneSetup plain_zone() {
  return {"plain",
          {"--radius", "1", "--step", "2", "--strategy", "203", "--window", "0,6,0,6", "--surface",
           "plane,x=0,y=0,lx=6,ly=6,nu=7,nv=7"},
          {},
          false};
}

// Strategy 601 with the corner output (con3d.tmp: t1.res and outil1.usiNEW), section mode
// (section.res), the flat-area mode with both gaps, the piece border off, the debug
// listing; five planes stacked, a part-base list and two segments of section.int: with
// tiny capacities the elements, contact points and candidates spill to tec.tmp, bil.tmp and
// cer.tmp.
inline ZoneSetup flags_zone() {
  return {"flags",
          {"--radius", "1", "--step", "1", "--strategy", "601", "--window", "0,6,0,6", "--surface",
           "plane,x=0,y=0,lx=6,ly=6,nu=7,nv=7", "--stack", "5,0.5", "--polyline", "1:0,0,3/3,3,3/6,0,3/6,6,3",
           "--segment", "0,1,4,6,1,4", "--segment", "1,0,4,1,6,4"},
          {"con3d.tmp=\r\n", "section.tmp=\r\n", "plat.tmp=\r\n", "gap.tmp= 0.2\r\n", "gap2.tmp= 0.1\r\n",
           "nobordpiece.tmp=\r\n"},
          true};
}

// The unit-step strategy 203 over the same stack, list and segments without flags but the
// step of ebv.tmp: passes and a clearance map, and with tiny capacities every spill.
inline ZoneSetup spill_zone() {
  return {"spill",
          {"--radius", "1", "--step", "1", "--tolerance", "1.5", "--strategy", "203", "--window", "0,6,0,6",
           "--surface", "plane,x=0,y=0,lx=6,ly=6,nu=7,nv=7", "--stack", "5,0.5", "--polyline",
           "1:0,0,3/3,3,3/6,0,3/6,6,3", "--segment", "0,1,4,6,1,4", "--segment", "1,0,4,1,6,4"},
          {"ebv.tmp=\r\n"},
          false};
}

// The zone of a setup, prepared by sweepprep, with the earlier outputs the sweep replaces.
inline std::unique_ptr<testkit::GeneratedZone> prepared(const ZoneSetup& s) {
  auto z = std::make_unique<testkit::GeneratedZone>(s.args);
  EXPECT_EQ(z->generated().exit_code, 0) << z->generated().err;
  const platform::RunResult p = z->run("sweepprep");
  EXPECT_EQ(p.exit_code, 0) << p.out << p.err;
  EXPECT_FALSE(testkit::exists(z->tmp() + "/erreur.tmp")) << p.out;
  for (const std::string& f : s.tmp_files) {
    const std::size_t eq = f.find('=');
    EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/" + f.substr(0, eq), f.substr(eq + 1)));
  }
  if (s.debug) {
    EXPECT_TRUE(testkit::write_bytes(z->zone() + "/dbug.tmp", ""));
  }
  EXPECT_TRUE(testkit::write_bytes(z->zone() + "/outil1.usi", "old passes"));
  EXPECT_TRUE(testkit::write_bytes(z->zone() + "/outil1.zma", " 12.00000\r\n"));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/dega.res", "old map"));
  return z;
}

// One sweep: a program over a zone, one group of kinds of file call, one error.
enum class Calls { opens, writes, others };  // others: sync, rename and unlink
struct SweepCase {
  const char* program;
  const char* ident;  // the trail's text
  ZoneSetup (*zone)();
  const char* error;
  Calls calls;
};

inline const char* calls_name(Calls c) { return c == Calls::opens ? "open" : c == Calls::writes ? "write" : "other"; }

inline void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.program << " in the " << c.zone().name << " zone, " << calls_name(c.calls) << " calls, " << c.error;
}

inline std::string case_name(const testing::TestParamInfo<SweepCase>& info) {
  std::string name =
      std::string(info.param.zone().name) + "_" + calls_name(info.param.calls) + "_" + info.param.error;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The cases of a program: each zone, each group of calls, each error (the program with
// tiny capacities for the zones with flags and spills).
inline std::vector<SweepCase> sweep_cases(const char* program, const char* tiny_program, const char* ident) {
  std::vector<SweepCase> out;
  for (ZoneSetup (*zone)() : {plain_zone, flags_zone, spill_zone})
    for (Calls calls : {Calls::opens, Calls::writes, Calls::others})
      for (const char* error : {"EACCES", "ENOSPC", "EIO"})
        out.push_back({zone == plain_zone ? program : tiny_program, ident, zone, error, calls});
  return out;
}

// Every counted call of the case's group in the program's run failing in turn with the
// case's error: judged by judge_fault_run against the run without fault, the
// parameter sets, the stores and the safety height never torn.
// The stored files a failed run must leave whole: the parameter files, the tool's depth map,
// and the zone and tool stores (each still empty of records).
inline std::vector<testkit::StoredFile> stored_files(const testkit::GeneratedZone& zone) {
  auto rel = [&zone](const std::string& path) { return testkit::relative_path(zone, path); };
  auto empty_store = [](const std::string& b) { return b == testkit::empty_record_store(); };
  return {
      {rel(zone.tmp() + "/outil.par"), {}},
      {rel(zone.zone() + "/outil1.par"), {}},
      {rel(zone.zone() + "/outil1.zma"), {}},
      {rel(zone.zone() + "/zone.inf"), empty_store},
      {rel(zone.zone() + "/outil1.inf"), empty_store},
  };
}

inline void sweep_every_call(const SweepCase& c) {
  const ZoneSetup setup = c.zone();
  const std::unique_ptr<testkit::GeneratedZone> made = prepared(setup);
  testkit::GeneratedZone clean_zone(testkit::GeneratedZone::CopyOf{*made});
  ASSERT_EQ(clean_zone.generated().exit_code, 0);
  const testkit::CleanRun clean = testkit::clean_run(clean_zone, c.program);
  ASSERT_EQ(clean.result.exit_code, 0) << clean.result.out << clean.result.err;
  ASSERT_FALSE(testkit::exists(clean_zone.tmp() + "/erreur.tmp")) << clean.result.out;
  ASSERT_GT(clean.counts.at("write"), 0);
  // The run wrote its passes over the earlier ones.
  const std::string usi = testkit::relative_path(clean_zone, clean_zone.zone() + "/outil1.usi");
  ASSERT_NE(clean.after.count(usi) ? clean.after.at(usi) : "", "old passes");

  const std::vector<testkit::StoredFile> stored = stored_files(clean_zone);
  std::vector<testkit::FaultKindError> kinds;
  if (c.calls == Calls::opens) kinds.push_back({"open", c.error});
  if (c.calls == Calls::writes) kinds.push_back({"write", c.error});
  if (c.calls == Calls::others)
    for (const char* kind : {"sync", "rename", "unlink"}) kinds.push_back({kind, c.error});
  const testkit::FaultSweepResult sweep = testkit::sweep_faults(
      [&made] { return std::make_unique<testkit::GeneratedZone>(testkit::GeneratedZone::CopyOf{*made}); }, c.program,
      clean, kinds, stored, std::string("@(#)") + c.ident);
  for (const auto& [fault, what] : sweep.faults)
    ADD_FAILURE() << fault << " (" << clean.path_of(fault) << "):\n" << what;
  // Every call of the group was failed in turn; a write that fails ends some runs as
  // failures (the write of a lock may not).
  long calls = 0;
  for (const testkit::FaultKindError& k : kinds) calls += std::min(clean.counts.at(k.kind), 400L);
  EXPECT_EQ(sweep.runs, calls);
  EXPECT_GT(sweep.runs, 0);
  if (c.calls == Calls::writes) {
    EXPECT_GT(sweep.failed, 0);
  }
}

// A full disk while the program writes one of its outputs: from the first write on that
// file (and from its middle and its last one), every write of the run fails with ENOSPC, the
// trail's and the report's among them. Each run ends as a failure (its trail, or exit code 1
// with the reason) with the stored files whole; none ends as a success with less written.
// The outputs are named "zone/<name>" (the zone's folder) or "tmp/<name>" ($TMP).
inline void full_disk_while_writing(const char* program, const char* ident,
                                    const std::vector<std::string>& outputs) {
  const std::unique_ptr<testkit::GeneratedZone> made = prepared(plain_zone());
  testkit::GeneratedZone clean_zone(testkit::GeneratedZone::CopyOf{*made});
  const testkit::CleanRun clean = testkit::clean_run(clean_zone, program);
  ASSERT_EQ(clean.result.exit_code, 0) << clean.result.out << clean.result.err;
  const std::vector<testkit::StoredFile> stored = stored_files(clean_zone);
  // The first and the middle write on each output.
  std::vector<std::string> faults;
  for (const std::string& output : outputs) {
    // "zone/<name>" or "tmp/<name>".
    const std::string path = output.starts_with("tmp/") ? clean_zone.tmp() + output.substr(3)
                                                         : clean_zone.zone() + output.substr(4);
    std::vector<long> writes;
    for (long n = 1; n <= clean.counts.at("write"); ++n)
      if (clean.path_of("write:" + std::to_string(n) + ":ENOSPC") == path) writes.push_back(n);
    ASSERT_FALSE(writes.empty()) << program << " writes nothing on " << output;
    for (long n : {writes.front(), writes[writes.size() / 2], writes.back()}) {
      const std::string f = "write:" + std::to_string(n) + "+:ENOSPC";
      if (std::find(faults.begin(), faults.end(), f) == faults.end()) faults.push_back(f);
    }
  }
  std::vector<std::string> found(faults.size());
  testkit::run_cases(faults.size(), [&](std::size_t i) {
    testkit::GeneratedZone z(testkit::GeneratedZone::CopyOf{*made});
    z.add_env("ZLM_FAULT=" + faults[i]);
    const platform::RunResult r = z.run(program);
    const std::string trail_file = z.tmp() + "/erreur.tmp";
    const bool trail = testkit::exists(trail_file);
    const testkit::Files after = testkit::folder_files(z.root());
    std::string what = testkit::judge_fault_run({r, trail, clean.before, clean.after, after}, stored);
    if (r.exit_code == 0 && !trail) what += "ended as a success on a full disk\n";
    if (trail && r.exit_code == 0 && testkit::read_bytes(trail_file) != std::string("@(#)") + ident + "\r\n")
      what += "the trail holds " + testkit::hex(testkit::read_bytes(trail_file)) + "\n";
    if (!what.empty()) found[i] = what + "exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
  });
  for (std::size_t i = 0; i < faults.size(); ++i)
    if (!found[i].empty()) ADD_FAILURE() << program << " " << faults[i] << ":\n" << found[i];
}

}  // namespace faultzones
