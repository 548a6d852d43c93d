// The limits of the first-generation kernel, in child processes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "sweep/fin1/kernel1.h"
#include "sweep/tests/kernel_fixture.h"
#include "tools/testkit/lines.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("fin1kernel_process_test.cpp ZLM")

namespace {

struct Zone {
  Zone() { EXPECT_TRUE(platform::make_directory(dir.file("tmp"))); }
  platform::RunResult run(const std::string& scenario) const {
    return testkit::run("sweepfin1_fin1kernel", {scenario},
                        {"ZLMTMPDIR=" + dir.file("tmp"), "ZLMZONE=" + dir.path()}, dir.path());
  }
  std::string tmp(const std::string& name) const { return dir.file("tmp/" + name); }
  testkit::TempDir dir;
};

using testkit::lines;  // the trail file's lines end in CR LF

const std::string kTail = std::string(18, ' ') + "to many points call your support";

// Stopped through the error trail: exit code 0, erreur.tmp left, the report lines first on
// the console and in the trail file, then the error block with the number line.
void expect_stopped(const Zone& z, const platform::RunResult& r, const std::vector<std::string>& report,
                    const std::string& number) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(testkit::exists(z.tmp("erreur.tmp")));
  const auto out = lines(r.out);
  ASSERT_GE(out.size(), report.size() + 5) << r.out;
  for (std::size_t i = 0; i < report.size(); ++i) EXPECT_EQ(out[i], report[i]);
  EXPECT_EQ(out[report.size()], " *** The following error(s) occurred ***");
  EXPECT_EQ(out[report.size() + 2], number);
  EXPECT_EQ(out[report.size() + 3], " in program : @(#)fin1kernel.cpp ZLM");
  EXPECT_EQ(out.back(), "Stop - Program terminated.");
  const auto trail = lines(testkit::read_bytes(z.tmp("zlmerror.prg")));
  ASSERT_GE(trail.size(), report.size());
  for (std::size_t i = 0; i < report.size(); ++i) EXPECT_EQ(trail[i], report[i]);
}

TEST(Fin1KernelReports, ActiveCandidatesStopWithoutHalving) {
  // The same candidates fit once the band is halved (the section sweep's kernel).
  {
    sweep::KernelConfig c = sweep::fin1::first_generation_config();
    c.halve_candidate_band = true;
    c.sections = c.section_storage = c.active_sections = 10;
    c.segments = c.examined = 10;
    c.candidate_memory = 200;
    c.active_candidates = 30;
    c.near_candidates = 200;
    kerneltest::Rig rig(c);
    sweep::ProjectionKernel& k = *rig.kernel;
    for (int i = 1; i <= 100; ++i) k.candidates().put(i, sweep::Candidate{float(i - 1), 0.0f, 0.0f, 0.0f, 4});
    int live = 100, active = 0;
    float next = 0.0f;
    k.listcer(0.0f, 0.0f, 50.0f, live, next, active);
    EXPECT_EQ(active, 28);
    EXPECT_EQ(k.candidate_band(), 25.0f);
  }
  Zone z;
  expect_stopped(z, z.run("ncerm"), {" ncerm        31" + kTail, "try to reduce the radius"},
                 " Error number  100 : ncerm");
}

TEST(Fin1KernelReports, CrowdedFineListStopsWithLpoint) {
  Zone z;
  expect_stopped(z, z.run("lpoint"), {" nu         6" + kTail, "try to reduce the radius"},
                 " Error number  100 : lpoint");
}

TEST(Fin1KernelFiles, CandidatesBeyondMemoryGoToTheScratchFileWithTheirKind) {
  Zone z;
  const auto r = z.run("cer");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "done 4\n");
  // Records 3 and 4 (20 bytes each, from offset 40): u, z, reach, d2 as little-endian
  // 4-byte reals, the kind as a 2-byte integer and two zero bytes. Records 1 and 2 are
  // never written (positions 1 and 2 are in memory).
  const std::string want = std::string(40, '\0') +
                           std::string("\x00\x00\x40\xc0"  // u -3.0
                                       "\x00\x00\x80\xbf"  // z -1.0
                                       "\xf3\x04\x35\x3f"  // reach sqrt(0.75^2 - 0.25^2)
                                       "\x00\x00\x80\x3d"  // d2 0.0625
                                       "\x04\x00\x00\x00"  // kind 4
                                       "\x00\x00\x60\x41"  // u 14.0
                                       "\x00\x00\x90\x40"  // z 4.5
                                       "\xfc\xfd\xfd\x3f"  // reach sqrt(4 - 0.0625)
                                       "\x00\x00\x80\x3d"  // d2 0.0625
                                       "\x03\x00\x00\x00",  // kind 3
                                       40);
  const std::string got = testkit::read_bytes(z.tmp("cer.tmp"));
  EXPECT_EQ(got, want) << testkit::hex(got);
}

TEST(Fin1KernelFiles, ContactPointsBeyondMemoryGoToBilTmp) {
  Zone z;
  const auto r = z.run("bil");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "1 1 2 3 0.5 4\n2 4 5 6 0.25 3\n3 -1.5 2.5 0 0.22 3\n4 8 -2 1 1 0\n");
  // Records 3 and 4 from offset 40: x, y, z, the kind (2 bytes), r, two zero bytes.
  const std::string want = std::string(40, '\0') +
                           std::string("\x00\x00\xc0\xbf"  // x -1.5
                                       "\x00\x00\x20\x40"  // y 2.5
                                       "\x00\x00\x00\x00"  // z 0
                                       "\x03\x00"            // kind 3
                                       "\xae\x47\x61\x3e"  // r 0.22
                                       "\x00\x00"
                                       "\x00\x00\x00\x41"  // x 8
                                       "\x00\x00\x00\xc0"  // y -2
                                       "\x00\x00\x80\x3f"  // z 1
                                       "\x00\x00"            // kind 0
                                       "\x00\x00\x80\x3f"  // r 1
                                       "\x00\x00",
                                       40);
  const std::string got = testkit::read_bytes(z.tmp("bil.tmp"));
  EXPECT_EQ(got, want) << testkit::hex(got);
}

}  // namespace
