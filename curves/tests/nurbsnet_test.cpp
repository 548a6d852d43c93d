#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/fileunits.h"
#include "curves/nurbsnet.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("nurbsnet_test.cpp ZLM")

using namespace curves;

namespace {

constexpr int kInputUnit = 33;

// The four 4-byte little-endian reals of one 16-byte record, encoded here by hand.
std::string record_bytes(float x, float y, float z, float w) {
  std::string out;
  for (float v : {x, y, z, w}) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
  }
  return out;
}

// The values of pole k of the large fixture: exact in single precision.
struct Pole {
  float x, y, z, w;
};
Pole pole_value(long long k) {
  return Pole{static_cast<float>(k) * 0.25f, -static_cast<float>(k), static_cast<float>(k % 1000) + 0.5f,
              1.0f + static_cast<float>(k % 7) / 8.0f};
}

std::string sys_name(const testkit::TempDir& dir, const std::string& name) { return dir.sys() + "\\" + name; }

}  // namespace

TEST(NurbsNet, SmallNetStaysInMemory) {
  testkit::TempDir dir;
  // 10 x 10 poles, one free-format line each, in mixed spellings.
  std::string text;
  for (int k = 1; k <= 100; ++k) {
    text += std::to_string(k) + ".5, " + std::to_string(-k) + " " + std::to_string(k) + "e-1 ";
    text += (k % 2 ? "0.75" : "1.25D0");
    text += "\r\n";
  }
  ASSERT_TRUE(testkit::write_bytes(dir.file("net.txt"), text));
  // Unit 54 is open on a file of its own: a net that fits in memory must not write to it.
  core::FileStatus st;
  ASSERT_EQ(core::open_unit(kNurbsScratchUnit, sys_name(dir, "scratch.dat"), core::direct_file(16), st), 0);
  ASSERT_EQ(core::open_unit(kInputUnit, sys_name(dir, "net.txt"), core::text_file(core::OpenStatus::old_file), st), 0);
  linurb(10, 10, kInputUnit);
  core::close_unit(kInputUnit);
  core::close_unit(kNurbsScratchUnit);
  EXPECT_EQ(testkit::read_bytes(dir.file("scratch.dat")), "");
  EXPECT_EQ(nurbs_net_p(), 10);
  EXPECT_EQ(nurbs_net_q(), 10);

  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i < 10; ++i) {
      const int k = j * 10 + i + 1;  // the line read for pole (i, j)
      float x, y, z, w;
      polnur(i, j, x, y, z, w);
      EXPECT_EQ(x, static_cast<float>(k) + 0.5f);
      EXPECT_EQ(y, static_cast<float>(-k));
      EXPECT_EQ(z, std::stof(std::to_string(k) + "e-1")) << k;
      EXPECT_EQ(w, k % 2 ? 0.75f : 1.25f);
      EXPECT_EQ(crdnur(i, j, 1), x);
      EXPECT_EQ(crdnur(i, j, 2), y);
      EXPECT_EQ(crdnur(i, j, 3), z);
      EXPECT_EQ(poinur(i, j), w);
    }
  }
  // The first line and the last.
  EXPECT_EQ(crdnur(0, 0, 1), 1.5f);
  EXPECT_EQ(crdnur(9, 9, 1), 100.5f);
}

TEST(NurbsNet, LargeNetGoesToTheScratchFileAndTheCounterAdvances) {
  testkit::TempDir dir;
  const int p = 400, q = 300;
  const long long count = static_cast<long long>(p) * q;
  // The input: 5 records that are not poles, then the poles from record 6 on.
  std::string input;
  for (int r = 1; r <= 5; ++r) input += record_bytes(-1, -1, -1, -1);
  for (long long k = 1; k <= count; ++k) {
    Pole v = pole_value(k);
    input += record_bytes(v.x, v.y, v.z, v.w);
  }
  ASSERT_TRUE(testkit::write_bytes(dir.file("net.dir"), input));
  core::FileStatus st;
  ASSERT_EQ(core::open_unit(kNurbsScratchUnit, sys_name(dir, "scratch.dat"), core::direct_file(16), st), 0);
  ASSERT_EQ(core::open_unit(kInputUnit, sys_name(dir, "net.dir"), core::direct_file(16, core::OpenStatus::old_file), st),
            0);
  int record = 5;
  linurd(p, q, kInputUnit, record);
  core::close_unit(kInputUnit);
  EXPECT_EQ(record, 5 + p * q);

  // Pole (199, 250) is pole 250 * 400 + 200 = 100200, found in record 200.
  float x, y, z, w;
  polnur(199, 250, x, y, z, w);
  Pole v = pole_value(100200);
  EXPECT_EQ(x, v.x);
  EXPECT_EQ(y, v.y);
  EXPECT_EQ(z, v.z);
  EXPECT_EQ(w, v.w);
  // The memory part and its last pole, the first pole of the file and the last of the net.
  for (auto [i, j] : {std::pair{0, 0}, std::pair{399, 249}, std::pair{0, 250}, std::pair{399, 299}, std::pair{17, 123}}) {
    const long long k = static_cast<long long>(j) * p + i + 1;
    Pole e = pole_value(k);
    EXPECT_EQ(crdnur(i, j, 1), e.x) << k;
    EXPECT_EQ(crdnur(i, j, 2), e.y) << k;
    EXPECT_EQ(crdnur(i, j, 3), e.z) << k;
    EXPECT_EQ(poinur(i, j), e.w) << k;
  }
  core::close_unit(kNurbsScratchUnit);

  // The scratch file holds poles 100001 .. 120000 as records 1 .. 20000.
  const std::string scratch = testkit::read_bytes(dir.file("scratch.dat"));
  ASSERT_EQ(scratch.size(), static_cast<std::size_t>(count - kNurbsMemoryPoles) * 16);
  EXPECT_EQ(testkit::hex(scratch.substr(199 * 16, 16)), testkit::hex(record_bytes(v.x, v.y, v.z, v.w)));
  Pole first = pole_value(100001);
  EXPECT_EQ(scratch.substr(0, 16), record_bytes(first.x, first.y, first.z, first.w));
  Pole last = pole_value(count);
  EXPECT_EQ(scratch.substr(scratch.size() - 16), record_bytes(last.x, last.y, last.z, last.w));
}

TEST(NurbsNet, TextValuesRoundTripThroughTheDoubleTables) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("n.txt"), "0.1 0.2 0.3 0.7\n1e-30 -3.4e38 123456.789 1\n"));
  core::FileStatus st;
  ASSERT_EQ(core::open_unit(kInputUnit, sys_name(dir, "n.txt"), core::text_file(core::OpenStatus::old_file), st), 0);
  linurb(1, 2, kInputUnit);
  core::close_unit(kInputUnit);
  EXPECT_EQ(crdnur(0, 0, 1), 0.1f);
  EXPECT_EQ(crdnur(0, 0, 2), 0.2f);
  EXPECT_EQ(crdnur(0, 0, 3), 0.3f);
  EXPECT_EQ(poinur(0, 0), 0.7f);
  EXPECT_EQ(crdnur(0, 1, 1), 1e-30f);
  EXPECT_EQ(crdnur(0, 1, 2), -3.4e38f);
  EXPECT_EQ(crdnur(0, 1, 3), 123456.789f);
}

// The ends of a run: read errors and the scratch file through the unit layer (exit code 1),
// poles outside the net through the table check's fatal report.
TEST(NurbsNet, FailuresEndTheRun) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("short.txt"), "1 2 3 4\n5 6 7 8\n"));
  platform::RunResult r = testkit::run("curves_nurbsnet", {"short", sys_name(dir, "short.txt")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("File error on unit 20"), std::string::npos) << r.err;

  std::string input;
  for (int k = 1; k <= kNurbsMemoryPoles + 1; ++k) input += record_bytes(1, 2, 3, 1);
  ASSERT_TRUE(testkit::write_bytes(dir.file("big.dir"), input));
  r = testkit::run("curves_nurbsnet", {"noscratch", sys_name(dir, "big.dir")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("File error on unit 54"), std::string::npos) << r.err;

  ASSERT_TRUE(testkit::write_bytes(dir.file("four.txt"), "1 2 3 1\n4 5 6 1\n7 8 9 1\n10 11 12 0.5\n"));
  const std::string pad(80 - std::string("Table NurbsNet overflow, index=% > max=%").size(), ' ');
  struct Case {
    const char* scenario;
    std::string routine, message;
  } cases[] = {
      {"outside", "polnur", "Table NurbsNet overflow, index=2 > max=1" + pad},
      {"outsidej", "poinur", "Table NurbsNet overflow, index=2 > max=1" + pad},
      {"coordinate", "crdnur", "Table coordinate overflow, index=4 > max=3" + pad.substr(2)},
  };
  for (const Case& c : cases) {
    r = testkit::run("curves_nurbsnet", {c.scenario, sys_name(dir, "four.txt")});
    EXPECT_EQ(r.exit_code, 0) << c.scenario;
    EXPECT_EQ(r.out, "loaded\n 10.00000 11.00000 12.00000 0.5000000\nFatal error in " + c.routine + " : \n" +
                         c.message + "\nProgram terminated.\nStop - Program terminated.\n")
        << c.scenario;
  }
}
