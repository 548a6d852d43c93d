// Both sweeps (sweepfin2, sweepfin1) as processes on a $TMP/section.int cut at several
// points or broken: only its end mark ends it, so every cut is the unit layer's run-time
// error naming the file (exit code 1, the trail left), never a shorter tool path; the whole
// file's segments raise the tool path as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sweep/tests/input_cases.h"

namespace {

using inputcases::Zone;

// Three segments across the window, above the plane the ball rests on.
std::string segments_file() {
  std::string recs;
  for (const auto& s : std::vector<std::vector<float>>{{2, 1, 4, 2, 9, 4}, {5, 1, 4.5f, 5, 9, 4.5f}, {8, 1, 5, 8, 9, 5}})
    recs += passbytes::record(testkit::le_reals({s[0], s[1], s[2], s[3], s[4], s[5]}));
  return passbytes::file(recs);
}

TEST(SweepCutSegments, ACutOrBrokenSectionFileEndsTheRunNamingIt) {
  const std::string whole = segments_file();
  ASSERT_EQ(whole.size(), 1u + 3u * 26u + 1u);
  std::string changed = whole;
  changed[1 + 26 + 25] = 7;  // the second record's closing length byte
  const std::string cut_mark = "the file ends without its end mark 0x82 (cut where a record should start)";
  const std::string inside = "the file ends inside a record";
  struct Case {
    const char* what;
    std::string bytes, reason;
  };
  const std::vector<Case> cases = {
      {"without its end mark", whole.substr(0, whole.size() - 1), cut_mark},
      {"at a record boundary after one segment", whole.substr(0, 1 + 26), cut_mark},
      {"before the last closing byte", whole.substr(0, whole.size() - 2), inside},
      {"inside a segment", whole.substr(0, 1 + 26 + 13), inside},
      {"its first byte alone", whole.substr(0, 1), cut_mark},
      {"a changed closing byte", changed, "closing length byte 0x07 differs from the opening byte 0x18"},
      {"a record of 5 reals", passbytes::file(passbytes::real_record({1, 2, 3, 4, 5})), "the record holds 20 bytes, more are asked"},
  };
  for (const char* program : {"sweepfin2", "sweepfin1"}) {
    SCOPED_TRACE(program);
    // The whole file: the run ends well and the segments raise the passes above the ball's
    // rest on the plane (the clean zone's height 3).
    {
      Zone z(inputcases::clean_args());
      ASSERT_EQ(z.run("sweepprep").exit_code, 0);
      z.put_tmp("section.int", whole);
      const auto r = inputcases::run_with_deadline(z, program);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
      float tool = 0;
      int direction = 0;
      std::vector<finzone::Pass> passes;
      ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, direction, passes));
      ASSERT_FALSE(passes.empty());
      float highest = 0;
      for (const auto& p : passes)
        for (const auto& q : p.points) highest = std::max(highest, q.z);
      EXPECT_GT(highest, 5.0f) << "the segments were not taken";
      EXPECT_EQ(z.tmp("section.int"), whole);
    }
    testkit::run_cases(cases.size(), [&](std::size_t i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.what);
      Zone z(inputcases::clean_args());
      ASSERT_EQ(z.run("sweepprep").exit_code, 0);
      z.put_tmp("section.int", c.bytes);
      const auto r = inputcases::run_with_deadline(z, program);
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      // The last line of the error output is the run-time error.
      const std::vector<std::string> lines = testkit::lines(r.err);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().rfind("File error on unit ", 0), 0u) << r.err;
      const std::string tail = "section.int\": read: " + c.reason;
      EXPECT_EQ(lines.back().substr(lines.back().size() - std::min(lines.back().size(), tail.size())), tail) << r.err;
      EXPECT_TRUE(z.in_tmp("erreur.tmp"));
      EXPECT_EQ(z.tmp("section.int"), c.bytes);
    });
  }
}

}  // namespace
