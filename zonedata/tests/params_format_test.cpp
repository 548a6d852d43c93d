// Operation parameter files without the zone: the kind and label tables, the three line
// formats written byte for byte, the reader's acceptance rules and text rules on hand-made
// files, values too wide for their field, and writes that fail. No label texts are loaded in
// this process, so every number is written in its unlabelled form here; the labels, the zone
// conversion and the earlier reader are tested in child processes (params_process_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/channels.h"
#include "core/ident.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"
#include "zonedata/params.h"

// Drives the parameter file writer and reader in one process and compares whole files, values and
// texts with expectations built here by hand. A test fills a set, or the raw value and text
// arrays, writes it with ecoutf, then checks the bytes and reads them back with lioutf. Other
// tests feed the reader hand-made bytes to pin down what it accepts, cuts or refuses. ecoutf and
// lioutf return no status here: a failure shows as parameter 1 set to 0, so tests give parameter 1
// a nonzero value first. The writer also stores 3.0 in parameter 44 of the set it is given.
ZLM_IDENT("params_format_test.cpp ZLM")

using namespace zonedata;
using core::FileStatus;

namespace {

// ---- lines spelled out independently of the writer ------------------------------------------

std::string number_line(double value, int i) {
  char buf[64];
  // The value fills columns 1 to 14, the colon stands in column 18 and the number ends in column
  // 22. The width is only a minimum: 123456789.0 would give 15 characters and shift the rest, so
  // lines with values that wide are spelled out by hand in the tests.
  std::snprintf(buf, sizeof buf, "%14.5f   : %3d", value, i);
  return buf;
}
std::string text_line(int i, const std::string& text) {
  char buf[16];
  // The prefix takes five columns, so the text starts in column 6; a text of 95 characters then
  // ends in column 100, the last one that is read.
  std::snprintf(buf, sizeof buf, "%3d :", i);
  return buf + text;
}
std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  // The last line gets its line end too. Without it the reader refuses the whole file, as one of
  // the read cases below shows.
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::vector<int> range_list(std::initializer_list<std::pair<int, int>> ranges) {
  std::vector<int> v;
  // Both ends belong to the range, so {8, 8} adds the single number 8.
  for (auto [a, b] : ranges)
    for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

// ---- tables ---------------------------------------------------------------------------------

TEST(ParamTables, KindsAndLabelsAsListed) {
  const auto plain = range_list({{1, 2}, {8, 8}, {21, 35}, {39, 40}, {42, 42}, {44, 47}, {50, 55}, {57, 57},
                                 {60, 60}, {70, 70}, {73, 74}, {76, 78}, {80, 80}, {96, 101}, {106, 107},
                                 {112, 130}});
  const auto length = range_list({{3, 7}, {9, 20}, {36, 38}, {41, 41}, {43, 43}, {48, 49}, {56, 56}, {58, 59},
                                  {71, 72}, {75, 75}, {79, 79}, {91, 95}, {102, 105}, {108, 111}});
  const auto text = range_list({{61, 69}, {81, 90}, {131, 140}});
  // The lists hold 67, 44 and 29 numbers. A number in two lists would face two different kinds
  // below and fail, so the sum of 140 shows that each parameter is in exactly one list.
  EXPECT_EQ(plain.size() + length.size() + text.size(), 140u);
  for (int i : plain) EXPECT_EQ(param_kind(i), 0) << i;
  for (int i : length) EXPECT_EQ(param_kind(i), 1) << i;
  for (int i : text) {
    EXPECT_EQ(param_kind(i), 2) << i;
    // A text parameter has label -1, which keeps it apart from a number without a label, such as
    // parameter 80, whose label is 0.
    EXPECT_EQ(param_label(i), -1) << i;
  }
  const int first60[60] = {197, 198, 70,  199, 87,  203, 85,  339, 72,  84,  153, 126, 63,  64,  65,
                           66,  68,  181, 102, 108, 82,  136, 96,  98,  94,  100, 106, 201, 202, 204,
                           205, 206, 207, 200, 228, 229, 230, 231, 176, 252, 253, 254, 255, 258, 266,
                           307, 308, 311, 312, 321, 324, 340, 341, 342, 343, 344, 345, 346, 347, 358};
  for (int i = 1; i <= 60; ++i) EXPECT_EQ(param_label(i), first60[i - 1]) << i;
  const int seventies[10] = {350, 351, 352, 353, 354, 355, 356, 357, 359, 360};
  // The run of labels has a hole at 358, which belongs to parameter 60: parameter 77 has 357 and
  // parameter 78 has 359.
  for (int i = 70; i <= 79; ++i) EXPECT_EQ(param_label(i), seventies[i - 70]) << i;
  EXPECT_EQ(param_label(80), 0);
  for (int i = 91; i <= 113; ++i) EXPECT_EQ(param_label(i), 361 + (i - 91)) << i;
  for (int i = 114; i <= 130; ++i) EXPECT_EQ(param_label(i), 0) << i;
  EXPECT_EQ(parameter_count(), 140);
}

// ---- writing --------------------------------------------------------------------------------

TEST(ParamFile, WritesTheLineFormatsByteForByte) {
  testkit::TempDir dir;
  OperationParameters set;
  set.value(1) = 7.0f;
  set.value(3) = 10.5f;
  set.value(8) = -2.25f;
  set.value(44) = 1.0f;          // always written as 3.0
  // The smallest step that five decimals can show; anything under half of it would be written as
  // zero.
  set.value(100) = 0.00001f;
  set.value(120) = 123456789.0f;  // too wide for F14.5
  set.value(121) = -1.0e8f;
  set.value(122) = 16777216.0f;  // as wide as the field
  set.value(123) = -9999999.0f;
  set.set_text(61, "FINITION");
  // Blanks in front of a text are kept and blanks behind it are dropped, so the file line ends
  // right after "lead".
  set.set_text(63, "  lead  ");
  const std::string path = dir.file("outil7.par");
  ecoutf(path, set);
  // The writer changes the caller's set, not only the file. Parameter 1 still holding 7 is the
  // sign that the write succeeded.
  EXPECT_EQ(set.value(44), 3.0f);
  EXPECT_EQ(set.value(1), 7.0f);

  std::vector<std::string> lines;
  // Starts from the file of an all-zero set and then replaces the lines that differ; parameter i
  // is at index i - 1.
  for (int i = 1; i <= 140; ++i)
    lines.push_back(param_kind(i) == 2 ? text_line(i, "") : number_line(0.0, i));
  lines[0] = "       7.00000   :   1";
  lines[2] = "      10.50000   :   3";
  lines[7] = "      -2.25000   :   8";
  lines[43] = "       3.00000   :  44";
  lines[99] = "       0.00001   : 100";
  // The exponent form is also 14 columns wide, so the colon stays in its column. Seven digits
  // remain of the value.
  lines[119] = " 0.1234568E+09   : 120";
  lines[120] = "-0.1000000E+09   : 121";
  lines[121] = "16777216.00000   : 122";
  lines[122] = "-9999999.00000   : 123";
  lines[60] = " 61 :FINITION";
  lines[61] = " 62 :";
  lines[62] = " 63 :  lead";
  lines[79] = "       0.00000   :  80";
  lines[139] = "140 :";
  const std::string expected = crlf(lines);
  const std::string got = testkit::read_bytes(path);
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(testkit::exists(path + ".tmp"));

  // Read back: the same values (the exponent form to its 8 digits), the same texts.
  OperationParameters back;
  lioutf(path, back);
  for (int i = 1; i <= 140; ++i)
    if (param_kind(i) != 2 && i != 120) {
      // Parameter 121 can be compared exactly although it was written with an exponent, because
      // -0.1000000E+09 loses no digits. Parameter 120 does lose some.
      EXPECT_EQ(back.value(i), set.value(i)) << i;
    }
  // The file holds 123456800, which is 11 away from 123456789; the tolerance is about 12.3.
  EXPECT_NEAR(back.value(120), 123456789.0, 123456789.0 * 1e-7);
  EXPECT_EQ(back.text(61), "FINITION");
  EXPECT_EQ(back.text(63), "  lead");
  EXPECT_EQ(back.text(62), "");
}

TEST(ParamFile, ASetWrittenAndReadBackKeepsFiveDecimalsAndTextsTo95Characters) {
  testkit::TempDir dir;
  constexpr int kLength = 120;
  std::vector<float> values(140);
  // One flat block of 140 elements with 120 characters each, padded with blanks and without
  // terminators; the text of parameter i starts at (i - 1) * kLength.
  std::vector<char> texts(140 * kLength, ' ');
  for (int i = 1; i <= 140; ++i) {
    // Runs from about -48.77 to 122.84, so negative values are covered and every value fits the
    // plain five-decimal form.
    values[i - 1] = float(i) * 1.23456f - 50.0f;
    if (param_kind(i) == 2) {
      std::string t = "text " + std::to_string(i) + " " + std::string(std::size_t(i % 30) * 4, char('a' + i % 26));
      std::copy(t.begin(), t.end(), texts.begin() + (i - 1) * kLength);
    }
  }
  const std::string wide = std::string(110, 'x');
  // Overwrites the shorter text that the loop put there, to have one text that is surely longer
  // than the 95 characters a line can give back.
  std::copy(wide.begin(), wide.end(), texts.begin() + 130 * kLength);  // parameter 131
  const std::string path = dir.file("set.par");
  ecoutf(path, values.data(), texts.data(), kLength);
  std::vector<float> back(140, -1.0f);
  // The fillers -1 and '#' would show any element that the reader leaves unwritten, including the
  // blank padding behind a short text.
  std::vector<char> back_texts(140 * kLength, '#');
  lioutf(path, back.data(), back_texts.data(), kLength);
  for (int i = 1; i <= 140; ++i) {
    if (param_kind(i) == 2) {
      // The number given for a text parameter is never stored in the file, since its line holds
      // the text; the reader sets the value to 0.
      EXPECT_EQ(back[i - 1], 0.0f) << i;
      std::string in(texts.begin() + (i - 1) * kLength, texts.begin() + i * kLength);
      std::string out(back_texts.begin() + (i - 1) * kLength, back_texts.begin() + i * kLength);
      EXPECT_EQ(out, in.substr(0, 95) + std::string(kLength - 95, ' ')) << i;
    } else if (i == 44) {
      EXPECT_EQ(back[i - 1], 3.0f);
    } else {
      // Five decimals, and the float nearest to them.
      EXPECT_NEAR(back[i - 1], values[i - 1], 0.5e-5 + std::fabs(values[i - 1]) * 1.2e-7) << i;
    }
  }
  std::string out131(back_texts.begin() + 130 * kLength, back_texts.begin() + 131 * kLength);
  EXPECT_EQ(out131, std::string(95, 'x') + std::string(kLength - 95, ' '));
}

// ---- reading --------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string bytes;
  // With an empty list even parameter 1 must be 0 although its line is good: one bad line makes
  // the reader drop the whole file, not just that line.
  std::vector<std::pair<int, float>> values;  // parameter, value (the others must be 0)
};

TEST(ParamFile, TheReaderAcceptsAndRefusesAsListed) {
  const std::string long_line(1500, '1');
  // The number is taken from the first 14 columns, and the place of a line in the file, not the
  // number printed on it, decides its parameter. Blanks inside the field are skipped, so "1 2 5"
  // reads as 125, and digits without a point are not scaled by the five decimals: 7 stays 7. A
  // value such as 1.0E+39 is refused since a 4-byte real ends near 3.4E+38.
  const std::vector<ReadCase> cases = {
      {"fewer than 140 lines",
       "       7.00000   :   1\r\n       2.00000   :   2\r\n          10.5   :   3\r\n",
       {{1, 7.0f}, {2, 2.0f}, {3, 10.5f}}},
      {"lines ended by LF alone", "       7.00000   :   1\n       2.00000   :   2\n", {{1, 7.0f}, {2, 2.0f}}},
      {"a last line without its line end", "       7.00000   :   1\r\n       2.00000   :   2", {}},
      {"a line that is not a number", "       7.00000   :   1\r\n   abc        :   2\r\n       3.00000\r\n", {}},
      {"a blank field reads 0", "       7.00000   :   1\r\n\r\n                 :   3\r\n       4.00000\r\n",
       {{1, 7.0f}, {4, 4.0f}}},
      {"values without a decimal point are whole numbers",
       "             7\r\n            12   :   2\r\n         1 2 5\r\n", {{1, 7.0f}, {2, 12.0f}, {3, 125.0f}}},
      {"an exponent", " 0.1234568E+09   :   1\r\n   -2.5E-2\r\n", {{1, 123456800.0f}, {2, -0.025f}}},
      {"columns after 14 are not looked at", "       7.00000xyz\r\n       8.00000 ::9\r\n",
       {{1, 7.0f}, {2, 8.0f}}},
      {"a line longer than 1023 characters", "       7.00000   :   1\r\n" + long_line + "\r\n", {}},
      {"an empty file", "", {}},
      {"a value beyond a 4-byte real", "       7.00000   :   1\r\n       1.0E+39   :   2\r\n", {}},
      {"a negative value beyond a 4-byte real", "       7.00000   :   1\r\n -1.0E+39\r\n", {}},
      {"a huge value that a 4-byte real holds", "       7.00000   :   1\r\n 0.1000000E+21   :   2\r\n",
       {{1, 7.0f}, {2, 1e20f}}},
  };
  for (const ReadCase& c : cases) {
    testkit::TempDir dir;
    const std::string path = dir.file("outil.par");
    ASSERT_TRUE(testkit::write_bytes(path, c.bytes));
    OperationParameters set;
    // Old contents everywhere, so a zero found afterwards was put there by the reader and not left
    // over from a new set.
    for (int i = 1; i <= 140; ++i) set.value(i) = 5.0f;
    set.set_text(61, "old");
    lioutf(path, set);
    for (int i = 1; i <= 140; ++i) {
      float want = 0.0f;
      for (auto [p, v] : c.values)
        if (p == i) want = v;
      EXPECT_EQ(set.value(i), want) << c.name << ": parameter " << i;
    }
    EXPECT_EQ(set.text(61), "") << c.name;
  }
}

// The integers that programs take from a set (the operation number, mode codes): INT of the
// value where it fits an int; refused otherwise, with the destination untouched.
TEST(ParamIntegers, TruncatedWhereTheyFitAnIntRefusedOtherwise) {
  // The limits are not symmetric: -2^31 fits an int and 2^31 does not. Converted to float, the
  // largest int rounds up to 2^31, so a check of value <= INT_MAX made in float would let 2^31
  // through. Neighbouring floats are 128 apart just below 2^31 and 256 apart above it, which gives
  // the rows around the limits.
  struct Case {
    float value;
    bool ok;
    int out;
  } cases[] = {
      {7.0f, true, 7},
      {7.9f, true, 7},
      {-7.9f, true, -7},
      {30007.0f, true, 30007},
      {0.0f, true, 0},
      {2147483520.0f, true, 2147483520},     // the largest float below 2^31
      {-2147483648.0f, true, -2147483647 - 1},
      {2147483648.0f, false, 0},             // 2^31
      {-2147483904.0f, false, 0},            // the float below -2^31
      {1e20f, false, 0},
      {-1e20f, false, 0},
      {std::numeric_limits<float>::infinity(), false, 0},
      {-std::numeric_limits<float>::infinity(), false, 0},
      {std::numeric_limits<float>::quiet_NaN(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    OperationParameters set;
    set.value(2) = c.value;
    int out = 12345;
    EXPECT_EQ(param_int(set, 2, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.out : 12345);
    out = 12345;
    // The form that takes the bare values counts parameters from 1 as well. The destination is
    // reset first, or the result of the call above could hide a missing store.
    EXPECT_EQ(param_int(set.values, 2, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.out : 12345);
  }
  OperationParameters set;
  int out = 1;
  // Numbers outside 1 to 140 are refused before the destination is touched.
  EXPECT_FALSE(param_int(set, 0, out));
  EXPECT_FALSE(param_int(set, 141, out));
  EXPECT_EQ(out, 1);
}

// Unlike a file that opens but is refused, which clears the whole set, a missing file changes
// nothing but parameter 1. A caller that tests only that parameter still has the old values and
// texts of the others.
TEST(ParamFile, AFileThatCannotBeOpenedClearsParameterOneOnly) {
  testkit::TempDir dir;
  OperationParameters set;
  for (int i = 1; i <= 140; ++i) set.value(i) = 5.0f;
  set.set_text(61, "kept");
  lioutf(dir.file("missing.par"), set);
  EXPECT_EQ(set.value(1), 0.0f);
  for (int i = 2; i <= 140; ++i) EXPECT_EQ(set.value(i), 5.0f) << i;
  EXPECT_EQ(set.text(61), "kept");
}

TEST(ParamFile, TextRules) {
  std::vector<std::string> lines;
  // Sixty number lines come first because the reader goes by position: the next line pushed is the
  // one for parameter 61.
  for (int i = 1; i <= 60; ++i) lines.push_back(number_line(double(i), i));
  lines.push_back(" 61 :TEXT");
  lines.push_back(" 62 :");
  // Without a colon the whole line is the text.
  lines.push_back("no colon here");
  // Only the first colon separates; the second belongs to the text, and the blanks at the end are
  // dropped.
  lines.push_back(" 64 :a:b  ");
  lines.push_back("       0.00000   :  65 whatever follows");
  // The marker of a number line, "0.00000", three blanks, a colon and two blanks, makes the text
  // empty wherever it starts, here in column 3, and whatever follows it.
  lines.push_back("xx0.00000   :  yy");
  lines.push_back(" 67 :" + std::string(120, 'z'));
  lines.push_back(" 68 : leading blank");
  // With one blank the marker is not met, so the usual rule applies and the text is what follows
  // the colon, " 69".
  lines.push_back("       0.00000   : 69");  // the marker needs two blanks after the colon
  testkit::TempDir dir;
  const std::string path = dir.file("t.par");
  ASSERT_TRUE(testkit::write_bytes(path, crlf(lines)));
  OperationParameters set;
  lioutf(path, set);
  EXPECT_EQ(set.value(1), 1.0f);
  EXPECT_EQ(set.value(60), 60.0f);
  EXPECT_EQ(set.text(61), "TEXT");
  EXPECT_EQ(set.text(62), "");
  EXPECT_EQ(set.text(63), "no colon here");
  EXPECT_EQ(set.text(64), "a:b");
  EXPECT_EQ(set.text(65), "");
  EXPECT_EQ(set.text(66), "");
  EXPECT_EQ(set.text(67), std::string(80, 'z')) << "cut to the 80 characters of the set";
  EXPECT_EQ(set.text(68), " leading blank");
  EXPECT_EQ(set.text(69), " 69");

  // Into longer elements: the text ends at column 100 of its line.
  constexpr int kLength = 120;
  std::vector<float> values(140);
  std::vector<char> texts(140 * kLength);
  lioutf(path, values.data(), texts.data(), kLength);
  // Parameter 67 starts at 66 * kLength. Of its 120 characters, 95 fit into columns 6 to 100, and
  // the other 25 places of the element are blank.
  EXPECT_EQ(std::string(texts.begin() + 66 * kLength, texts.begin() + 67 * kLength),
            std::string(95, 'z') + std::string(kLength - 95, ' '));
}

// ---- failed writes ------------------------------------------------------------------------

TEST(ParamFile, LinesThatCannotBeWrittenAreReported) {
  testkit::TempDir dir;
  const std::string full = dir.file("full.par");
  ASSERT_TRUE(testkit::write_bytes(full, ""));
  int channel = -1;
  FileStatus st = 0;
  core::chan_open(channel, full.c_str(), 0, st);
  ASSERT_EQ(st, 0);
  OperationParameters set;
  {
    // The block limits the fault to the write call, so the channel is closed without it.
    testkit::FaultGuard disk_full(platform::FaultKind::write, "full.par", 1, ENOSPC);
    // ecoutl writes to a channel that is already open and returns a status, where ecoutf signals
    // through parameter 1.
    EXPECT_EQ(ecoutl(channel, set), core::ZF_WRITE);
  }
  // Parameter 44 is set even when the lines cannot be written.
  EXPECT_EQ(set.value(44), 3.0f);
  core::chan_close(channel, st);
}

TEST(ParamFile, AFailedCreateLeavesNothingAndAPlantedLinkIsNotFollowed) {
  testkit::TempDir dir;
  const std::string path = dir.file("outil3.par");
  const std::string old = crlf({number_line(3.0, 1), number_line(4.0, 2)});
  ASSERT_TRUE(testkit::write_bytes(path, old));
  // A link planted where a fixed temporary name would be: never written through, and the
  // file it points to is left as it is.
  const std::string victim = dir.file("victim");
  ASSERT_TRUE(testkit::write_bytes(victim, "keep"));
  std::filesystem::create_symlink(victim, path + ".tmp");
  OperationParameters set;
  set.value(1) = 9.0f;
  set.value(2) = 8.0f;
  ecoutf(path, set);
  EXPECT_EQ(set.value(1), 9.0f);
  EXPECT_TRUE(std::filesystem::is_symlink(path + ".tmp"));
  EXPECT_EQ(std::filesystem::read_symlink(path + ".tmp"), victim);
  EXPECT_EQ(testkit::read_bytes(victim), "keep");
  // Taking the target away leaves a dangling link. Both have to be gone before the directory
  // entries are counted at the end; removing a link never removes what it points to.
  std::filesystem::remove(victim);
  OperationParameters back;
  lioutf(path, back);
  EXPECT_EQ(back.value(1), 9.0f);
  EXPECT_EQ(back.value(2), 8.0f);
  std::filesystem::remove(path + ".tmp");

  // A file that cannot be created at all.
  OperationParameters other;
  other.value(1) = 9.0f;
  ecoutf(dir.file("no/such/dir/outil.par"), other);
  EXPECT_EQ(other.value(1), 0.0f);
  // The failure above left 0 here, so without a new value the next check would pass whatever the
  // call did.
  other.value(1) = 9.0f;
  ecoutf("   ", other);
  EXPECT_EQ(other.value(1), 0.0f);
  // A name made only of blanks must not end up as a bare ".tmp" in the working directory.
  EXPECT_FALSE(testkit::exists(".tmp"));

  // A write that succeeds replaces the old file and leaves nothing beside it.
  set.value(1) = 7.0f;
  ecoutf(path, set);
  EXPECT_EQ(set.value(1), 7.0f);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  lioutf(path, back);
  EXPECT_EQ(back.value(1), 7.0f);
  EXPECT_EQ(back.value(2), 8.0f);
}

}  // namespace
