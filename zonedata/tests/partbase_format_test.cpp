// The part entity base, file layouts: a hand-made one-entity base read field by field, the
// files that opening creates, the packed record numbers, the point-base terminator rules and
// the bytes the writers produce against hand-made files.
//
// The part base keeps its state process-wide; every test starts and ends with every part
// base file closed (ferall) and open mode 1, in a fresh work zone named by ZLMZONE. Nothing
// here loads a frame, so the transfers to the computation frame leave points as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

// Fixture bytes go into the zone folder, the part-base calls run on them, and the outcome is
// judged by the values handed back while the base is open and by the file bytes once ferall has
// closed it. Record numbers tie the files together: record 1 of basepart.bas holds the last used
// record of the point bases, and an entity record holds the starts of its lists. Tests that write
// first set open mode 3, or go through the writer calls between create_part_base and
// finish_part_base. Statuses are often preset to 77, so a call that leaves its status unset is
// noticed.
ZLM_IDENT("partbase_format_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using pbfix::Record;
using pbfix::T;

namespace {

// The open unit whose file name ends with `name`, null when there is none.
const UnitState* open_unit_of(std::string_view name) {
  // Units are probed by number because the caller knows a file name but not the unit it was given.
  // A number may have no state, hence the null check before is_open, and the suffix match accepts
  // a name with a folder in front.
  for (int k = 1; k <= 64; ++k) {
    const UnitState* s = fb_state(k);
    if (s && s->is_open() && std::string_view(s->name).ends_with(name)) return s;
  }
  return nullptr;
}

class PartBaseFormat : public pbfix::ZoneTest {
 protected:
  std::string file(const char* name) const { return zone.file(name); }
  void put(const char* name, const std::string& bytes) {
    // ASSERT_TRUE needs a void function, and on failure it leaves this helper, not the test that
    // called it.
    ASSERT_TRUE(testkit::write_bytes(file(name), bytes));
  }
  std::string bytes(const char* name) const { return testkit::read_bytes(file(name)); }

};

// Record 10 of the hand-made base: every field distinct, the list start of baseusis.bas
// packed as (-5000, 1).
const Record kEntity10 = {1.0f, 0.25f, 1.0f, 4.5f, 2005.0f, 3.0f, 1.5f, 3.0f, 7.0f, -5000.0f,
                          4.0f, 1.0f};
// Record 1: N = 10, counts 0 and 0 (deliberately not the truth: the base counts itself), the
// last used record numbers 5, 8, (6, 0) and 9.
const Record kHeader1 = {10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 8.0f, 6.0f, 9.0f, 0.0f};

// Vector index and record number differ by one: part_header fills indexes 0 to 8 with records 1 to
// 9, r[3] is record 4, and the push_back makes the entity record 10, the first number an entity
// can have.
std::vector<Record> one_entity_base() {
  std::vector<Record> r = pbfix::part_header(kHeader1);
  r[3] = Record(12, 2.5f);  // a reserved record is carried, not interpreted
  r.push_back(kEntity10);
  return r;
}

TEST_F(PartBaseFormat, HandMadeOneEntityBaseReadFieldByField) {
  const std::string fixture = pbfix::part_file(one_entity_base());
  // The 294 bytes before the first record are 160 of file header, 5 of descriptor text, its NUL
  // and the 128-byte block. A part record is 12 floats, so 48 bytes.
  ASSERT_EQ(fixture.size(), 774u);  // 294 + 10 x 48
  put("basepart.bas", fixture);

  FileStatus st = 77;
  openbas(st);
  ASSERT_EQ(st, 0);
  float v[12];
  lirbas(10, v, st);
  ASSERT_EQ(st, 0);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(v[k], kEntity10[std::size_t(k)]) << "field " << k + 1;
  lirbas(4, v, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(v[0], 2.5f);

  struct Case {
    int k;
    int ivalue;
    float rvalue;
  };
  // The integer result is the rounded field, with halves going up: 4.5 gives 5, 1.5 gives 2 and
  // 0.25 gives 0. Field 10 is the exception, since it is decoded together with field 12: (-5000,
  // 1) gives 5000 x 1000 + 1 = 5000001, and the real result is then 0. Field 12 asked for by
  // itself gives its stored 1.
  const Case cases[] = {{1, 1, 1.0f},  {2, 0, 0.25f}, {3, 1, 1.0f},   {4, 5, 4.5f},
                        {5, 2005, 2005.0f}, {6, 3, 3.0f}, {7, 2, 1.5f}, {8, 3, 3.0f},
                        {9, 7, 7.0f},  {10, 5000001, 0.0f}, {11, 4, 4.0f}, {12, 1, 1.0f}};
  for (const Case& c : cases) {
    int i = -1;
    float r = -1;
    st = 77;
    lichp(10, c.k, i, r, st);
    EXPECT_EQ(st, 0) << c.k;
    EXPECT_EQ(i, c.ivalue) << "field " << c.k;
    EXPECT_EQ(r, c.rvalue) << "field " << c.k;
  }
  int i = 0;
  float r = 0;
  lichp3(10, i, st);
  EXPECT_EQ(i, 1);
  lichp5(10, i, st);
  EXPECT_EQ(i, 2005);
  lichp6(10, i, st);
  EXPECT_EQ(i, 3);
  lichp7(10, r, st);
  EXPECT_EQ(r, 1.5f);
  lichp8(10, i, st);
  EXPECT_EQ(i, 3);
  lichp9(10, i, st);
  EXPECT_EQ(i, 7);
  lichp10(10, i, st);
  EXPECT_EQ(i, 5000001);
  lichp11(10, i, st);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(st, 0);
  // A part record has 12 fields, so 13 is the first number past the end.
  lichp(10, 13, i, r, st);
  EXPECT_EQ(st, ZF_OVERFLOW);

  // The record type decodes the same 12 floats without another file access. The group is the
  // thousands of the group code, so 2005 belongs to group 2.
  EntityRecord e;
  lirbas(10, e.field, st);
  EXPECT_EQ(e.kind(), 1);
  EXPECT_EQ(e.state(), 1);
  EXPECT_EQ(e.group_code(), 2005);
  EXPECT_EQ(e.group(), 2);
  EXPECT_EQ(e.flag6(), 3);
  EXPECT_EQ(e.thickness(), 1.5f);
  EXPECT_EQ(e.visu_start(), 3);
  EXPECT_EQ(e.usib_start(), 7);
  EXPECT_EQ(e.usis_start(), 5000001);
  EXPECT_EQ(e.face_start(), 4);

  // The field number of a last used record equals the number of its base, 8 for basevisu.bas up to
  // 11 for baseface.bas. Field 10 is again a packed pair with field 12, and (6, 0) means 6.
  const int header_cases[][2] = {{1, 10}, {2, 0}, {3, 0}, {8, 5}, {9, 8}, {10, 6}, {11, 9}};
  for (const auto& c : header_cases) {
    int value = -1;
    licpt(c[0], value, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(value, c[1]) << "record 1 field " << c[0];
  }
  PartBaseHeader h;
  lirbas(1, h.field, st);
  EXPECT_EQ(h.record_count(), 10);
  EXPECT_EQ(h.last_used(kBaseVisu), 5);
  EXPECT_EQ(h.last_used(kBaseUsis), 6);
  EXPECT_EQ(h.last_used(kBaseFace), 9);
  int record = 0;
  ouvbas(10, record, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(record, 10);

  // Closing comes before the comparison, so that anything written on close would show up in the
  // bytes.
  EXPECT_EQ(ferall(), 0);
  EXPECT_EQ(bytes("basepart.bas"), fixture) << "a base read in open mode 1 is never written";
}

TEST_F(PartBaseFormat, OpeningCountsTheEntitiesThatCrentThenWrites) {
  // One kind-1 entity while record 1 claims none: crent writes the counts it found plus its
  // own entity.
  put("basepart.bas", pbfix::part_file(one_entity_base()));
  modbas(3);
  int entity = 0;
  FileStatus st = 77;
  // The new entity is of kind 2 while the one in the file is of kind 1, so the two counts can be
  // told apart: field 2 must become 1 by counting and field 3 must become 1 by the creation.
  crent(2, entity, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(entity, 11);
  ASSERT_EQ(ferall(), 0);

  std::vector<Record> expected = one_entity_base();
  expected[0][0] = 11.0f;
  expected[0][1] = 1.0f;
  expected[0][2] = 1.0f;
  Record e11(12, 0.0f);
  e11[0] = 2.0f;
  expected.push_back(e11);
  EXPECT_EQ(bytes("basepart.bas"), pbfix::part_file(expected));
}

TEST_F(PartBaseFormat, OpeningAZoneWithoutTheBase) {
  FileStatus st = 77;
  openbas(st);
  EXPECT_EQ(st, 1) << "open mode 1";
  EXPECT_FALSE(testkit::exists(file("basepart.bas")));
  float v[12];
  // Reading with the base closed tries to open it again, so this checks that the implicit open
  // reports the missing file too and does not create it.
  lirbas(1, v, st);
  EXPECT_EQ(st, 1);
  EXPECT_FALSE(testkit::exists(file("basepart.bas")));

  modbas(3);
  st = 77;
  openbas(st);
  ASSERT_EQ(st, 0);
  int n = 0;
  licpt(1, n, st);
  // A new base already holds the header and eight reserved records, so N starts at 9 and the first
  // entity will be 10.
  EXPECT_EQ(n, 9);
  lirbas(10, v, st);
  EXPECT_EQ(st, 1) << "N is 9";
  ASSERT_EQ(ferall(), 0);
  Record first(12, 0.0f);
  first[0] = 9.0f;
  const std::string expected = pbfix::part_file(pbfix::part_header(first));
  ASSERT_EQ(expected.size(), 726u);
  EXPECT_EQ(bytes("basepart.bas"), expected) << testkit::hex(bytes("basepart.bas"));
}

// A float holds whole numbers exactly up to 2^24 = 16777216, so large record numbers are split
// over two fields. Below 5000000 the pair is (n, 0). From there on it is minus the thousands and
// the remainder: 123456789 becomes (-123456, 789), and decrec rebuilds 123456 x 1000 + 789.
TEST_F(PartBaseFormat, PackedRecordNumbers) {
  struct Case {
    std::int64_t n;
    float high, low;
  };
  const Case cases[] = {{0, 0, 0},
                        {1, 1, 0},
                        {4999999, 4999999, 0},
                        {5000000, -5000, 0},
                        {5000001, -5000, 1},
                        {5000999, -5000, 999},
                        {5001000, -5001, 0},
                        {123456789, -123456, 789},
                        {2147483647, -2147483, 647},
                        {9876543210LL, -9876543, 210}};
  for (const Case& c : cases) {
    float high = 7, low = 7;
    codrec(c.n, high, low);
    EXPECT_EQ(high, c.high) << c.n;
    EXPECT_EQ(low, c.low) << c.n;
    std::int64_t back = -1;
    decrec(high, low, back);
    EXPECT_EQ(back, c.n);
  }
  std::int64_t n = 0;
  decrec(-5000.0f, 1.0f, n);
  EXPECT_EQ(n, 5000001);
  // The sign of the high value chooses the form. Here it is positive, so the low value 3 is
  // ignored and not added.
  decrec(12.4f, 3.0f, n);
  EXPECT_EQ(n, 12) << "a high value >= 0 is the number itself (rounded)";
  // The range crosses the change of form at 5000000 and then the steps at 5001000 and 5002000,
  // where the low part falls from 999 back to 0.
  for (std::int64_t v = 4999990; v <= 5002010; ++v) {
    float high, low;
    codrec(v, high, low);
    decrec(high, low, n);
    ASSERT_EQ(n, v);
  }
}

TEST_F(PartBaseFormat, ReadingBeyondNTouchesNothing) {
  put("basepart.bas", pbfix::part_file(one_entity_base()));
  FileStatus st = 77;
  float v[12] = {};
  lirbas(10, v, st);
  ASSERT_EQ(st, 0);
  const UnitState* u = open_unit_of("basepart.bas");
  ASSERT_NE(u, nullptr);
  // The number is copied because u points at the live state of the unit, which a later read would
  // change.
  const int record = u->record;
  float w[12];
  for (int k = 0; k < 12; ++k) w[k] = 42.0f;
  lirbas(11, w, st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(w[0], 42.0f);
  EXPECT_EQ(u->record, record) << "the file was not positioned";
  EXPECT_EQ(u->status, 0) << "no error left on the unit";
  // Record numbers start at 1, so 0 is as much out of range as N + 1. The write to record 11 also
  // gives 1 although the base is in mode 1, so the range is what gets reported here, not the mode.
  lirbas(0, w, st);
  EXPECT_EQ(st, 1);
  ecrbas(11, w, st);
  EXPECT_EQ(st, 1);
  lirbas(9, w, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(w[0], 0.0f);
}

TEST_F(PartBaseFormat, PointBaseCreationAndListStarts) {
  modbas(3);
  FileStatus st = 77;
  openbv(st);
  ASSERT_EQ(st, 0);
  int last = -1;
  lidern(kBaseVisu, last);
  EXPECT_EQ(last, 1) << "a new point base holds one terminator";
  int v = -1;
  licpt(8, v, st);
  EXPECT_EQ(v, 1);
  float x = 0, y = 0, z = 0;
  liptv(1, x, y, z, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(x, T);
  EXPECT_EQ(y, T);
  EXPECT_EQ(z, T);

  int entity = 0;
  crent(1, entity, st);
  ASSERT_EQ(entity, 10);
  // Starting a list appends a terminator and stores the number after it: the last used record goes
  // from 1 to 2, and field 8 of the entity becomes 3. The point added next lands in record 3.
  deblsv(10, st);
  ASSERT_EQ(st, 0);
  lichp8(10, v, st);
  EXPECT_EQ(v, 3) << "the record after the second terminator";
  lidern(kBaseVisu, last);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(ajptv(1.0f, 2.0f, 3.0f), 0);
  // The held number moves from 3 to 4 with no record behind it, which is why basevisu.bas is
  // expected to end with three records below.
  incder(kBaseVisu, last);  // the held number only
  EXPECT_EQ(last, 4);
  lidern(kBaseVisu, last);
  EXPECT_EQ(last, 4);

  // baseusis.bas keeps its numbers packed: a new base stores (1, 0).
  openbs(st);
  ASSERT_EQ(st, 0);
  PartBaseHeader h;
  lirbas(1, h.field, st);
  EXPECT_EQ(h.field[9], 1.0f);
  EXPECT_EQ(h.field[11], 0.0f);
  deblss(10, st);
  EXPECT_EQ(st, 0);
  float hi = 0, lo = 0;
  int iv = 0;
  // Field 10 is decoded with field 12, so iv is the whole start number 3. Being under 5000000, it
  // leaves the low half at 0.
  lichp(10, 10, iv, hi, st);
  EXPECT_EQ(iv, 3);
  lichp(10, 12, iv, lo, st);
  EXPECT_EQ(lo, 0.0f);
  int unit = -1;
  // A unit number above 0 means the base is open. After ferall the same question gives 0.
  unibas(kBaseUsis, unit);
  EXPECT_GT(unit, 0);

  ASSERT_EQ(ferall(), 0);
  unibas(kBaseUsis, unit);
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(bytes("basevisu.bas"),
            pbfix::point_file({pbfix::terminator(), pbfix::terminator(), {1, 2, 3}}));
  EXPECT_EQ(bytes("baseusis.bas"), pbfix::point_file({pbfix::terminator(), pbfix::terminator()}));
}

TEST_F(PartBaseFormat, ReopeningAPointBaseClosesItsLastList) {
  // basevisu.bas whose last used record (3, from record 1) is a point.
  Record first(12, 0.0f);
  // N is 9, a base without entities, and field 8 names record 3 as the last used one of
  // basevisu.bas.
  first[0] = 9.0f;
  first[7] = 3.0f;
  put("basepart.bas", pbfix::part_file(pbfix::part_header(first)));
  const std::string points =
      pbfix::point_file({pbfix::terminator(), pbfix::terminator(), {4, 5, 6}});
  put("basevisu.bas", points);

  FileStatus st = 77;
  openbv(st);  // open mode 1: nothing is written
  ASSERT_EQ(st, 0);
  int last = 0;
  lidern(kBaseVisu, last);
  EXPECT_EQ(last, 3);
  ASSERT_EQ(ferall(), 0);
  EXPECT_EQ(bytes("basevisu.bas"), points);

  // The same files are opened again, now writable. Since record 3 is a point, opening appends a
  // terminator as record 4 and moves field 8 of record 1 along with it. Without that, the next
  // list would run on from the old one.
  modbas(3);
  openbv(st);
  ASSERT_EQ(st, 0);
  lidern(kBaseVisu, last);
  EXPECT_EQ(last, 4);
  int v = 0;
  licpt(8, v, st);
  EXPECT_EQ(v, 4);
  ASSERT_EQ(ferall(), 0);
  EXPECT_EQ(bytes("basevisu.bas"), pbfix::point_file({pbfix::terminator(), pbfix::terminator(),
                                                      {4, 5, 6}, pbfix::terminator()}));

  // Ending on a terminator: nothing appended.
  modbas(3);
  openbv(st);
  ASSERT_EQ(st, 0);
  lidern(kBaseVisu, last);
  EXPECT_EQ(last, 4);
  ASSERT_EQ(ferall(), 0);
  // Four records of three floats follow the 294 leading bytes, so a second terminator would show
  // as 12 bytes more.
  EXPECT_EQ(testkit::read_bytes(file("basevisu.bas")).size(), 294u + 4 * 12);
}

// The writers' base for one entity, against the same base spelled out by hand.
TEST_F(PartBaseFormat, WritersProduceTheHandMadeBytes) {
  // The order matters: the entity must exist before its lists are written, because their starts go
  // into its record, and the box comes after the lists it is computed from.
  ASSERT_EQ(create_part_base(), 0);
  EntityFields f;
  f.group_code = 2000;
  f.thickness = 0.5f;
  int n = 0;
  ASSERT_EQ(add_entity(f, n), 0);
  ASSERT_EQ(n, 10);
  const std::vector<Point3> visu = {{0, 0, 1}, {4, 0, 1}};
  ASSERT_EQ(write_point_list(n, kBaseVisu, visu), 0);
  const std::vector<Point3> grid = {{0, 0, 0}, {4, 0, 0}, {0, 3, 2}, {4, 3, 2}};
  ASSERT_EQ(write_face_grid(n, 2, 2, grid), 0);
  const std::vector<Point3> pts = {{0, 0, 0}, {4, 0, 0}};
  const std::vector<Point3> nrm = {{0, 0, 1}, {0, 0.6f, 0.8f}};
  ASSERT_EQ(write_normal_grid(n, 2, 1, pts, nrm), 0);
  ASSERT_EQ(write_entity_box(n), 0);
  ASSERT_EQ(finish_part_base(), 0);

  using pbfix::terminator;
  // Last used records: basevisu.bas ends at 5 (two terminators, two points, one terminator),
  // baseusib.bas at its first terminator, and the other two at 9. Field 12 is the low half of the
  // packed 9.
  const Record first = {10, 1, 0, 0, 0, 0, 0, 5, 1, 9, 9, 0};
  std::vector<Record> part = pbfix::part_header(first);
  // The lists of the entity start at record 3 in their files, after the opening terminator and the
  // one that starts the list. The 0 in field 9 means no baseusib.bas list.
  part.push_back({1, 0, 1, 0, 2000, 0, 0.5f, 3, 0, 3, 3, 0});
  EXPECT_EQ(bytes("basepart.bas"), pbfix::part_file(part)) << testkit::hex(bytes("basepart.bas"));
  EXPECT_EQ(bytes("basevisu.bas"),
            pbfix::point_file({terminator(), terminator(), {0, 0, 1}, {4, 0, 1}, terminator()}));
  EXPECT_EQ(bytes("baseusib.bas"), pbfix::point_file({terminator()}));
  EXPECT_EQ(bytes("baseface.bas"),
            pbfix::point_file({terminator(), terminator(), {1, 0, 0}, {2, 2, 0}, {0, 0, 0},
                               {4, 0, 0}, {0, 3, 2}, {4, 3, 2}, terminator()}));
  // Points and normals alternate in the file, although the writer takes them as two separate
  // vectors.
  EXPECT_EQ(bytes("baseusis.bas"),
            pbfix::point_file({terminator(), terminator(), {1, 0, 0}, {2, 1, 0}, {0, 0, 0},
                               {0, 0, 1}, {4, 0, 0}, {0, 0.6f, 0.8f}, terminator()}));
  std::vector<Record> dims(9, Record(6, pbfix::kFmax));  // template copies before record 10
  // The box of entity 10 is record 10 of basedim.bas. It joins the two basevisu.bas points and the
  // face grid: x 0 to 4, y 0 to 3 and z 0 to 2.
  dims.push_back({0, 4, 0, 3, 0, 2});
  EXPECT_EQ(bytes("basedim.bas"), pbfix::box_file(dims));
}

}  // namespace

namespace {

// No zone is needed, as the tables are asked without opening a file. The layouts are the short
// form "12R", whereas the descriptor inside a file reads "012R " with a leading zero and a
// trailing blank.
TEST(PartBaseFiles, EachBaseByItsNumber) {
  EXPECT_STREQ(zonedata::PartBase::kEntityFile, "basepart.bas");
  EXPECT_STREQ(zonedata::PartBase::kEntityLayout, "12R");
  const struct {
    int base;
    const char* file;
    const char* layout;
  } cases[] = {{8, "basevisu.bas", "3R"}, {9, "baseusib.bas", "3R"}, {10, "baseusis.bas", "3R"},
               {11, "baseface.bas", "3R"}, {12, "basedim.bas", "6R"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(zonedata::PartBase::file(c.base), c.file) << c.base;
    EXPECT_STREQ(zonedata::PartBase::layout(c.base), c.layout) << c.base;
  }
}

}  // namespace
