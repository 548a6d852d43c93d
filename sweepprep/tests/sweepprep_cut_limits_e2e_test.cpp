// sweepprep run as a process in zones made by the work-zone generator, with the limits of
// operation 1 (outil1.bin) cut at several points or broken: only the file's end mark ends
// the limits, so every such file is the unit layer's run-time error naming it (exit code 1,
// the trail left, no window file for the sweep), never a window restricted by the limits
// before the cut; the whole file restricts the window and gives its edges as before. A
// folder in the place of the file ends the run the same way, with the failure of the open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "sweepprep/tests/prep_fixtures.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/generated_zone.h"
#include "tools/testkit/lines.h"
#include "tools/testkit/testkit.h"

using namespace prepfix;
using testkit::hex;

namespace {

std::string pt(float x, float y) { return R(x) + R(y) + R(0); }
std::string edge(float x1, float y1, float x2, float y2) { return R(x1) + R(y1) + R(x2) + R(y2); }

// Two polylines: (2,2) (12,2) (12,8), the break record, then (12,8) (16,14) (2,14). Each
// record takes 1 + 12 + 1 bytes after the file's first byte.
const std::vector<std::string> kLimitRecords = {pt(2, 2),   pt(12, 2),  pt(12, 8), pt(99999, 0),
                                                pt(12, 8),  pt(16, 14), pt(2, 14)};
constexpr std::size_t kRecordBytes = 14;

// A plane grid under the view's window 0..20 x 0..20, and the limits.
std::unique_ptr<testkit::GeneratedZone> zone_with_limits(const std::string& bin) {
  auto z = std::make_unique<testkit::GeneratedZone>(std::vector<std::string>{
      "--param", "3=2", "--param", "10=0.5", "--window", "0,20,0,20", "--surface",
      "plane,x=0,y=0,lx=20,ly=20,nu=21,nv=21"});
  EXPECT_EQ(z->generated().exit_code, 0) << z->generated().out << z->generated().err;
  EXPECT_TRUE(testkit::write_bytes(z->zone() + "/outil1.bin", bin));
  return z;
}

TEST(SweepprepCutLimits, TheWholeFileRestrictsTheWindowAndGivesItsEdges) {
  const std::string whole = segfile(kLimitRecords);
  ASSERT_EQ(whole.size(), 1 + kLimitRecords.size() * kRecordBytes + 1);
  auto z = zone_with_limits(whole);
  const auto r = z->run("sweepprep");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(testkit::exists(z->tmp() + "/erreur.tmp")) << r.out;
  // The edges of both polylines in file order, none across the break.
  EXPECT_EQ(hex(testkit::read_bytes(z->tmp() + "/zlmlim.tmp")),
            hex(segfile({edge(2, 2, 12, 2), edge(12, 2, 12, 8), edge(12, 8, 16, 14), edge(16, 14, 2, 14)})));
  // The view's window (-1..21 inside) restricted to the box 2..16 x 2..14 widened by 2,
  // given to the sweep 1 inside: only the second polyline brings it to x 17, y 15.
  const std::string para = testkit::read_bytes(z->tmp() + "/para.tmp");
  const std::size_t a = para.find("\r\n");
  ASSERT_NE(a, std::string::npos) << para;
  EXPECT_EQ(para.substr(a + 2), " 1.000000 17.00000 1.000000 15.00000\r\n");
  EXPECT_EQ(testkit::read_bytes(z->zone() + "/outil1.bin"), whole);
}

TEST(SweepprepCutLimits, ACutOrBrokenLimitFileEndsTheRunNamingIt) {
  const std::string whole = segfile(kLimitRecords);
  const std::size_t n = kLimitRecords.size();
  std::string changed = whole;
  changed[1 + 4 * kRecordBytes + 13] = 7;  // the closing length byte of the second polyline's first point
  std::vector<std::string> short_record = kLimitRecords;
  short_record[5] = R(16) + R(14);
  const std::string cut_mark = "the file ends without its end mark 0x82 (cut where a record should start)";
  const std::string inside = "the file ends inside a record";
  // The end mark in place of the second polyline's first length byte, the rest behind it.
  std::string mark_inside = whole;
  mark_inside[1 + 4 * kRecordBytes] = char(0x82);
  const std::string mark = "the end mark 0x82 stands before byte ";
  std::vector<std::string> long_record = kLimitRecords;
  long_record[5] += std::string(117, '\0');
  struct Case {
    const char* what;
    std::string bytes, reason;
  };
  const std::vector<Case> cases = {
      {"without its end mark", whole.substr(0, whole.size() - 1), cut_mark},
      {"at a record boundary after the first polyline and its break", whole.substr(0, 1 + 4 * kRecordBytes),
       cut_mark},
      {"at a record boundary inside the second polyline", whole.substr(0, 1 + 5 * kRecordBytes), cut_mark},
      {"before the last closing byte", whole.substr(0, 1 + n * kRecordBytes - 1), inside},
      {"inside a segment of the second polyline", whole.substr(0, 1 + 5 * kRecordBytes + 6), inside},
      {"its first byte alone", whole.substr(0, 1), cut_mark},
      {"a changed closing byte", changed, "closing length byte 0x07 differs from the opening byte 0x0C"},
      {"a record of two reals", segfile(short_record), "the record holds 8 bytes, more are asked"},
      {"the end mark before the second polyline", mark_inside,
       mark + std::to_string(1 + 4 * kRecordBytes + 2) + " of " + std::to_string(whole.size())},
      {"a byte after the end mark", whole + '\0',
       mark + std::to_string(whole.size() + 1) + " of " + std::to_string(whole.size() + 1)},
      {"a record of 129 bytes", segfile(long_record),
       "a record longer than 128 bytes, more than a record of this file holds"},
  };
  testkit::run_cases(cases.size(), [&](std::size_t i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    auto z = zone_with_limits(c.bytes);
    const auto r = z->run("sweepprep");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // The last line of the error output is the run-time error.
    const std::vector<std::string> lines = testkit::lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("File error on unit 15, file \"", 0), 0u) << r.err;
    const std::string tail = "outil1.bin\": read: " + c.reason;
    EXPECT_EQ(lines.back().substr(lines.back().size() - std::min(lines.back().size(), tail.size())), tail) << r.err;
    EXPECT_TRUE(testkit::exists(z->tmp() + "/erreur.tmp"));
    // No window for the sweep to take for a result.
    EXPECT_FALSE(testkit::exists(z->tmp() + "/para.tmp"));
    EXPECT_EQ(testkit::read_bytes(z->zone() + "/outil1.bin"), c.bytes);
  });
}

// A folder in the place of the limit file is not a missing file (which leaves the window as
// it is): the limits cannot be read, and the run ends with the error of the open naming it.
TEST(SweepprepCutLimits, AFolderInThePlaceOfTheLimitFileEndsTheRunNamingIt) {
  auto z = zone_with_limits("");
  ASSERT_TRUE(platform::remove_file(z->zone() + "/outil1.bin"));
  ASSERT_TRUE(platform::make_directory(z->zone() + "/outil1.bin"));
  const auto r = z->run("sweepprep");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const std::vector<std::string> lines = testkit::lines(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("File error on unit 15, file \"", 0), 0u) << r.err;
  const std::string tail = "outil1.bin\": open: cannot open the file (Is a directory)";
  EXPECT_EQ(lines.back().substr(lines.back().size() - std::min(lines.back().size(), tail.size())), tail) << r.err;
  EXPECT_TRUE(testkit::exists(z->tmp() + "/erreur.tmp"));
  EXPECT_FALSE(testkit::exists(z->tmp() + "/para.tmp"));
}

}  // namespace
