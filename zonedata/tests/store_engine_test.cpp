// The store record engine: descriptor normalisation, record walks and reads by number,
// rewrites in place and appends, counted strings padded with 0x01, and value sizes, checked
// against store files spelled out by hand from the layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/ident.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"
#include "zonedata/store_engine.h"
#include "zonedata/tests/store_fixtures.h"

// Drives the rw_seq_ functions on files whose bytes are built by hand, and checks statuses, unit
// state and the bytes left after closing. A test that needs a store file passes its bytes to the
// fixture's open, works on the returned unit and closes it before bytes() reads the result. The
// read and write functions take a unit, a record number and a descriptor, followed by one argument
// per value. Offsets in the checks follow from the layout: a 160-byte file header, then for each
// record a 4-byte header and its body.
ZLM_IDENT("store_engine_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using storefix::StoreFile;
using storefix::text_body;

namespace {

class StoreEngine : public ::testing::Test {
 protected:
  // Units belong to the process, so one left open by a failed test must not reach the next.
  void SetUp() override { fb_close_all(); }
  void TearDown() override { fb_close_all(); }

  // Writes the bytes and opens them as a sequential unit in the mode.
  int open(const std::string& bytes, int mode = kModeUpdate) {
    // Replaces the one file that a test's calls of open share, so an earlier unit on it has to be
    // closed first.
    testkit::write_bytes(path(), bytes);
    int unit = 0;
    FileStatus st = 99;
    fb_open_seq(unit, path(), mode, st);
    EXPECT_EQ(st, 0);
    return unit;
  }
  std::string path() const { return dir.file("store.inf"); }
  std::string bytes() const { return testkit::read_bytes(path()); }

  testkit::TempDir dir;
};

// Three store records: PJ "project" (room 80), EC 2.5, a user record 31 (room 160).
StoreFile three() {
  // The bodies are 100, 23 and 180 bytes. Descriptor 15, zero byte 1 and 3 characters make 19;
  // then come a length byte and 80 characters, a 4-byte float, or a length byte and 160
  // characters. With their headers the records start at 160, 264 and 291, and the last ends at
  // 475.
  StoreFile f;
  f.add(text_body(' ', "PJ", "project"));
  f.add(storefix::real_body(' ', "EC", 2.5f));
  f.add(text_body(' ', "31", storefix::make_text(100)));
  return f;
}

// ---- rw_seq_format --------------------------------------------------------------------------

TEST_F(StoreEngine, FormatNormalisesDescriptorTexts) {
  // Twelve groups of five characters and the zero byte, 61 in all, still fit the buffer; a
  // thirteenth group gives ZF_TOOSMALL. On an error the groups finished so far stay in the output.
  struct Case {
    const char* in;
    const char* out;
    FileStatus status;
  } cases[] = {
      {"1C, 2C, 1S", "001C 002C 001S ", 0},
      {"1C,2C,1S", "001C 002C 001S ", 0},
      {"001C 002C 001S ", "001C 002C 001S ", 0},
      {"3C 1I 4R", "003C 001I 004R ", 0},
      {"C I", "001C 001I ", 0},           // no number: 1
      {"0S", "001S ", 0},                 // 0: 1
      {"12W,,  5D", "012W 005D ", 0},     // runs of separators
      {"x2L", "001L ", 0},                // no leading number; the first type letter
      {"1C 2X 1S", "001C ", ZF_SYNTAX},   // the walk stops at the bad token
      {"2X", "", ZF_SYNTAX},
      {"1C 2c", "001C ", ZF_SYNTAX},      // letters are upper case
      {"", "", 0},
      {"1C 1C 1C 1C 1C 1C 1C 1C 1C 1C 1C 1C", "001C 001C 001C 001C 001C 001C 001C 001C 001C 001C 001C 001C ", 0},
      {"1C 1C 1C 1C 1C 1C 1C 1C 1C 1C 1C 1C 1I",
       "001C 001C 001C 001C 001C 001C 001C 001C 001C 001C 001C 001C ", ZF_TOOSMALL},
  };
  for (const Case& c : cases) {
    char out[kEngineDescriptorSize];
    // Filled with '#' so that a missing terminator shows up in the text comparison.
    std::memset(out, '#', sizeof out);
    FileStatus st = 99;
    char* r = rw_seq_format(c.in, out, &st);
    EXPECT_EQ(r, out);
    EXPECT_STREQ(out, c.out) << c.in;
    EXPECT_EQ(st, c.status) << c.in;
  }
}

TEST_F(StoreEngine, FormatReportsInTheCurrentUnit) {
  int unit = open(three().bytes());
  FileStatus st = 0;
  rw_seq_seek(unit, 1, st);  // makes the unit current with st as its status location
  ASSERT_EQ(st, 0);
  char out[kEngineDescriptorSize];
  // Without a status pointer the error goes to the current unit, and through it to st, whose
  // address the seek left there; st must therefore live on after the seek.
  rw_seq_format("2X", out, nullptr);
  EXPECT_EQ(st, ZF_SYNTAX);
  EXPECT_EQ(fb_state(unit)->status, ZF_SYNTAX);
  EXPECT_EQ(fb_close(unit), 0);
}

// ---- walks and reads ----------------------------------------------------------------------

TEST_F(StoreEngine, ReadsRecordsByNumber) {
  int unit = open(three().bytes(), kModeRead);
  char sc = 0, c0 = 0, c1 = 0;
  char text[256];
  float value = 0;
  FileStatus st = 99;
  // Records are asked for in the order 2, 1, 3, so a read has to reach back as well as forward.
  rw_seq_read(unit, 2, "001C 002C 001R ", st, &sc, &c0, &c1, &value);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(sc, ' ');
  EXPECT_EQ(std::string({c0, c1}), "EC");
  EXPECT_EQ(value, 2.5f);
  EXPECT_EQ(fb_state(unit)->record, 3);  // n + 1 after a read
  rw_seq_read(unit, 1, "001C 002C 001S ", st, &sc, &c0, &c1, text);
  EXPECT_EQ(st, 0);
  EXPECT_STREQ(text, "project");
  rw_seq_read(unit, 3, "001C 002C 001S ", st, &sc, &c0, &c1, text);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(std::string(text), storefix::make_text(100));
  EXPECT_EQ(std::string({c0, c1}), "31");
  EXPECT_EQ(fb_close(unit), 0);
}

TEST_F(StoreEngine, ReadsOutsideTheRecordsGiveReadErrors) {
  int unit = open(three().bytes(), kModeRead);
  for (int n : {4, 5, 0, -1, -7}) {
    char sc, c0, c1;
    char text[256];
    FileStatus st = 99;
    rw_seq_read(unit, n, "001C 002C 001S ", st, &sc, &c0, &c1, text);
    EXPECT_EQ(st, ZF_READ) << n;
    FileStatus ss = 0;
    rw_seq_seek(unit, n, ss);
    EXPECT_EQ(ss, ZF_READ) << n;
  }
  EXPECT_EQ(fb_close(unit), 0);
}

TEST_F(StoreEngine, ADescriptorMustBeExactlyTheStoredOne) {
  int unit = open(three().bytes(), kModeRead);
  // Marks the outputs, which must stay as they are on a mismatch: the descriptors are compared
  // before any value is stored.
  char sc = '?', c0 = '?', c1 = '?';
  char text[256] = "untouched";
  FileStatus st = 99;
  rw_seq_read(unit, 1, "001C 002C 001S", st, &sc, &c0, &c1, text);  // no final blank
  EXPECT_EQ(st, ZF_SYNTAX);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(sc, '?');
  rw_seq_read(unit, 2, "001C 002C 001S ", st, &sc, &c0, &c1, text);  // an R record
  EXPECT_EQ(st, ZF_SYNTAX);
  // A value list that is not the descriptor's.
  rw_seq_read(unit, 1, "001C 002C 001S ", st, &sc, &c0, &c1);
  // The descriptor matches the stored one, but it names four values and only three places are
  // given.
  EXPECT_EQ(st, ZF_SYNTAX);
  EXPECT_EQ(fb_close(unit), 0);
}

TEST_F(StoreEngine, AWalkStopsAtTheHeaderCountAndAtAnEmptyBody) {
  // Bytes after the counted records (a record flushed but never counted) are no record.
  std::string file = three().bytes();
  recfix::Bytes extra;
  // The header still counts three records, so a fourth at the right place in the file must not be
  // found.
  extra.rh(int(text_body(' ', "PG", "ghost").size()), 100).text(text_body(' ', "PG", "ghost"));
  int unit = open(file + extra.s, kModeRead);
  FileStatus st = 0;
  rw_seq_seek(unit, 4, st);
  EXPECT_EQ(st, ZF_READ);
  int size = 0;
  rw_seq_size(unit, 4, size);
  EXPECT_EQ(size, ZF_READ);
  EXPECT_EQ(fb_close(unit), 0);

  // A body length of 0 ends a walk that has to go past it.
  StoreFile f;
  f.add(text_body(' ', "PJ", "a"));
  std::string damaged = f.bytes();
  recfix::Bytes zero;
  zero.rh(0, 100);
  recfix::Header h;
  h.count = 3;
  // Record 1 fills 104 bytes from 160 and the empty record 4 bytes from 264, so the third starts
  // at 268.
  h.last = 160 + 104 + 4;
  std::string body2 = text_body(' ', "PJ", "b");
  recfix::Bytes tail;
  tail.rh(int(body2.size()), 0).text(body2);
  std::string bytes3 = recfix::file_header(h) + damaged.substr(160) + zero.s + tail.s;
  unit = open(bytes3, kModeRead);
  st = 0;
  rw_seq_seek(unit, 2, st);
  EXPECT_EQ(st, 0) << "a record of body 0 is reached";
  st = 0;
  rw_seq_seek(unit, 3, st);
  EXPECT_EQ(st, ZF_EOF);
  EXPECT_EQ(fb_close(unit), 0);
}

TEST_F(StoreEngine, UnitChecks) {
  FileStatus st = 0;
  rw_seq_seek(-3, 1, st);
  EXPECT_EQ(st, ZF_BADUNIT);
  st = 0;
  // 40 is a possible unit number with no file on it, unlike -3, which can never be one.
  rw_seq_seek(40, 1, st);
  EXPECT_EQ(st, ZF_NOTOPEN);
  int unit = open(three().bytes(), kModeRead);
  int n = 1;
  char sc = ' ', c = 'P';
  rw_seq_write(unit, n, "001C 002C 001S ", st, &sc, &c, &c, "x");
  EXPECT_EQ(st, ZF_BADMODE) << "a unit opened for reading";
  EXPECT_EQ(fb_close(unit), 0);
  int d = 0;
  // The direct file is open for update, so ZF_BADMODE below comes from its kind and not from a
  // read-only open.
  fb_open_direct(d, dir.file("d.rec"), kModeUpdate, "3R", st);
  ASSERT_EQ(st, 0);
  rw_seq_end(d, st);
  EXPECT_EQ(st, ZF_BADMODE);
  n = 0;
  rw_seq_write(d, n, "001C ", st, &sc);
  EXPECT_EQ(st, ZF_BADMODE);
  rw_seq_seek(d, 1, st);
  EXPECT_EQ(st, ZF_BADMODE);
  EXPECT_EQ(fb_close(d), 0);
}

// ---- rewrites -----------------------------------------------------------------------------

TEST_F(StoreEngine, ARewriteLongerThanTheRoomChangesNothing) {
  const std::string before = three().bytes();
  int unit = open(before);
  std::string longer = storefix::make_text(81);  // room 81: the length byte and 80
  char sc = ' ', c0 = 'P', c1 = 'J';
  int n = 1;
  FileStatus st = 99;
  // 81 characters need 82 bytes with the length byte, one more than the room. The refusal must
  // come before anything is written, since the whole file is compared after the close.
  rw_seq_write(unit, n, "001C 002C 001S ", st, &sc, &c0, &c1, longer.c_str());
  EXPECT_EQ(st, ZF_TOOSMALL);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(fb_close(unit), 0);
  EXPECT_EQ(bytes(), before);
}

TEST_F(StoreEngine, AShorterRewriteKeepsTheRoomAndTheRecordsAfterIt) {
  int unit = open(three().bytes());
  char sc = ' ', c0 = 'G', c1 = 'E';
  int n = 3;  // room 161
  FileStatus st = 99;
  // A write accepts the loose spelling and normalises it, unlike a read, which wants the stored
  // text exactly.
  rw_seq_write(unit, n, "1C, 2C, 1S", st, &sc, &c0, &c1, "short");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(n, 3);
  // A different descriptor of another length is refused.
  std::int32_t i = 5;
  // Twenty characters of descriptor against the stored fifteen would shift the values, so the
  // record cannot be rewritten in place.
  rw_seq_write(unit, n, "001C 002C 001I 001I ", st, &sc, &c0, &c1, &i, &i);
  EXPECT_EQ(st, ZF_TYPE);
  EXPECT_EQ(fb_close(unit), 0);
  StoreFile f;
  f.add(text_body(' ', "PJ", "project"));
  f.add(storefix::real_body(' ', "EC", 2.5f));
  // The values, the 0 byte that follows them, zero bytes to the room of 161.
  std::string body = storefix::head(storefix::kText, ' ', "GE").s + std::string(1, '\5') +
                     "short" + std::string(0, '\0');
  // 19 bytes of descriptor and characters, the length byte and 160 more make 180 again, so the
  // record header keeps its length and the old text behind "short" is zeroed.
  body.resize(20 + 160, '\0');
  f.add(body);
  EXPECT_EQ(bytes(), f.bytes()) << testkit::hex(bytes());

  // A rewrite of the first record keeps the records after it and its header.
  unit = open(f.bytes());
  c0 = 'P';
  c1 = 'G';
  n = 1;
  rw_seq_write(unit, n, "001C 002C 001S ", st, &sc, &c0, &c1, "ab");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(fb_close(unit), 0);
  std::string expected = f.bytes();
  // The literal is split because \x02ab would be read as one long hexadecimal escape.
  std::string first = storefix::head(storefix::kText, ' ', "PG").s + "\x02" "ab";
  first.resize(100, '\0');
  // 164 skips the file header of 160 bytes and the record header of 4, both of which must stay
  // unchanged.
  expected.replace(164, 100, first);
  EXPECT_EQ(bytes(), expected) << testkit::hex(bytes());
}

TEST_F(StoreEngine, ARewriteThatExactlyFillsTheRoomTouchesNothingAfterIt) {
  const std::string before = three().bytes();
  int unit = open(before);
  // 80 characters: the length byte and 80 characters fill the room of 81 exactly, so the
  // zero byte that follows shorter values has no room and is not written.
  std::string full = storefix::make_text(80, 'A');
  char sc = 'X', c0 = 'S', c1 = 'U';
  int n = 1;
  FileStatus st = 99;
  rw_seq_write(unit, n, "001C 002C 001S ", st, &sc, &c0, &c1, full.c_str());
  EXPECT_EQ(st, 0);
  EXPECT_EQ(fb_close(unit), 0);
  std::string expected = before;
  std::string body = storefix::head(storefix::kText, 'X', "SU").s + std::string(1, char(80)) + full;
  ASSERT_EQ(body.size(), 100u);
  expected.replace(164, 100, body);
  EXPECT_EQ(bytes(), expected) << testkit::hex(bytes());
  EXPECT_EQ(bytes().substr(264), before.substr(264)) << "the next record is untouched";
}

// ---- counted strings, appends, sizes -----------------------------------------------------------

TEST_F(StoreEngine, CountedStringsLeaveTrailingPaddingUncounted) {
  StoreFile empty;
  int unit = open(empty.bytes());
  struct Case {
    std::string text;
    int counted;
  } cases[] = {{std::string("ab\x01\x01", 4), 2},
               {std::string("\x01", 1), 1},
               {std::string("\x01\x01\x01", 3), 1},
               {std::string("a\x01" "b\x01", 4), 3},
               {"", 0}};
  int expected_n = 0;
  for (const Case& c : cases) {
    char sc = ' ', c0 = '4', c1 = '2';
    int n = 0;
    FileStatus st = 99;
    // An n of 0 asks for an append and comes back as the number of the new record.
    rw_seq_write(unit, n, "001C 002C 001S ", st, &sc, &c0, &c1, c.text.c_str());
    ASSERT_EQ(st, 0);
    EXPECT_EQ(n, ++expected_n);
  }
  int i = 0;
  for (const Case& c : cases) {
    char sc, c0, c1;
    char text[256];
    FileStatus st = 99;
    rw_seq_read(unit, ++i, "001C 002C 001S ", st, &sc, &c0, &c1, text);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(std::string(text), c.text.substr(0, std::size_t(c.counted))) << i;
  }
  EXPECT_EQ(fb_close(unit), 0);
  // Byte check of the first: the length byte 2 and all four characters.
  storefix::Walked w = storefix::walk(bytes());
  ASSERT_TRUE(w.ok);
  ASSERT_EQ(w.bodies.size(), 5u);
  // All four characters stand behind a count of 2, so the room of a record follows from its body
  // length and not from the count.
  EXPECT_EQ(w.bodies[0], storefix::head(storefix::kText, ' ', "42").s + std::string("\x02" "ab\x01\x01", 5));
}

TEST_F(StoreEngine, AppendsAfterTheLastRecord) {
  int unit = open(three().bytes());
  char sc = ' ', c0 = 'C', c1 = 'B';
  std::int32_t a = 7, b = -9;
  int n = 0;
  FileStatus st = 99;
  rw_seq_write(unit, n, "001C 002C 002I ", st, &sc, &c0, &c1, &a, &b);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(n, 4);
  // After a write the unit's record is the one written; after a read it is one further.
  EXPECT_EQ(fb_state(unit)->record, 4);
  n = -5;  // any n below 1 appends
  rw_seq_write(unit, n, "001C 002C 002I ", st, &sc, &c0, &c1, &b, &a);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(fb_close(unit), 0);
  StoreFile f = three();
  f.add(storefix::pair_body(' ', "CB", 7, -9));
  f.add(storefix::pair_body(' ', "CB", -9, 7));
  EXPECT_EQ(bytes(), f.bytes()) << testkit::hex(bytes());
  // The previous body length of record 4 is record 3's: 180.
  EXPECT_EQ(recfix::word_at(bytes(), 160 + 104 + 27 + 184 + 2, 2, false), 180u);
}

TEST_F(StoreEngine, EveryTypeRoundTrips) {
  int unit = open(StoreFile{}.bytes());
  char c = 'q';
  // All bits are set, to show that the stored byte is cut down to 1.
  unsigned char l = 0xFF;  // bit 0
  std::int16_t w = -1234;
  std::int32_t i = 123456789;
  float r = -0.375f;
  double d = 6.02214076e23;
  int n = 0;
  FileStatus st = 99;
  rw_seq_write(unit, n, "C L W I R D S", st, &c, &l, &w, &i, &r, &d, "text");
  ASSERT_EQ(st, 0);
  char c2 = 0;
  // An L is one byte in the file but comes back as a full 32-bit integer; the 9 would show if the
  // read left it alone.
  std::int32_t l2 = 9;
  std::int16_t w2 = 0;
  std::int32_t i2 = 0;
  float r2 = 0;
  double d2 = 0;
  char s2[256];
  rw_seq_read(unit, 1, "001C 001L 001W 001I 001R 001D 001S ", st, &c2, &l2, &w2, &i2, &r2, &d2,
              s2);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(c2, 'q');
  EXPECT_EQ(l2, 1);
  EXPECT_EQ(w2, -1234);
  EXPECT_EQ(i2, 123456789);
  EXPECT_EQ(r2, -0.375f);
  EXPECT_EQ(d2, 6.02214076e23);
  EXPECT_STREQ(s2, "text");
  EXPECT_EQ(fb_close(unit), 0);
  recfix::Bytes body;
  // The values follow each other without alignment: 1 + 1 + 2 + 4 + 4 + 8 and a text of 1 + 4 make
  // 25 bytes after the 36 of the descriptor.
  body.text("001C 001L 001W 001I 001R 001D 001S ").nul().text("q").u8(1).i16(-1234).i32(123456789)
      .f32(-0.375f).f64(6.02214076e23).u8(4).text("text");
  StoreFile f;
  f.add(body.s);
  EXPECT_EQ(bytes(), f.bytes());
}

TEST_F(StoreEngine, AForeignFileIsReadAndRewrittenInItsOrder) {
  recfix::Header h;
  h.be = true;
  h.count = 1;
  recfix::Bytes data(true);
  std::string body = storefix::head(storefix::kInt, ' ', "CN").s;
  recfix::Bytes v(true);
  // Four different bytes, so a missing or doubled swap would change the number.
  v.i32(0x01020304);
  data.rh(int(body.size() + 4), 0).text(body).text(v.s);
  int unit = open(recfix::file_header(h) + data.s);
  char sc, c0, c1;
  std::int32_t x = 0;
  FileStatus st = 99;
  rw_seq_read(unit, 1, "001C 002C 001I ", st, &sc, &c0, &c1, &x);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(x, 0x01020304);
  x = 1;
  int n = 1;
  rw_seq_write(unit, n, "001C 002C 001I ", st, &sc, &c0, &c1, &x);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(fb_close(unit), 0);
  std::string after = bytes();
  // The value lies behind 160 bytes of file header, 4 of record header and 19 of descriptor and
  // characters; the 1 must be stored with its high byte first.
  EXPECT_EQ(after.substr(160 + 4 + 19, 4), std::string("\0\0\0\1", 4));
  EXPECT_EQ(after.substr(160, 4), std::string("\0\x17\0\0", 4)) << "the header unchanged";
}

TEST_F(StoreEngine, SizeOfAStoreRecord) {
  int unit = open(three().bytes(), kModeRead);
  int size = 0;
  rw_seq_size(unit, 1, size);
  // The 19 bytes of descriptor and leading characters are not counted: a body of 100 leaves 81,
  // the length byte and 80 characters.
  EXPECT_EQ(size, 81);  // a text padded to 80 characters
  rw_seq_size(unit, 2, size);
  EXPECT_EQ(size, 4);
  rw_seq_size(unit, 3, size);
  EXPECT_EQ(size, 161);
  EXPECT_EQ(fb_state(unit)->position, 160 + 104 + 27) << "positioned on record 3";
  EXPECT_EQ(fb_state(unit)->caller_status, nullptr) << "no status location is left behind";
  rw_seq_size(unit, 4, size);
  EXPECT_EQ(size, ZF_READ);
  rw_seq_size(unit, 0, size);
  EXPECT_EQ(size, ZF_READ);
  rw_seq_size(-1, 1, size);
  EXPECT_EQ(size, ZF_BADUNIT);
  EXPECT_EQ(fb_close(unit), 0);
}

TEST_F(StoreEngine, EndPositionsAfterTheLastRecord) {
  int unit = open(three().bytes());
  FileStatus st = 0;
  rw_seq_end(unit, st);
  EXPECT_EQ(st, 0);
  UnitState* u = fb_state(unit);
  EXPECT_EQ(u->record, 3);
  EXPECT_EQ(u->position, 160 + 104 + 27 + 184);
  // Becomes the previous length in the header of the next record appended, here the 180 bytes of
  // record 3's body.
  EXPECT_EQ(u->next.previous, 180);
  EXPECT_EQ(fb_close(unit), 0);
  unit = open(StoreFile{}.bytes());
  rw_seq_end(unit, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(fb_state(unit)->position, 160);
  EXPECT_EQ(fb_close(unit), 0);
}

}  // namespace
