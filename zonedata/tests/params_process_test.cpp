// Operation parameter files in a temporary zone, in child processes (the zone scale and the
// label texts are loaded once per process): a labelled file round trip byte for byte
// against a hand-made fixture, the zone conversion of exactly the length parameters and of
// parameter 10, ecout leaving the caller's arrays alone, and the earlier 100-parameter
// reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"
#include "zonedata/tests/store_fixtures.h"

// Builds a small zone in a temporary directory, runs the zonedata_params program in it and
// compares its output and the files it leaves with hand-made text. Each run gets the label texts,
// the directories and the units through its environment, while scale and gap come from zone.inf.
// On reading, lengths are multiplied by the scale and parameter 10 also takes the gap; writing
// undoes both, so files stay in file units. The kind and label tables are spelled out again here
// instead of being asked from the library, so the helpers must be kept in step with them and with
// the label file.
ZLM_IDENT("params_process_test.cpp ZLM")

using storefix::real_body;
using storefix::StoreFile;
using storefix::text_body;

namespace {

// ---- the zone ---------------------------------------------------------------------------------

// Label lines: "(A70,I2)", the text in 70 columns, the number in columns 71 and 72 (blank:
// the text's length).
std::string label_line(const std::string& text, const std::string& number = "  ") {
  // The text may have at most 70 characters: the count is unsigned, and a longer text would turn
  // it into a huge number and make the string constructor throw.
  return text + std::string(70 - text.size(), ' ') + number + "\r\n";
}

std::string label_file() {
  std::string s;
  // The highest label in use is 383, that of parameter 113, so the file has to reach that line.
  for (int k = 1; k <= 383; ++k) {
    if (k == 197) {
      // The 16 in the number columns cuts the text after "Operation number", which is 16
      // characters long; "not shown" must never reach a parameter file.
      s += label_line("Operation number      not shown", "16");
    } else if (k == 70) {
      // With blank number columns a row of dots ends the label: it is cut after the first dot that
      // is followed by a blank and another dot, leaving "Tool diameter .". In the same way "Depth.
      // .of cut" becomes "Depth.".
      s += label_line("Tool diameter . . . . . . . .");
    } else if (k == 87) {
      s += label_line("Depth. .of cut");
    } else if (k == 84) {
      s += label_line("Stock allowance");
    } else {
      s += label_line("Label " + std::to_string(k));
    }
  }
  return s;
}

struct Zone {
  testkit::TempDir dir;
  Zone() {
    // The directories must exist before the label file and the current set are written into them.
    platform::make_directory(dir.file("tmp"));
    platform::make_directory(dir.file("txt"));
    testkit::write_bytes(dir.file("txt/texte.fr"), label_file());
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  std::string bytes(const std::string& name) const { return testkit::read_bytes(dir.file(name)); }
  platform::RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"ZLMZONE=" + dir.path(), "ZLMTMPDIR=" + dir.file("tmp"), "ZLMUNITS=mm",
                                    "TXTPATH=" + dir.file("txt"), "ZLMLANG=fr"};
    // Extra variables go behind the common ones; the failed-write test passes its fault settings
    // this way.
    env.insert(env.end(), more.begin(), more.end());
    return testkit::run("zonedata_params", args, env, dir.path());
  }
  // Writes only the entries asked for, so a test can have a gap without a scale or the reverse. A
  // zone on which this is never called has no zone.inf and works with scale 1 and gap 0. The gap
  // text may have at most 60 characters.
  void scale_and_gap(bool with_scale, float scale, const std::string& gap) const {
    StoreFile f;
    if (with_scale) f.add(real_body(' ', "EC", scale));
    if (!gap.empty()) f.add(text_body(' ', "31", gap + std::string(60 - gap.size(), ' ')));
    testkit::write_bytes(dir.file("zone.inf"), f.bytes());
  }
};

// ---- lines spelled out by hand ----------------------------------------------------------------

int kind_of(int i) {
  auto in = [i](int a, int b) { return i >= a && i <= b; };
  if (in(61, 69) || in(81, 90) || in(131, 140)) return 2;
  const int lengths[][2] = {{3, 7},   {9, 20},  {36, 38}, {41, 41}, {43, 43},   {48, 49},   {56, 56},
                            {58, 59}, {71, 72}, {75, 75}, {79, 79}, {91, 95}, {102, 105}, {108, 111}};
  for (auto& r : lengths)
    if (in(r[0], r[1])) return 1;
  // Whatever is in neither list is a plain number, which no conversion touches.
  return 0;
}

// The label line of a number, as the fixture's author reads the table.
int label_of(int i) {
  const int first60[60] = {197, 198, 70,  199, 87,  203, 85,  339, 72,  84,  153, 126, 63,  64,  65,
                           66,  68,  181, 102, 108, 82,  136, 96,  98,  94,  100, 106, 201, 202, 204,
                           205, 206, 207, 200, 228, 229, 230, 231, 176, 252, 253, 254, 255, 258, 266,
                           307, 308, 311, 312, 321, 324, 340, 341, 342, 343, 344, 345, 346, 347, 358};
  if (i <= 60) return first60[i - 1];
  const int seventies[10] = {350, 351, 352, 353, 354, 355, 356, 357, 359, 360};
  if (i >= 70 && i <= 79) return seventies[i - 70];
  if (i >= 91 && i <= 113) return 361 + (i - 91);
  // Here 0 covers both the numbers without a label and the text parameters.
  return 0;
}

// The labels as they must appear after cutting; a change to a special line in label_file needs the
// matching change here.
std::string label_text(int line) {
  if (line == 197) return "Operation number";
  if (line == 70) return "Tool diameter .";
  if (line == 87) return "Depth.";
  if (line == 84) return "Stock allowance";
  return "Label " + std::to_string(line);
}

std::string number_line(double value, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%14.5f   : %3d", value, i);
  std::string s = buf;
  // Without a label nothing follows the number, not even a blank, so the line of parameter 80 ends
  // in ":  80".
  if (label_of(i) > 0) s += " " + label_text(label_of(i));
  return s;
}
std::string text_line(int i, const std::string& text) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d :", i);
  return buf + text;
}
std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}
// Parameter 44 is 0 here although the writer always stores 3. Tests that compare a rewritten file
// therefore set index 43 to 3.0 first.
std::vector<std::string> zero_lines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 140; ++i) lines.push_back(kind_of(i) == 2 ? text_line(i, "") : number_line(0.0, i));
  return lines;
}

// ---- round trip -------------------------------------------------------------------------------

TEST(ParamFileInZone, ALabelledFileRoundTripsByteForByte) {
  std::vector<std::string> lines = zero_lines();
  lines[0] = "       7.00000   :   1 Operation number";
  lines[1] = "       1.00000   :   2 Label 198";
  lines[2] = "      10.50000   :   3 Tool diameter .";
  lines[4] = "       2.00000   :   5 Depth.";
  lines[7] = "      -2.25000   :   8 Label 339";
  lines[9] = "       1.00000   :  10 Stock allowance";
  // Already 3.0, the value that the writer forces; any other number would come back changed and
  // break the byte comparison.
  lines[43] = "       3.00000   :  44 Label 258";
  lines[60] = " 61 :FINITION";
  lines[62] = " 63 : lead";
  lines[79] = "      12.00000   :  80";
  lines[99] = "       0.00001   : 100 Label 370";
  lines[112] = "       0.00000   : 113 Label 383";
  lines[113] = "       0.00000   : 114";
  lines[119] = " 0.1234568E+09   : 120";
  lines[130] = "131 :end of set";
  const std::string fixture = crlf(lines);
  // Spot checks of the helper against the lines written out above.
  EXPECT_EQ(number_line(0.0, 11), "       0.00000   :  11 Label 153");
  EXPECT_EQ(text_line(62, ""), " 62 :");

  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.par"), fixture));
  auto r = zone.run({"roundtrip", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "read P1 7\nwritten P1 7\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(zone.bytes("outil7.par"), fixture);
  EXPECT_FALSE(testkit::exists(zone.file("outil7.par.tmp")));

  // What was read (no zone.inf: scale 1, gap 0).
  r = zone.run({"read", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Only nonzero values and texts that are not blank are listed. The 0.00001 of the file shows as
  // 9.99999975e-06, the nearest 4-byte real.
  EXPECT_EQ(r.out,
            "P1 7\nP2 1\nP3 10.5\nP5 2\nP8 -2.25\nP10 1\nP44 3\nP80 12\nP100 9.99999975e-06\nP120 123456800\n"
            "T61 |FINITION|\nT63 | lead|\nT131 |end of set|\n");
}

// ---- zone conversion --------------------------------------------------------------------------

TEST(ParamFileInZone, ScaleAndGapConvertExactlyTheLengthsAndParameterTen) {
  // Every number 1.0 in the file.
  std::vector<std::string> lines;
  for (int i = 1; i <= 140; ++i) lines.push_back(kind_of(i) == 2 ? text_line(i, "") : number_line(1.0, i));
  const std::string ones = crlf(lines);

  Zone zone;
  zone.scale_and_gap(true, 2.0f, "     0.500   gap");
  ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.par"), ones));
  auto r = zone.run({"read", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  for (int i = 1; i <= 140; ++i) {
    if (kind_of(i) == 2) continue;
    // With scale 2 and gap 0.5 a length of 1 becomes 2, and parameter 10 becomes (1 + 0.5) * 2 =
    // 3. The gap is thus in file units and is added before scaling; the other order would give
    // 2.5.
    const char* v = i == 10 ? "3" : kind_of(i) == 1 ? "2" : "1";
    expected += "P" + std::to_string(i) + " " + v + "\n";
  }
  EXPECT_EQ(r.out, expected);

  // Written back: file units again.
  std::vector<std::string> p = zero_lines();
  p[0] = number_line(7.0, 1);
  p[2] = number_line(1.0, 3);
  p[3] = number_line(2.5, 4);
  p[9] = number_line(1.0, 10);
  ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.par"), crlf(p)));
  r = zone.run({"convert", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Reading turns 2.5 into 5 for parameter 4, and writing divides it by 2 again. Parameter 10 goes
  // back as 3 / 2 - 0.5 = 1. The 7 in parameter 1 shows that the write succeeded.
  EXPECT_EQ(r.out, "read P3 2 P10 3 P4 5\nback P3 1 P10 1 P4 2.5 P44 3 P1 7\n");
  p[43] = number_line(3.0, 44);
  EXPECT_EQ(zone.bytes("outil7.par"), crlf(p));
  // Checks the helper against lines typed in full, since the expected file was built with it.
  EXPECT_EQ(p[2], "       1.00000   :   3 Tool diameter .");
  EXPECT_EQ(p[9], "       1.00000   :  10 Stock allowance");
}

TEST(ParamFileInZone, TheGapAppliesEvenAtScaleOne) {
  Zone zone;
  // The scale argument is ignored when the flag is false, so zone.inf holds the gap alone.
  zone.scale_and_gap(false, 0.0f, "     0.500   gap");
  std::vector<std::string> p = zero_lines();
  p[0] = number_line(7.0, 1);
  p[2] = number_line(1.0, 3);
  p[3] = number_line(2.5, 4);
  p[9] = number_line(1.0, 10);
  ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.par"), crlf(p)));
  auto r = zone.run({"convert", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "read P3 1 P10 1.5 P4 2.5\nback P3 1 P10 1 P4 2.5 P44 3 P1 7\n");
  p[43] = number_line(3.0, 44);
  EXPECT_EQ(zone.bytes("outil7.par"), crlf(p));

  // And a scale without a gap.
  Zone scaled;
  scaled.scale_and_gap(true, 4.0f, "");
  // Back to 0, so the 3 expected below has to come from the writer again and not from the file.
  p[43] = number_line(0.0, 44);
  ASSERT_TRUE(testkit::write_bytes(scaled.file("outil7.par"), crlf(p)));
  r = scaled.run({"convert", "7"});
  // At scale 4 with no gap, parameter 10 is converted like an ordinary length: 1 becomes 4 and
  // returns as 1.
  EXPECT_EQ(r.out, "read P3 4 P10 4 P4 10\nback P3 1 P10 1 P4 2.5 P44 3 P1 7\n");
}

// ---- ecout ---------------------------------------------------------------------------------

TEST(ParamFileInZone, EcoutWritesTheCurrentSetFromCopies) {
  Zone zone;
  zone.scale_and_gap(true, 2.0f, "     0.500   gap");
  std::vector<std::string> p = zero_lines();
  p[0] = number_line(7.0, 1);
  p[2] = number_line(1.0, 3);
  p[9] = number_line(1.0, 10);
  p[61] = text_line(62, "abc");
  // The current set is outil.par in the temporary directory named by ZLMTMPDIR, not a numbered
  // file in the zone itself.
  ASSERT_TRUE(testkit::write_bytes(zone.file("tmp/outil.par"), crlf(p)));
  auto r = zone.run({"ecout"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Conversion to file units and the 3.0 for parameter 44 would both alter the caller's values if
  // they were done in place.
  EXPECT_EQ(r.out, "unchanged 1\n");
  // The file in file units, parameter 44 = 3.0, the long text cut to the copies' 80.
  p[43] = number_line(3.0, 44);
  p[61] = text_line(62, std::string(80, 'w'));
  EXPECT_EQ(zone.bytes("tmp/outil.par"), crlf(p));
  EXPECT_FALSE(testkit::exists(zone.file("tmp/outil.par.tmp")));
}

// ---- the earlier reader -----------------------------------------------------------------------

TEST(ParamFileInZone, TheEarlierReaderHandlesTheFirstHundredParameters) {
  Zone zone;
  zone.scale_and_gap(true, 2.0f, "     0.500   gap");
  std::vector<std::string> lines;
  for (int i = 1; i <= 140; ++i)
    lines.push_back(kind_of(i) == 2 ? text_line(i, "t" + std::to_string(i)) : number_line(1.0, i));
  // The file has all 140 lines although this reader takes 100, so the lines behind them must be
  // left without storing anything.
  ASSERT_TRUE(testkit::write_bytes(zone.file("tmp/outil.par"), crlf(lines)));
  auto r = zone.run({"early"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  for (int i = 1; i <= 100; ++i) {
    if (kind_of(i) == 2) continue;
    const char* v = i == 10 ? "3" : kind_of(i) == 1 ? "2" : "1";
    expected += "P" + std::to_string(i) + " " + v + "\n";
  }
  // A second loop, because the program prints all the numbers before the first text.
  for (int i = 1; i <= 100; ++i)
    if (kind_of(i) == 2) expected += "T" + std::to_string(i) + " |t" + std::to_string(i) + "|\n";
  // Guards against a store past element 100, which would overwrite memory of a caller with arrays
  // of the earlier size.
  expected += "beyond 100 untouched 1\n";
  EXPECT_EQ(r.out, expected);
}

}  // namespace

namespace {

// The old file survives because the new lines go to a temporary file that takes its place only by
// the final rename; a failure at any earlier step just discards it.
TEST(ParamFileInZone, AFailedWriteLeavesTheOldFileWhole) {
  // Each call of the replacement fails in turn: the open of the temporary file, a line
  // written part way, every line from the first on (a full disk), the sync, the rename.
  // A temporary file that cannot be opened is the plain failure signal, without a warning.
  struct Fault {
    const char* fault;
    bool warned;
  } faults[] = {{"open:1:EACCES", false},   {"write:1:ENOSPC", true}, {"write:7:EIO", true},
                {"write:1+:ENOSPC", true},  {"write:280:ENOSPC", true}, {"sync:1:EIO", true},
                {"rename:1:EACCES", true}};
  for (const auto& [fault, warned] : faults) {
    SCOPED_TRACE(fault);
    // A new zone for each fault, so nothing left by one failure can be counted against the next.
    Zone z;
    const std::string old = "         3.00000   :  \r\n         4.00000   :  \r\n";
    ASSERT_TRUE(testkit::write_bytes(z.file("outil3.par"), old));
    const auto before = platform::list_directory(z.dir.path());
    ASSERT_TRUE(before);
    // The match confines the fault to paths of outil3.par, the temporary file beside it included,
    // so reading the label texts does not use up the count.
    platform::RunResult r =
        z.run({"full", z.file("outil3.par")}, {std::string("ZLM_FAULT=") + fault, "ZLM_FAULT_MATCH=outil3.par"});
    // A failed write does not end the program; the caller learns of it only through parameter 1.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "P1 0\n") << "the failure signal";
    // Compared with the expected flag in both directions, so a warning where none belongs fails as
    // well.
    EXPECT_EQ(r.err.find("ecoutf : cannot write") != std::string::npos, warned) << r.err;
    EXPECT_EQ(z.bytes("outil3.par"), old);
    const auto after = platform::list_directory(z.dir.path());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), before->size()) << "nothing is left beside the file";
  }
}

}  // namespace
