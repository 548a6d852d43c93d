// The tool-path text file: the header and point lines against hand-made lines, the file
// written byte for byte with CR LF, and the readers on written and hand-made files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "core/fileunits.h"
#include "passlink/toolpath.h"
#include "tools/testkit/testkit.h"

using namespace passlink;

namespace {

struct PointCase {
  float x, y, z;
  int code;
  const char* line;
};

// Each line written by hand from the layout: fields of 10 and 6, right-justified.
const PointCase kPoints[] = {
    // The break point: 2 decimals (z >= 90000).
    {99999.0f, 99999.0f, 99999.0f, MOVE_BREAK, "  99999.00  99999.00  99999.00 -1004"},
    // A cutting point: 3 decimals.
    {1.5f, -2.25f, 10.0f, MOVE_CUT, "     1.500    -2.250    10.000 -1003"},
    // x at -10000: 2 decimals.
    {-10000.0f, 3.25f, 5.0f, MOVE_FEED, " -10000.00      3.25      5.00 -1002"},
    // x just above -10000 and z just below 90000: 3 decimals (the 4-byte values are
    // -9999.900390625 and 89999.9921875).
    {-9999.9f, 1.0f, 89999.99f, MOVE_RAPID, " -9999.900     1.000 89999.992 -1001"},
    // y or z at -10000, z at 90000: 2 decimals.
    {0.0f, -10000.0f, 0.0f, MOVE_CUT, "      0.00 -10000.00      0.00 -1003"},
    {0.0f, 0.0f, -10000.0f, MOVE_CUT, "      0.00      0.00 -10000.00 -1003"},
    {12.0f, 13.0f, 90000.0f, MOVE_RAPID, "     12.00     13.00  90000.00 -1001"},
    // Below 1: the 0 before the point is written; a negative value rounding to zero keeps
    // its sign; zero has none.
    {0.5f, -0.25f, 0.0f, MOVE_CUT, "     0.500    -0.250     0.000 -1003"},
    {-0.0004f, 0.0004f, -0.0f, MOVE_CUT, "    -0.000     0.000     0.000 -1003"},
    // Exact binary ties round to even.
    {1.0625f, 1.1875f, -2.0625f, MOVE_CUT, "     1.062     1.188    -2.062 -1003"},
    // Codes that travel unchanged: the cell-base dump's -2 and its marker 9999, a pass code.
    {10.0f, 20.0f, 30.0f, -2, "    10.000    20.000    30.000    -2"},
    {99999.0f, 99999.0f, 99999.0f, 9999, "  99999.00  99999.00  99999.00  9999"},
    {4.0f, 5.0f, 6.0f, 0, "     4.000     5.000     6.000     0"},
    // Large values that still fit the field with one blank before them (99999.99 is the
    // 4-byte value 99999.9921875).
    {99999.99f, -9999.999f, 89999.0f, MOVE_CUT, " 99999.992 -9999.999 89999.000 -1003"},
    {-99999.99f, 5.0f, 99998.0f, MOVE_RAPID, " -99999.99      5.00  99998.00 -1001"},
};

TEST(ToolpathLines, PointLinesMatchTheHandMadeTable) {
  for (const PointCase& c : kPoints) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(toolpath_point_line(c.x, c.y, c.z, c.code), c.line);
  }
}

TEST(ToolpathLines, DecimalsRule) {
  EXPECT_EQ(toolpath_decimals(99999.0f, 99999.0f, 99999.0f), 2);
  EXPECT_EQ(toolpath_decimals(1.5f, -2.25f, 10.0f), 3);
  EXPECT_EQ(toolpath_decimals(-10000.0f, 0.0f, 5.0f), 2);
  EXPECT_EQ(toolpath_decimals(-9999.9f, 0.0f, 89999.99f), 3);
  EXPECT_EQ(toolpath_decimals(0.0f, 0.0f, 90000.0f), 2);
  // A large x or y alone does not change the decimals: only z >= 90000 does.
  EXPECT_EQ(toolpath_decimals(99999.0f, 99999.0f, 0.0f), 3);
}

TEST(ToolpathLines, HeaderLines) {
  EXPECT_EQ(toolpath_header_line(2.0f, 0), "      2.00         0         0     0");
  EXPECT_EQ(toolpath_header_line(2.0f, 1), "      2.00         1         0     0");
  EXPECT_EQ(toolpath_header_line(-1.5f, 0), "     -1.50         0         0     0");
  EXPECT_EQ(toolpath_header_line(0.125f, 1), "      0.12         1         0     0");
  EXPECT_EQ(toolpath_header_line(2.0f, 0).size(), std::size_t(ToolpathFile::kLineLength));
}

// The earlier layout would fill a field to its edge, so that two numbers touch, or write
// asterisks: here a blank always leads and the value stays readable.
TEST(ToolpathLines, ValuesTooWideForTheirFieldStayReadable) {
  struct Case {
    float x, y, z;
    int code;
    const char* line;
  } cases[] = {
      // F10.3 would give "999999.000" touching the next field: two decimals then.
      {999999.0f, 999999.0f, 1.0f, MOVE_CUT, " 999999.00 999999.00     1.000 -1003"},
      // F10.3 and F9.2 do not fit: one decimal.
      {1234567.5f, 0.0f, 0.0f, MOVE_CUT, " 1234567.5     0.000     0.000 -1003"},
      // With 2 decimals (z >= 90000): "9999999.00" fills the field.
      {0.0f, 0.0f, 9999999.0f, MOVE_RAPID, "      0.00      0.00 9999999.0 -1001"},
      {123456.125f, 0.0f, 1.0f, MOVE_CUT, " 123456.12     0.000     1.000 -1003"},
      {-123456.78f, 0.0f, 0.0f, MOVE_CUT, " -123456.8      0.00      0.00 -1003"},
      // Too large even without decimals: written in full, the line grows.
      {123456789012.0f, 0.0f, 0.0f, MOVE_CUT, " 123456790528.     0.000     0.000 -1003"},
      // Codes that fill or pass I6.
      {1.0f, 2.0f, 3.0f, 123456, "     1.000     2.000     3.000 123456"},
      {1.0f, 2.0f, 3.0f, -99999, "     1.000     2.000     3.000 -99999"},
      {1.0f, 2.0f, 3.0f, 12345, "     1.000     2.000     3.000 12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(toolpath_point_line(c.x, c.y, c.z, c.code), c.line);
  }
  EXPECT_EQ(toolpath_header_line(123456789.0f, 0), " 123456792.         0         0     0");
  EXPECT_EQ(toolpath_header_line(2.0f, 1234567890), "      2.00 1234567890         0     0");
}

class ToolpathFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    core::FileStatus st;
    core::close_unit(kUnit, core::CloseMode::keep, st);
  }
  static constexpr int kUnit = 2;
  testkit::TempDir dir_;
};

TEST_F(ToolpathFileTest, WrittenFileMatchesTheHandMadeBytes) {
  std::string name = dir_.sys() + "\\outil.res";
  crfres(kUnit, name, 0, 2.0f);
  ecores(kUnit, 1.5f, -2.25f, 10.0f, MOVE_CUT);
  ecores(kUnit, 99999.0f, 99999.0f, 99999.0f, MOVE_BREAK);
  ecores(kUnit, -10000.0f, 3.25f, 5.0f, MOVE_FEED);
  ecores(kUnit, -9999.9f, 1.0f, 89999.99f, MOVE_RAPID);
  core::close_unit(kUnit);
  EXPECT_EQ(testkit::read_bytes(dir_.file("outil.res")),
            "      2.00         0         0     0\r\n"
            "     1.500    -2.250    10.000 -1003\r\n"
            "  99999.00  99999.00  99999.00 -1004\r\n"
            " -10000.00      3.25      5.00 -1002\r\n"
            " -9999.900     1.000 89999.992 -1001\r\n");
}

TEST_F(ToolpathFileTest, CreationReplacesAnOldFile) {
  testkit::write_bytes(dir_.file("old.res"), std::string(500, 'x'));
  crfres(kUnit, dir_.sys() + "\\old.res", 1, 3.0f);
  core::close_unit(kUnit);
  EXPECT_EQ(testkit::read_bytes(dir_.file("old.res")), "      3.00         1         0     0\r\n");
}

TEST_F(ToolpathFileTest, EcrestWritesTheStridedPoints) {
  const float pts[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};
  crfres(kUnit, dir_.sys() + "\\r.res", 0, 2.0f);
  EXPECT_EQ(ecrest(kUnit, pts, 1, 5, 2, MOVE_CUT), 0);    // 1, 3, 5
  EXPECT_EQ(ecrest(kUnit, pts, 4, 1, -3, MOVE_FEED), 0);  // 4, 1
  EXPECT_EQ(ecrest(kUnit, pts, 2, 2, 1, MOVE_RAPID), 0);  // 2
  EXPECT_EQ(ecrest(kUnit, pts, 3, 2, 1, MOVE_RAPID), 0);  // nothing
  // Refused, nothing written: a step of 0, points outside the array.
  EXPECT_EQ(ecrest(kUnit, pts, 1, 5, 0, MOVE_CUT), core::ZF_BADMODE);
  EXPECT_EQ(ecrest(kUnit, pts, 1, 6, 1, MOVE_CUT), core::ZF_OVERFLOW);
  EXPECT_EQ(ecrest(kUnit, pts, 0, 2, 1, MOVE_CUT), core::ZF_OVERFLOW);
  EXPECT_EQ(ecrest(kUnit, pts, 5, 7, 3, MOVE_CUT), 0);  // 5 only: 8 is beyond last
  core::close_unit(kUnit);
  EXPECT_EQ(testkit::read_bytes(dir_.file("r.res")),
            "      2.00         0         0     0\r\n"
            "     1.000     1.000     1.000 -1003\r\n"
            "     3.000     3.000     3.000 -1003\r\n"
            "     5.000     5.000     5.000 -1003\r\n"
            "     4.000     4.000     4.000 -1002\r\n"
            "     1.000     1.000     1.000 -1002\r\n"
            "     2.000     2.000     2.000 -1001\r\n"
            "     5.000     5.000     5.000 -1003\r\n");
}

TEST_F(ToolpathFileTest, ReadersReadWrittenLinesBack) {
  std::string name = dir_.sys() + "\\back.res";
  crfres(kUnit, name, 1, 2.0f);
  for (const PointCase& c : kPoints) ecores(kUnit, c.x, c.y, c.z, c.code);
  core::close_unit(kUnit);

  float value = 0;
  int flag = 0;
  lihres(kUnit, name, value, flag);
  EXPECT_EQ(value, 2.0f);
  EXPECT_EQ(flag, 1);
  for (const PointCase& c : kPoints) {
    SCOPED_TRACE(c.line);
    float x, y, z;
    int code;
    ASSERT_EQ(liores(kUnit, x, y, z, code), 0);
    int d = toolpath_decimals(c.x, c.y, c.z);
    float tol = d == 3 ? 0.0005f : 0.005f;
    EXPECT_NEAR(x, c.x, tol * (1 + std::abs(c.x) * 1e-6f));
    EXPECT_NEAR(y, c.y, tol * (1 + std::abs(c.y) * 1e-6f));
    EXPECT_NEAR(z, c.z, tol * (1 + std::abs(c.z) * 1e-6f));
    EXPECT_EQ(code, c.code);
  }
  float x = 7, y = 7, z = 7;
  int code = 7;
  EXPECT_EQ(liores(kUnit, x, y, z, code), core::ZF_EOF);
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(code, 7);
}

TEST_F(ToolpathFileTest, ReadersTakeBlanksCommasAndLfOnlyLines) {
  testkit::write_bytes(dir_.file("hand.res"),
                       "  2.5,1,0,0\n"
                       "1.5,-2.25,10,-1003\n"
                       "  99999.00  99999.00  99999.00 -1004\r\n"
                       " .5 , -.25 ,3, -1002\n"
                       "1e3 2 3 -1001\n");
  float value = 0;
  int flag = 0;
  lihres(kUnit, dir_.sys() + "\\hand.res", value, flag);
  EXPECT_EQ(value, 2.5f);
  EXPECT_EQ(flag, 1);
  struct Want {
    float x, y, z;
    int code;
  } want[] = {{1.5f, -2.25f, 10.0f, -1003},
              {99999.0f, 99999.0f, 99999.0f, -1004},
              {0.5f, -0.25f, 3.0f, -1002},
              {1000.0f, 2.0f, 3.0f, -1001}};
  for (const Want& w : want) {
    float x, y, z;
    int code;
    ASSERT_EQ(liores(kUnit, x, y, z, code), 0);
    EXPECT_EQ(x, w.x);
    EXPECT_EQ(y, w.y);
    EXPECT_EQ(z, w.z);
    EXPECT_EQ(code, w.code);
  }
  float x, y, z;
  int code;
  EXPECT_EQ(liores(kUnit, x, y, z, code), core::ZF_EOF);
}

TEST_F(ToolpathFileTest, MalformedPointLineIsAReadFailure) {
  testkit::write_bytes(dir_.file("bad.res"), "2.0 0 0 0\n1.0 abc 3.0 -1003\n");
  float value = 0;
  int flag = 0;
  lihres(kUnit, dir_.sys() + "\\bad.res", value, flag);
  EXPECT_EQ(flag, 0);
  float x = 9, y = 9, z = 9;
  int code = 9;
  core::FileStatus st = liores(kUnit, x, y, z, code);
  EXPECT_LT(st, 0);
  EXPECT_NE(st, core::ZF_EOF);
  EXPECT_EQ(x, 9.0f);
  EXPECT_EQ(code, 9);
}

TEST_F(ToolpathFileTest, HeaderOfAMissingOrUnreadableFileIsMinusOne) {
  float value = 5;
  int flag = 5;
  lihres(kUnit, dir_.sys() + "\\missing.res", value, flag);
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(flag, -1);
  EXPECT_FALSE(core::unit_is_open(kUnit));

  testkit::write_bytes(dir_.file("empty.res"), "");
  value = 5;
  flag = 5;
  lihres(kUnit, dir_.sys() + "\\empty.res", value, flag);
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(flag, -1);
  EXPECT_FALSE(core::unit_is_open(kUnit));

  testkit::write_bytes(dir_.file("text.res"), "header\n");
  value = 5;
  flag = 5;
  lihres(kUnit, dir_.sys() + "\\text.res", value, flag);
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(flag, -1);
  EXPECT_FALSE(core::unit_is_open(kUnit));
}

TEST(ToolpathNames, EarlierBuildNames) {
  EXPECT_EQ(toolpath_file_name(0), "$TMP/outil.res");
  EXPECT_EQ(toolpath_file_name(-3), "$TMP/outil.res");
  EXPECT_EQ(toolpath_file_name(7), "$ZLMZONE/outil7.res");
  EXPECT_EQ(toolpath_file_name(12345), "$ZLMZONE/outil12345.res");
}

}  // namespace
