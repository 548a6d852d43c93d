// The ends of the run of the block store and the evaluators, in a child process in a
// fabricated zone: the exact console text, exit code 0 and the trail left behind.
#include <gtest/gtest.h>

#include "curves/tests/curvezone.h"

using curvetest::fatal_lines;

TEST(CurveStoreStops, FatalErrorsOfTheStoreAndTheEvaluators) {
  struct Case {
    const char* scenario;
    std::string text;
  } cases[] = {
      {"alltyp-full", fatal_lines("alltyp", "Not enough memory for type 14 (8)")},
      {"catblc", " CATBLC - blocs  1 13  non-contiguous\nStop - Program terminated.\n"},
      {"libblc-seg", fatal_lines("libblc", "type 27 unknown @1")},
      {"nested", fatal_lines("lbccmp", "Composite curve @1 in a composite curve @1")},
      {"btbtyp", fatal_lines("btbtyp", "Invalid address: 0")},
      {"chktpb", fatal_lines("chktpb", "Bloc type 14 <> 40")},
      {"simple", fatal_lines("lbcsmp", "Unknown simple curve type: 40")},
      {"evcrb", fatal_lines("evcrb", "Unknown curve type : 40")},
      {"evccmp", "within\n" + fatal_lines("evccmp", "Component curve not found,u*100=125")},
      {"crbxyz", fatal_lines("srfeval crbxyz", "unknown type 22")},
      {"evsurf", fatal_lines("evsurf", "type 27 unknown")},
      {"crtmax", fatal_lines("crtmax", "vector non-unitaire")},
      {"calpoc", fatal_lines("calpoc", "type de courbe 27 inconnu")},
      {"dscrb-mode", fatal_lines("dscrb", "mode 1 unknown")},
  };
  for (const Case& c : cases) {
    curvetest::Zone zone;
    platform::RunResult r = zone.run("curves_curvestore", {c.scenario});
    EXPECT_EQ(r.exit_code, 0) << c.scenario;
    EXPECT_EQ(r.out, "started\n" + c.text) << c.scenario;
    EXPECT_TRUE(zone.trail_left()) << c.scenario;
  }
}

TEST(CurveStoreStops, AnAxisOfLengthOneWithinSinglePrecisionIsAccepted) {
  curvetest::Zone zone;
  platform::RunResult r = zone.run("curves_curvestore", {"crtmax-ok"});
  EXPECT_EQ(r.exit_code, 0);
  // A zero angle about a horizontal axis through (1, 2, 3): the trace line, then the frame,
  // the identity with a translation of (nearly) 0.
  const std::string head =
      "started\n CRTMAX - n= 1.000000\n crtmax:\n"
      "  1.000000  0.000000  0.000000\n  0.000000  1.000000  0.000000\n"
      "  0.000000  0.000000  1.000000\n";
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  const std::string last = r.out.substr(head.size());
  ASSERT_EQ(last.size(), 31u + 6u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::stod(last.substr(static_cast<std::size_t>(10 * k), 10)), 0.0, 1e-6);
  EXPECT_EQ(last.substr(30), "\nended\n");
  EXPECT_FALSE(zone.trail_left());
}

TEST(CurveStoreStops, StoreListingsAndBlockTexts) {
  curvetest::Zone zone;
  platform::RunResult r = zone.run("curves_curvestore", {"dump"});
  EXPECT_EQ(r.exit_code, 0);
  // A segment freed and reused by an arc, which takes its 9 words whole (8 asked, one
  // left), a frame after it, the rest free.
  std::string seg_words;
  const char* values[] = {"     14.00", "      3.00", "      4.50", "      6.00", "      7.50",
                          "      9.00", "     10.50", "     12.00", "     13.50"};
  auto index = [](int k) {
    std::string t = std::to_string(k);
    return std::string(4 - t.size(), ' ') + t;
  };
  // The data words from a + 2 (the type word is not listed).
  for (int k = 1; k < 9; ++k) seg_words += index(k + 2) + " :" + values[k] + "\n";
  std::string frame_words;
  for (int k = 13; k <= 24; ++k) frame_words += "  " + std::to_string(k) + " :      0.00\n";
  std::string back_words;
  for (int k = 1; k < 8; ++k) back_words += "  " + std::to_string(37 + k) + " :" + values[k] + "\n";
  const std::string expected =
      "started\n"
      " Pile *brief :\n   1 :     0    11*\n  11 :     1    25*\n  25 :    11  5000 \n5000 :    25     0*\n Fin de pile\n"
      " Pile full :\n************\n   1 :     0    11*\n" + seg_words +
      "************\n  11 :     1    25*\n" + frame_words +
      "************\n  25 :    11  5000 \n************\n5000 :    25     0*\n Fin de pile\n"
      "   1 :     0    11*\n" + seg_words +
      "  36 :    25    45*\n" + back_words +
      " 45 15 2.000000\nended\n";
  EXPECT_EQ(r.out, expected);
  // The block text: the type on one line, the words on the next (CR LF).
  const std::string text = testkit::read_bytes(zone.dir.file("blocks.txt"));
  EXPECT_EQ(text.substr(0, 6), " 14\r\n ");
  EXPECT_NE(text.find("\r\n 15 2\r\n"), std::string::npos);
}

TEST(CurveStoreStops, AnOffsetNormalThatCannotBeFoundIsReportedAndZero) {
  curvetest::Zone zone;
  platform::RunResult r = zone.run("curves_curvestore", {"noroff"});
  EXPECT_EQ(r.exit_code, 0);
  std::string zeros12, zeros4, zeros6;
  for (int k = 0; k < 12; ++k) zeros12 += " 0.000000";
  for (int k = 0; k < 4; ++k) zeros4 += " 0.000000";
  for (int k = 0; k < 6; ++k) zeros6 += " 0.000000";
  // The report for noroff, then evoff's own attempt (its neighbours coincide too): the
  // report again and the base point.
  const std::string report = "Software error offset surface zlmgen51\n" + zeros12 + "\n" + zeros4 + "\n";
  EXPECT_EQ(r.out, "started\n" + report + report + zeros6 + "\nended\n");
  EXPECT_FALSE(zone.trail_left());
}
