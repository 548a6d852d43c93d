// The pass output files: records byte by byte, the path writers, the level splitting, the
// reduction and the raw section of section mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/fileunits.h"
#include "platform/fs.h"
#include "sweep/passfiles.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("passfiles_test.cpp ZLM")

using namespace sweep;
using namespace passbytes;

namespace {

// A segmented output file in a fresh folder, open on a unit.
class Output {
 public:
  explicit Output(int unit) : unit_(unit) {
    FileStatus st;
    EXPECT_EQ(create_pass_output(unit_, name(), false, st), 0) << pass_file_error();
  }
  ~Output() { core::close_unit(unit_); }
  std::string name() const { return dir_.sys() + "\\out.res"; }
  int unit() const { return unit_; }
  // Closes the unit and gives the file's bytes.
  std::string bytes() {
    core::close_unit(unit_);
    return testkit::read_bytes(dir_.file("out.res"));
  }

 private:
  testkit::TempDir dir_;
  int unit_;
};

struct P {
  float u, z, c;
  std::int16_t kind = 0;
};

std::unique_ptr<PathPointTable> table(const std::vector<P>& pts) {
  auto t = std::make_unique<PathPointTable>();
  for (const P& p : pts) t->append(p.u, p.z, p.c, p.kind);
  return t;
}

std::vector<P> contents(const PathPointTable& t) {
  std::vector<P> v;
  for (int i = 1; i <= t.count; ++i) v.push_back({t.point(i).u, t.point(i).z, t.point(i).c, t.kind(i)});
  return v;
}

// The indices (from 1) of the points of `before` that are in `after`, matched by abscissa
// and height in order.
std::vector<int> kept_indices(const std::vector<P>& before, const PathPointTable& after) {
  std::vector<int> idx;
  std::size_t at = 0;
  for (int i = 1; i <= after.count; ++i) {
    while (at < before.size() && !(before[at].u == after.point(i).u && before[at].z == after.point(i).z)) ++at;
    if (at == before.size()) {
      ADD_FAILURE() << "kept point " << i << " is not one of the input points in order";
      return idx;
    }
    idx.push_back(int(at + 1));
    ++at;
  }
  return idx;
}

// The squared distance of q from the line through a and b, in double precision
// (independently of distlig).
double line_distance2(double au, double az, double bu, double bz, double qu, double qz) {
  double du = bu - au, dz = bz - az;
  double cross = (qu - au) * dz - (qz - az) * du;
  return cross * cross / (du * du + dz * dz);
}

// ---------------------------------------------------------------------------------------
// Records.

TEST(PassRecords, EachRecordByteByByte) {
  Output out(21);
  write_path_header(21, 5.0f, 1);
  write_path_start(21, 12.5f);
  write_path_point(21, -3.25f, 7.0f);
  write_path_end(21);
  write_corner(21, 12.5f, 1.5f, -2.0f, 0.8f);
  write_corner_end(21);
  write_section_header(21, 0);
  write_section_separator(21);
  write_boundary_interval(21, 12.5f, -80000.0f, 3.0f);
  write_section_segment(21, 12.5f, 1.0f, 2.0f, 3.0f, 4.0f);
  std::string expected =
      // header: real 5.0 = 0x40A00000, int 1
      std::string("\x08\x00\x00\xa0\x40\x01\x00\x00\x00\x08", 10) +
      // start: real 12.5 = 0x41480000
      std::string("\x04\x00\x00\x48\x41\x04", 6) +
      // point: -3.25 = 0xC0500000, 7.0 = 0x40E00000
      std::string("\x08\x00\x00\x50\xc0\x00\x00\xe0\x40\x08", 10) +
      // end: 99999.0, 99999.0, int 99999
      std::string("\x0c\x80\x4f\xc3\x47\x80\x4f\xc3\x47\x9f\x86\x01\x00\x0c", 14) +
      // corner: 12.5, 1.5, -2.0, 8000.0 (0.8 x 10000.0)
      record(reals({12.5f, 1.5f, -2.0f, 8000.0f})) +
      // corner path end: four 99999.0
      record(reals({99999.0f, 99999.0f, 99999.0f, 99999.0f})) +
      // section header: int 0
      std::string("\x04\x00\x00\x00\x00\x04", 6) +
      record(reals({99999.0f, 99999.0f, 99999.0f, 99999.0f, 99999.0f})) +
      record(reals({12.5f, -80000.0f, 99999.0f, 3.0f, 99999.0f})) + record(reals({12.5f, 1.0f, 2.0f, 3.0f, 4.0f}));
  EXPECT_EQ(testkit::hex(out.bytes()), testkit::hex(file(expected)));
}

TEST(PassRecords, SectionHeaderIsOneForAnyNonZeroDirection) {
  for (int direction : {0, 1, 2, -1}) {
    Output out(22);
    write_section_header(22, direction);
    EXPECT_EQ(testkit::hex(out.bytes()), testkit::hex(file(record(integer(direction != 0 ? 1 : 0)))))
        << direction;
  }
}

TEST(PassOutputs, CreationRemovalAndTheSectionFile) {
  testkit::TempDir dir;
  const std::string name = dir.sys() + "\\outil2.usi";
  const std::string path = dir.file("outil2.usi");
  FileStatus st;
  EXPECT_EQ(remove_pass_output(name, st), 0) << "a missing file is no failure";
  ASSERT_TRUE(testkit::write_bytes(path, "old"));
  EXPECT_EQ(create_pass_output(23, name, false, st), core::ZF_CREATE);
  EXPECT_EQ(st, core::ZF_CREATE);
  EXPECT_FALSE(pass_file_error().empty());
  EXPECT_EQ(testkit::read_bytes(path), "old");
  ASSERT_EQ(create_pass_output(23, name, true, st), 0) << pass_file_error();
  write_path_header(23, 1.0f, 0);
  core::close_unit(23);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path)), testkit::hex(file(header(1.0f, 0))));
  EXPECT_EQ(remove_pass_output(name, st), 0);
  EXPECT_FALSE(testkit::exists(path));

  // The section file is opened whether or not it exists and written from its start.
  const std::string section = dir.sys() + "\\section.res";
  ASSERT_TRUE(testkit::write_bytes(dir.file("section.res"), std::string(300, 'x')));
  ASSERT_EQ(open_section_output(24, section, st), 0) << pass_file_error();
  write_section_header(24, 0);
  core::close_unit(24);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(dir.file("section.res"))), testkit::hex(file(record(integer(0)))));
  ASSERT_TRUE(platform::remove_file(dir.file("section.res")));
  ASSERT_EQ(open_section_output(24, section, st), 0) << pass_file_error();
  write_section_header(24, 1);
  core::close_unit(24);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(dir.file("section.res"))), testkit::hex(file(record(integer(1)))));
}

TEST(PassRecords, Names) {
  EXPECT_EQ(sweep_path_file_name(7, false), "$ZLMZONE/outil7.usi");
  EXPECT_EQ(sweep_path_file_name(7, true), "$ZLMZONE/outil7.usiNEW");
  EXPECT_EQ(sweep_path_file_name(30007, false), "$ZLMZONE/outil7.3.usi");
  EXPECT_STREQ(corner_file_name(0), "$TMP/t1.res");
  EXPECT_STREQ(corner_file_name(1), "$TMP/t2.res");
  EXPECT_STREQ(kClearanceFileName, "$TMP/dega.res");
  EXPECT_STREQ(kSectionFileName, "$TMP/section.res");
}

// ---------------------------------------------------------------------------------------
// The pass writer.

TEST(PassWriter, TrimsMarkersKeepsInteriorGapsAndReverses) {
  struct Case {
    const char* what;
    std::vector<P> pts;
    int orientation;
    std::vector<std::pair<float, float>> written;  // empty: nothing at all
  };
  const float M = 99999.0f;
  const std::vector<Case> cases = {
      {"empty path", {}, 1, {}},
      {"all markers", {{0, M, 0}, {1, M, 0}, {2, 95000.0f, 0}}, 1, {}},
      {"one usable point", {{0, M, 0}, {1, 4.0f, 0}, {2, M, 0}}, 1, {}},
      {"a single point", {{1, 4.0f, 0}}, 1, {}},
      {"two usable points", {{0, 1.0f, 0}, {1, 2.0f, 0}}, 1, {{0, 1.0f}, {1, 2.0f}}},
      {"leading and trailing markers dropped, interior gaps kept",
       {{0, M, 0}, {1, -95000.0f, 0}, {2, 3.0f, 0}, {3, M, 0}, {4, -91000.0f, 0}, {5, 6.0f, 0}, {6, 92000.0f, 0}, {7, M, 0}},
       1,
       {{2, 3.0f}, {3, M}, {4, -91000.0f}, {5, 6.0f}}},
      {"a height of exactly 90000.0 is a point", {{0, 90000.0f, 0}, {1, -90000.0f, 0}}, 1, {{0, 90000.0f}, {1, -90000.0f}}},
      {"reversed", {{0, M, 0}, {1, 1.0f, 0}, {2, M, 0}, {3, 3.0f, 0}, {4, M, 0}}, -1, {{3, 3.0f}, {2, M}, {1, 1.0f}}},
      {"orientation 0 is forwards", {{1, 1.0f, 0}, {2, 2.0f, 0}}, 0, {{1, 1.0f}, {2, 2.0f}}},
      {"orientation -2 is forwards", {{1, 1.0f, 0}, {2, 2.0f, 0}}, -2, {{1, 1.0f}, {2, 2.0f}}},
  };
  for (const Case& c : cases) {
    Output out(10);
    write_path_header(10, 2.5f, 0);
    auto t = table(c.pts);
    ecpass(*t, 7.5f, c.orientation);
    std::string expected = header(2.5f, 0);
    if (!c.written.empty()) {
      expected += start(7.5f);
      for (auto [u, z] : c.written) expected += point(u, z);
      expected += kEnd;
    }
    EXPECT_EQ(testkit::hex(out.bytes()), testkit::hex(file(expected))) << c.what;
  }
}

TEST(PassWriter, GoesToItsUnitAndLeavesTheTableAsItWas) {
  Output out(kPassUnit);
  auto t = table({{0, 1.0f, 9.0f}, {1, 2.0f, 9.0f}, {2, 99999.0f, 9.0f}});
  std::vector<P> before = contents(*t);
  ecpass(*t, -1.0f, -1);
  EXPECT_EQ(testkit::hex(out.bytes()), testkit::hex(file(start(-1.0f) + point(1, 2.0f) + point(0, 1.0f) + kEnd)));
  EXPECT_EQ(contents(*t).size(), before.size());
}

// ---------------------------------------------------------------------------------------
// The clearance map writer.

std::string clearance_bytes(const std::vector<P>& pts, float position) {
  Output out(kClearanceUnit);
  auto t = table(pts);
  ecdega(*t, position);
  return out.bytes();
}

TEST(ClearanceWriter, NoPointAndOnePoint) {
  EXPECT_EQ(testkit::hex(clearance_bytes({}, 3.0f)), testkit::hex(file(start(3.0f) + kEnd)));
  EXPECT_EQ(testkit::hex(clearance_bytes({{1.5f, 7.0f, 2.5f}}, 3.0f)),
            testkit::hex(file(start(3.0f) + point(1.5f, 2.5f) + kEnd)));
}

TEST(ClearanceWriter, TwentyFiveCollinearPointsGivePoints1_11_21_25) {
  std::vector<P> pts;
  for (int i = 1; i <= 25; ++i) pts.push_back({float(i) * 0.5f, 99999.0f, 2.0f + float(i) * 0.25f});
  std::string expected = start(-4.0f);
  for (int i : {1, 11, 21, 25}) expected += point(pts[std::size_t(i - 1)].u, pts[std::size_t(i - 1)].c);
  expected += kEnd;
  EXPECT_EQ(testkit::hex(clearance_bytes(pts, -4.0f)), testkit::hex(file(expected)));
}

TEST(ClearanceWriter, APointFartherThanTwoTenthsFromItsChordIsWritten) {
  struct Case {
    float h;
    std::vector<int> written;
  };
  // (0, 0), (1, h), (2, 0): the middle point lies h from the chord of the other two.
  for (const Case& c : std::vector<Case>{{0.19f, {1, 3}}, {0.21f, {1, 2, 3}}, {-0.21f, {1, 2, 3}}, {0.0f, {1, 3}}}) {
    std::vector<P> pts = {{0, 5, 0}, {1, 5, c.h}, {2, 5, 0}};
    std::string expected = start(1.0f);
    for (int i : c.written) expected += point(pts[std::size_t(i - 1)].u, pts[std::size_t(i - 1)].c);
    expected += kEnd;
    EXPECT_EQ(testkit::hex(clearance_bytes(pts, 1.0f)), testkit::hex(file(expected))) << c.h;
  }
}

TEST(ClearanceWriter, NoOmittedPointFartherThanTwoTenthsAndNoSpanOverTenPoints) {
  // A wavy clearance profile with a marker in the middle.
  std::vector<P> pts;
  for (int i = 0; i < 300; ++i) {
    float u = float(i) * 0.05f;
    float c = i == 150 ? 99999.0f : 3.0f * std::sin(u * 0.7f) + 0.3f * std::sin(u * 5.0f);
    pts.push_back({u, 0.0f, c});
  }
  std::string bytes = clearance_bytes(pts, 0.0f);
  // Decode the written points from the layout.
  ASSERT_GE(bytes.size(), 2u + 6u + 14u);
  std::vector<int> written;
  std::size_t at = 1 + 6;
  while (at < bytes.size() - 1 - 14) {
    ASSERT_EQ(bytes[at], '\x08');
    float u, c;
    std::memcpy(&u, bytes.data() + at + 1, 4);
    std::memcpy(&c, bytes.data() + at + 5, 4);
    int i = int(std::lround(u / 0.05f));
    ASSERT_EQ(pts[std::size_t(i)].u, u);
    ASSERT_EQ(pts[std::size_t(i)].c, c);
    written.push_back(i);
    at += 10;
  }
  ASSERT_EQ(written.front(), 0);
  ASSERT_EQ(written.back(), 299);
  for (std::size_t w = 1; w < written.size(); ++w) {
    int a = written[w - 1], b = written[w];
    EXPECT_LT(a, b);
    EXPECT_LE(b - a, 10) << "span " << a << ".." << b;
    for (int k = a + 1; k < b; ++k) {
      const P &pa = pts[std::size_t(a)], &pb = pts[std::size_t(b)], &pk = pts[std::size_t(k)];
      EXPECT_LE(line_distance2(pa.u, pa.c, pb.u, pb.c, pk.u, pk.c), 0.04 + 1e-4) << a << " " << k << " " << b;
    }
  }
  // The marker and its neighbours stand in the map as they are.
  EXPECT_NE(std::find(written.begin(), written.end(), 150), written.end());
}

TEST(ClearanceWriter, ClearanceOffWritesNothing) {
  Output out(kClearanceUnit);
  write_path_header(kClearanceUnit, 1.0f, 0);
  auto t = table({{0, 1, 1}, {1, 1, 1}});
  set_clearance_off(true);
  ecdega(*t, 2.0f);
  set_clearance_off(false);
  EXPECT_EQ(testkit::hex(out.bytes()), testkit::hex(file(header(1.0f, 0))));
}

// ---------------------------------------------------------------------------------------
// Geometry.

TEST(PassGeometry, Distlig) {
  EXPECT_FLOAT_EQ(distlig(0, 0, 2, 0, 1, 3), 9.0f);
  EXPECT_FLOAT_EQ(distlig(0, 0, 1, 1, 1, 0), 0.5f);
  EXPECT_FLOAT_EQ(distlig(1, 1, 3, 3, 5, 5), 0.0f);
  // Beyond the chord's ends the distance is still that of the line.
  EXPECT_FLOAT_EQ(distlig(0, 0, 1, 0, 10, -2), 4.0f);
  // A zero-length chord gives no number, and no comparison holds for it.
  float d = distlig(1, 2, 1, 2, 5, 5);
  EXPECT_TRUE(std::isnan(d));
  EXPECT_FALSE(d > 0.04f);
  // Double precision: a point 0.001 off a chord far from the origin.
  EXPECT_NEAR(distlig(1000.0f, 1000.0f, 1002.0f, 1000.0f, 1001.0f, 1000.001f), 1e-6f, 1e-7f);
}

TEST(PassGeometry, AngsegAndDistpp) {
  EXPECT_FLOAT_EQ(angseg(0, 1, 2, 0, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(angseg(0, 1, 1, 0, 0, 1), 0.0f);
  EXPECT_FLOAT_EQ(angseg(0, 1, 0, 0, 0, 0), -1.0f);
  EXPECT_NEAR(angseg(0, 1, 2, 0, 0, 1), std::sqrt(0.5f), 1e-6f);
  // The product of the two lengths below 0.0001: 1.0.
  EXPECT_FLOAT_EQ(angseg(0, 0.001f, 0, 0, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(angseg(0, 0, 5, 0, 0, 5), 1.0f);
  const float p[3] = {1, 2, 3}, q[3] = {4, 6, 3};
  EXPECT_FLOAT_EQ(distpp(p, q), 5.0f);
  EXPECT_FLOAT_EQ(distpp(p, p), 0.0f);
}

// ---------------------------------------------------------------------------------------
// Level splitting.

TEST(LevelSplitting, FlatPieceInsertsLevelsOfUAndMarksAPointOnALevel) {
  auto t = table({{0, 0.5f, 0}, {4, 3.5f, 0}});
  decou(*t, 1.0f);
  std::vector<P> r = contents(*t);
  ASSERT_EQ(r.size(), 5u);
  const float us[] = {0, 1, 2, 3, 4};
  const std::int16_t kinds[] = {5, 5, 5, 5, 0};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(r[i].u, us[i]) << i;
    EXPECT_FLOAT_EQ(r[i].z, 0.5f + 0.75f * us[i]) << i;
    EXPECT_EQ(r[i].kind, kinds[i]) << i;
  }
}

TEST(LevelSplitting, SteepPieceInsertsLevelsOfZ) {
  auto t = table({{0, 0.5f, 0}, {0.5f, 3.5f, 0}});
  decou(*t, 1.0f);
  std::vector<P> r = contents(*t);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].kind, 0) << "0.5 lies on no level";
  for (int k = 1; k <= 3; ++k) {
    EXPECT_FLOAT_EQ(r[std::size_t(k)].z, float(k));
    EXPECT_NEAR(r[std::size_t(k)].u, (float(k) - 0.5f) / 3.0f * 0.5f, 1e-6f);
    EXPECT_EQ(r[std::size_t(k)].kind, 5);
  }
  EXPECT_EQ(r[4].u, 0.5f);
  EXPECT_EQ(r[4].z, 3.5f);
  EXPECT_EQ(r[4].kind, 0);
}

TEST(LevelSplitting, FallingSteepPieceAndLevelsOnBothEnds) {
  // Falling from 3.5 to 0.5: levels 3, 2, 1.
  auto t = table({{0, 3.5f, 0}, {0.5f, 0.5f, 0}});
  decou(*t, 1.0f);
  std::vector<P> r = contents(*t);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_FLOAT_EQ(r[1].z, 3.0f);
  EXPECT_FLOAT_EQ(r[2].z, 2.0f);
  EXPECT_FLOAT_EQ(r[3].z, 1.0f);
  // From level 1 to level 3 (steep): the ends are not inserted again; the first is marked.
  auto e = table({{0, 1.0f, 0}, {0.5f, 3.0f, 0}});
  decou(*e, 1.0f);
  r = contents(*e);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, 5);
  EXPECT_FLOAT_EQ(r[1].z, 2.0f);
  EXPECT_EQ(r[2].kind, 0);
}

TEST(LevelSplitting, NothingIsInsertedAcrossMarkersOrTallSteepPieces) {
  const std::vector<P> pts = {{0, 0.5f, 0, 6}, {4, 99999.0f, 0, 6}, {8, 0.5f, 0}, {8.5f, 6.0f, 0}, {9, 0.25f, 0, 6}};
  auto t = table(pts);
  decou(*t, 1.0f);
  std::vector<P> r = contents(*t);
  ASSERT_EQ(r.size(), pts.size());
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].u, pts[i].u);
    EXPECT_EQ(r[i].z, pts[i].z);
    EXPECT_EQ(r[i].kind, pts[i].kind) << "kinds are carried along";
  }
}

TEST(LevelSplitting, KeepsTheClearanceColumnAndDoesNothingWithAZeroStep) {
  auto t = table({{0, 0.5f, 11}, {4, 3.5f, 22}});
  decou(*t, 1.0f);
  EXPECT_EQ(t->point(1).c, 11.0f);
  EXPECT_EQ(t->point(2).c, 22.0f) << "the clearance column is not carried along";
  EXPECT_EQ(t->point(3).c, 0.0f);
  auto z = table({{0, 0.5f, 0}, {4, 3.5f, 0}, {4.5f, 9.0f, 0}});
  decou(*z, 0.0f);
  EXPECT_EQ(z->count, 3);
  EXPECT_EQ(z->kind(1), 0);
}

// ---------------------------------------------------------------------------------------
// Reduction.

TEST(Reduction, EndsOfShortPathsStay) {
  auto one = table({{3, 4, 5, 6}});
  redpoly(*one, 0.1f, 100.0f);
  EXPECT_EQ(one->count, 1);
  EXPECT_EQ(one->point(1).u, 3.0f);
  auto two = table({{0, 0, 1}, {1, 1, 2, 5}});
  redpoly(*two, 0.1f, 100.0f);
  ASSERT_EQ(two->count, 2);
  EXPECT_EQ(two->point(2).c, 2.0f);
  EXPECT_EQ(two->kind(2), 5);
}

TEST(Reduction, StraightRunKeepsItsEndsWithTheirValuesAndKinds) {
  std::vector<P> pts;
  for (int i = 0; i < 50; ++i) pts.push_back({0.1f * float(i), 1.0f + 0.05f * float(i), float(i), 0});
  pts.front().kind = 6;
  pts.back().kind = 5;
  auto t = table(pts);
  redpoly(*t, 0.01f, 100.0f);
  ASSERT_EQ(t->count, 2);
  EXPECT_EQ(t->point(1).c, 0.0f);
  EXPECT_EQ(t->kind(1), 6);
  EXPECT_EQ(t->point(2).u, pts.back().u);
  EXPECT_EQ(t->point(2).c, 49.0f);
  EXPECT_EQ(t->kind(2), 5);
}

TEST(Reduction, TurnsSharperThanCosine099AreKept) {
  // Flat for ten points, then rising with a slope s: the turn at point 10 has the cosine
  // 1/sqrt(1 + s^2). The tolerance is wide, so only the angle rule can keep it.
  struct Case {
    float slope;
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{0.2f, true}, {0.1f, false}, {-0.2f, true}}) {
    std::vector<P> pts;
    for (int i = 1; i <= 20; ++i) {
      float u = float(i);
      pts.push_back({u, i <= 10 ? 0.0f : c.slope * (u - 10.0f), 0});
    }
    auto t = table(pts);
    redpoly(*t, 1.0f, 1000.0f);
    std::vector<int> k = kept_indices(pts, *t);
    bool has10 = std::find(k.begin(), k.end(), 10) != k.end();
    EXPECT_EQ(has10, c.kept) << c.slope;
    EXPECT_EQ(k.front(), 1);
    EXPECT_EQ(k.back(), 20);
  }
}

// Points on a gentle parabola, spaced `step` along u.
std::vector<P> parabola(int n, float step, float radius) {
  std::vector<P> pts;
  for (int i = 0; i < n; ++i) {
    float u = float(i) * step;
    pts.push_back({u, u * u / (2.0f * radius), 0});
  }
  return pts;
}

TEST(Reduction, NoChordOverMoreThanOneHundredPoints) {
  std::vector<P> pts = parabola(450, 0.05f, 100.0f);
  auto t = table(pts);
  redpoly(*t, 0.5f, 1000.0f);
  std::vector<int> k = kept_indices(pts, *t);
  ASSERT_GE(k.size(), 5u);
  for (std::size_t i = 1; i < k.size(); ++i) EXPECT_LE(k[i] - k[i - 1], 101) << k[i - 1] << ".." << k[i];
  // The deviations are far inside the tolerance: the chords end on the count alone.
  EXPECT_EQ(k[1], 102);
  EXPECT_EQ(k[2], 203);
}

TEST(Reduction, StraightRunsAreTestedFromTheirLastPointsOnly) {
  // On a straight run the deviation sums stay below 1e-10: once a chord holds more than 20
  // points its test start follows it, so the count limit is never reached and only the ends
  // stay (within the length limit).
  std::vector<P> pts;
  for (int i = 0; i < 300; ++i) pts.push_back({float(i) * 0.05f, 0.3f * (float(i) * 0.05f) + 0.1f, 0});
  auto t = table(pts);
  redpoly(*t, 0.01f, 100.0f);
  EXPECT_EQ(kept_indices(pts, *t), (std::vector<int>{1, 300}));
}

TEST(Reduction, NoChordLongerThanTheLengthLimit) {
  std::vector<P> pts = parabola(200, 0.1f, 50.0f);
  auto t = table(pts);
  redpoly(*t, 0.5f, 2.0f);
  std::vector<int> k = kept_indices(pts, *t);
  ASSERT_GE(k.size(), 3u);
  for (std::size_t i = 1; i < k.size(); ++i) {
    float len = 0;
    for (int j = k[i - 1]; j < k[i]; ++j) {
      const P &a = pts[std::size_t(j - 1)], &b = pts[std::size_t(j)];
      len += std::fabs(b.u - a.u) + std::fabs(b.z - a.z);
    }
    if (k[i] - k[i - 1] > 1) {
      EXPECT_LE(len, 2.0f) << k[i - 1] << ".." << k[i];
    }
  }
}

TEST(Reduction, MarkersBreakTheChordAndKeepTheirNeighbours) {
  for (bool in_u : {true, false}) {
    std::vector<P> pts;
    for (int i = 1; i <= 20; ++i) pts.push_back({float(i), 0.5f, 0});
    if (in_u) {
      pts[10].u = 99999.0f;  // point 11
    } else {
      pts[10].z = 99999.0f;
    }
    auto t = table(pts);
    redpoly(*t, 0.01f, 1000.0f);
    EXPECT_EQ(kept_indices(pts, *t), (std::vector<int>{1, 10, 11, 12, 20})) << (in_u ? "u" : "z");
  }
}

TEST(Reduction, EveryDroppedPointLiesWithinTheTolerance) {
  // A bumpy profile with slopes of every kind.
  std::vector<P> pts;
  unsigned seed = 12345;
  float z = 0;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    float r = float((seed >> 16) & 0x7FFF) / 32768.0f - 0.5f;
    float u = float(i) * 0.02f;
    z += 0.004f * std::sin(u) + 0.0005f * r;
    pts.push_back({u, z, 0});
  }
  for (float tol : {0.0001f, 0.001f, 0.01f}) {
    auto t = table(pts);
    redpoly(*t, tol, 100.0f);
    std::vector<int> k = kept_indices(pts, *t);
    EXPECT_LT(k.size(), pts.size());
    EXPECT_EQ(k.front(), 1);
    EXPECT_EQ(k.back(), 2000);
    for (std::size_t i = 1; i < k.size(); ++i) {
      const P &a = pts[std::size_t(k[i - 1] - 1)], &b = pts[std::size_t(k[i] - 1)];
      for (int j = k[i - 1] + 1; j < k[i]; ++j) {
        const P& q = pts[std::size_t(j - 1)];
        EXPECT_LE(line_distance2(a.u, a.z, b.u, b.z, q.u, q.z), double(tol) * tol * 1.0001 + 1e-12)
            << "tol " << tol << " point " << j << " of " << k[i - 1] << ".." << k[i];
      }
    }
  }
}

TEST(Reduction, LevelAndSegmentEndPointsLowerTheTolerance) {
  // A parabola whose deviations from its chords lie between 1e-8 and 1e-6 (squared) over
  // about ten points and reach 3e-6 over the whole run, far inside tol^2 = 1e-4.
  const std::vector<P> base = parabola(21, 0.1f, 300.0f);
  {
    auto t = table(base);
    redpoly(*t, 0.01f, 100.0f);
    EXPECT_EQ(kept_indices(base, *t), (std::vector<int>{1, 21}));
  }
  {
    // A segment end point (kind 6): 1e-8 over it, so the chord ends right after it.
    std::vector<P> pts = base;
    pts[10].kind = 6;
    auto t = table(pts);
    redpoly(*t, 0.01f, 100.0f);
    EXPECT_EQ(kept_indices(pts, *t), (std::vector<int>{1, 11, 21}));
    EXPECT_EQ(t->kind(2), 6);
  }
  {
    // A level point (kind 5): 1e-6, which the chord reaches only further on.
    std::vector<P> pts = base;
    pts[10].kind = 5;
    auto t = table(pts);
    redpoly(*t, 0.01f, 100.0f);
    std::vector<int> k = kept_indices(pts, *t);
    ASSERT_EQ(k.size(), 3u);
    EXPECT_GT(k[1], 11);
    EXPECT_LT(k[1], 21);
    for (int j = 2; j < k[1]; ++j) {
      const P &a = pts[0], &b = pts[std::size_t(k[1] - 1)], &q = pts[std::size_t(j - 1)];
      EXPECT_LE(line_distance2(a.u, a.z, b.u, b.z, q.u, q.z), 1.0001e-6);
    }
  }
  {
    // They only lower it: below 1e-6 already, a level point does not raise it.
    const float h = 3.1623e-4f;  // h^2 = 1e-7 > tol^2 = 1e-8
    std::vector<P> pts = {{0, 0, 0}, {1, h, 0, 5}, {2, 0, 0}};
    auto t = table(pts);
    redpoly(*t, 0.0001f, 100.0f);
    EXPECT_EQ(t->count, 3);
  }
  {
    // A step longer than 5.0 lowers it to 1e-8.
    std::vector<P> pts = {{0, 0, 0}, {6, 0.002f, 0}, {12, 0, 0}};
    auto t = table(pts);
    redpoly(*t, 0.01f, 100.0f);
    EXPECT_EQ(t->count, 3);
    std::vector<P> near = {{0, 0, 0}, {4, 0.002f, 0}, {8, 0, 0}};
    auto n = table(near);
    redpoly(*n, 0.01f, 100.0f);
    EXPECT_EQ(n->count, 2);
  }
}

// ---------------------------------------------------------------------------------------
// Path finishing.

TEST(PathFinishing, TheToleranceIsHalvedFromTwoThousandthsOn) {
  struct Case {
    float tolerance, h;
    int kept;
  };
  // (0, 0), (1, h), (2, 0), with the level splitting off.
  for (const Case& c : std::vector<Case>{{0.01f, 0.007f, 3}, {0.01f, 0.004f, 2}, {0.0015f, 0.0012f, 2},
                                         {0.0015f, 0.0017f, 3}, {0.002f, 0.0015f, 3}}) {
    auto t = table({{0, 0, 0}, {1, c.h, 0}, {2, 0, 0}});
    finpass(*t, 0.0f, 1, c.tolerance, 99.0f);
    EXPECT_EQ(t->count, c.kept) << c.tolerance << " " << c.h;
  }
}

TEST(PathFinishing, LevelSplittingBelowNinetyNineOnly) {
  // The first point lies on a level of every step below: it keeps kind 5 through the
  // reductions (the inserted points lie on the chord and go).
  struct Case {
    float step;
    std::int16_t first_kind;
  };
  for (const Case& c : std::vector<Case>{{1.0f, 5}, {-1.0f, 5}, {98.5f, 5}, {99.0f, 0}, {150.0f, 0}}) {
    auto t = table({{0, 0.5f, 0}, {4, 3.5f, 0}});
    finpass(*t, 0.0f, 1, 0.01f, c.step);
    ASSERT_EQ(t->count, 2) << c.step;
    EXPECT_EQ(t->kind(1), c.first_kind) << c.step;
    EXPECT_EQ(t->point(2).u, 4.0f);
  }
}

TEST(PathTable, AppendAndIndex) {
  auto t = std::make_unique<PathPointTable>();
  EXPECT_EQ(t->count, 0);
  t->append(1, 2, 3, 6);
  t->append(4, 5, 6);
  ASSERT_EQ(t->count, 2);
  EXPECT_EQ(t->point(2).c, 6.0f);
  EXPECT_EQ(t->kind(1), 6);
  EXPECT_EQ(t->kind(2), 0);
  t->point(PathPointTable::kCapacity).u = 8;
  EXPECT_EQ(t->points()[PathPointTable::kCapacity - 1].u, 8.0f);
  t->clear();
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(&path_points(), &path_points());
}

// ---------------------------------------------------------------------------------------
// The raw section.

std::string section_bytes(std::vector<SectionSegment>& table, int& m, float position) {
  Output out(kSectionUnit);
  ecsection(table, m, position);
  return out.bytes();
}

std::string segment(float pos, float u1, float z1, float u2, float z2) { return real_record({pos, u1, z1, u2, z2}); }
const std::string kSeparator = real_record({99999.0f, 99999.0f, 99999.0f, 99999.0f, 99999.0f});

TEST(SectionWriter, CutsSegmentsByTheBoundaryInterval) {
  const float B = 99998.0f;
  std::vector<SectionSegment> table(20);
  const std::vector<SectionSegment> entries = {
      {2, B, 4, B, 40},                // the boundary interval [2, 4]
      {0, 1, 1, 1, 100},               // outside: as it is
      {2.5f, 5, 3.5f, 6, 100},         // wholly inside: dropped
      {1, 0, 3, 2, 100},               // crossing 2: cut there
      {5, 0, 3, 2, 3},                 // crossing 4, ends the other way round: cut there
      {1, 0, 5, 4, 100},               // spanning: two pieces
      {1.9996f, 7, 2.0004f, 8, 100},   // shorter than 0.001: cannot be cut, stays
      {4.5f, 1, 6, 1, 4},              // outside on the other side
  };
  std::copy(entries.begin(), entries.end(), table.begin());
  int m = int(entries.size());
  std::string bytes = section_bytes(table, m, 10.0f);
  EXPECT_EQ(m, 9);
  std::string expected = kSeparator + segment(10, 2, 99999.0f, 4, 99999.0f) + segment(10, 0, 1, 1, 1) +
                         segment(10, 2, 1, 1, 0) + segment(10, 5, 0, 4, 1) + segment(10, 2, 1, 1, 0) +
                         segment(10, 1.9996f, 7, 2.0004f, 8) + segment(10, 4.5f, 1, 6, 1) + segment(10, 5, 4, 4, 3);
  EXPECT_EQ(testkit::hex(bytes), testkit::hex(file(expected)));
  // The table holds the cut segments; the appended piece keeps the kind of its segment.
  EXPECT_EQ(table[2].z1, 99999.0f);
  EXPECT_EQ(table[8].kind, 100);
  EXPECT_EQ(table[0].z1, B) << "the interval itself stays";
}

TEST(SectionWriter, PiecesAppendedForOneIntervalAreCutByTheNext) {
  const float B = 99998.0f;
  std::vector<SectionSegment> table(10);
  table[0] = {-80000.0f, B, 2, B, 40};
  table[1] = {4, B, 6, B, 40};
  table[2] = {8, B, 80000.0f, B, 40};
  table[3] = {1, 0, 9, 8, 100};  // z = u - 1, across all three intervals
  int m = 4;
  std::string bytes = section_bytes(table, m, -3.0f);
  EXPECT_EQ(m, 5);
  std::string expected = kSeparator + segment(-3, -80000.0f, 99999.0f, 2, 99999.0f) +
                         segment(-3, 4, 99999.0f, 6, 99999.0f) + segment(-3, 8, 99999.0f, 80000.0f, 99999.0f) +
                         segment(-3, 4, 3, 2, 1) + segment(-3, 8, 7, 6, 5);
  EXPECT_EQ(testkit::hex(bytes), testkit::hex(file(expected)));
}

TEST(SectionWriter, SectionWithoutIntervalsOrSegments) {
  std::vector<SectionSegment> table(4);
  table[0] = {1, 2, 3, 4, 100};
  table[1] = {1, 95000.0f, 3, 4, 100};
  int m = 2;
  EXPECT_EQ(testkit::hex(section_bytes(table, m, 0.5f)), testkit::hex(file(kSeparator + segment(0.5f, 1, 2, 3, 4))));
  int none = 0;
  EXPECT_EQ(testkit::hex(section_bytes(table, none, 0.5f)), testkit::hex(file(kSeparator)));
}

}  // namespace

namespace {

TEST(PassOutputs, EachFileHasItsUnit) {
  static_assert(sweep::unit_of(sweep::PassOutput::SweepPathFile) == 10);
  EXPECT_EQ(sweep::unit_of(sweep::PassOutput::SweepPathFile), sweep::kPassUnit);
  EXPECT_EQ(sweep::unit_of(sweep::PassOutput::ClearancePathFile), 55);
  EXPECT_EQ(sweep::unit_of(sweep::PassOutput::CornerPointFile), 12);
  EXPECT_EQ(sweep::unit_of(sweep::PassOutput::SectionResultFile), 57);
}

}  // namespace
