// A computation program's main routine under core::run_program: a normal end, and an
// allocation that fails inside the work, which is the unit layer's run-time error (one
// standard-error line naming the memory, exit code 1, the exit routines run so the open
// units are closed, and the trail left behind), never an abort.
#include <gtest/gtest.h>

#include <string>

#include "tools/testkit/testkit.h"

namespace {

const std::string kIdent = "@(#)program.cpp ZLM";

TEST(RunProgram, AnAllocationThatFailsIsARunTimeErrorThroughTheTrail) {
  struct Case {
    const char* scenario;
    int exit_code;
    const char* out;
    const char* err;  // the start of standard error
    bool trail_left;
  } cases[] = {
      {"normal", 0, "done\n", "", false},
      {"badalloc", 1, "working\n", "Run-time error: not enough memory (std::bad_alloc)\n", true},
      {"length", 1, "working\n", "Run-time error: not enough memory (", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    testkit::TempDir zone;
    const std::string file = zone.sys() + "\\out.bin";
    auto r = testkit::run("core_program", {c.scenario, file},
                          {"ZLMTMPDIR=" + zone.sys(), "ZLMZONE=" + zone.sys()}, zone.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;  // 134 for an abort
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << r.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(r.err.back(), '\n');
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    } else {
      EXPECT_EQ(r.err, "");
    }
    // The unit was closed by the exit routines: its end mark is there.
    EXPECT_EQ(testkit::hex(testkit::read_bytes(zone.file("out.bin"))),
              testkit::hex(std::string("\x4b\x04\x07\x00\x00\x00\x04\x82", 8)));
    EXPECT_EQ(testkit::read_bytes(zone.file("erreur.tmp")), c.trail_left ? kIdent + "\r\n" : "");
  }
}

}  // namespace
