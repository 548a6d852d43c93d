// The part entity base, lists and boxes: the walks of encvis and encfac over hand-made
// bases, counts and record numbers that cannot be right, bases that fail to open, the group
// setters, and a base written by the writers and walked back by the readers.
//
// As in partbase_format_test.cpp every test starts and ends with the part base closed and
// open mode 1, in a fresh zone; no frame is loaded, so points keep their coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/ident.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"
#include "zonedata/partbase.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"
#include "zonedata/tests/partbase_fixtures.h"

// Lists are followed from the start number in an entity record to their terminator, either by the
// walks that widen a running box or by the readers that hand back points and sections. The running
// box is shared state: encini empties it, encvis and encfac widen it and encget copies it out, so
// encini comes before each walk that is checked. Damaged input must end in a status, leave the
// unit usable and leave the files as they were. The writer tests go the other way, from
// create_part_base through the lists to the box and finish_part_base, and then read the result
// back.
ZLM_IDENT("partbase_lists_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using pbfix::Record;
using pbfix::T;
using pbfix::terminator;

namespace {

// An empty box has its minima at +kBig and its maxima at -kBig, so the first point accepted
// replaces both ends of every axis.
constexpr float kBig = 9999999.0f;

class PartBaseLists : public pbfix::ZoneTest {
 protected:
  void put(const char* name, const std::string& bytes) {
    ASSERT_TRUE(testkit::write_bytes(zone.file(name), bytes));
  }
  std::string bytes(const char* name) const { return testkit::read_bytes(zone.file(name)); }
  // basepart.bas with record 1 `first` and the given entity records from 10 on.
  void put_part(Record first, const std::vector<Record>& entities) {
    // N is made to agree with the file here, nine leading records plus the entities, so whatever
    // the caller put in field 1 is replaced. One entity gives 10.
    first[0] = float(9 + entities.size());
    std::vector<Record> r = pbfix::part_header(first);
    r.insert(r.end(), entities.begin(), entities.end());
    put("basepart.bas", pbfix::part_file(r));
  }

};

// An entity record of kind 1, state 1, with the given list starts.
Record entity(float visu, float face, float usis = 0.0f) {
  // The arguments are not in field order: visu goes to field 8, usis to field 10 and face to field
  // 11. Field 9 stays 0, so there is no baseusib.bas list.
  return {1, 0, 1, 0, 0, 0, 0, visu, 0, usis, face, 0};
}
// Last used record numbers for basevisu.bas (field 8) and baseface.bas (field 11). The 0 in field
// 1 is filled in by put_part.
Record header(float visu, float face) { return {0, 0, 0, 0, 0, 0, 0, visu, 0, 0, face, 0}; }

Box6 running() {
  Box6 b;
  encget(b);
  return b;
}

void expect_box(const Box6& b, float x0, float x1, float y0, float y1, float z0, float z1) {
  EXPECT_EQ(b.xmin, x0);
  EXPECT_EQ(b.xmax, x1);
  EXPECT_EQ(b.ymin, y0);
  EXPECT_EQ(b.ymax, y1);
  EXPECT_EQ(b.zmin, z0);
  EXPECT_EQ(b.zmax, z1);
}

// Tells how far a walk went, since the unit stays at the last record it read. A base that is not
// open has unit 0, and the result is then -1, which no record number can equal.
int current_record(int base) {
  int unit = 0;
  unibas(base, unit);
  const UnitState* u = unit > 0 ? fb_state(unit) : nullptr;
  return u ? u->record : -1;
}

TEST_F(PartBaseLists, EncfacOverATwoByTwoGridReadsSevenRecords) {
  // The face file has 13 records, and the list of the entity starts at record 3: its kind, its 2
  // by 2 size, four points in records 5 to 8 and the terminator in record 9.
  put_part(header(0, 13), {entity(0, 3)});
  // Records 3 to 9 are the list; 10 to 12 a further face section that the walk must not reach.
  put("baseface.bas", pbfix::point_file({terminator(), terminator(), {1, 0, 0}, {2, 2, 0},
                                         {1, 2, 3}, {4, -1, 0}, {0, 5, -2}, {2, 2, 7},
                                         terminator(), {1, 0, 0}, {1, 1, 0}, {500, 500, 500},
                                         terminator()}));
  encini();
  expect_box(running(), kBig, -kBig, kBig, -kBig, kBig, -kBig);
  EXPECT_EQ(encfac(10, 1), 0);
  // The four points give x 0 to 4, y -1 to 5 and z -2 to 7. Had the walk gone on into the next
  // section, the point (500, 500, 500) would have raised every maximum.
  expect_box(running(), 0, 4, -1, 5, -2, 7);
  EXPECT_EQ(current_record(kBaseFace), 9) << "the last record read is the end header";

  std::vector<FaceSection> sections;
  ASSERT_EQ(read_face_list(3, sections), 0);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].kind, 1);
  EXPECT_EQ(sections[0].nu, 2);
  EXPECT_EQ(sections[0].nv, 2);
  ASSERT_EQ(sections[0].points.size(), 4u);
  // The last of the four grid points is (2, 2, 7), so its z shows that the reader took the points
  // in file order and dropped none.
  EXPECT_EQ(sections[0].points[3].z, 7.0f);
}

TEST_F(PartBaseLists, WalksSkipMarkersAndBreaks) {
  // The last used records are 8 and 12, the true lengths of the two files. Opening checks these
  // numbers against the file, so a fixture has to state them correctly.
  put_part(header(8, 12), {entity(3, 3)});
  put("basevisu.bas", pbfix::point_file({terminator(), terminator(), {1, 2, 3},
                                         {99999, 99999, 99999}, {5, -1, 95000}, {90000, 0, 0},
                                         {-4, 6, 0}, terminator()}));
  // A polyline section: a run of three with a break, a run of one, the section's end.
  put("baseface.bas", pbfix::point_file({terminator(), terminator(), {2, 0, 0}, {3, 0, 0},
                                         {7, 7, 7}, {99999, 99999, 99999}, {-7, 8, 1},
                                         {1, 0, 0}, {0, -9, 0}, {0, 0, 0}, terminator(),
                                         {0, 0, 0}}));
  encini();
  EXPECT_EQ(encvis(10, 1), 0);
  // Two of the five points count. The marker, the point with z 95000 and the one with x exactly
  // 90000 are skipped whole, so their other coordinates, such as y -1, do not reach the box
  // either.
  expect_box(running(), -4, 1, 2, 6, 0, 3);
  encini();
  EXPECT_EQ(encfac(10, 1), 0);
  expect_box(running(), -7, 7, -9, 8, 0, 7);
  // The section runs from its kind in record 3 through runs of 3 and 1 to the zero count in record
  // 10. Record 11 is the terminator, so the extra record 12 was not read.
  EXPECT_EQ(current_record(kBaseFace), 11);
  Box6 b;
  EXPECT_EQ(encent(10, b), 0);
  // The box covers both lists of the entity. Here the basevisu.bas part lies inside the face part,
  // so the numbers equal those of encfac.
  expect_box(b, -7, 7, -9, 8, 0, 7);

  std::vector<Point3> pts;
  ASSERT_EQ(read_point_list(kBaseVisu, 3, pts), 0);
  ASSERT_EQ(pts.size(), 5u) << "breaks come back as they are stored";
  EXPECT_EQ(pts[1].x, 99999.0f);
  std::vector<FaceSection> sections;
  ASSERT_EQ(read_face_list(3, sections), 0);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].kind, 2);
  // The zero count closes the section and does not come back as an empty polyline.
  ASSERT_EQ(sections[0].polylines.size(), 2u);
  EXPECT_EQ(sections[0].polylines[0].size(), 3u);
  EXPECT_EQ(sections[0].polylines[1].size(), 1u);
}

TEST_F(PartBaseLists, AnEntityWithoutListsAddsNothing) {
  // Start 0 stands for no list, which is possible because record numbers begin at 1. The walks
  // then succeed without widening the box.
  put_part(header(1, 1), {entity(0, 0)});
  put("basevisu.bas", pbfix::point_file({terminator()}));
  put("baseface.bas", pbfix::point_file({terminator()}));
  encini();
  EXPECT_EQ(encvis(10, 1), 0);
  EXPECT_EQ(encfac(10, 1), 0);
  expect_box(running(), kBig, -kBig, kBig, -kBig, kBig, -kBig);
}

TEST_F(PartBaseLists, AListWithoutItsTerminatorStopsAtTheLastRecord) {
  put_part(header(4, 5), {entity(3, 3)});
  put("basevisu.bas", pbfix::point_file({terminator(), terminator(), {1, 1, 1}, {2, -2, 2}}));
  put("baseface.bas",
      pbfix::point_file({terminator(), terminator(), {1, 0, 0}, {1000000, 1000000, 0}, {3, 3, 3}}));
  encini();
  EXPECT_EQ(encvis(10, 1), ZF_EOF);
  // The points read before the end of the file still count: (1, 1, 1) and (2, -2, 2) have widened
  // the box although the status is ZF_EOF.
  expect_box(running(), 1, 2, -2, 1, 1, 2);
  float x = 0, y = 0, z = 0;
  FileStatus st = 77;
  liptv(1, x, y, z, st);
  EXPECT_EQ(st, 0) << "the walk left no error on the unit";
  EXPECT_EQ(x, T);
  // Record 5 is one past the end. The good read of record 2 that follows shows that the failure
  // belongs to that one call and does not stay on the unit.
  liptv(5, x, y, z, st);
  EXPECT_EQ(st, ZF_EOF);
  liptv(2, x, y, z, st);
  EXPECT_EQ(st, 0);

  // A grid of a million by a million points in a file of five records.
  encini();
  EXPECT_EQ(encfac(10, 1), ZF_EOF);
  // The announced size would be 10^12 points, more than 32 bits can count. The walk uses the
  // single point that exists and then meets the end of the file.
  expect_box(running(), 3, 3, 3, 3, 3, 3);
  std::vector<Point3> pts;
  EXPECT_EQ(read_point_list(kBaseVisu, 3, pts), ZF_EOF);
  std::vector<FaceSection> sections;
  EXPECT_EQ(read_face_list(3, sections), ZF_EOF);
}

TEST_F(PartBaseLists, CountsAndRecordNumbersThatCannotBeRight) {
  struct Case {
    const char* what;
    std::vector<Record> face;  // records 3 on
    float start;
    FileStatus expected;
  };
  // The expected status depends on what is wrong. A negative count is malformed data and gives
  // ZF_READ, while a count or start that leads outside the file gives ZF_EOF. The value 1e30 does
  // not fit an integer, so it has to be dealt with while it is still a float.
  const std::vector<Case> cases = {
      {"negative grid size", {{1, 0, 0}, {-2, 2, 0}, terminator()}, 3, ZF_READ},
      {"negative polyline count", {{2, 0, 0}, {-1, 0, 0}, terminator()}, 3, ZF_READ},
      {"polyline count beyond the file", {{2, 0, 0}, {10000000, 0, 0}, {1, 1, 1}}, 3, ZF_EOF},
      {"size beyond the 32-bit range", {{1, 0, 0}, {1e30f, 1e30f, 0}, {1, 1, 1}}, 3, ZF_EOF},
      {"start beyond the file", {terminator()}, 1e9f, ZF_EOF},
      {"negative start", {terminator()}, -3, ZF_EOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The files are replaced on each pass, so the ones opened by the previous pass must be closed
    // first.
    ferall();
    std::vector<Record> face = {terminator(), terminator()};
    face.insert(face.end(), c.face.begin(), c.face.end());
    // The last used record is the true length of the face file, so opening succeeds and the
    // failure comes from the list itself.
    put_part(header(0, float(face.size())), {entity(0, c.start)});
    put("baseface.bas", pbfix::point_file(face));
    encini();
    EXPECT_EQ(encfac(10, 1), c.expected);
    float x, y, z;
    FileStatus st = 77;
    // Record 1 must still be readable after the failed walk, which shows that the unit has kept no
    // error.
    liptf(1, x, y, z, st);
    EXPECT_EQ(st, 0);
  }
}

TEST_F(PartBaseLists, ARecordCountThatCannotBeRightRefusesTheBase) {
  // The file holds 10 records. The counts 1e6 and 11 claim more than that, 5 is less than the nine
  // leading records, and -1 and NaN are not counts. NaN fails every ordered comparison, so a test
  // for "too small" or "too large" alone would let it through.
  const float counts[] = {1e6f, 11.0f, 5.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
  for (float n : counts) {
    SCOPED_TRACE(n);
    std::vector<Record> r = pbfix::part_header({n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    r.push_back(entity(0, 0));
    const std::string fixture = pbfix::part_file(r);
    put("basepart.bas", fixture);
    // Mode 3 may write, so it is tried as well: a wrong count must be refused there too and not
    // repaired.
    for (int mode : {1, 3}) {
      modbas(mode);
      FileStatus st = 77;
      openbas(st);
      EXPECT_EQ(st, ZF_READ);
      float v[12];
      // The read tries to open the base again and reports the same refusal.
      lirbas(10, v, st);
      EXPECT_EQ(st, ZF_READ) << "still not open";
      int entity_number = 0;
      crent(1, entity_number, st);
      EXPECT_EQ(st, ZF_READ);
    }
    modbas(1);
    EXPECT_EQ(bytes("basepart.bas"), fixture);
  }
}

TEST_F(PartBaseLists, ALastUsedRecordBeyondThePointBase) {
  // Record 1 claims 50 used records in basevisu.bas, but the file below has 3.
  put_part(header(50, 0), {entity(3, 0)});
  const std::string points = pbfix::point_file({terminator(), terminator(), {1, 1, 1}});
  put("basevisu.bas", points);
  for (int mode : {1, 3}) {
    modbas(mode);
    FileStatus st = 77;
    openbv(st);
    // Mode 3 appends a terminator when the last used record is a point. Here that record does not
    // exist, so the open has to fail before anything is appended.
    EXPECT_EQ(st, ZF_EOF);
    int unit = -1;
    unibas(kBaseVisu, unit);
    EXPECT_EQ(unit, 0);
    ferall();
  }
  modbas(1);
  EXPECT_EQ(bytes("basevisu.bas"), points);
}

// A base that fails to open keeps no unit: the next base to open takes that unit number,
// and the failed base's reads must not come from it.
TEST_F(PartBaseLists, AFailedOpenNeverReadsAnotherBase) {
  // The starts and last used numbers fit a good basevisu.bas, so the sole reason for failure is
  // the content of that file.
  put_part({0, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0}, {{1, 0, 1, 0, 0, 0, 0, 3, 3, 0, 0, 0}});
  put("basevisu.bas", std::string(300, 'X'));  // no record-file magic
  put("baseusib.bas", pbfix::point_file({terminator(), terminator(), {7, 7, 7}, terminator()}));

  FileStatus st = 77;
  openbv(st);
  EXPECT_EQ(st, ZF_MAGIC);
  int unit = -1;
  unibas(kBaseVisu, unit);
  EXPECT_EQ(unit, 0);
  openbb(st);
  ASSERT_EQ(st, 0);
  // Distinct values are set beforehand, so a failed read that still stores something is noticed.
  float x = 1, y = 2, z = 3;
  liptv(3, x, y, z, st);
  // liptv does not try to open the base, so it reports ZF_NOTOPEN. If it used the old unit number,
  // it would fetch the (7, 7, 7) that liptb reads below.
  EXPECT_EQ(st, ZF_NOTOPEN);
  EXPECT_EQ(x, 1.0f);
  liptb(3, x, y, z, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(x, 7.0f);
  encini();
  // Unlike liptv, the walk and the list reader open the base themselves and so pass on the reason
  // for the failed open.
  EXPECT_EQ(encvis(10, 1), ZF_MAGIC);
  expect_box(running(), kBig, -kBig, kBig, -kBig, kBig, -kBig);
  std::vector<Point3> pts;
  EXPECT_EQ(read_point_list(kBaseVisu, 3, pts), ZF_MAGIC);
  EXPECT_TRUE(pts.empty());
}

TEST_F(PartBaseLists, AFailedOpenOfTheEntityBaseNeverReadsAnotherBase) {
  put("basepart.bas", std::string(800, 'X'));
  // Record 1 of this file starts with 1, so a read of basepart.bas that landed on the wrong unit
  // would change v[0] from 0 to 1.
  put("basedim.bas", pbfix::box_file({{1, 2, 3, 4, 5, 6}}));
  FileStatus st = 77;
  openbas(st);
  EXPECT_EQ(st, ZF_MAGIC);
  openbd(st);
  ASSERT_EQ(st, 0);
  float v[12] = {};
  lirbas(1, v, st);
  // lirbas opens the base when needed, so the second attempt repeats ZF_MAGIC.
  EXPECT_EQ(st, ZF_MAGIC);
  EXPECT_EQ(v[0], 0.0f);
  Box6 b;
  lidim(1, b, st);
  EXPECT_EQ(st, 0);
  expect_box(b, 1, 2, 3, 4, 5, 6);
}

TEST_F(PartBaseLists, MissingBasesInOpenModeOne) {
  put_part(header(0, 0), {entity(3, 3)});
  FileStatus st = 77;
  // Status 1 means that the file is missing in a mode that does not create it. It differs from
  // ZF_BADUNIT, which the numbers 7 and 13 on either side of the valid range give.
  for (int k = kBaseVisu; k <= kBaseDim; ++k) {
    openb(k, st);
    EXPECT_EQ(st, 1) << k;
  }
  openb(7, st);
  EXPECT_EQ(st, ZF_BADUNIT);
  openb(13, st);
  EXPECT_EQ(st, ZF_BADUNIT);
  // The entity has list starts in record 3, so the walks have to open the missing files and hand
  // back the status 1 of that open.
  EXPECT_EQ(encvis(10, 1), 1);
  EXPECT_EQ(encfac(10, 1), 1);
  Box6 b;
  lidim(10, b, st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(ajptv(1, 2, 3), ZF_NOTOPEN);
  int last = -1;
  lidern(kBaseVisu, last);
  // The last used record of a base that is not open is 0, a number no record can have.
  EXPECT_EQ(last, 0);
  for (const char* name :
       {"basevisu.bas", "baseusib.bas", "baseusis.bas", "baseface.bas", "basedim.bas"})
    EXPECT_FALSE(testkit::exists(zone.file(name))) << name;
}

TEST_F(PartBaseLists, WritesInOpenModeOneAreRefused) {
  put_part(header(3, 0), {entity(3, 0)});
  const std::string part = bytes("basepart.bas");
  const std::string points = pbfix::point_file({terminator(), terminator(), terminator()});
  put("basevisu.bas", points);
  FileStatus st = 77;
  // The state is already 1, so writing 2 would be visible in v[2] if the refusal came too late.
  ecchp3(10, 2, st);
  EXPECT_EQ(st, ZF_BADMODE) << "reported, not taken for a success";
  float v[12];
  lirbas(10, v, st);
  EXPECT_EQ(st, 0) << "and not left on the unit";
  EXPECT_EQ(v[2], 1.0f);
  openbv(st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(ajptv(1, 2, 3), ZF_BADMODE);
  int last = 0;
  lidern(kBaseVisu, last);
  // A refused append must not advance the held number, or it would point at a record that was
  // never written.
  EXPECT_EQ(last, 3);
  deblsv(10, st);
  EXPECT_EQ(st, ZF_BADMODE);
  int entity_number = 0;
  crent(1, entity_number, st);
  EXPECT_EQ(st, ZF_BADMODE);
  EXPECT_EQ(entity_number, 0);
  EXPECT_EQ(ferall(), 0);
  EXPECT_EQ(bytes("basepart.bas"), part);
  EXPECT_EQ(bytes("basevisu.bas"), points);
}

TEST_F(PartBaseLists, GroupSettersAndBoxes) {
  ASSERT_EQ(create_part_base(), 0);
  // The codes lie on both sides of a thousand: 2000 and 2999 are the first and last of group 2,
  // and 3000 opens group 3.
  const int codes[] = {2000, 2999, 3000};
  int n[3];
  for (int i = 0; i < 3; ++i) {
    EntityFields f;
    f.group_code = codes[i];
    f.thickness = 0.1f;
    ASSERT_EQ(add_entity(f, n[i]), 0);
  }
  ASSERT_EQ(finish_part_base(), 0);

  // The call changes field 7 of the entities in group 2, so the first two become 1.25 and the
  // third keeps 0.1. etgrp3 then sets state 3 in group 3, which touches the third entity alone.
  EXPECT_EQ(ecgrp7(2, 1.25f), 0);
  int unit = -1;
  unibas(kBaseDim, unit);
  EXPECT_EQ(unit, 0) << "the group setters close basedim.bas";
  EXPECT_EQ(etgrp3(3), 0);
  float t = 0;
  int s = 0;
  FileStatus st = 77;
  const float thick[] = {1.25f, 1.25f, 0.1f};
  const int states[] = {1, 1, 3};
  for (int i = 0; i < 3; ++i) {
    lichp7(n[i], t, st);
    EXPECT_EQ(t, thick[i]) << i;
    lichp3(n[i], s, st);
    EXPECT_EQ(s, states[i]) << i;
  }
  EXPECT_EQ(etgrp1(3), 0);
  lichp3(n[2], s, st);
  EXPECT_EQ(s, 1);

  // ecdim writes to the base, so open mode 3 has to be set first.
  modbas(3);
  // One limit beyond -90000 is enough for the box to count as empty. The entity gets state 2, yet
  // the box is stored with the values given, as the last lines of this test confirm.
  ecdim(n[0], Box6{-95000, 1, 0, 1, 0, 1}, st);
  EXPECT_EQ(st, 0);
  lichp3(n[0], s, st);
  EXPECT_EQ(s, 2) << "an empty box marks the entity";
  ecdim(n[1], Box6{-1, 1, -2, 2, -3, 3}, st);
  lichp3(n[1], s, st);
  EXPECT_EQ(s, 1);
  Box6 b;
  lidim(n[1], b, st);
  EXPECT_EQ(st, 0);
  expect_box(b, -1, 1, -2, 2, -3, 3);
  // Boxes were written for the first two entities, in records 10 and 11, so record 12 lies past
  // the end of basedim.bas.
  lidim(n[2], b, st);
  EXPECT_EQ(st, ZF_EOF) << "never written";
  lidim(n[0], b, st);
  EXPECT_EQ(st, 0) << "the unit kept no error";
  EXPECT_EQ(b.xmin, -95000.0f);
}

// ---- Writers and readers -----------------------------------------------------------------

constexpr Point3 kBreak = {99999, 99999, 99999};

// Exact comparison is right here, because the coordinates are stored as floats and come back
// without any arithmetic.
bool same(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void expect_points(const std::vector<Point3>& got, const std::vector<Point3>& want) {
  // Stopping at a size mismatch keeps the loop from reading past the end of want. As a fatal
  // assertion in a helper it ends this function, not the calling test.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(same(got[i], want[i])) << "point " << i << ": " << got[i].x << " " << got[i].y
                                       << " " << got[i].z;
}

// The box of the points that are not breaks, by brute force.
void widen(Box6& b, const std::vector<Point3>& pts) {
  for (const Point3& p : pts) {
    // The skip test looks at x and z, not at y, and takes 90000 itself as a marker. The point goes
    // as a whole, so a break cannot widen a single axis.
    if (p.x >= 90000 || p.z >= 90000) continue;
    b.xmin = std::min(b.xmin, p.x);
    b.xmax = std::max(b.xmax, p.x);
    b.ymin = std::min(b.ymin, p.y);
    b.ymax = std::max(b.ymax, p.y);
    b.zmin = std::min(b.zmin, p.z);
    b.zmax = std::max(b.zmax, p.z);
  }
}

// The expected content of two entities: the suffix tells to which entity a list belongs. It serves
// both as input to the writers and as the reference for what the readers return.
struct Fabricated {
  std::vector<Point3> visu_a, usib_a, visu_b;
  std::vector<FaceSection> face_a;
  std::vector<NormalSection> normal_a;
};

Fabricated sample() {
  Fabricated f;
  f.visu_a = {{0, 0, 0}, {10, 0, 0}, kBreak, {10, 5, 0}, {0, 5, 1}};
  f.usib_a = {{1, 1, 1}, {2, 2, 2}};
  f.visu_b = {{-3, 4, 5}, {-2, 4, 5}, {-1, 4.5f, 5}};
  FaceSection grid;
  grid.kind = 1;
  grid.nu = 3;
  grid.nv = 2;
  // The u index runs fastest, so point (u, v) is at v x 3 + u. For u = 2 and v = 1 that is index
  // 5, with the coordinates (10, 5, 1).
  for (int v = 0; v < 2; ++v)
    for (int u = 0; u < 3; ++u) grid.points.push_back({5.0f * u, 5.0f * v, 0.5f * u * v});
  FaceSection lines;
  lines.kind = 2;
  lines.polylines = {{{0, 0, 0}, {0, -1, 2}}, {{1, 1, 1}, kBreak, {11, 6, -1}}};
  f.face_a = {grid, lines};
  NormalSection ng;
  ng.kind = 1;
  ng.nu = 2;
  ng.nv = 2;
  ng.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}};
  ng.normals = {{0, 0, 1}, {0, 0.6f, 0.8f}, {0.6f, 0, 0.8f}, {0, 0, 1}};
  // A run of kind 2 has one normal per point. In kind 3 below, one normal serves a whole run, so
  // three points go with a single normal.
  NormalSection n2;
  n2.kind = 2;
  n2.runs = {{{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 1}, {0, 1, 0}}}};
  NormalSection n3;
  n3.kind = 3;
  n3.runs = {{{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, {{0, 0, 1}}}, {{{7, 7, 7}}, {{1, 0, 0}}}};
  f.normal_a = {ng, n2, n3};
  return f;
}

TEST_F(PartBaseLists, WritersAndReadersRoundTrip) {
  const Fabricated f = sample();
  ASSERT_EQ(create_part_base(), 0);
  EntityFields fa;
  fa.group_code = 3001;
  fa.thickness = 0.75f;
  fa.field2 = 7;
  fa.field4 = 8;
  EntityFields fb;
  fb.kind = 2;
  fb.group_code = 3500;
  fb.thickness = 2.5f;
  EntityFields fc;
  fc.flag6 = 3;
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(add_entity(fa, a), 0);
  ASSERT_EQ(write_point_list(a, kBaseVisu, f.visu_a), 0);
  ASSERT_EQ(write_point_list(a, kBaseUsib, f.usib_a), 0);
  ASSERT_EQ(write_face_list(a, f.face_a), 0);
  ASSERT_EQ(write_normal_face_list(a, f.normal_a), 0);
  // The box is computed from the lists already written for the entity, so this call has to follow
  // them. For c there are none, which makes its box empty.
  ASSERT_EQ(write_entity_box(a), 0);
  ASSERT_EQ(add_entity(fb, b), 0);
  ASSERT_EQ(write_point_list(b, kBaseVisu, f.visu_b), 0);
  ASSERT_EQ(write_entity_box(b), 0);
  ASSERT_EQ(add_entity(fc, c), 0);
  ASSERT_EQ(write_entity_box(c), 0);
  ASSERT_EQ(finish_part_base(), 0);
  ASSERT_EQ(a, 10);
  ASSERT_EQ(b, 11);
  ASSERT_EQ(c, 12);

  // Everything back in open mode 1.
  modbas(1);
  FileStatus st = 77;
  PartBaseHeader h;
  lirbas(1, h.field, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(h.record_count(), 12);
  // Entities a and c are of kind 1, which is also the default of EntityFields, and b is of kind 2.
  EXPECT_EQ(h.kind1_count(), 2);
  EXPECT_EQ(h.kind2_count(), 1);
  EntityRecord ea, eb, ec;
  lirbas(a, ea.field, st);
  lirbas(b, eb.field, st);
  lirbas(c, ec.field, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(ea.kind(), 1);
  EXPECT_EQ(ea.field[1], 7.0f);
  EXPECT_EQ(ea.field[3], 8.0f);
  EXPECT_EQ(ea.state(), 1);
  EXPECT_EQ(ea.group(), 3);
  EXPECT_EQ(ea.thickness(), 0.75f);
  EXPECT_EQ(eb.kind(), 2);
  EXPECT_EQ(eb.group_code(), 3500);
  EXPECT_EQ(ec.flag6(), 3);
  EXPECT_EQ(ec.state(), 2) << "no points: an empty box";
  EXPECT_EQ(ec.visu_start(), 0);
  EXPECT_EQ(ec.face_start(), 0);
  EXPECT_EQ(ec.usis_start(), 0);

  std::vector<Point3> pts;
  ASSERT_EQ(read_point_list(kBaseVisu, ea.visu_start(), pts), 0);
  expect_points(pts, f.visu_a);
  ASSERT_EQ(read_point_list(kBaseVisu, eb.visu_start(), pts), 0);
  expect_points(pts, f.visu_b);
  ASSERT_EQ(read_point_list(kBaseUsib, ea.usib_start(), pts), 0);
  expect_points(pts, f.usib_a);

  std::vector<FaceSection> faces;
  ASSERT_EQ(read_face_list(ea.face_start(), faces), 0);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].kind, 1);
  EXPECT_EQ(faces[0].nu, 3);
  EXPECT_EQ(faces[0].nv, 2);
  expect_points(faces[0].points, f.face_a[0].points);
  EXPECT_EQ(faces[1].kind, 2);
  ASSERT_EQ(faces[1].polylines.size(), 2u);
  expect_points(faces[1].polylines[0], f.face_a[1].polylines[0]);
  expect_points(faces[1].polylines[1], f.face_a[1].polylines[1]);

  std::vector<NormalSection> normals;
  ASSERT_EQ(read_normal_face_list(ea.usis_start(), normals), 0);
  ASSERT_EQ(normals.size(), 3u);
  EXPECT_EQ(normals[0].kind, 1);
  EXPECT_EQ(normals[0].nu, 2);
  EXPECT_EQ(normals[0].nv, 2);
  expect_points(normals[0].points, f.normal_a[0].points);
  expect_points(normals[0].normals, f.normal_a[0].normals);
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    // The two kinds are checked by one loop because both keep their data in runs. They differ in
    // how many normals a run has, and the reference carries that.
    EXPECT_EQ(normals[std::size_t(s)].kind, f.normal_a[std::size_t(s)].kind);
    const auto& got = normals[std::size_t(s)].runs;
    const auto& want = f.normal_a[std::size_t(s)].runs;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 0; r < got.size(); ++r) {
      expect_points(got[r].points, want[r].points);
      expect_points(got[r].normals, want[r].normals);
    }
  }

  // The expected box takes in the basevisu.bas and baseface.bas lists and comes to x 0 to 11, y -1
  // to 6 and z -1 to 2. The normal sections are left out on purpose: their point (7, 7, 7) would
  // raise the y and z maxima to 7.
  Box6 want_a{kBig, -kBig, kBig, -kBig, kBig, -kBig};
  widen(want_a, f.visu_a);
  widen(want_a, f.face_a[0].points);
  for (const auto& line : f.face_a[1].polylines) widen(want_a, line);
  Box6 want_b{kBig, -kBig, kBig, -kBig, kBig, -kBig};
  widen(want_b, f.visu_b);
  Box6 got;
  lidim(a, got, st);
  ASSERT_EQ(st, 0);
  expect_box(got, want_a.xmin, want_a.xmax, want_a.ymin, want_a.ymax, want_a.zmin, want_a.zmax);
  lidim(b, got, st);
  expect_box(got, want_b.xmin, want_b.xmax, want_b.ymin, want_b.ymax, want_b.zmin, want_b.zmax);
  lidim(c, got, st);
  // The empty box is stored as it stands, with its minimum still at the start value.
  EXPECT_EQ(got.xmin, kBig);
  EXPECT_EQ(encent(a, got), 0);
  expect_box(got, want_a.xmin, want_a.xmax, want_a.ymin, want_a.ymax, want_a.zmin, want_a.zmax);
  EXPECT_EQ(entity_list_box(b, got), 0);
  expect_box(got, want_b.xmin, want_b.xmax, want_b.ymin, want_b.ymax, want_b.zmin, want_b.zmax);

  float lo = 0, hi = 0;
  mmepai(lo, hi);
  // The limits come from a and b. Entity c has state 2, field 6 equal to 3 and no basevisu.bas
  // list, so its thickness does not take part.
  EXPECT_EQ(lo, 0.75f);
  EXPECT_EQ(hi, 2.5f);

  // The union of both entities' lists: encpts takes state 1 only (c has state 2).
  encpts(0, got);
  Box6 both = want_a;
  // Adding the points of b to the box of a gives x -3 to 11, y -1 to 6 and z -1 to 5.
  widen(both, f.visu_b);
  expect_box(got, both.xmin, both.xmax, both.ymin, both.ymax, both.zmin, both.zmax);
  int unit = -1;
  unibas(kBaseVisu, unit);
  EXPECT_EQ(unit, 0) << "encpts closes the bases";
}

TEST_F(PartBaseLists, MalformedWriterArgumentsWriteNothing) {
  ASSERT_EQ(create_part_base(), 0);
  int n = 0;
  ASSERT_EQ(add_entity(EntityFields{}, n), 0);
  int before = 0, after = 0;
  // The last used record serves as the witness: had a refused call appended even a kind or a
  // count, the number would have grown.
  lidern(kBaseFace, before);
  const std::vector<Point3> five(5, Point3{1, 1, 1});
  // A 2 by 2 grid takes exactly four points, and five are given.
  EXPECT_EQ(write_face_grid(n, 2, 2, five), ZF_SYNTAX);
  FaceSection empty_line;
  empty_line.kind = 2;
  // A polyline without points would be written with the count 0, which a reader takes for the end
  // of the section.
  empty_line.polylines = {{}};
  EXPECT_EQ(write_face_list(n, std::vector<FaceSection>{empty_line}), ZF_SYNTAX);
  FaceSection end_kind;
  // This kind equals the terminator value, so as a section header it would end the list early.
  end_kind.kind = 99998;
  EXPECT_EQ(write_face_list(n, std::vector<FaceSection>{end_kind}), ZF_SYNTAX);
  lidern(kBaseFace, after);
  EXPECT_EQ(after, before);
  lidern(kBaseUsis, before);
  NormalSection bad;
  // Normal sections have kinds 1 to 3, so 4 is the first unknown one.
  bad.kind = 4;
  EXPECT_EQ(write_normal_face_list(n, std::vector<NormalSection>{bad}), ZF_SYNTAX);
  NormalSection three;
  three.kind = 3;
  // A run of kind 3 has one normal, and two are given here.
  three.runs = {{{{1, 1, 1}}, {{0, 0, 1}, {0, 0, 1}}}};
  EXPECT_EQ(write_normal_face_list(n, std::vector<NormalSection>{three}), ZF_SYNTAX);
  EXPECT_EQ(write_normal_grid(n, 1, 1, five, five), ZF_SYNTAX);
  lidern(kBaseUsis, after);
  EXPECT_EQ(after, before);
  // Base 12 is basedim.bas, which holds boxes of six values and no point lists.
  EXPECT_EQ(write_point_list(n, 12, five), ZF_BADUNIT);
  int field = -1;
  FileStatus st = 77;
  lichp11(n, field, st);
  // The entity still has no face list, so the refused calls stored no start number in its record.
  EXPECT_EQ(field, 0);
}

}  // namespace
