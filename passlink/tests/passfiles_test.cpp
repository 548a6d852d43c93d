// The pass point files and the pass table (reading, dropping short runs, the pass
// preparation in its three copy modes) and the lead arcs, in child processes (the passprep
// driver) on hand-made files in a generated zone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "passlink/tests/link_fixtures.h"
#include "tools/testkit/bytes.h"

namespace {

using linkfix::numbers;

struct Rec {
  float x, y, z;
  int code;
};

// A pass point file written by hand: the header record, then x, y, z, code, 16 (or 20) bytes
// a record, little-endian.
std::string point_file(float header, int flag, const std::vector<Rec>& recs, int length = 16) {
  std::string s = testkit::le_real(header) + testkit::le_int(flag);
  while (int(s.size()) < length) s += testkit::le_int(0);
  for (const Rec& r : recs) {
    s += testkit::le_reals({r.x, r.y, r.z}) + testkit::le_int(r.code);
    if (length == 20) s += testkit::le_int(0);
  }
  return s;
}

std::vector<Rec> read_records(const std::string& bytes, int length) {
  std::vector<Rec> out;
  for (std::size_t at = std::size_t(length); at + std::size_t(length) <= bytes.size(); at += std::size_t(length)) {
    out.push_back({testkit::get_le_real(bytes, at), testkit::get_le_real(bytes, at + 4),
                   testkit::get_le_real(bytes, at + 8), testkit::get_le_int(bytes, at + 12)});
  }
  return out;
}

std::vector<std::string> run(const linkfix::Zone& z, const std::vector<std::string>& args,
                             platform::RunResult* full = nullptr) {
  return linkfix::run_driver(z, "passlink_passprep", args, "", full);
}

TEST(PassTable, LinesSkippedAndReadToTheEnd) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/t.tab",
                                   "2 5 0 0\r\n5 5 0 0\r\n6,8,1,2\n9 12 0 1\r\n  13   14 3 0\r\n\r\n15 20 0 0 9\r\n"));
  EXPECT_EQ(run(z, {"litab", "$TMP/t.tab"}),
            (std::vector<std::string>{"count 5", "2 5 0 0", "6 8 1 2", "9 12 0 1", "13 14 3 0", "15 20 0 0"}));
  // A missing table is created empty.
  EXPECT_EQ(run(z, {"litab", "$TMP/none.tab"}), (std::vector<std::string>{"count 0"}));
  EXPECT_TRUE(testkit::exists(z.tmp() + "/none.tab"));
}

// A table cut inside a line, or with a line that does not read, would lose the passes from
// there on: the run ends with the run-time error naming the file and the line. (The reading
// used to end there silently, with the passes before it.)
TEST(PassTable, ACutOrUnreadableLineEndsTheRunNamingIt) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  const std::string whole = "2 5 0 0\r\n6 8 1 2\r\n13 14 3 0\r\n15 120 0 0\r\n";
  struct Case {
    const char* what;
    std::string text, reason;
  } cases[] = {
      {"cut before the last line end", whole.substr(0, whole.size() - 2),
       "line 4 \"15 120 0 0\" has no line end: the file is cut inside a line"},
      {"cut inside a line, before its last values", whole.substr(0, whole.size() - 6),
       "line 4 \"15 120\" has no line end: the file is cut inside a line"},
      {"cut inside a number", whole.substr(0, whole.size() - 7),
       "line 4 \"15 12\" has no line end: the file is cut inside a line"},
      {"a line of three values", "2 5 0 0\r\n6 8 1\r\n13 14 3 0\r\n", "line 2 \"6 8 1\" holds fewer than four values"},
      {"a line that is no numbers", "2 5 0 0\r\nbad line\r\n15 20 0 0\r\n",
       "line 2 \"bad line\" does not read as four integers (File error on an internal record: read: bad value \"bad\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/t.tab", c.text));
    const platform::RunResult r = testkit::run("passlink_passprep", {"litab", "$TMP/t.tab"}, z.result.environment, z.zone());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("count"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("File error on unit 10, file \"", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("t.tab\": read: " + c.reason), std::string::npos) << r.err;
  }
  // The whole table reads all its passes.
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/t.tab", whole));
  EXPECT_EQ(run(z, {"litab", "$TMP/t.tab"}),
            (std::vector<std::string>{"count 4", "2 5 0 0", "6 8 1 2", "13 14 3 0", "15 120 0 0"}));
}

TEST(PassTable, MoreThan10000PassesIsTheTableOverflowReport) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  std::string text;
  for (int i = 0; i < 10001; ++i) text += std::to_string(2 + 2 * i) + " " + std::to_string(3 + 2 * i) + " 0 0\r\n";
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/big.tab", text));
  platform::RunResult r;
  auto out = run(z, {"litab", "$TMP/big.tab"}, &r);
  EXPECT_NE(r.out.find("Table tab overflow, index=10001 > max=10000"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("count"), std::string::npos);
}

TEST(ShortRuns, DroppedAtTheLimitKeptAboveAndTheRunAfterADropNeverTested) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  const int C = -1003, F = -1002;
  const std::vector<Rec> recs = {
      // Run A (records 2-5): two passes, cut length exactly 1: dropped.
      {0, 0, 0, C}, {0, 0.5f, 0, C}, {1, 0, 0, C}, {1, 0.25f, 0.25f, C},
      // Run B (6-7): 0.25 long, right after a dropped run: never tested.
      {2, 0, 0, C}, {2, 0.25f, 0, C},
      // Run C (8-9): 1.5 long: kept.
      {3, 0, 0, C}, {3, 1.5f, 0, C},
      // Run D (10-12): a feed move of 5 adds nothing but becomes the previous point: 0.6.
      {4, 0, 0, C}, {4, 5, 0, F}, {4, 5.6f, 0, C},
  };
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/zlmfin.res", point_file(2, 0, recs)));
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/zlmfin.tab", "2 3 0 0\r\n4 5 0 2\r\n6 7 0 0\r\n8 9 0 0\r\n10 12 0 0\r\n"));
  EXPECT_EQ(run(z, {"elicrt", "1"}), (std::vector<std::string>{"1", "1", "0", "0", "1"}));
  // Above 0.99 run A is kept at its second pass (type 2 stays); run B is dropped, so run C
  // after it is not tested.
  EXPECT_EQ(run(z, {"elicrt", "0.99"}), (std::vector<std::string>{"0", "2", "1", "0", "1"}));
}

TEST(PassPreparation, CopiesWithoutArcsKeepTheirCodes) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  const std::vector<Rec> recs = {
      {10, 5, 2, -1003}, {10, 10, 2, 7}, {10, 15, 2, -1003},   // pass 1
      {20, 5, 2, -1003}, {20, 10, 2, -1003},                    // pass 2: type 1, not copied
      {30, 5, 2, -1003}, {30, 10, 2, -1001}, {30, 15, 2, -1003},  // pass 3: type 2, copied
  };
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/zlmfin.res", point_file(2.5f, 0, recs)));
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/zlmfin.tab", "2 4 5 0\r\n5 6 0 1\r\n7 9 5 2\r\n"));
  EXPECT_EQ(run(z, {"prepare", "0", "1"}), (std::vector<std::string>{"count 2", "2 4 5 0", "5 7 5 2"}));
  std::vector<Rec> want = {recs[0], recs[1], recs[2], recs[5], recs[6], recs[7]};
  EXPECT_EQ(testkit::hex(testkit::read_bytes(z.tmp() + "/zlmcon.res")), testkit::hex(point_file(2.5f, 0, want, 20)));
  EXPECT_EQ(testkit::read_bytes(z.tmp() + "/zlmcon.tab"), " 2 4 5 0\r\n 5 7 5 2\r\n");
  // The result file begins with the input's header.
  EXPECT_EQ(testkit::read_bytes(z.tmp() + "/outil.res"), "      2.50         0         0     0\r\n");
}

using linkfix::flat_arc;

TEST(PointRecords, WrittenAndReadByTheCounter) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  EXPECT_EQ(run(z, {"records", z.tmp() + "/r.res"}),
            (std::vector<std::string>{"counter 9", "1.0000 2.0000 3.0000 -1003", "5.0000 12.0000 22.0000 -1002",
                                      "5.0000 10.0000 20.0000 -1002",
                                      "7.0000 8.0000 9.0000 0", "4.0000 5.0000 6.0000 0", "7.0000 8.0000 9.0000 77",
                                      "4.0000 5.0000 6.0000 77"}));
  // Records of 20 bytes from record 2 on (record 1 never written: zero bytes); ecenrx from 3
  // down to 1 by -2; ecenr3 writes three reals, the rest of the record zero.
  const std::string bytes = testkit::read_bytes(z.tmp() + "/r.res");
  ASSERT_EQ(bytes.size(), 8u * 20);
  EXPECT_EQ(bytes.substr(0, 20), std::string(20, '\0'));
  const std::string rec5 = testkit::le_reals({7.0f, 8.0f, 9.0f}) + std::string(8, '\0');
  EXPECT_EQ(testkit::hex(bytes.substr(4 * 20, 20)), testkit::hex(rec5));
}

TEST(PassPreparation, LeadArcsMarkersAndPoles) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  const std::vector<Rec> recs = {
      {70, 5, 2, -1001}, {70, 10, 2, 5}, {70, 15, 2, -1003},
      {99999, 99999, 6, 9999},  // a marker: its code comes from its arcs
      {70, 45, 2, -1003}, {70, 50, 2, -1003}, {70, 55, 2, -1003},
  };
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/zlmfin.res", point_file(2, 0, recs)));
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/zlmfin.tab", "2 8 0 0\r\n"));
  for (float p47 : {3.0f, 99.0f}) {
    SCOPED_TRACE(p47);
    const bool poles = p47 == 99.0f;
    const auto table = run(z, {"prepare", std::to_string(p47), "1"});
    const int n = 9 + 3 + 9 + 1 + (poles ? 2 : 0) + 9 + 3 + 9;
    ASSERT_EQ(table, (std::vector<std::string>{"count 1", "2 " + std::to_string(n + 1) + " 0 0"}));
    const auto got = read_records(testkit::read_bytes(z.tmp() + "/zlmcon.res"), 20);
    ASSERT_EQ(got.size(), std::size_t(n));
    std::vector<Rec> want;
    for (auto [y, zz] : flat_arc(5, 2, true, true)) want.push_back({70, float(y), float(zz), -1002});
    want.push_back({70, 5, 2, -1002});
    want.push_back({70, 10, 2, -1003});
    want.push_back({70, 15, 2, -1003});
    for (auto [y, zz] : flat_arc(15, 2, false, false)) want.push_back({70, float(y), float(zz), -1003});
    want.push_back({99999, 99999, 6, 0});
    if (poles) {
      // The tangents beyond the arcs' far ends, the pole distance min(30, 2 P7 = 8) long.
      const float d = 8 * std::sqrt(0.5f);
      const auto end = flat_arc(15, 2, false, false)[8], start = flat_arc(45, 2, true, true)[0];
      want.push_back({70, float(end.first + d), float(end.second + d), 0});
      want.push_back({70, float(start.first - d), float(start.second + d), 0});
    }
    for (auto [y, zz] : flat_arc(45, 2, true, true)) want.push_back({70, float(y), float(zz), -1002});
    want.push_back({70, 45, 2, -1002});
    want.push_back({70, 50, 2, -1003});
    want.push_back({70, 55, 2, -1003});
    for (auto [y, zz] : flat_arc(55, 2, false, false)) want.push_back({70, float(y), float(zz), -1003});
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << i;
      EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << i;
      EXPECT_NEAR(got[i].z, want[i].z, 1e-3) << i;
      EXPECT_EQ(got[i].code, want[i].code) << i;
    }
  }
  // Link mode 2: the code of accepted arcs is 2, and no pole.
  const auto table = run(z, {"prepare", "99", "2"});
  const auto got = read_records(testkit::read_bytes(z.tmp() + "/zlmcon.res"), 20);
  ASSERT_GT(got.size(), 22u);
  EXPECT_EQ(got[21].x, 99999.0f);
  EXPECT_EQ(got[21].code, 2);
  EXPECT_EQ(got[22].code, -1002);
}

TEST(LeadArcs, GeometryAcceptanceAndRefusal) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  // A = 0 over the plate, both directions.
  auto a = run(z, {"arc", "10", "30", "2", "31", "2", "1", "0"});
  ASSERT_EQ(a.size(), 12u);
  EXPECT_EQ(a[0], "status 0 count 9");
  auto want = flat_arc(30, 2, true, true);
  for (int i = 0; i < 9; ++i) {
    const auto v = numbers(a[std::size_t(i + 1)]);
    EXPECT_NEAR(v[0], want[std::size_t(i)].first, 1e-3);
    EXPECT_NEAR(v[1], want[std::size_t(i)].second, 1e-3);
  }
  // Slopes of 30 degrees, high above the plate: accepted unchanged.
  for (double dir : {1.0, -1.0}) {
    const double y = 30, zz = 10, y2 = y + dir * std::sqrt(3.0) / 2, z2 = zz - 0.5;
    auto r = run(z, {"arc", "10", std::to_string(y), std::to_string(zz), std::to_string(y2), std::to_string(z2), "0", "0"});
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[0], "status 0 count 9");
    const int A = 30;
    const double R = 3, rad = 57.29578;
    const bool up = dir > 0;
    const double cy = up ? y + R * std::sin(A / rad) : y - R * std::sin(A / rad), cz = zz + R * std::cos(A / rad);
    const int thetaP = up ? -90 - A : A - 90;
    const int first = up ? thetaP - 5 : thetaP + 5, step = up ? -5 : 5;
    for (int i = 0; i < 9; ++i) {
      const double t = (first + i * step) / rad;
      const auto v = numbers(r[std::size_t(i + 1)]);
      EXPECT_NEAR(v[0], cy + R * std::cos(t), 1e-3) << dir << " " << i;
      EXPECT_NEAR(v[1], cz + R * std::sin(t), 1e-3) << dir << " " << i;
    }
  }
  // The lowest point 0.05 below the plate's section (2.04): raised onto it with the next one;
  // 0.1 below: refused.
  const double low = 3 - 3 * std::sin(85 / 57.29578);
  auto raised = run(z, {"arc", "10", "30", std::to_string(1.99 - low), "31", std::to_string(1.99 - low), "1", "0"});
  ASSERT_EQ(raised.size(), 12u);
  EXPECT_EQ(raised[0], "status 0 count 9");
  EXPECT_NEAR(numbers(raised[9])[1], 2.04, 1e-4);
  EXPECT_NEAR(numbers(raised[8])[1], 2.04, 1e-4);
  EXPECT_NEAR(numbers(raised[7])[1], 1.99 - low + 3 - 3 * std::sin(75 / 57.29578), 1e-4);
  EXPECT_EQ(run(z, {"arc", "10", "30", std::to_string(1.939 - low), "31", std::to_string(1.939 - low), "1", "0"})[0],
            "status 1 count 9");
  // A pass end sunk 1 into the part's section: refused; its neighbour on it: refused.
  EXPECT_EQ(run(z, {"arc", "10", "30", "1", "31", "1", "1", "0"})[0], "status 1 count 9");
  EXPECT_EQ(run(z, {"arc", "10", "30", "2", "30", "2", "1", "0"})[0].substr(0, 8), "status 1");
  // Over the boss (x 50) unless x and y are exchanged for the query.
  EXPECT_EQ(run(z, {"arc", "50", "30", "2", "31", "2", "1", "0"})[0], "status 1 count 9");
  EXPECT_EQ(run(z, {"arc", "50", "30", "2", "31", "2", "1", "1"})[0], "status 0 count 9");
}

// A pass end or neighbour that is not finite, or so far out that their distance is not,
// has no arc: refused, without a point.
TEST(LeadArcs, EndsNotFiniteAreRefused) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  const std::vector<std::vector<std::string>> cases = {
      {"arc", "10", "nan", "2", "31", "2", "1", "0"},
      {"arc", "10", "30", "2", "31", "nan", "0", "0"},
      {"arc", "10", "inf", "2", "31", "2", "1", "0"},
      {"arc", "10", "3e38", "2", "-3e38", "2", "1", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[2] + " " + c[4] + " " + c[5]);
    const auto out = run(z, c);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "status 1 count 0");
  }
}

// An arc beyond 99999 checks the section under itself: the profile written to verif.res
// starts within a width of the arc (an arc of radius 3 from 100008).
TEST(LeadArcs, FarArcProfileLiesUnderTheArc) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/dbug.dat", ""));
  const auto out = run(z, {"arc", "10", "100010", "2", "100011", "2", "1", "0"});
  ASSERT_FALSE(out.empty());
  const std::string got = testkit::read_bytes(z.tmp() + "/verif.res");
  // 0x4B, the record (2.0, 0) in its two length bytes, then the first point's x, y, z.
  ASSERT_GT(got.size(), 24u) << testkit::hex(got);
  ASSERT_EQ(got[0], '\x4b');
  ASSERT_EQ(got[11], '\x0c');
  const float y = testkit::get_le_real(got, 16);
  EXPECT_GT(y, 100000.0f);
  EXPECT_LT(y, 100010.0f);
}

TEST(LeadArcs, PolesAlongTheTangentsAndTheDebugFiles) {
  linkfix::Zone z = linkfix::make_zone(linkfix::plate_boss_facets());
  EXPECT_FALSE(testkit::exists(z.tmp() + "/cercle.res"));
  // An exit arc towards -y (dir 1): pole 1 beyond its last point, y not negated.
  auto r = run(z, {"arc", "10", "30", "2", "31", "2", "0", "0", "4"});
  ASSERT_EQ(r.size(), 12u);
  const auto last = numbers(r[9]), pole = numbers(r[10].substr(6));
  EXPECT_NEAR(pole[0], last[0] + std::sin(-45 / 57.29578) * 4, 1e-3);
  EXPECT_NEAR(pole[1], last[1] + std::cos(-45 / 57.29578) * 4, 1e-3);
  EXPECT_FALSE(testkit::exists(z.tmp() + "/cercle.res"));
  EXPECT_FALSE(testkit::exists(z.tmp() + "/verif.res"));
  // With $TMP/dbug.dat: the arc and its section as segmented files.
  ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/dbug.dat", ""));
  r = run(z, {"arc", "10", "30", "2", "31", "2", "1", "0"});
  ASSERT_EQ(r.size(), 12u);
  std::vector<std::string> records = {testkit::le_real(2.0f) + testkit::le_int(0)};
  for (int i = 0; i < 9; ++i) {
    const auto v = numbers(r[std::size_t(i + 1)]);
    records.push_back(testkit::le_reals({10.0f, float(v[0]), float(v[1])}));
  }
  const std::string want = testkit::segmented_file(records);
  const std::string got = testkit::read_bytes(z.tmp() + "/cercle.res");
  ASSERT_EQ(got.size(), want.size()) << testkit::hex(got);
  // The y and z written are the arc's before rounding to 4 decimals: compare the framing and x.
  for (std::size_t i = 0; i < want.size(); ++i) {
    const bool value_byte = i >= 11 && (i - 11) % 14 >= 1 && (i - 11) % 14 <= 12 && (i - 11) % 14 >= 5;
    if (!value_byte) {
      EXPECT_EQ(got[i], want[i]) << "byte " << i;
    }
  }
  const std::string ver = testkit::read_bytes(z.tmp() + "/verif.res");
  ASSERT_GT(ver.size(), 12u);
  EXPECT_EQ(ver.substr(0, 11), want.substr(0, 11));
  EXPECT_EQ((ver.size() - 12) % 14, 0u);
  EXPECT_EQ(ver.back(), '\x82');
}

}  // namespace
