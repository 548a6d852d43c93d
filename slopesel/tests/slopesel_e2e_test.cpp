// slopesel run as a process in a fabricated work zone: a hand-worked pass byte for byte, the
// console, the files it makes, and the error trail at the start and the end.
#include <gtest/gtest.h>

#include <string>

#include "core/ident.h"
#include "slopesel/tests/sel_fixtures.h"

ZLM_IDENT("slopesel_e2e_test.cpp ZLM")

using namespace selfix;
using testkit::hex;

namespace {

const std::string kIdent = "@(#)slopesel.cpp ZLM";

// The pass end record of the sweep's files: (99999.0, 99999.0, 99999).
const std::string kSweepEnd = rec(R(99999.0f) + R(99999.0f) + I(99999));
// slopesel's own pass end record: two fields.
const std::string kEnd2 = rrec({99999.0f, 99999.0f});

// The hand-worked case. Parameters: P(3) 0.5 (L = 0.5), P(9) 0.1 (no 3-D test), P(18) 100,
// A = 45 (T = tan(45 x 0.017444445) = 0.99920), no safety height (H = 100, V = 99.8).
//
// Pass 1 at w = 5: (0,0) (1.5,0) (2.5,1) (4,1) (5,2) (6.5,2). Resampled at S = 0.5: the flats
// of length 1.5 in c = int(3) + 1 = 4 pieces of 0.375, the ramps of length 1.414 in
// int(2.83) + 1 = 3 pieces, so M = 19:
//   1 (0,0)  2..5 flat to (1.5,0)  6..8 ramp to (2.5,1)  9..12 flat to (4,1)
//   13..15 ramp to (5,2)  16..19 flat to (6.5,2)
// E: points 1-4 and 16-19, and the input points 5, 8, 12, 15, 19.
// K by slope: the ramps' points 5..8 and 12..15; both runs are longer than L, the gaps 9..11
// (0.75) longer than G. Run boundaries: 5 (start), 8 (end, 10 skipped), 12 (start), 15 (end).
// Written: (1.5,0) (2.5,1), the GapRecord with u(11) = 2.5 + 0.75 x 1.5 = 3.625, (4,1) (5,2).
//
// Pass 2 at w = 6 lies above the lift level: its heights are read as V + 1 = 100.8 >= H, so
// nothing is kept. Pass 3 at w = 7 has one point.
std::string hand_pass_file() {
  return segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({0.0f, 0.0f}) + rrec({1.5f, 0.0f}) + rrec({2.5f, 1.0f}) +
                 rrec({4.0f, 1.0f}) + rrec({5.0f, 2.0f}) + rrec({6.5f, 2.0f}) + kSweepEnd + rrec({6.0f}) +
                 rrec({0.0f, 150.0f}) + rrec({1.0f, 150.0f}) + rrec({2.0f, 160.0f}) + kSweepEnd + rrec({7.0f}) +
                 rrec({1.0f, 1.0f}) + kSweepEnd);
}
std::string hand_map_file() {
  return segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({0.0f, 0.0f}) + rrec({6.5f, 2.0f}) + kSweepEnd +
                 rrec({6.0f}) + rrec({0.0f, 0.0f}) + kSweepEnd + rrec({7.0f}) + kSweepEnd);
}
std::string hand_output() {
  return segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({1.5f, 0.0f}) + rrec({2.5f, 1.0f}) +
                 rrec({3.625f, 99999.0f}) + rrec({4.0f, 1.0f}) + rrec({5.0f, 2.0f}) + kEnd2 + rrec({6.0f}) + kEnd2 +
                 rrec({7.0f}) + kEnd2);
}

TEST(SlopeselRun, HandWorkedPassesByteForByte) {
  WorkZone z;
  z.params();
  z.put_zone("outil1.usi", hand_pass_file());
  z.put_tmp("dega.res", hand_map_file());
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, good_console(3));
  EXPECT_EQ(hex(z.tmp("outil.usi")), hex(hand_output()));
  // The trail ended; the overflow files are there, empty (every point fitted in memory);
  // the inputs are untouched.
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
  EXPECT_TRUE(z.in_tmp("zlmdv3.tmp"));
  EXPECT_EQ(z.tmp("zlmdv3.tmp"), "");
  EXPECT_TRUE(z.in_tmp("dega.new"));
  EXPECT_EQ(z.tmp("dega.new"), "");
  EXPECT_EQ(z.zone("outil1.usi"), hand_pass_file());
  EXPECT_EQ(z.tmp("dega.res"), hand_map_file());
}

TEST(SlopeselRun, ShortGapIsBridged) {
  // (0,0) (1.5,0) (2.5,1) (2.55,1) (3.55,2) (5.05,2): the flat of 0.05 between the ramps is
  // resampled in two pieces; its middle point (2.525) is a gap of one point, of length 0,
  // bridged. One run: (1.5,0) (2.5,1) (2.55,1) (3.55,2), without a GapRecord; the bridged
  // point is not marked, so it is not written.
  WorkZone z;
  z.params();
  z.put_zone("outil1.usi", segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({0.0f, 0.0f}) + rrec({1.5f, 0.0f}) +
                                   rrec({2.5f, 1.0f}) + rrec({2.55f, 1.0f}) + rrec({3.55f, 2.0f}) +
                                   rrec({5.05f, 2.0f}) + kSweepEnd));
  z.put_tmp("dega.res", segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + kSweepEnd));
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(hex(z.tmp("outil.usi")),
            hex(segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({1.5f, 0.0f}) + rrec({2.5f, 1.0f}) +
                        rrec({2.55f, 1.0f}) + rrec({3.55f, 2.0f}) + kEnd2)));
}

TEST(SlopeselRun, SecondRunStartsCleanAndMakesEveryOutputAnew) {
  WorkZone z;
  z.params();
  z.put_zone("outil1.usi", hand_pass_file());
  z.put_tmp("dega.res", hand_map_file());
  auto first = z.run();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  ASSERT_FALSE(z.in_tmp("erreur.tmp"));
  // Left-overs in the outputs.
  z.put_tmp("outil.usi", std::string(300, 'x'));
  z.put_tmp("zlmdv3.tmp", std::string(100, 'y'));
  z.put_tmp("dega.new", std::string(100, 'z'));
  auto second = z.run();
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(hex(z.tmp("outil.usi")), hex(hand_output()));
  EXPECT_EQ(z.tmp("zlmdv3.tmp"), "");
  EXPECT_EQ(z.tmp("dega.new"), "");
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
}

TEST(SlopeselRun, SafetyHeightSetsTheClearanceHeightAndTheLiftLevel) {
  // Safety height 0.9 and P(20) = 1: H = 1.1 and V = 0.9 + 2 = 2.9, so the heights 2 of the
  // hand-worked pass 1 are read as V + 1 = 3.9. The second ramp then ends at or above H and
  // is not subdivided: (4,1) (5,3.9) (6.5,3.9), and marqpente keeps none of it. The first
  // ramp stays as in the hand-worked case.
  WorkZone z;
  z.params({{20, 1}});
  z.safety_height(1, 0.9f);
  z.put_zone("outil1.usi", hand_pass_file());
  z.put_tmp("dega.res", hand_map_file());
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, good_console(3));
  EXPECT_EQ(hex(z.tmp("outil.usi")),
            hex(segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({1.5f, 0.0f}) + rrec({2.5f, 1.0f}) + kEnd2 +
                        rrec({6.0f}) + kEnd2 + rrec({7.0f}) + kEnd2)));
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
}

TEST(SlopeselRun, MissingClearanceMapGivesTheHeaderAlone) {
  WorkZone z;
  z.params();
  z.put_zone("outil1.usi", hand_pass_file());
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, good_console(0));
  EXPECT_EQ(hex(z.tmp("outil.usi")), hex(segfile(rec(R(2.5f) + I(0)))));
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
}

// ---- the error trail ----

TEST(SlopeselTrail, MissingParametersStopWithTheTrailLeftAndTheNextRunStops) {
  WorkZone z;
  z.put_zone("outil1.usi", hand_pass_file());
  z.put_tmp("dega.res", hand_map_file());
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "erreur opening file outil.dat or outil.par\nStop - Program terminated.\n");
  EXPECT_EQ(z.tmp("erreur.tmp"), kIdent + "\r\n");
  // The outputs were created before the parameters were found missing; the output holds
  // nothing.
  EXPECT_TRUE(z.in_tmp("outil.usi"));
  EXPECT_TRUE(z.in_tmp("zlmdv3.tmp"));
  EXPECT_FALSE(z.in_tmp("dega.new"));

  // The next run, with parameters, stops on the trail before doing anything.
  z.params();
  r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, " A previous error has been detected. Previous program was:\n - " + kIdent +
                       "\nStop - Program terminated.\n");
  EXPECT_TRUE(z.in_tmp("erreur.tmp"));
  EXPECT_FALSE(z.in_tmp("dega.new"));

  // Once the trail is cleared, the run goes through.
  platform::remove_file(z.tmp_dir().file("erreur.tmp"));
  r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(hex(z.tmp("outil.usi")), hex(hand_output()));
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
}

TEST(SlopeselTrail, MissingPassFileEndsWithARunTimeErrorNamingIt) {
  WorkZone z;
  z.params();
  z.put_tmp("dega.res", hand_map_file());
  auto r = z.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("File error on unit 13, file \""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("outil1.usi\": open: "), std::string::npos) << r.err;
  EXPECT_EQ(z.tmp("erreur.tmp"), kIdent + "\r\n");
}

TEST(SlopeselTrail, EmptyPassFileEndsWithARunTimeError) {
  WorkZone z;
  z.params();
  z.put_zone("outil1.usi", "");
  z.put_tmp("dega.res", hand_map_file());
  auto r = z.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("File error on unit 13, file \""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("read: end of file"), std::string::npos) << r.err;
  EXPECT_EQ(z.tmp("erreur.tmp"), kIdent + "\r\n");
}

TEST(SlopeselTrail, FewerPassesThanMapSectionsStopWithTheTrailLeft) {
  WorkZone z;
  z.params();
  // Two passes of the hand-worked file, four map sections.
  z.put_zone("outil1.usi", segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({0.0f, 0.0f}) + rrec({1.5f, 0.0f}) +
                                   rrec({2.5f, 1.0f}) + rrec({4.0f, 1.0f}) + rrec({5.0f, 2.0f}) +
                                   rrec({6.5f, 2.0f}) + kSweepEnd + rrec({7.0f}) + kSweepEnd));
  z.put_tmp("dega.res", segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + kSweepEnd + rrec({6.0f}) + kSweepEnd +
                                rrec({7.0f}) + kSweepEnd + rrec({8.0f}) + kSweepEnd));
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string tail = "Stop - Program terminated.\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.out.find(std::string(71, ' ')), std::string::npos);
  EXPECT_EQ(z.tmp("erreur.tmp"), kIdent + "\r\n");
  // The passes read before the end are in the output, which the exit closed.
  EXPECT_EQ(hex(z.tmp("outil.usi")),
            hex(segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({1.5f, 0.0f}) + rrec({2.5f, 1.0f}) +
                        rrec({3.625f, 99999.0f}) + rrec({4.0f, 1.0f}) + rrec({5.0f, 2.0f}) + kEnd2 +
                        rrec({7.0f}) + kEnd2)));
}

TEST(SlopeselTrail, PassFileBrokenInsideAPassIsANumberedError) {
  WorkZone z;
  z.params();
  // The file ends after two points of its only pass.
  std::string f = "\x4B" + rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({0.0f, 0.0f}) + rrec({1.5f, 0.0f});
  z.put_zone("outil1.usi", f + "\x82");
  z.put_tmp("dega.res", segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + kSweepEnd));
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" *** The following error(s) occurred ***\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Error number   31 : unit 13, file \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the file ends inside a section\n in program : " + kIdent + "\nStop - Program terminated.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(z.tmp("erreur.tmp"), kIdent + "\r\n");
  EXPECT_TRUE(z.in_tmp("zlmerror.prg"));
}

// A clearance map that stops short of its end mark, or whose header or records do not read,
// is no shorter map: the run ends with the unit layer's run-time error naming the map (exit
// code 1, the trail left), never with fewer passes selected. The whole map gives the
// hand-worked output.
TEST(SlopeselTrail, ACutOrBrokenMapEndsTheRunNamingIt) {
  const std::string whole = hand_map_file();
  ASSERT_EQ(whole.size(), 102u);
  std::string closing = whole;
  closing[10] = 7;  // the header's closing length byte
  std::string mark_inside = whole;  // the second section's start: its length byte as the end mark
  ASSERT_EQ(mark_inside[51], 4);
  mark_inside[51] = char(0x82);
  const std::string cut_mark = "the file ends without its end mark 0x82 (cut where a record should start)";
  const std::string inside = "the file ends inside a record";
  struct Case {
    const char* what;
    std::string bytes, reason;  // reason empty: the run succeeds
  } cases[] = {
      {"the whole map", whole, ""},
      {"without its end mark", whole.substr(0, 101), cut_mark},
      {"half its bytes (after the first section)", whole.substr(0, 51), cut_mark},
      {"after a point, inside a section", whole.substr(0, 27), cut_mark},
      {"before the last closing byte", whole.substr(0, 100), inside},
      {"inside a segment", whole.substr(0, 94), inside},
      {"inside the header", whole.substr(0, 5), inside},
      {"its first byte alone", whole.substr(0, 1), cut_mark},
      {"no record at all", "", "end of file: no header record"},
      {"a changed closing byte of the header", closing, "closing length byte 0x07 differs from the opening byte 0x08"},
      {"a header of 4 bytes", segfile(rrec({2.5f}) + rrec({5.0f}) + kSweepEnd), "the header record holds 4 bytes, 8 are needed"},
      {"the end mark inside a section", segfile(rec(R(2.5f) + I(0)) + rrec({5.0f}) + rrec({0.0f, 0.0f})),
       "the file ends inside a section"},
      {"the end mark before the second section", mark_inside, "the end mark 0x82 stands before byte 53 of 102"},
      {"a byte after the end mark", whole + '\0', "the end mark 0x82 stands before byte 103 of 103"},
      {"a header of 129 bytes",
       segfile(testkit::segmented_record(R(2.5f) + I(0) + std::string(121, '\0')) + kSweepEnd),
       "a record longer than 128 bytes, more than a record of this file holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkZone z;
    z.params();
    z.put_zone("outil1.usi", hand_pass_file());
    z.put_tmp("dega.res", c.bytes);
    auto r = z.run();
    if (c.reason.empty()) {
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(r.out, good_console(3));
      EXPECT_EQ(hex(z.tmp("outil.usi")), hex(hand_output()));
      EXPECT_FALSE(z.in_tmp("erreur.tmp"));
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.out;
      EXPECT_EQ(r.err, "File error on unit 13, file \"" + z.tmp_dir().sys() + "\\dega.res\": read: " + c.reason + "\n");
      EXPECT_EQ(z.tmp("erreur.tmp"), kIdent + "\r\n");
    }
    EXPECT_EQ(z.tmp("dega.res"), c.bytes);
  }
}

// The pass file likewise: cut short of its end mark before its last pass ends, or inside a
// record, it is the pass file's numbered error 31 naming it; cut inside its header, the
// run-time error. (Without its end mark alone it holds every pass the map asks for: the
// selection reads no further than the last one, and its output is whole.)
TEST(SlopeselTrail, ACutPassFileIsRefusedNamingIt) {
  const std::string whole = hand_pass_file();
  {
    WorkZone z;
    z.params();
    z.put_zone("outil1.usi", whole.substr(0, whole.size() - 1));
    z.put_tmp("dega.res", hand_map_file());
    auto r = z.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, good_console(3));
    EXPECT_EQ(hex(z.tmp("outil.usi")), hex(hand_output()));
  }
  struct Case {
    const char* what;
    std::size_t keep;
    const char* reason;
    bool numbered;
  } cases[] = {
      {"at a record boundary inside a pass", 1 + 10 + 6 + 10, "the file ends without its end mark 0x82", true},
      {"before the last closing byte", whole.size() - 2, "the file ends inside a record", true},
      {"inside the header", 4, "the file ends inside a record", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkZone z;
    z.params();
    z.put_zone("outil1.usi", whole.substr(0, c.keep));
    z.put_tmp("dega.res", hand_map_file());
    auto r = z.run();
    const std::string line = "File error on unit 13, file \"" + z.zone_dir().sys() + "\\outil1.usi\": read: " + c.reason;
    if (c.numbered) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.out.find(" Error number   31 : " + line), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.out;
      EXPECT_EQ(r.err, line + "\n");
    }
    EXPECT_EQ(z.tmp("erreur.tmp"), kIdent + "\r\n");
  }
}

TEST(SlopeselTrail, OperationZeroIsRefusedBeforeItsPassesAreOverwritten) {
  WorkZone z;
  z.params({{2, 0}});
  // Operation 0's passes are $TMP/outil.usi, the output itself.
  z.put_tmp("outil.usi", hand_pass_file());
  z.put_tmp("dega.res", hand_map_file());
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" Error number   32 : outil.usi: the passes to select are the output file\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(z.tmp("outil.usi"), hand_pass_file());
  EXPECT_EQ(z.tmp("erreur.tmp"), kIdent + "\r\n");
}

}  // namespace
