// Offsets, limits and flat areas: offnorm's rules one by one, limbin over hand-made limit
// files (edges, the nega rectangle, the window restriction, files without an edge), and
// detplat's outlines in u46.tmp and the curve files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "sweepprep/offsets.h"
#include "sweepprep/tests/prep_fixtures.h"
#include "tools/testkit/testkit.h"

using namespace prepfix;
using testkit::hex;

namespace {

// ---------------------------------------------------------------------------------------
// offnorm with the frames as at the start of a run (the computation frame not loaded: the
// frame transfers leave points and normals as they are).

struct OffnormCase {
  const char* what;
  float scale;
  float p[3], n[3];
  float tool, centre, t;
  float ep[3], en[3];
};

TEST(Offnorm, RulesOneByOne) {
  const OffnormCase cases[] = {
      {"normal up", 1, {1, 2, 3}, {0, 0, 1}, 2, 0, 0.5f, {1, 2, 5.5f}, {0, 0, 1}},
      {"normal down is turned up", 1, {1, 2, 3}, {0, 0, -1}, 2, 0, 0.5f, {1, 2, 5.5f}, {0, 0, 1}},
      {"horizontal normal: no offset at all", 1, {1, 2, 3}, {1, 0, 0}, 2, 1.5f, 0.5f, {1, 2, 3}, {0, 0, 0}},
      {"nearly horizontal, nx negative: nx and ny change sign", 1, {1, 2, 3}, {-0.6f, -0.5f, 0.0005f}, 2, 0, 0.5f,
       {2.5f, 3.25f, 3.00125f}, {0.6f, 0.5f, 0.0005f}},
      {"nearly horizontal with |nxy| above 0.99999: zero", 1, {1, 2, 3}, {-0.6f, -0.8f, 0.0005f}, 2, 0, 0.5f,
       {1, 2, 3}, {0, 0, 0}},
      {"nearly horizontal, nz negative: the whole normal turns", 1, {1, 2, 3}, {0.6f, -0.5f, -0.0005f}, 2, 0, 0.5f,
       {-0.5f, 3.25f, 3.00125f}, {-0.6f, 0.5f, 0.0005f}},
      {"centre offset along the horizontal direction", 1, {1, 2, 3}, {0.6f, 0, 0.8f}, 2, 1.5f, 0.5f, {4, 2, 5},
       {0.6f, 0, 0.8f}},
      {"centre offset with h at most 0.0025: no horizontal move", 1, {1, 2, 3}, {0.002f, 0, 1}, 2, 1.5f, 0.5f,
       {1.005f, 2, 5.5f}, {0.002f, 0, 1}},
      {"break in x", 1, {99999, 2, 3}, {0, 0, -1}, 2, 1, 0.5f, {99999, 2, 3}, {0, 0, -1}},
      {"break in z", 1, {1, 2, 95000}, {0, 0, 1}, 2, 1, 0.5f, {1, 2, 95000}, {0, 0, 1}},
      {"normal divided by the zone scale", 2, {1, 2, 3}, {0, 0, 1}, 2, 0, 0.5f, {1, 2, 4.25f}, {0, 0, 0.5f}},
      {"normal not brought back to unit length", 1, {1, 2, 3}, {0, 0, 2}, 2, 0, 0.5f, {1, 2, 8}, {0, 0, 2}},
  };
  for (const OffnormCase& c : cases) {
    SCOPED_TRACE(c.what);
    float x = c.p[0], y = c.p[1], z = c.p[2], nx = c.n[0], ny = c.n[1], nz = c.n[2];
    sweepprep::offnorm(c.scale, x, y, z, nx, ny, nz, c.tool, c.centre, c.t);
    EXPECT_NEAR(x, c.ep[0], 1e-5);
    EXPECT_NEAR(y, c.ep[1], 1e-5);
    EXPECT_NEAR(z, c.ep[2], 1e-5);
    EXPECT_NEAR(nx, c.en[0], 1e-6);
    EXPECT_NEAR(ny, c.en[1], 1e-6);
    EXPECT_NEAR(nz, c.en[2], 1e-6);
  }
}

// A view that turns the part a quarter turn and moves it (x' = y + 10, y' = -x, z' = z),
// loaded with zone scale 2: the point goes through the view and the scale, the normal
// through the view only (the scale is divided out).
TEST(Offnorm, RotatedViewWithZoneScaleTwo) {
  testkit::TempDir dir;
  const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, -10, 0, 1};
  const float inv[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  const float w[6] = {0, 10, 0, 10, 0, 0};
  ASSERT_TRUE(testkit::write_bytes(dir.file("v.mul"), view_file(m, inv, w)));
  auto r = testkit::run("sweepprep_offsets", {"offnorm", dir.sys() + "\\v.mul", "2",
                                              // point (1, 2, 3), normal (0.6, 0, 0.8), tool 1.5, no centre offset, t 0.5
                                              "1", "2", "3", "0.6", "0", "0.8", "1.5", "0", "0.5",
                                              // the same with centre offset 1
                                              "1", "2", "3", "0.6", "0", "0.8", "1.5", "1", "0.5"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // (1, 2, 3) -> (2 (2 + 10), -2 (1), 2 (3)) = (24, -2, 6); the normal (0, -0.6, 0.8);
  // off = 2: (24, -3.2, 7.6); with c = 1 also 1 along (0, -1): y = -4.2.
  EXPECT_EQ(r.out,
            "24 -3.2 7.6 0 -0.6 0.8\n"
            "24 -4.2 7.6 0 -0.6 0.8\n");
}

// ---------------------------------------------------------------------------------------
// limbin

std::string pt(float x, float y, float w = 0) { return R(x) + R(y) + R(w); }
std::string edge(float x1, float y1, float x2, float y2) { return R(x1) + R(y1) + R(x2) + R(y2); }

class Limbin : public ::testing::Test {
 protected:
  std::vector<std::string> env() const { return {"ZLMZONE=" + zone_.sys(), "ZLMTMPDIR=" + tmp_.sys()}; }
  void bin(const std::string& bytes) { ASSERT_TRUE(testkit::write_bytes(zone_.file("outil1.bin"), bytes)); }
  platform::RunResult run(const std::vector<std::string>& window, float envelope, bool nega) {
    std::vector<std::string> args = {"limbin", "1"};
    args.insert(args.end(), window.begin(), window.end());
    args.push_back(std::to_string(envelope));
    args.push_back(nega ? "1" : "0");
    return testkit::run("sweepprep_offsets", args, env());
  }
  std::string zlmlim() const { return testkit::read_bytes(tmp_.file("zlmlim.tmp")); }
  testkit::TempDir zone_, tmp_;
};

TEST_F(Limbin, TwoPolylinesThenTheNegaRectangle) {
  // (0,0) (10,0) (10,5), the marker record, then (20,20) (22,24) ended by the end of file.
  bin(segfile({pt(0, 0), pt(10, 0), pt(10, 5), pt(99999, 0), pt(20, 20), pt(22, 24)}));
  auto r = run({"5", "6", "5", "6"}, 1.5f, true);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Box x 0..22, y 0..24, widened by 1.5: (-1.5, 23.5, -1.5, 25.5); window := box +- 2,
  // which the restriction keeps.
  EXPECT_EQ(r.out, "status 0 window -3.5 25.5 -3.5 27.5\nlast polyline 2\n");
  EXPECT_EQ(hex(zlmlim()), hex(segfile({edge(0, 0, 10, 0), edge(10, 0, 10, 5), edge(20, 20, 22, 24),
                                         edge(-1.5f, -1.5f, 23.5f, -1.5f), edge(23.5f, -1.5f, 23.5f, 25.5f),
                                         edge(23.5f, 25.5f, -1.5f, 25.5f), edge(-1.5f, 25.5f, -1.5f, -1.5f)})));
}

TEST_F(Limbin, WindowRestrictedToTheLimitsWithoutNega) {
  // A square 0..20 x 0..10.
  const std::string square = segfile({pt(0, 0), pt(20, 0), pt(20, 10), pt(0, 10), pt(0, 0)});
  struct Case {
    const char* what;
    std::vector<std::string> window;
    const char* out;
  } cases[] = {
      {"1.0 inside: moved out to box - 2", {"1", "19", "1", "9"}, "status 0 window -2 22 -2 12\n"},
      {"3.0 inside: stays", {"3", "17", "3", "7"}, "status 0 window 3 17 3 7\n"},
      {"wider than the limits: shrunk", {"-100", "100", "-50", "50"}, "status 0 window -2 22 -2 12\n"},
      {"mixed", {"-100", "17", "1", "50"}, "status 0 window -2 17 -2 12\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bin(square);
    auto r = run(c.window, 1.0f, false);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::string(c.out) + "last polyline 5\n");
    EXPECT_EQ(hex(zlmlim()), hex(segfile({edge(0, 0, 20, 0), edge(20, 0, 20, 10), edge(20, 10, 0, 10),
                                           edge(0, 10, 0, 0)})));
  }
}

TEST_F(Limbin, MissingLimitFileLeavesTheWindowAndRemovesAnOldEdgeFile) {
  ASSERT_TRUE(testkit::write_bytes(tmp_.file("zlmlim.tmp"), segfile({edge(1, 2, 3, 4)})));
  auto r = run({"1", "19", "1", "9"}, 1.0f, true);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "status " + std::to_string(core::ZF_NOTFOUND) + " window 1 19 1 9\nlast polyline 0\n");
  EXPECT_FALSE(testkit::exists(tmp_.file("zlmlim.tmp")));
}

// A file that opens but yields no edge leaves the window as it was and writes no rectangle:
// the empty box would otherwise turn the window inside out.
TEST_F(Limbin, LimitFileWithoutAnEdge) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"segmented file without records", segfile({})},
      {"single-point polylines", segfile({pt(1, 1), pt(99999, 0), pt(5, 5)})},
      {"markers only", segfile({pt(99999, 0), pt(99999, 0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bin(c.bytes);
    auto r = run({"1", "19", "1", "9"}, 1.0f, true);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "status " + std::to_string(sweepprep::kNoLimitEdge) + " window 1 19 1 9\n");
    EXPECT_TRUE(testkit::exists(tmp_.file("zlmlim.tmp")));
    EXPECT_EQ(zlmlim(), "");
  }
}

// A record of fewer than three reals is no end of the limits: the earlier build took it for
// one and dropped the points after it (here the edge to (9, 9)) with a window restricted by
// the rest. The run ends with the unit layer's run-time error naming the file, before any
// window is given back.
TEST_F(Limbin, ShortRecordEndsTheRunNamingTheFile) {
  bin(segfile({pt(0, 0), pt(5, 0), R(9) + R(9), pt(9, 9)}));
  auto r = run({"0", "5", "0", "5"}, 1.0f, false);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  const std::string tail = "outil1.bin\": read: the record holds 8 bytes, more are asked\n";
  EXPECT_EQ(r.err.rfind("File error on unit 15, file \"", 0), 0u) << r.err;
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
}

// More points in one polyline than the earlier build's 15000: every edge is written.
TEST_F(Limbin, PolylineLongerThanTheEarlierBuffer) {
  std::vector<std::string> recs;
  for (int i = 0; i <= 15000; ++i) recs.push_back(pt(float(i), float(i % 2)));
  bin(segfile(recs));
  auto r = run({"0", "100", "0", "100"}, 1.0f, false);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "status 0 window -2 100 -2 3\nlast polyline 15001\n");
  std::vector<std::string> edges;
  for (int i = 0; i < 15000; ++i) edges.push_back(edge(float(i), float(i % 2), float(i + 1), float((i + 1) % 2)));
  const std::string want = segfile(edges);
  const std::string got = zlmlim();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// ---------------------------------------------------------------------------------------
// detplat

TEST(Detplat, OutlinesOfFlatFacesAndTheSharedHeight) {
  testkit::TempDir zone, tmp;
  auto r = testkit::run("sweepprep_offsets", {"detplat"}, {"ZLMZONE=" + zone.sys(), "ZLMTMPDIR=" + tmp.sys()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "entity 10 status 0 flat 1 ftp2 8 ftp1 2\n"     // flat at 5: a new height
            "entity 11 status 0 flat 1 ftp2 13 ftp1 3\n"    // 5.004 takes the height 5
            "entity 12 status 0 flat 0 ftp2 13 ftp1 3\n"    // no list: nothing read or reused
            "entity 13 status 0 flat 0 ftp2 13 ftp1 3\n"    // z from 0 to 3: not flat
            "entity 14 status 0 flat 1 ftp2 18 ftp1 4\n"    // flat at 8: a new height
            "entity 0 status " + std::to_string(core::ZF_EOF) + " flat 0 ftp2 18 ftp1 4\n"
            "heights 5 8\n");

  // u46: the header, then each outline at its flat height + tool value + t (2.5).
  const std::string marker = point_line(99999, 99999, 99999, 9999);
  EXPECT_EQ(testkit::read_bytes(tmp.file("u46.tmp")),
            "     0.000         0         0     0\r\n" +
                point_line(0, 0, 7.5, -1003) + point_line(10, 0, 7.5, -1003) + marker +
                point_line(10, 10, 7.5, -1003) + point_line(0, 10, 7.5, -1003) + marker +
                point_line(20, 0, 7.5, -1003) + point_line(30, 0, 7.5, -1003) + point_line(30, 10, 7.5, -1003) +
                marker + point_line(40, 0, 10.5, -1003) + marker + point_line(41, 1, 10.5, -1003) + marker);

  // ftp1: record 1 the last record, then one always-selected box per outline with the ftp2
  // record before its block.
  auto box = [](int start) {
    return direct(R(-99999) + R(99999) + R(-99999) + R(99999) + R(-99999) + R(99999) + I(start), 30);
  };
  EXPECT_EQ(hex(testkit::read_bytes(tmp.file("ftp1.tmp"))),
            hex(direct(I(4), 30) + box(1) + box(8) + box(13)));

  // ftp2: per outline a count of its stored points, the points raised by the gap
  // (gap + height + tool value + t), breaks as 99999, and a count 0.
  auto cnt = [](int m) { return direct(I(m), 12); };
  auto p3 = [](float x, float y, float z) { return R(x) + R(y) + R(z); };
  const float z5 = 0.1f + 5.0f + 2.5f, z8 = 0.1f + 8.0f + 2.5f;
  const std::string brk = p3(99999, 99999, 99999);
  EXPECT_EQ(hex(testkit::read_bytes(tmp.file("ftp2.tmp"))),
            hex(cnt(18) +
                cnt(5) + p3(0, 0, z5) + p3(10, 0, z5) + brk + p3(10, 10, z5) + p3(0, 10, z5) + cnt(0) +
                cnt(3) + p3(20, 0, z5) + p3(30, 0, z5) + p3(30, 10, z5) + cnt(0) +
                cnt(3) + p3(40, 0, z8) + brk + p3(41, 1, z8) + cnt(0)));
}

TEST(Detplat, OutlinePointsGoIntoTheComputationFrame) {
  testkit::TempDir zone, tmp;
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -100, 0, 0, 1};
  const float inv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
  const float w[6] = {0, 10, 0, 10, 0, 0};
  ASSERT_TRUE(testkit::write_bytes(zone.file("v.mul"), view_file(m, inv, w)));
  auto r = testkit::run("sweepprep_offsets", {"detplat", zone.sys() + "\\v.mul"},
                        {"ZLMZONE=" + zone.sys(), "ZLMTMPDIR=" + tmp.sys()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string u46 = testkit::read_bytes(tmp.file("u46.tmp"));
  const std::string header = "     0.000         0         0     0\r\n";
  ASSERT_GT(u46.size(), header.size());
  EXPECT_EQ(u46.substr(header.size(), 2 * 38), point_line(100, 0, 7.5, -1003) + point_line(110, 0, 7.5, -1003));
}

// ---------------------------------------------------------------------------------------
// lifenmul

TEST(Lifenmul, WindowFromLinesTenAndElevenOfTheView) {
  struct Case {
    const char* what;
    const char* scale;    // the zone scale, or none
    const char* view;     // outil1.mul, or none
    const char* window;
  } cases[] = {
      {"the view's window", nullptr, "v", "window 1.5 20 -3 4\n"},
      {"scaled by the zone scale", "2", "v", "window 3 40 -6 8\n"},
      {"no view file: unchanged", "2", nullptr, "window -7 7 -8 8\nabsent\n"},
      // Line 10 gives xmin only: no number of line 11 is taken for xmax, the window is left
      // as it is and told not whole.
      {"a line 10 holding one number", "2", "short10",
       "window -7 7 -8 8\nnot whole: line 10 \"  5\" does not hold its two numbers\n"},
      {"a line 11 holding one number", "2", "short11",
       "window -7 7 -8 8\nnot whole: line 11 \"  6\" does not hold its two numbers\n"},
      {"a line 10 holding a word", "2", "word10",
       "window -7 7 -8 8\nnot whole: line 10 \"  5 x\" does not hold its two numbers\n"},
      {"no line 11", "2", "ten", "window -7 7 -8 8\nnot whole: line 11 is missing\n"},
      {"nine lines only: unchanged", "2", "nine", "window -7 7 -8 8\nabsent\n"},
  };
  const std::string head = "  0\n  1  0  0  0\n  0  1  0  0\n  0  0  1  0\n  0  0  0  1\n"
                           "  1  0  0  0\n  0  1  0  0\n  0  0  1  0\n  0  0  0  1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir zone, tmp;
    const std::vector<std::string> env = {"ZLMZONE=" + zone.sys(), "ZLMTMPDIR=" + tmp.sys(), "ZLMUNITS=mm"};
    if (c.scale) {
      auto m = testkit::run("sweepprep_mkzone", {}, env, zone.path(), std::string("scale ") + c.scale + "\n");
      ASSERT_EQ(m.exit_code, 0) << m.out << m.err;
    }
    if (c.view) {
      std::string v = c.view;
      std::string text = head;
      if (v == "v") text += "  1.500000  20.000000\n  -3.000000  4.000000\n  0.000000  0.000000\n";
      if (v == "short10") text += "  5\n  6\n";
      if (v == "short11") text += "  5  7\n  6\n";
      if (v == "word10") text += "  5 x\n  6 7\n";
      if (v == "ten") text += "  5  7\n";
      ASSERT_TRUE(testkit::write_bytes(zone.file("outil1.mul"), text));
    }
    auto r = testkit::run("sweepprep_offsets", {"lifenmul", "1", "-7", "7", "-8", "8"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, c.window);
  }
}

}  // namespace
