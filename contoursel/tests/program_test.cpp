// contoursel end to end: the program run as a process on a fabricated zone temporary
// directory, its files compared byte for byte with fixtures written here.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tools/testkit/testkit.h"

namespace {

using fixtures::out_rec;
using fixtures::rec;
using fixtures::segmented;
using fixtures::separator;

struct Pt3 {
  float x, y, z;
};
const Pt3 kEnd{99999.0f, 99999.0f, 0.0f};

class Zone {
 public:
  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testkit::write_bytes(tmp_.file(name), bytes)) << name;
  }
  std::string get(const std::string& name) const { return testkit::read_bytes(tmp_.file(name)); }
  bool has(const std::string& name) const { return testkit::exists(tmp_.file(name)); }
  std::string sys() const { return tmp_.sys(); }
  platform::RunResult run(const std::vector<std::string>& env = {}) const {
    std::vector<std::string> e = {"ZLMTMPDIR=" + tmp_.sys()};
    e.insert(e.end(), env.begin(), env.end());
    return testkit::run("contoursel", {}, e, tmp_.path());
  }
  std::string file(const std::string& name) const { return tmp_.file(name); }

 private:
  testkit::TempDir tmp_;
};

// $TMP/c0: a header record, then the points and end records.
std::string c0_file(const std::vector<Pt3>& points) {
  std::vector<std::string> records{fixtures::i32(1)};
  for (const Pt3& p : points) records.push_back(rec({p.x, p.y, p.z}));
  return segmented(records);
}

// A closed contour with z = first, first + 1, ..., followed by an end record.
void add_contour(std::vector<Pt3>& out, std::initializer_list<std::array<float, 2>> pts, float first_z = 1) {
  float z = first_z;
  for (auto p : pts) out.push_back({p[0], p[1], z++});
  out.push_back(kEnd);
}

// The limit squares (10, 10)-(20, 20) and (30, 10)-(40, 20): the leading record, then
// the points, each square closed by a record with x = 99998; the second square in records
// of three reals (the third is not read).
std::vector<std::string> limit_records() {
  std::vector<std::string> r{rec({0, 0})};
  for (auto p : {std::array<float, 2>{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}}) r.push_back(rec({p[0], p[1]}));
  r.push_back(rec({99998.0f, 0}));
  for (auto p : {std::array<float, 2>{30, 10}, {40, 10}, {40, 20}, {30, 20}, {30, 10}})
    r.push_back(rec({p[0], p[1], 123.0f}));
  r.push_back(rec({99998.0f, 0, 0}));
  return r;
}
std::string limit_file() { return segmented(limit_records()); }

// An output file: the first record, then each contour's records and its separator.
std::string output_file(const std::vector<std::pair<std::vector<std::array<float, 2>>, float>>& contours, int run) {
  std::vector<std::string> r{separator()};
  for (const auto& [pts, z] : contours) {
    for (auto p : pts) r.push_back(out_rec(p[0], p[1], z, run));
    r.push_back(separator());
  }
  return segmented(r);
}

void expect_normal_end(const Zone& zone, const platform::RunResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(zone.has("erreur.tmp"));
}

// ---- Runs without cutting ----------------------------------------------------------------

TEST(ContourselProgram, AContourOfTenPointsInsideWithTheRunNumber) {
  Zone zone;
  std::vector<Pt3> pts;
  add_contour(pts, {{12, 12}, {14, 12}, {16, 12}, {18, 12}, {18, 15}, {18, 18}, {15, 18}, {12, 18}, {12, 15}, {12, 12}});
  zone.put("c0", c0_file(pts));
  zone.put("mini.tmp", limit_file());
  zone.put("compt.tmp", "7\r\n");
  zone.put("zlmnbc.tmp", "x");
  auto r = zone.run();
  expect_normal_end(zone, r);
  EXPECT_EQ(r.out, "  ( ):    1\n");
  // Every record carries the run number read and the z of the contour's last point.
  EXPECT_EQ(testkit::hex(zone.get("inter.tmp")),
            testkit::hex(output_file(
                {{{{12, 12}, {14, 12}, {16, 12}, {18, 12}, {18, 15}, {18, 18}, {15, 18}, {12, 18}, {12, 15}, {12, 12}}, 10}},
                7)));
  EXPECT_EQ(testkit::hex(zone.get("exter.tmp")), testkit::hex(segmented({separator()})));
  EXPECT_EQ(zone.get("compt.tmp"), " 8\r\n");
  // Something was classified inside: zlmnbc.tmp stays.
  EXPECT_TRUE(zone.has("zlmnbc.tmp"));
}

TEST(ContourselProgram, OutsideWithoutARunFileCarriesZeroAndCreatesNone) {
  Zone zone;
  std::vector<Pt3> pts;
  add_contour(pts, {{50, 50}, {60, 50}, {60, 60}});
  zone.put("c0", c0_file(pts));
  zone.put("mini.tmp", limit_file());
  zone.put("zlmnbc.tmp", "x");
  auto r = zone.run();
  expect_normal_end(zone, r);
  EXPECT_EQ(r.out, "  ) (:    1\n");
  EXPECT_EQ(testkit::hex(zone.get("exter.tmp")), testkit::hex(output_file({{{{50, 50}, {60, 50}, {60, 60}}, 3}}, 0)));
  EXPECT_EQ(testkit::hex(zone.get("inter.tmp")), testkit::hex(segmented({separator()})));
  EXPECT_FALSE(zone.has("compt.tmp"));
  // Nothing inside: zlmnbc.tmp is deleted.
  EXPECT_FALSE(zone.has("zlmnbc.tmp"));
}

TEST(ContourselProgram, DoubleEndRecordsAndTrailingPoints) {
  Zone zone;
  std::vector<Pt3> pts;
  add_contour(pts, {{12, 12}, {18, 12}, {18, 18}, {12, 18}, {12, 12}}, 3);
  pts.push_back(kEnd);  // a second end record: ignored
  add_contour(pts, {{50, 50}, {60, 50}, {60, 60}}, 1);
  pts.push_back({13, 13, 0});  // points that no end record closes: dropped
  pts.push_back({14, 14, 0});
  zone.put("c0", c0_file(pts));
  zone.put("mini.tmp", limit_file());
  auto r = zone.run();
  expect_normal_end(zone, r);
  EXPECT_EQ(r.out, "  ( ):    1\n  ) (:    1\n");
  EXPECT_EQ(testkit::hex(zone.get("inter.tmp")),
            testkit::hex(output_file({{{{12, 12}, {18, 12}, {18, 18}, {12, 18}, {12, 12}}, 7}}, 0)));
  EXPECT_EQ(testkit::hex(zone.get("exter.tmp")), testkit::hex(output_file({{{{50, 50}, {60, 50}, {60, 60}}, 3}}, 0)));
}

TEST(ContourselProgram, AnEndRecordNeedsBothCoordinatesAboveTheMark) {
  Zone zone;
  std::vector<Pt3> pts{{12, 12, 1}, {18, 12, 1}, {99000, 15, 1}, {15, 99000, 1}, kEnd};
  zone.put("c0", c0_file(pts));
  zone.put("mini.tmp", limit_file());
  auto r = zone.run();
  expect_normal_end(zone, r);
  EXPECT_EQ(r.out, "  ) (:    1\n");
  EXPECT_EQ(testkit::hex(zone.get("exter.tmp")),
            testkit::hex(output_file({{{{12, 12}, {18, 12}, {99000, 15}, {15, 99000}}, 1}}, 0)));
}

TEST(ContourselProgram, AnEmptyRun) {
  // No header record in c0 (an empty segmented file, a file of no bytes, no file at all):
  // inter.tmp with its first record only, no exter.tmp (an earlier one is removed),
  // zlmnbc.tmp deleted, mini.tmp and compt.tmp not touched (there is no mini.tmp here).
  for (const char* c0 : std::initializer_list<const char*>{"\x4B\x82", "", nullptr}) {
    SCOPED_TRACE(c0 ? testkit::hex(c0) : "no c0");
    Zone zone;
    if (c0) zone.put("c0", std::string(c0));
    zone.put("compt.tmp", "7\r\n");
    zone.put("zlmnbc.tmp", "x");
    zone.put("exter.tmp", segmented({separator(), out_rec(1, 2, 3, 4), separator()}));
    auto r = zone.run();
    expect_normal_end(zone, r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testkit::hex(zone.get("inter.tmp")), testkit::hex(segmented({separator()})));
    EXPECT_FALSE(zone.has("exter.tmp"));
    EXPECT_FALSE(zone.has("zlmnbc.tmp"));
    EXPECT_EQ(zone.get("compt.tmp"), "7\r\n");
  }
}

TEST(ContourselProgram, AHeaderRecordWithoutContours) {
  Zone zone;
  zone.put("c0", c0_file({}));
  zone.put("mini.tmp", limit_file());
  zone.put("compt.tmp", "41");
  auto r = zone.run();
  expect_normal_end(zone, r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testkit::hex(zone.get("inter.tmp")), testkit::hex(segmented({separator()})));
  EXPECT_EQ(testkit::hex(zone.get("exter.tmp")), testkit::hex(segmented({separator()})));
  EXPECT_EQ(zone.get("compt.tmp"), " 42\r\n");
}

// ---- The limit file ------------------------------------------------------------------------

TEST(ContourselProgram, TheExtraLeadingRecordOfTheLimitFile) {
  std::vector<Pt3> pts;
  add_contour(pts, {{12, 12}, {18, 12}, {18, 18}, {12, 18}, {12, 12}});
  const std::string inside = output_file({{{{12, 12}, {18, 12}, {18, 18}, {12, 18}, {12, 12}}, 5}}, 0);
  std::vector<std::string> with_extra = limit_records();
  with_extra.insert(with_extra.begin(), fixtures::i32(5));
  {
    // zlmmin.tmp: the first two records are skipped.
    Zone zone;
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", segmented(with_extra));
    zone.put("zlmmin.tmp", "");
    auto r = zone.run();
    expect_normal_end(zone, r);
    EXPECT_EQ(r.out, "  ( ):    1\n");
    EXPECT_EQ(testkit::hex(zone.get("inter.tmp")), testkit::hex(inside));
  }
  {
    // Without it only the first: the 4-byte record then does not read as (x, y), a read
    // that asks for no status.
    Zone zone;
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", segmented(with_extra));
    auto r = zone.run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("mini.tmp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File error on unit"), std::string::npos) << r.err;
  }
  {
    Zone zone;
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", limit_file());
    auto r = zone.run();
    expect_normal_end(zone, r);
    EXPECT_EQ(testkit::hex(zone.get("inter.tmp")), testkit::hex(inside));
  }
}

TEST(ContourselProgram, LimitPointsAfterTheLastClosingRecordCutButDoNotClassify) {
  // The second square without its closing record.
  std::vector<std::string> limits = limit_records();
  limits.pop_back();
  std::vector<Pt3> pts;
  add_contour(pts, {{32, 12}, {38, 12}, {38, 18}, {32, 18}, {32, 12}});
  add_contour(pts, {{38, 14}, {42, 14}, {42, 16}, {38, 16}, {38, 14}});
  {
    Zone zone;
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", segmented(limits));
    auto r = zone.run();
    expect_normal_end(zone, r);
    EXPECT_EQ(r.out, "  ) (:    1\n  ) (:    2\n");
  }
  {
    Zone zone;
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", segmented(limits));
    zone.put("limprj.tmp", "");
    auto r = zone.run();
    expect_normal_end(zone, r);
    EXPECT_EQ(r.out, "  ) (:    1\n  ) (:    2\n  ) (:    3\n");
    EXPECT_EQ(testkit::hex(zone.get("exter.tmp")),
              testkit::hex(output_file({{{{32, 12}, {38, 12}, {38, 18}, {32, 18}, {32, 12}}, 5},
                                        {{{40, 14}, {42, 14}, {42, 16}, {40, 16}}, 4},
                                        {{{40, 16}, {38, 16}, {38, 14}, {40, 14}}, 5}},
                                       0)));
  }
}

TEST(ContourselProgram, AMissingLimitFileIsARunTimeErrorNamingIt) {
  Zone zone;
  std::vector<Pt3> pts;
  add_contour(pts, {{12, 12}, {18, 12}, {18, 18}});
  zone.put("c0", c0_file(pts));
  auto r = zone.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("mini.tmp\" not found"), std::string::npos) << r.err;
  // The outputs were created with their first records.
  EXPECT_EQ(testkit::hex(zone.get("inter.tmp")), testkit::hex(segmented({separator()})));
  EXPECT_EQ(testkit::hex(zone.get("exter.tmp")), testkit::hex(segmented({separator()})));
}

TEST(ContourselProgram, UnreadableLeadingRecordsAndRunFilesEndWithExitCodeOne) {
  struct Case {
    const char* what;
    std::string mini;
    const char* compt;
    const char* file;
  };
  const Case cases[] = {
      {"limit file without records", segmented({}), nullptr, "mini.tmp"},
      {"run file that is no integer", limit_file(), "abc\r\n", "compt.tmp"},
      {"empty run file", limit_file(), "", "compt.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zone zone;
    std::vector<Pt3> pts;
    add_contour(pts, {{12, 12}, {18, 12}, {18, 18}});
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", c.mini);
    if (c.compt) zone.put("compt.tmp", c.compt);
    auto r = zone.run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
  }
}

// A contour or limit file that stops short of its end mark, or whose records do not read, is
// no shorter file: the run ends with the unit layer's run-time error naming it (exit code
// 1, the trail left), never with contours or limits lost. The whole files give the clean
// run's outputs.
TEST(ContourselProgram, ACutOrBrokenContourOrLimitFileEndsTheRunNamingIt) {
  std::vector<Pt3> pts;
  add_contour(pts, {{12, 12}, {18, 12}, {18, 18}});
  add_contour(pts, {{32, 12}, {38, 12}, {38, 18}});
  add_contour(pts, {{50, 50}, {60, 50}, {60, 60}});
  add_contour(pts, {{13, 13}, {17, 13}, {17, 17}});
  const std::string c0 = c0_file(pts), mini = limit_file();
  // The clean run: two contours inside each square, one outside.
  Zone clean;
  clean.put("c0", c0);
  clean.put("mini.tmp", mini);
  auto good = clean.run();
  expect_normal_end(clean, good);
  EXPECT_EQ(good.out, "  ( ):    1\n  ( ):    2\n  ) (:    1\n  ( ):    3\n");

  const std::string cut_mark = "the file ends without its end mark 0x82 (cut where a record should start)";
  const std::string inside = "the file ends inside a record";
  std::string changed = c0;
  changed[changed.size() - 2] = 3;  // the last record's closing length byte
  // The end mark is the file's last byte; one with bytes behind it is damage: the opening
  // length byte of the second contour's first record (c0) or of the second square's
  // (mini.tmp) turned into the mark, or bytes after the mark.
  std::string c0_mark = c0, mini_mark = mini;
  ASSERT_EQ(c0_mark[1 + 6 + 4 * 14], 12);
  c0_mark[1 + 6 + 4 * 14] = char(0x82);
  ASSERT_EQ(mini_mark[1 + 10 * 7], 12);
  mini_mark[1 + 10 * 7] = char(0x82);
  const auto mark = [](std::size_t next, std::size_t size) {
    return "the end mark 0x82 stands before byte " + std::to_string(next) + " of " + std::to_string(size);
  };
  // A record of more segments than the longest record of the layout (12 or 8 bytes).
  const std::string long_c0 =
      segmented({fixtures::i32(1), rec({12, 12, 1}) + std::string(117, '\0'), rec({18, 12, 1})});
  std::vector<std::string> long_limits = limit_records();
  long_limits[2] += std::string(121, '\0');
  struct Case {
    const char* what;
    const char* file;  // the file cut
    std::string bytes, reason;
  } cases[] = {
      {"c0 without its last 2 bytes", "c0", c0.substr(0, c0.size() - 2), inside},
      {"c0 without its end mark", "c0", c0.substr(0, c0.size() - 1), cut_mark},
      {"c0 cut after a contour's end record", "c0", c0.substr(0, 1 + 6 + 3 * 4 * 14), cut_mark},
      {"c0 cut inside a segment", "c0", c0.substr(0, 1 + 6 + 20), inside},
      {"c0 cut inside its header", "c0", c0.substr(0, 3), inside},
      {"c0 of its first byte alone", "c0", c0.substr(0, 1), cut_mark},
      {"c0 with a changed closing byte", "c0", changed, "closing length byte 0x03 differs from the opening byte 0x0C"},
      {"c0 with a record of 8 bytes", "c0", segmented({fixtures::i32(1), rec({12, 12, 1}), rec({18, 12})}),
       "the record holds 8 bytes"},
      {"mini.tmp without 9 bytes", "mini.tmp", mini.substr(0, mini.size() - 9), inside},
      {"mini.tmp without its end mark", "mini.tmp", mini.substr(0, mini.size() - 1), cut_mark},
      {"mini.tmp cut after its first square", "mini.tmp", mini.substr(0, 1 + 10 * 7), cut_mark},
      {"c0 with the end mark before its second contour", "c0", c0_mark, mark(65, c0.size())},
      {"c0 with a byte after its end mark", "c0", c0 + '\0', mark(c0.size() + 1, c0.size() + 1)},
      {"c0 with a second end mark", "c0", c0 + '\x82', mark(c0.size() + 1, c0.size() + 1)},
      {"c0 with a point record of 129 bytes", "c0", long_c0, "a record longer than 128 bytes"},
      {"mini.tmp with the end mark before its second square", "mini.tmp", mini_mark, mark(73, mini.size())},
      {"mini.tmp with a record after its end mark", "mini.tmp", mini + segmented({rec({1, 1})}).substr(1),
       mark(mini.size() + 1, mini.size() + 11)},
      {"mini.tmp with a limit point record of 129 bytes", "mini.tmp", segmented(long_limits),
       "a record longer than 128 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zone zone;
    zone.put("c0", std::string(c.file) == "c0" ? c.bytes : c0);
    zone.put("mini.tmp", std::string(c.file) == "mini.tmp" ? c.bytes : mini);
    auto r = zone.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    const std::string head = "File error on unit ";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(", file \"" + zone.sys() + "\\" + c.file + "\": read: " + c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_TRUE(zone.has("erreur.tmp"));
  }
}

TEST(ContourselProgram, PointsThatAreNoFiniteNumbersAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Pt3> c0;
    std::vector<std::string> mini;  // empty: the usual limit file
    std::string out;
  };
  const std::string c0_bad = "Fatal error in tricont : \nThe contour point of record 2 in $TMP/c0 is not a finite number\n";
  const Case cases[] = {
      {"a NaN x", {{12, 12, 1}, {nan, 12, 2}, {18, 18, 3}, kEnd}, {}, c0_bad},
      {"huge x and y beyond the range of a real", {{12, 12, 1}, {inf, -inf, 2}, {18, 18, 3}, kEnd}, {}, c0_bad},
      {"an infinite pair, which would pass for an end record", {{12, 12, 1}, {inf, inf, 0}, kEnd}, {}, c0_bad},
      {"an infinite z", {{12, 12, 1}, {18, 12, inf}, {18, 18, 3}, kEnd}, {}, c0_bad},
      {"a NaN limit point", {{12, 12, 1}, {18, 18, 3}, kEnd},
       {rec({0, 0}), rec({10, 10}), rec({20, 10}), rec({nan, 20}), rec({99998.0f, 0})},
       "Fatal error in read_limits : \nThe limit point of record 3 in $TMP/mini.tmp is not a finite number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zone zone;
    zone.put("c0", c0_file(c.c0));
    zone.put("mini.tmp", c.mini.empty() ? limit_file() : segmented(c.mini));
    auto r = zone.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out + "Program terminated.\nStop - Program terminated.\n");
    EXPECT_TRUE(zone.has("erreur.tmp"));
  }
}

TEST(ContourselProgram, AFailureAtEveryFileCallEndsWithTheTrailOrTheRunTimeError) {
  // Every open, write, sync, rename and unlink of a run fails in turn (a full disk, a
  // refused file): no run ends as if it had succeeded, and the run file holds the old
  // number or the new one.
  auto prepare = [](Zone& zone) {
    std::vector<Pt3> pts;
    add_contour(pts, {{12, 12}, {18, 12}, {18, 18}, {12, 18}, {12, 12}});
    add_contour(pts, {{50, 50}, {60, 50}, {60, 60}});
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", limit_file());
    zone.put("compt.tmp", "7\r\n");
    zone.put("zlmnbc.tmp", "x");
  };
  Zone clean;
  prepare(clean);
  auto r = clean.run({"ZLM_FAULT_COUNT=" + clean.file("counts")});
  expect_normal_end(clean, r);
  const auto counts = testkit::fault_counts(clean.file("counts"));
  ASSERT_GT(counts.at("write"), 0);
  const std::vector<std::string> faults =
      testkit::fault_points(counts, {"open", "write", "sync", "rename", "unlink"}, "ENOSPC");
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    Zone zone;
    prepare(zone);
    auto f = zone.run({"ZLM_FAULT=" + fault});
    const bool trail = zone.has("erreur.tmp");
    const bool run_time_error = f.exit_code == 1 && !f.err.empty();
    const std::string compt = zone.get("compt.tmp");
    // The run file replaced but its folder not synced: the run goes on with the new number
    // and says so.
    const bool folder_sync_warned = f.exit_code == 0 && compt == " 8\r\n" &&
                                    (f.out + f.err).find("could not be synced") != std::string::npos;
    EXPECT_TRUE(trail || run_time_error || folder_sync_warned) << "exit " << f.exit_code << "\n" << f.out << f.err;
    EXPECT_TRUE(compt == "7\r\n" || compt == " 8\r\n") << testkit::hex(compt);
  }
}

// ---- Cutting -------------------------------------------------------------------------------

TEST(ContourselProgram, TwoEdgesCutGiveTwoPiecesTheSecondJoinedWithoutDuplicate) {
  Zone zone;
  std::vector<Pt3> pts;
  add_contour(pts, {{18, 14}, {22, 14}, {22, 16}, {18, 16}, {18, 14}});
  zone.put("c0", c0_file(pts));
  zone.put("mini.tmp", limit_file());
  zone.put("limprj.tmp", "");
  zone.put("compt.tmp", "3");
  auto r = zone.run();
  expect_normal_end(zone, r);
  EXPECT_EQ(r.out, "  ) (:    1\n  ( ):    1\n");
  EXPECT_EQ(testkit::hex(zone.get("exter.tmp")),
            testkit::hex(output_file({{{{20, 14}, {22, 14}, {22, 16}, {20, 16}}, 4}}, 3)));
  EXPECT_EQ(testkit::hex(zone.get("inter.tmp")),
            testkit::hex(output_file({{{{20, 16}, {18, 16}, {18, 14}, {20, 14}}, 5}}, 3)));
  // The flag file is only looked at.
  EXPECT_TRUE(zone.has("limprj.tmp"));
}

TEST(ContourselProgram, AllCutsOnOneEdgeThenAContourCutOnTwoEdges) {
  Zone zone;
  std::vector<Pt3> pts;
  add_contour(pts, {{8, 15}, {22, 15}, {22, 25}, {8, 25}, {8, 15}});
  add_contour(pts, {{18, 14}, {22, 14}, {22, 16}, {18, 16}, {18, 14}});
  zone.put("c0", c0_file(pts));
  zone.put("mini.tmp", limit_file());
  zone.put("limprj.tmp", "");
  auto r = zone.run();
  expect_normal_end(zone, r);
  EXPECT_EQ(r.out, "  ( ):    1\n  ) (:    1\n  ) (:    2\n  ) (:    3\n  ( ):    2\n");
  EXPECT_EQ(testkit::hex(zone.get("inter.tmp")),
            testkit::hex(output_file({{{{10, 15}, {20, 15}}, 2}, {{{20, 16}, {18, 16}, {18, 14}, {20, 14}}, 5}}, 0)));
  EXPECT_EQ(testkit::hex(zone.get("exter.tmp")),
            testkit::hex(output_file({{{{20, 15}, {22, 15}, {22, 25}, {8, 25}, {8, 15}}, 5},
                                      {{{8, 15}, {10, 15}}, 5},
                                      {{{20, 14}, {22, 14}, {22, 16}, {20, 16}}, 4}},
                                     0)));
}

TEST(ContourselProgram, AnEdgeCutThreeTimes) {
  Zone zone;
  std::vector<Pt3> pts;
  add_contour(pts, {{8, 15}, {35, 15}, {35, 25}, {8, 25}, {8, 15}});
  zone.put("c0", c0_file(pts));
  zone.put("mini.tmp", limit_file());
  zone.put("limprj.tmp", "");
  auto r = zone.run();
  expect_normal_end(zone, r);
  EXPECT_EQ(r.out, "  ( ):    1\n  ) (:    1\n  ( ):    2\n  ) (:    2\n");
  EXPECT_EQ(testkit::hex(zone.get("inter.tmp")),
            testkit::hex(output_file({{{{10, 15}, {20, 15}}, 2}, {{{30, 15}, {35, 15}, {35, 20}}, 3}}, 0)));
  EXPECT_EQ(testkit::hex(zone.get("exter.tmp")),
            testkit::hex(output_file({{{{20, 15}, {30, 15}}, 2}, {{{35, 20}, {35, 25}, {8, 25}, {8, 15}, {10, 15}}, 5}}, 0)));
}

// ---- Table limits --------------------------------------------------------------------------

// A run stopped by the numbered error 100: the report on the console and in zlmerror.prg,
// erreur.tmp left behind, exit code 0.
void expect_table_full(const Zone& zone, const platform::RunResult& r, const std::string& table) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string line = " Error number  100 : " + table + "\n";
  EXPECT_NE(r.out.find(" *** The following error(s) occurred ***\n"), std::string::npos) << r.out.substr(0, 400);
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out.substr(0, 400);
  EXPECT_NE(r.out.find(" in program : @(#)contoursel.cpp ZLM\n"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 27), "Stop - Program terminated.\n");
  EXPECT_TRUE(zone.has("erreur.tmp"));
  EXPECT_NE(zone.get("zlmerror.prg").find(" Error number  100 : " + table + "\r\n"), std::string::npos);
}

void expect_no_report(const platform::RunResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Error number"), std::string::npos) << r.out.substr(0, 400);
}

TEST(ContourselProgram, AContourOfMoreThan200000Points) {
  for (int n : {200000, 200001}) {
    SCOPED_TRACE(n);
    Zone zone;
    std::vector<Pt3> pts(std::size_t(n), Pt3{15, 15, 2});
    if (n == 200000) pts.push_back(kEnd);
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", limit_file());
    auto r = zone.run();
    if (n == 200000) {
      expect_normal_end(zone, r);
      EXPECT_EQ(r.out, "  ( ):    1\n");
      std::vector<std::string> records;
      ASSERT_TRUE(fixtures::read_segmented(zone.get("inter.tmp"), records));
      EXPECT_EQ(records.size(), 200002u);
    } else {
      expect_table_full(zone, r, "TABLEAU cont");
      // The outputs keep what was written: their first records.
      EXPECT_EQ(testkit::hex(zone.get("inter.tmp")), testkit::hex(segmented({separator()})));
    }
  }
}

TEST(ContourselProgram, MoreThan100000LimitPoints) {
  for (int n : {100000, 100001}) {
    SCOPED_TRACE(n);
    Zone zone;
    std::vector<std::string> limits{rec({0, 0})};
    for (int i = 0; i < n; ++i) limits.push_back(rec({float(i % 1000), float(i / 1000)}));
    zone.put("c0", c0_file({}));
    zone.put("mini.tmp", segmented(limits));
    auto r = zone.run();
    if (n == 100000) {
      expect_no_report(r);
    } else {
      expect_table_full(zone, r, "TABLEAU contdi x,y,z");
    }
  }
}

TEST(ContourselProgram, MoreThan10000LimitContours) {
  for (int n : {10000, 10001}) {
    SCOPED_TRACE(n);
    Zone zone;
    std::vector<std::string> limits{rec({0, 0})};
    for (int i = 0; i < n; ++i) limits.push_back(rec({99998.0f, 0}));
    zone.put("c0", c0_file({}));
    zone.put("mini.tmp", segmented(limits));
    auto r = zone.run();
    if (n == 10000) {
      expect_no_report(r);
    } else {
      expect_table_full(zone, r, "TABLEAU fin contdi");
    }
  }
}

TEST(ContourselProgram, MoreThan50000PointsBeforeTheFirstCut) {
  for (int before : {49999, 50000}) {
    SCOPED_TRACE(before);
    Zone zone;
    std::vector<Pt3> pts(std::size_t(before), Pt3{15, 15, 0});
    pts.push_back({25, 15, 0});
    pts.push_back(kEnd);
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", limit_file());
    zone.put("limprj.tmp", "");
    auto r = zone.run();
    if (before == 49999) {
      expect_normal_end(zone, r);
      // The part after the cut, then the held-back part.
      EXPECT_EQ(r.out, "  ) (:    1\n  ( ):    1\n");
    } else {
      expect_table_full(zone, r, "TABLEAU debut cont");
    }
  }
}

TEST(ContourselProgram, AJoinedPieceBeyondTheContourTable) {
  Zone zone;
  std::vector<Pt3> pts(40000, Pt3{15, 15, 0});
  pts.push_back({25, 15, 0});  // first cut at (20, 15)
  pts.push_back({15, 17, 0});  // second cut at (20, 16)
  pts.insert(pts.end(), 170000, Pt3{15, 17, 0});
  pts.push_back({15, 15, 0});
  pts.push_back(kEnd);
  zone.put("c0", c0_file(pts));
  zone.put("mini.tmp", limit_file());
  zone.put("limprj.tmp", "");
  auto r = zone.run();
  expect_table_full(zone, r, "TABLEAU cont");
  // The piece between the two cuts was written.
  EXPECT_EQ(r.out.substr(0, 12), "  ) (:    1\n");
}

// A zigzag of limit points (i / 2, 0 or 10): the line y = 5 crosses each of its edges.
std::vector<std::string> zigzag(int points, bool closed) {
  std::vector<std::string> r{rec({0, 0})};
  for (int i = 0; i < points; ++i) r.push_back(rec({0.5f * float(i), i % 2 ? 10.0f : 0.0f}));
  if (closed) r.push_back(rec({99998.0f, 0}));
  return r;
}

TEST(ContourselProgram, MoreThan1000CutsOnOneEdge) {
  // The zigzag is not closed: it cuts, but takes no part in the classification.
  for (int edges : {1000, 1001}) {
    SCOPED_TRACE(edges);
    Zone zone;
    std::vector<Pt3> pts{{-1, 5, 0}, {501, 5, 0}, kEnd};
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", segmented(zigzag(edges + 1, false)));
    zone.put("limprj.tmp", "");
    auto r = zone.run();
    if (edges == 1000) {
      expect_normal_end(zone, r);
      // 999 pieces between cuts, then the part after the last cut and the part before the
      // first.
      std::vector<std::string> records;
      ASSERT_TRUE(fixtures::read_segmented(zone.get("exter.tmp"), records));
      EXPECT_EQ(records.size(), 1u + 999u * 3u + 3u + 3u);
      EXPECT_EQ(r.out.substr(r.out.size() - 12), "  ) (: 1001\n");
    } else {
      expect_table_full(zone, r, "TABLEAU coupelim");
    }
  }
}

TEST(ContourselProgram, MoreThan400CrossingsOnOneScanLine) {
  for (int edges : {400, 401}) {
    SCOPED_TRACE(edges);
    Zone zone;
    std::vector<Pt3> pts{{-1, 5, 0}, {-0.5f, 5, 0}, kEnd};
    zone.put("c0", c0_file(pts));
    zone.put("mini.tmp", segmented(zigzag(edges + 1, true)));
    auto r = zone.run();
    if (edges == 400) {
      expect_normal_end(zone, r);
      EXPECT_EQ(r.out, "  ) (:    1\n");
    } else {
      expect_table_full(zone, r, "TABLEAU lignelim");
    }
  }
}

TEST(ContourselProgram, CountsBeyondFourDigitsPrintAsAsterisks) {
  Zone zone;
  std::vector<Pt3> pts;
  for (int i = 0; i < 10000; ++i) {
    pts.push_back({15, 15, 0});  // a single point is always outside
    pts.push_back(kEnd);
  }
  zone.put("c0", c0_file(pts));
  zone.put("mini.tmp", limit_file());
  auto r = zone.run();
  expect_normal_end(zone, r);
  ASSERT_EQ(r.out.size(), 10000u * 12u);
  EXPECT_EQ(r.out.substr(0, 24), "  ) (:    1\n  ) (:    2\n");
  EXPECT_EQ(r.out.substr(r.out.size() - 24), "  ) (: 9999\n  ) (: ****\n");
  EXPECT_FALSE(zone.has("zlmnbc.tmp"));
}

}  // namespace
