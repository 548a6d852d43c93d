// Record files, byte layouts: files written here against fixtures spelled out by hand from
// the layout, hand-made files (this host's order and the other one) read back field by field,
// and foreign files updated in their own order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/ident.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"
#include "zonedata/tests/records_fixtures.h"

// Compares the files that the fb_ calls leave on disk, byte for byte, with strings assembled
// independently from the layout, and feeds such strings back through the readers. A typical test
// opens a unit, starts a record with a read or write call, moves values with get or put calls,
// closes, and then compares the whole file. The get and put calls name neither unit nor status:
// they work on the record started last and report through the status variable given when it was
// started. That makes the order of calls significant, and it is why st is checked after a run of
// puts. File contents are compared after fb_close, because the last record and the header may
// still be pending before it.
ZLM_IDENT("records_format_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using recfix::Bytes;
using recfix::file_header;
using recfix::Header;

namespace {

constexpr float kFmax = std::numeric_limits<float>::max();

// Open units are state shared by the whole process, so they are closed on both sides of each test.
// A failed ASSERT returns early and can leave a unit open; TearDown then closes it while dir still
// exists, since members are destroyed after TearDown has run.
class RecordFormat : public ::testing::Test {
 protected:
  void SetUp() override { fb_close_all(); }
  void TearDown() override { fb_close_all(); }
  testkit::TempDir dir;
};

TEST_F(RecordFormat, FreshSequentialFileClosedAtOnce) {
  std::string path = dir.file("seq.rec");
  int unit = 0;
  // 99 is a value the call must overwrite, so the check for 0 cannot pass on a status that was
  // left untouched.
  FileStatus st = 99;
  // The name is passed with trailing blanks but the file is read back under the plain path, so the
  // open has to drop the blanks.
  fb_open_seq(unit, path + "   ", kModeCreate, st);
  ASSERT_EQ(st, 0);
  EXPECT_GE(unit, 1);
  EXPECT_EQ(fb_close(unit), 0);
  // With no records, last and data_start both stay at 160, the end of the file header.
  std::string expected = file_header(Header{});
  ASSERT_EQ(expected.size(), 160u);
  EXPECT_EQ(testkit::read_bytes(path), expected) << testkit::hex(testkit::read_bytes(path));
}

TEST_F(RecordFormat, FreshTypedDirectFileClosedAtOnce) {
  std::string path = dir.file("d3r.rec");
  int unit = 0;
  FileStatus st = 99;
  // Update mode on a path that does not exist yet creates the file, with the same result as a
  // fresh one.
  fb_open_direct(unit, path, kModeUpdate, "3R", st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(fb_close(unit), 0);
  Header h;
  h.kind = 0;
  // The descriptor follows the header: 160 + 5 characters of "003R " + 1 zero byte = 166. The
  // 128-byte header block starts there, and with no records last is its end, 166 + 128 = 294.
  h.data_start = 166;
  h.last = 294;
  std::string expected = Bytes().add(file_header(h)).text("003R ").nul().zeros(128).s;
  ASSERT_EQ(expected.size(), 294u);
  EXPECT_EQ(testkit::read_bytes(path), expected) << testkit::hex(testkit::read_bytes(path));
}

TEST_F(RecordFormat, TypedDirectRecordsAndTemplateCopies) {
  std::string path = dir.file("d3r.rec");
  int unit = 0;
  FileStatus st = 99;
  fb_open_direct(unit, path, kModeCreate, "3R", st);
  ASSERT_EQ(st, 0);
  const float a[3] = {1.0f, -2.5f, 3.25f};
  const float b[3] = {0.5f, 7.0f, -0.125f};
  fb_write(unit, st);
  fb_put_ra(3, a);
  fb_write(unit, st);
  fb_put_ra(3, b);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(fb_close(unit), 0);

  // Five records: records 3 and 4 become template copies, record 5 pending until the close.
  fb_open_direct(unit, path, kModeUpdate, "3R", st);
  ASSERT_EQ(st, 0);
  // Writing past the end extends the file: the count goes from 2 to 5, and the skipped records 3
  // and 4 must be filled in rather than left as a hole.
  fb_write_rec(unit, 5, st);
  ASSERT_EQ(st, 0);
  // Sets the first of three values; the other two keep the template's undefined value, as the last
  // line of the expected bytes shows.
  fb_put_r(9.0f);
  ASSERT_EQ(fb_close(unit), 0);

  Header h;
  h.kind = 0;
  h.data_start = 166;
  h.count = 5;
  // In a direct file last is the offset just past the final record: 294 + 5 records of 12 bytes =
  // 354.
  h.last = 294 + 5 * 12;
  Bytes e;
  e.add(file_header(h)).text("003R ").nul().zeros(128);
  e.f32(a[0]).f32(a[1]).f32(a[2]).f32(b[0]).f32(b[1]).f32(b[2]);
  // Six values are the two skipped records of three R each. The bytes are spelled out so that the
  // check does not depend on how f32 encodes kFmax.
  for (int i = 0; i < 6; ++i) e.text("\xff\xff\x7f\x7f");  // 3.4028235e38, little-endian
  e.f32(9.0f).f32(kFmax).f32(kFmax);
  EXPECT_EQ(testkit::read_bytes(path), e.s) << testkit::hex(testkit::read_bytes(path));
}

TEST_F(RecordFormat, TypedSequentialRecordCharTwoIntsString) {
  std::string path = dir.file("seq.rec");
  int unit = 0;
  FileStatus st = 99;
  fb_open_seq(unit, path, kModeCreate, st);
  ASSERT_EQ(st, 0);
  fb_write(unit, st);
  fb_put_c("x");
  const std::int32_t two[2] = {7, -2};
  fb_put_ia(2, two);
  // Trailing blanks are trimmed before storing: five characters go in, and a length byte of 2 and
  // "AB" come out.
  fb_put_s("AB   ");
  ASSERT_EQ(st, 0);
  fb_write(unit, st);  // a second record: its previous body length is the first's
  fb_put_i(5);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(fb_close(unit), 0);

  Header h;
  h.count = 2;
  // In a sequential file last is the offset of the last record's header, not the end of the file.
  // Record 1 takes 4 header bytes and a body of 15 + 1 + 1 + 8 + 3 = 28, so record 2 starts at
  // 192.
  h.last = 160 + 4 + 28;
  Bytes e;
  e.add(file_header(h));
  e.rh(28, 0).text("001C 002I 001S ").nul().text("x").i32(7).i32(-2).u8(2).text("AB");
  // The body is 6 bytes of descriptor with its zero byte plus one 4-byte I. The second number, 28,
  // repeats the body length of the record before.
  e.rh(6 + 4, 28).text("001I ").nul().i32(5);
  EXPECT_EQ(testkit::read_bytes(path), e.s) << testkit::hex(testkit::read_bytes(path));
}

// A hand-made sequential file in either order: two typed records holding every type, a title
// and a closed-at-exit byte that must survive an update.
std::string seq_fixture_records(bool be, std::string* first_two = nullptr) {
  Bytes r(be);
  // Record 1: W I R D L C S.
  const char* d1 = "001W 001I 001R 001D 001L 001C 001S ";  // 35 characters
  // Descriptor, its zero byte, then the values packed without padding: 35 + 1 + 24 = 60. The final
  // 4 is the string's length byte plus "xyz".
  int body1 = 35 + 1 + 2 + 4 + 4 + 8 + 1 + 1 + 4;
  r.rh(body1, 0).text(d1).nul().i16(0x0102).i32(1).f32(1.5f).f64(-2.25).u8(1).text("Q");
  r.u8(3).text("xyz");
  // Record 2: two I groups in a row (as the store engine writes them) and a string.
  const char* d2 = "001I 001I 002W ";
  int body2 = 15 + 1 + 4 + 4 + 4;
  r.rh(body2, body1).text(d2).nul().i32(-7).i32(123456789).i16(-1).i16(300);
  if (first_two) *first_two = r.s;
  return r.s;
}

struct ForeignCase {
  bool be;
};

// RecordFormat supplies the gtest base and the cleanup, WithParamInterface the parameter: true
// means a big-endian file.
class SequentialFixture : public RecordFormat, public ::testing::WithParamInterface<bool> {};

TEST_P(SequentialFixture, ReadFieldByFieldThenUpdateInItsOrder) {
  const bool be = GetParam();  // big-endian: the other order than this host's
  // Both the meaning of "foreign" and the parameter names rest on a little-endian host; elsewhere
  // the two cases would swap roles.
  ASSERT_TRUE(kHostLittle) << "the fixtures assume a little-endian host";
  std::string records = seq_fixture_records(be);
  int body1 = 35 + 1 + 24;
  Header h;
  h.be = be;
  h.count = 2;
  h.last = 160 + 4 + body1;
  h.title = "HAND MADE";
  h.closed = 1;
  std::string path = dir.file("fix.rec");
  ASSERT_TRUE(testkit::write_bytes(path, file_header(h) + records));

  int unit = 0;
  FileStatus st = 99;
  fb_open_seq(unit, path, kModeRead, st);
  ASSERT_EQ(st, 0);
  UnitState* u = fb_state(unit);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->foreign(), be);
  // The decoded header is in host order whichever way the file is written, so the magic compares
  // equal even when the file begins with RMLZ.
  EXPECT_EQ(u->header.magic, kRecordMagic);
  EXPECT_EQ(u->header.minus_one, -1);
  EXPECT_EQ(u->header.last, 160 + 4 + body1);
  EXPECT_EQ(u->header.data_start, 160);
  EXPECT_EQ(u->header.count, 2);
  EXPECT_EQ(u->header.zero, 0);
  EXPECT_STREQ(u->header.title, "HAND MADE");
  EXPECT_EQ(u->header.kind, 1);
  EXPECT_EQ(u->header.typed, 1);
  EXPECT_EQ(u->header.closed_at_exit, 1);
  EXPECT_EQ(u->next.length, body1);  // the first record header, read at the open

  fb_read(unit, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(u->descriptor.view(), "001W 001I 001R 001D 001L 001C 001S ");
  std::int16_t w = 0;
  std::int32_t i = 0, l = 0;
  float r = 0;
  double d = 0;
  // Filled with dashes so that blank padding shows: one stored character read into three must give
  // "Q" and two blanks. The string buffer is padded the same way and gets no terminator, hence the
  // explicit lengths in the checks.
  char c[3] = {'-', '-', '-'};
  char s[5];
  fb_get_w(w);
  fb_get_i(i);
  fb_get_r(r);
  fb_get_d(d);
  fb_get_l(l);
  fb_get_c(c, 3);
  fb_get_s(s, 5);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(w, 0x0102);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(r, 1.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(std::string(c, 3), "Q  ");
  EXPECT_EQ(std::string(s, 5), "xyz  ");

  fb_read(unit, st);
  ASSERT_EQ(st, 0);
  std::int32_t i1 = 0, i2 = 0;
  std::int16_t ws[2] = {};
  fb_get_i(i1);
  fb_get_i(i2);
  fb_get_wa(2, ws);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(i1, -7);
  EXPECT_EQ(i2, 123456789);
  EXPECT_EQ(ws[0], -1);
  EXPECT_EQ(ws[1], 300);
  fb_read(unit, st);
  EXPECT_EQ(st, ZF_EOF);
  EXPECT_EQ(fb_close(unit), 0);
  EXPECT_EQ(testkit::read_bytes(path), file_header(h) + records) << "mode 1 never writes";

  // An update appends one record in the file's own order.
  fb_open_seq(unit, path, kModeUpdate, st);
  ASSERT_EQ(st, 0);
  // No read comes first: a write straight after an update open goes behind the existing records,
  // as record 3.
  fb_write(unit, st);
  fb_put_i(1);
  fb_put_w(-2);
  fb_put_d(0.1);
  fb_put_l(6);  // the low bit: 0
  ASSERT_EQ(st, 0);
  ASSERT_EQ(fb_close(unit), 0);

  int body2 = 15 + 1 + 12;
  Header h2 = h;
  h2.count = 3;
  // Offset of the third record's header: 160 + 64 + 32 = 256. Title and closed byte are copied
  // from h, so the comparison also proves that the update kept them.
  h2.last = 160 + 4 + body1 + 4 + body2;
  Bytes added(be);
  int body3 = 20 + 1 + 4 + 2 + 8 + 1;
  added.rh(body3, body2).text("001I 001W 001D 001L ").nul().i32(1).i16(-2).f64(0.1).u8(0);
  std::string after = testkit::read_bytes(path);
  EXPECT_EQ(after, file_header(h2) + records + added.s) << testkit::hex(after);
  if (be) {
    // The I value 1 stands as 00 00 00 01 in a big-endian file.
    std::size_t at = after.size() - (4 + 2 + 8 + 1);
    // The explicit length is needed: built from the bare literal, the string would end at the
    // first zero byte and be empty.
    EXPECT_EQ(after.substr(at, 4), std::string("\0\0\0\1", 4));
    // The header is written back big-endian: the magic reversed, the count 00 00 00 03.
    EXPECT_EQ(after.substr(0, 4), "RMLZ");
    // The count is the fifth 4-byte field, after magic, -1, last and data start, hence offset 16.
    EXPECT_EQ(after.substr(16, 4), std::string("\0\0\0\3", 4));
  }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, SequentialFixture, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "foreign" : "host"; });

class DirectFixture : public RecordFormat, public ::testing::WithParamInterface<bool> {};

TEST_P(DirectFixture, ReadFieldByFieldThenUpdateInItsOrder) {
  const bool be = GetParam();
  // Layout "2I, 1R 1W": descriptor "002I 001R 001W " (15 characters), record size 14.
  const char* desc = "002I 001R 001W ";
  const int rs = 14;
  // Header, descriptor and zero byte give 176; the header block fills 176 to 303, so record 1
  // starts at 304 and record 2 at 318.
  const int ds = 160 + 15 + 1;
  Header h;
  h.be = be;
  h.kind = 0;
  h.data_start = ds;
  h.count = 2;
  h.last = ds + 128 + 2 * rs;
  Bytes block(be);
  block.i32(42).f64(6.5).zeros(128 - 12);
  Bytes recs(be);
  recs.i32(10).i32(-20).f32(0.75f).i16(7);
  recs.i32(30).i32(40).f32(-8.0f).i16(-9);
  std::string path = dir.file("dir.rec");
  Bytes file(be);
  file.add(file_header(h)).text(desc).nul().add(block.s).add(recs.s);
  ASSERT_TRUE(testkit::write_bytes(path, file.s));

  int unit = 0;
  FileStatus st = 99;
  fb_open_direct(unit, path, kModeRead, "2I, 1R 1W", st);
  ASSERT_EQ(st, 0);
  UnitState* u = fb_state(unit);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->foreign(), be);
  EXPECT_EQ(u->header.count, 2);
  EXPECT_EQ(u->header.data_start, ds);
  EXPECT_EQ(u->header.last, ds + 128 + 2 * rs);
  EXPECT_EQ(u->header.kind, 0);
  EXPECT_EQ(u->record_size, rs);

  std::int32_t ia[2] = {};
  float r = 0;
  std::int16_t w = 0;
  // Record 2 is read before record 1 to show that access goes by number and not by position.
  fb_read_rec(unit, 2, st);
  ASSERT_EQ(st, 0);
  fb_get_ia(2, ia);
  fb_get_r(r);
  fb_get_w(w);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ia[0], 30);
  EXPECT_EQ(ia[1], 40);
  EXPECT_EQ(r, -8.0f);
  EXPECT_EQ(w, -9);
  fb_read_rec(unit, 1, st);
  ASSERT_EQ(st, 0);
  fb_get_ia(2, ia);
  fb_get_r(r);
  fb_get_w(w);
  EXPECT_EQ(ia[0], 10);
  EXPECT_EQ(ia[1], -20);
  EXPECT_EQ(r, 0.75f);
  EXPECT_EQ(w, 7);
  fb_read(unit, st);  // the next record is 2
  fb_get_ia(2, ia);
  EXPECT_EQ(ia[0], 30);
  fb_read_rec(unit, 0, st);  // the header block
  ASSERT_EQ(st, 0);
  std::int32_t bi = 0;
  double bd = 0;
  fb_get_i(bi);
  // The layout has no D, yet the read succeeds: the header block takes values of any type, packed
  // one after another, so this one starts at byte 4.
  fb_get_d(bd);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(bi, 42);
  EXPECT_EQ(bd, 6.5);
  fb_read(unit, st);  // after the header block: record 1
  fb_get_ia(2, ia);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ia[0], 10);
  // The unit stands after record 1, so this read reaches record 2 and the next one runs past the
  // count of 2.
  fb_read(unit, st);
  fb_read(unit, st);
  EXPECT_EQ(st, ZF_EOF);
  ASSERT_EQ(fb_close(unit), 0);

  // Update: rewrite record 1, append record 3, rewrite the header block.
  fb_open_direct(unit, path, kModeUpdate, "2I1R1W", st);
  ASSERT_EQ(st, 0);
  // Records are written in the order 3, 1, 0, while the expected bytes follow file order. Record 2
  // is not touched and must come through unchanged.
  fb_write(unit, st);  // record 3
  const std::int32_t three[2] = {1, 2};
  fb_put_ia(2, three);
  fb_put_r(3.0f);
  fb_put_w(4);
  fb_write_rec(unit, 1, st);
  const std::int32_t one[2] = {-1, -2};
  // A rewrite starts from the template and not from the old contents, so the former 0.75 and 7 are
  // replaced as well.
  fb_put_ia(2, one);  // R and W keep the template's undefined values
  fb_write_rec(unit, 0, st);
  fb_put_s("hdr");
  fb_put_i(77);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(fb_close(unit), 0);

  Header h2 = h;
  h2.count = 3;
  h2.last = ds + 128 + 3 * rs;
  Bytes e(be);
  e.add(file_header(h2)).text(desc).nul();
  // The header block: the template (I I R W undefined) then zeros, with the values put.
  Bytes nb(be);
  nb.u8(3).text("hdr").i32(77);
  std::string tmpl = Bytes(be).i32(2147483647).i32(2147483647).f32(kFmax).i16(32767).s;
  std::string blk = nb.s + tmpl.substr(nb.s.size());
  blk.resize(128, '\0');
  e.add(blk);
  e.i32(-1).i32(-2).f32(kFmax).i16(32767);
  e.i32(30).i32(40).f32(-8.0f).i16(-9);
  e.i32(1).i32(2).f32(3.0f).i16(4);
  std::string after = testkit::read_bytes(path);
  EXPECT_EQ(after, e.s) << testkit::hex(after);
  EXPECT_EQ(after.substr(0, 4), be ? "RMLZ" : "ZLMR");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, DirectFixture, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "foreign" : "host"; });

TEST_F(RecordFormat, UntypedFilesAreReadAndUpdated) {
  // An untyped sequential file: bodies hold data only.
  Header hs;
  hs.typed = 0;
  hs.count = 1;
  Bytes s;
  // Without a descriptor the body is just 4 + 2 = 6 bytes, and last keeps its default of 160, the
  // header of the single record.
  s.add(file_header(hs)).rh(6, 0).i32(5).i16(6);
  std::string sp = dir.file("useq.rec");
  ASSERT_TRUE(testkit::write_bytes(sp, s.s));
  int unit = 0;
  FileStatus st = 99;
  fb_open_seq(unit, sp, kModeUpdate, st);
  ASSERT_EQ(st, 0);
  fb_write(unit, st);
  fb_put_r(2.0f);
  fb_put_c("z");
  ASSERT_EQ(fb_close(unit), 0);
  Header hs2 = hs;
  hs2.count = 2;
  // The new record's header stands at 160 + 4 + 6 = 170.
  hs2.last = 160 + 4 + 6;
  EXPECT_EQ(testkit::read_bytes(sp), Bytes().add(file_header(hs2)).rh(6, 0).i32(5).i16(6)
                                         .rh(5, 6).f32(2.0f).text("z").s);
  fb_open_seq(unit, sp, kModeRead, st);
  fb_read(unit, st);
  std::int32_t i = 0;
  std::int16_t w = 0;
  fb_get_i(i);
  fb_get_w(w);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(w, 6);
  fb_get_w(w);  // beyond the body
  EXPECT_EQ(st, ZF_OVERFLOW);
  fb_close(unit);

  // An untyped direct file: no stored descriptor; values bounded by the record size.
  Header hd;
  hd.typed = 0;
  hd.kind = 0;
  hd.count = 1;
  // No descriptor is stored, so the header block begins right at 160 and record 1 at 288. The
  // record size of 8 has to come from the layout given at the open.
  hd.last = 160 + 128 + 8;
  Bytes d;
  d.add(file_header(hd)).zeros(128).i32(1).i32(2);
  std::string dp = dir.file("udir.rec");
  ASSERT_TRUE(testkit::write_bytes(dp, d.s));
  fb_open_direct(unit, dp, kModeUpdate, "2I", st);
  ASSERT_EQ(st, 0);
  fb_write(unit, st);
  fb_put_s("ab");  // any type fits an untyped record
  fb_put_i(3);
  ASSERT_EQ(st, 0);
  fb_put_i(4);  // 3 + 4 + 4 bytes: beyond the 8-byte record
  EXPECT_EQ(st, ZF_OVERFLOW);
  EXPECT_EQ(fb_close(unit), 0);
  Header hd2 = hd;
  hd2.count = 2;
  hd2.last = 160 + 128 + 16;
  // The refused put changes nothing, and the record is still written at the close. Its 7 accepted
  // bytes leave one template byte: 0x7f, the high byte of 2147483647 in little-endian order.
  EXPECT_EQ(testkit::read_bytes(dp), Bytes().add(file_header(hd2)).zeros(128).i32(1).i32(2)
                                         .u8(2).text("ab").i32(3).u8(0x7f).s);
}

// One row of the table; descriptor and size are compared just for rows that expect status 0.
struct LayoutCase {
  const char* layout;
  FileStatus status;
  const char* descriptor;
  int size;
};

TEST(DirectLayoutParse, Table) {
  // Neighbouring groups of one type merge, and the limits apply to the merged result: "1R, 2R"
  // becomes 003R, and thirteen letters pass if the last two merge into a twelfth group, while
  // thirteen separate groups fail. The size limit is tested at its edge: 3 * (7992 + 1998) + 999 +
  // 999 + 799 = 32767 passes, and one more C fails.
  const LayoutCase cases[] = {
      {"3R", 0, "003R ", 12},
      {"12R", 0, "012R ", 48},
      {"6R", 0, "006R ", 24},
      {"1R, 2R 1I", 0, "003R 001I ", 16},
      {"3R2I", 0, "003R 002I ", 20},
      {"3R, 2I", 0, "003R 002I ", 20},
      {" \t3R,,2I\n", 0, "003R 002I ", 20},
      {"R", 0, "001R ", 4},
      {"LCWIRD", 0, "001L 001C 001W 001I 001R 001D ", 20},
      {"999C", 0, "999C ", 999},
      {"", ZF_SYNTAX, "", 0},
      {"  ,", ZF_SYNTAX, "", 0},
      {"3S", ZF_SYNTAX, "", 0},
      {"3r", ZF_SYNTAX, "", 0},
      {"1000R", ZF_SYNTAX, "", 0},
      {"3", ZF_SYNTAX, "", 0},
      {"3 R", ZF_SYNTAX, "", 0},
      {"3X", ZF_SYNTAX, "", 0},
      {"LCLCLCLCLCLC", 0, "001L 001C 001L 001C 001L 001C 001L 001C 001L 001C 001L 001C ", 12},
      {"LCLCLCLCLCLCL", ZF_SYNTAX, "", 0},
      {"LCLCLCLCLCLCC", 0, "001L 001C 001L 001C 001L 001C 001L 001C 001L 001C 001L 002C ", 13},
      {"500R 500R", ZF_SYNTAX, "", 0},  // 1000 values: more than three digits
      {"999D 999D", ZF_SYNTAX, "", 0},
      {"999D 999W 999D 999W 999D 999W 999D", ZF_SYNTAX, "", 0},  // a record above 32767 bytes
      {"999D 999W 999D 999W 999D 999W 999C 999L 799C", 0,
       "999D 999W 999D 999W 999D 999W 999C 999L 799C ", 32767},
      {"999D 999W 999D 999W 999D 999W 999C 999L 800C", ZF_SYNTAX, "", 0},
  };
  for (const LayoutCase& c : cases) {
    RecordDescriptor d;
    int size = -1;
    EXPECT_EQ(parse_direct_layout(c.layout, d, size), c.status) << c.layout;
    if (c.status == 0) {
      EXPECT_EQ(d.view(), c.descriptor) << c.layout;
      EXPECT_EQ(size, c.size) << c.layout;
    }
  }
}

TEST(FileHeaderCodec, EncodeMatchesTheLayoutInBothOrders) {
  RecordFileHeader h;
  // Four different bytes, so that a wrong byte order in any position changes the output.
  h.last = 0x01020304;
  h.data_start = 166;
  h.count = 7;
  h.kind = 0;
  h.closed_at_exit = 1;
  // Two bytes copy the letter together with its terminating zero.
  std::memcpy(h.title, "T", 2);
  for (bool be : {false, true}) {
    char out[kFileHeaderSize];
    encode_file_header(h, be, out);  // on a little-endian host foreign means big-endian
    Header f;
    f.be = be;
    f.last = 0x01020304;
    f.data_start = 166;
    f.count = 7;
    f.kind = 0;
    f.closed = 1;
    f.title = "T";
    EXPECT_EQ(std::string(out, kFileHeaderSize), file_header(f));
    RecordFileHeader back;
    // Starts as the wrong answer, so the check below passes only if decoding sets it.
    bool foreign = !be;
    ASSERT_EQ(decode_file_header(out, back, foreign), 0);
    EXPECT_EQ(foreign, be);
    EXPECT_EQ(back.last, h.last);
    EXPECT_EQ(back.count, 7);
    EXPECT_EQ(back.closed_at_exit, 1);
  }
  // The right letters in an order that matches neither magic; the rest of the array is zero.
  char bad[kFileHeaderSize] = {'Z', 'L', 'R', 'M'};
  RecordFileHeader back;
  bool foreign = false;
  EXPECT_EQ(decode_file_header(bad, back, foreign), ZF_MAGIC);
}

}  // namespace
