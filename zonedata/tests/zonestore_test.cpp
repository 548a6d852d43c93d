// The zone information store: get, put and delete by kind and by key with the two-way
// status, walks, free records and their reservation, the store cycle under zone.lck (the open
// chain, deletion of an empty store, damaged stores, locks that cannot be taken), and the
// zone directory. Files are compared byte for byte with stores spelled out from the layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/ident.h"
#include "core/lock.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"
#include "zonedata/records.h"
#include "zonedata/tests/store_fixtures.h"
#include "zonedata/zonestore.h"

ZLM_IDENT("zonestore_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using storefix::int_body;
using storefix::make_text;
using storefix::pair_body;
using storefix::real_body;
using storefix::StoreFile;
using storefix::text_body;

namespace {

class ZoneStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { zone_dir_set(dir.path()); }
  void TearDown() override {
    FileStatus st = 0;
    memzone_free(st);
    zone_end();
    zone_dir_reset();
  }
  std::string inf() const { return dir.file("zone.inf"); }
  std::string lck() const { return dir.file("zone.lck"); }
  std::string bytes() const { return testkit::read_bytes(inf()); }
  testkit::TempDir dir;
};

std::string get_pj(FileStatus& st) {
  char buffer[256];
  zone_get_pj(st, buffer, int(sizeof buffer));
  return buffer;
}

// ---- a zone without a store ------------------------------------------------------------------

TEST_F(ZoneStoreTest, OperationsOnAZoneWithoutStoreLeaveNoFile) {
  FileStatus st = 0;
  EXPECT_EQ(get_pj(st), "");
  EXPECT_EQ(st, ZF_EOF);
  float scale = 7.0f;
  st = 0;
  zone_get_ec(st, scale);
  EXPECT_EQ(st, ZF_EOF);
  EXPECT_EQ(scale, 7.0f);
  char text[60];
  st = 0;
  EXPECT_EQ(zone_get_key(st, 31, text, 60), 0);
  EXPECT_EQ(st, ZF_EOF);
  st = 0;
  zone_del_pj(st);
  EXPECT_EQ(st, ZF_READ) << "there is no record 1";
  int n = 0;
  zone_next_key(n, 31);
  EXPECT_EQ(n, ZF_EOF);
  EXPECT_FALSE(testkit::exists(inf()));
  EXPECT_FALSE(testkit::exists(lck()));
  FileStatus cs = 0;
  zone_close(cs);
  EXPECT_EQ(cs, ZF_NOTOPEN);
}

// ---- puts -------------------------------------------------------------------------------------

TEST_F(ZoneStoreTest, FirstPutOfATextSizesItsRecordByTheTextLength) {
  struct Case {
    std::size_t length;
    int body;
  } cases[] = {{0, 100}, {1, 100}, {79, 100}, {80, 180}, {159, 180}, {160, 260}, {239, 260}};
  for (const Case& c : cases) {
    testkit::TempDir zone;
    zone_dir_set(zone.path());
    std::string text = make_text(c.length);
    FileStatus st = 0;
    zone_put_pj_f(st, text.data(), int(text.size()));
    EXPECT_EQ(st, 1) << c.length;
    std::string file = testkit::read_bytes(zone.file("zone.inf"));
    EXPECT_EQ(file, StoreFile{}.add(text_body(' ', "PJ", text)).bytes()) << c.length;
    storefix::Walked w = storefix::walk(file);
    ASSERT_EQ(w.bodies.size(), 1u);
    EXPECT_EQ(int(w.bodies[0].size()), c.body);
    EXPECT_FALSE(testkit::exists(zone.file("zone.lck")));
  }
  testkit::TempDir zone;
  zone_dir_set(zone.path());
  std::string text = make_text(240);
  FileStatus st = 0;
  zone_put_pj_f(st, text.data(), int(text.size()));
  EXPECT_EQ(st, ZF_TOOLONG);
  storefix::Walked w = storefix::walk(testkit::read_bytes(zone.file("zone.inf")));
  EXPECT_TRUE(w.bodies.empty()) << "nothing is stored";
  EXPECT_FALSE(testkit::exists(zone.file("zone.lck")));
}

TEST_F(ZoneStoreTest, PutsOfEveryKindAndTheirRecords) {
  FileStatus st = 0;
  std::int32_t i = -77, a = 5, b = 6;
  float r = 0.25f;
  zone_put_cn(st, i);
  EXPECT_EQ(st, 1);
  st = 0;
  zone_put_ec(st, r);
  EXPECT_EQ(st, 2);
  st = 0;
  zone_put_cb(st, a, b);
  EXPECT_EQ(st, 3);
  st = 0;
  zone_put_re(st, b, a);
  st = 0;
  zone_put_tb(st, a);
  st = 0;
  zone_put_ds(st, b);
  st = 0;
  zone_put_ch(st, i);
  st = 0;
  zone_put_pg(st, "pg");
  st = 0;
  zone_put_cm(st, "cm");
  st = 0;
  zone_put_su(st, "su");
  st = 0;
  zone_put_ge(st, "ge");
  EXPECT_EQ(st, 11);
  StoreFile f;
  f.add(int_body(' ', "CN", -77)).add(real_body(' ', "EC", 0.25f)).add(pair_body(' ', "CB", 5, 6));
  f.add(pair_body(' ', "RE", 6, 5)).add(int_body(' ', "TB", 5)).add(int_body(' ', "DS", 6));
  f.add(int_body(' ', "CH", -77)).add(text_body(' ', "PG", "pg")).add(text_body(' ', "CM", "cm"));
  f.add(text_body(' ', "SU", "su")).add(text_body(' ', "GE", "ge"));
  EXPECT_EQ(bytes(), f.bytes()) << testkit::hex(bytes());

  std::int32_t x = 0, y = 0;
  float s = 0;
  st = 0;
  zone_get_ch(st, x);
  EXPECT_EQ(st, 7);
  EXPECT_EQ(x, -77);
  st = 0;
  zone_get_re(st, x, y);
  EXPECT_EQ(st, 4);
  EXPECT_EQ(x, 6);
  EXPECT_EQ(y, 5);
  st = 0;
  zone_get_ec(st, s);
  EXPECT_EQ(st, 2);
  EXPECT_EQ(s, 0.25f);
  char text[10];
  st = 0;
  zone_get_su(st, text, 10);
  EXPECT_EQ(st, 10);
  EXPECT_STREQ(text, "su");
}

TEST_F(ZoneStoreTest, ARewriteOfAnyRecordMakesItALiveRecordOfTheKind) {
  FileStatus st = 0;
  zone_put_pj(st, make_text(100).c_str());  // room 161
  st = 0;
  zone_put_cn(st, 1);
  st = 1;
  zone_put_ge(st, "general");
  EXPECT_EQ(st, 1);
  st = 2;
  zone_put_ds(st, 9);  // an int record becomes a DS record
  EXPECT_EQ(st, 2);
  st = 2;
  zone_put_pj(st, "x");  // a text does not fit the room of 4
  EXPECT_EQ(st, ZF_TOOSMALL);
  st = 2;
  zone_put_cb(st, 1, 2);  // another descriptor of the same length, but 8 bytes
  EXPECT_EQ(st, ZF_TOOSMALL);
  StoreFile f;
  f.add(text_body(' ', "GE", "general", 161)).add(int_body(' ', "DS", 9));
  EXPECT_EQ(bytes(), f.bytes()) << testkit::hex(bytes());
}

// ---- walks -----------------------------------------------------------------------------------

TEST_F(ZoneStoreTest, ChainedStatusesWalkTheRecordsOfAKind) {
  const char* texts[] = {"one", "two", "three"};
  FileStatus st = 0;
  zone_put_pj(st, texts[0]);
  st = 0;
  zone_put_ec(st, 2.0f);
  st = 0;
  zone_put_pj(st, texts[1]);
  st = 0;
  zone_put_pg(st, "other kind");
  st = 0;
  zone_put_pj(st, texts[2]);
  int expected[] = {1, 3, 5};
  st = 0;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(get_pj(st), texts[k]);
    EXPECT_EQ(st, expected[k]);
  }
  EXPECT_EQ(get_pj(st), "");
  EXPECT_EQ(st, ZF_EOF);
  st = 6;
  get_pj(st);
  EXPECT_EQ(st, ZF_READ) << "a status past the record count";
  st = -4;
  get_pj(st);
  EXPECT_EQ(st, ZF_EOF);
  // The keyed walk gives the same records.
  int n = 0;
  int found[4];
  for (int k = 0; k < 4; ++k) {
    zone_next_key(n, 101);
    found[k] = n;
  }
  EXPECT_EQ(found[0], 1);
  EXPECT_EQ(found[1], 3);
  EXPECT_EQ(found[2], 5);
  EXPECT_EQ(found[3], ZF_EOF);
}

// ---- deletes ---------------------------------------------------------------------------------

TEST_F(ZoneStoreTest, DeletingAllRecordsOfAKindMarksThemFree) {
  FileStatus st = 0;
  zone_put_ec(st, 1.5f);
  st = 0;
  zone_put_pj(st, "a");
  st = 0;
  zone_put_pj(st, "b");
  const std::size_t length = bytes().size();
  st = 0;
  zone_del_pj(st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(bytes().size(), length);
  StoreFile f;
  f.add(real_body(' ', "EC", 1.5f)).add(text_body('X', "PJ", "a")).add(text_body('X', "PJ", "b"));
  EXPECT_EQ(bytes(), f.bytes()) << testkit::hex(bytes());
  st = 0;
  get_pj(st);
  EXPECT_EQ(st, ZF_EOF);
  float s = 0;
  st = 0;
  zone_get_ec(st, s);
  EXPECT_EQ(st, 1);
  // Deleting all the EC records marks record 1 too.
  st = 0;
  zone_del_ec(st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(bytes()[160 + 4 + 16], 'X');
}

TEST_F(ZoneStoreTest, DeletingOneRecord) {
  FileStatus st = 0;
  zone_put_pj(st, "a");
  st = 0;
  zone_put_pg(st, "b");
  st = 0;
  zone_put_ec(st, 3.0f);
  const std::string before = bytes();
  st = 2;
  zone_del_pj(st);
  EXPECT_EQ(st, ZF_TYPE) << "a live record of another kind";
  st = 3;
  zone_del_pj(st);
  EXPECT_EQ(st, ZF_SYNTAX) << "a record with another descriptor";
  st = 9;
  zone_del_pj(st);
  EXPECT_EQ(st, ZF_READ);
  st = -2;
  zone_del_pj(st);
  EXPECT_EQ(st, -2) << "a negative status names no record";
  EXPECT_EQ(bytes(), before);
  st = 2;
  zone_del_pg(st);
  EXPECT_EQ(st, 2);
  st = 2;
  zone_del_pg(st);
  EXPECT_EQ(st, 2) << "a free record: nothing";
  StoreFile f;
  f.add(text_body(' ', "PJ", "a")).add(text_body('X', "PG", "b")).add(real_body(' ', "EC", 3.0f));
  EXPECT_EQ(bytes(), f.bytes());
}

// ---- free records ----------------------------------------------------------------------------

TEST_F(ZoneStoreTest, AFreeRecordIsReusedOnlyWithEnoughRoom) {
  FileStatus st = 0;
  zone_put_pj(st, make_text(10).c_str());   // 1: room 81
  st = 0;
  zone_put_pj(st, make_text(100).c_str());  // 2: room 161
  st = 0;
  zone_put_ec(st, 1.0f);                    // 3
  st = 0;
  zone_del_pj(st);
  ASSERT_EQ(st, 0);
  // 120 characters need 161: record 1 is too small, record 2 fits.
  std::string t120 = make_text(120, 'A');
  st = -1;
  zone_put_ge(st, t120.c_str());
  EXPECT_EQ(st, 2);
  // 50 characters need 81: record 1.
  st = -1;
  zone_put_cm(st, "fifty");
  EXPECT_EQ(st, 1);
  // No free record left: appended.
  st = -1;
  zone_put_su(st, "more");
  EXPECT_EQ(st, 4);
  // A free record of another descriptor is not taken.
  st = 0;
  zone_del_ec(st);
  st = -1;
  zone_put_pj(st, "p");
  EXPECT_EQ(st, 5);
  // A search that starts after the free record finds nothing.
  st = 0;
  zone_put_cn(st, 1);  // 6
  st = 6;
  zone_del_cn(st);
  st = -4;  // after record 3
  zone_put_ds(st, 2);
  EXPECT_EQ(st, 6);
  st = -7;  // after record 6
  zone_put_tb(st, 2);
  EXPECT_EQ(st, 7);
  StoreFile f;
  f.add(text_body(' ', "CM", "fifty")).add(text_body(' ', "GE", t120)).add(real_body('X', "EC", 1.0f));
  f.add(text_body(' ', "SU", "more")).add(text_body(' ', "PJ", "p")).add(int_body(' ', "DS", 2));
  f.add(int_body(' ', "TB", 2));
  EXPECT_EQ(bytes(), f.bytes()) << testkit::hex(bytes());
}

TEST_F(ZoneStoreTest, TheFreeRecordSearch) {
  FileStatus st = 0;
  zone_put_pj(st, make_text(10).c_str());   // 1: room 81
  st = 0;
  zone_put_pj(st, make_text(100).c_str());  // 2: room 161
  st = 0;
  zone_put_cn(st, 4);                       // 3: room 4
  st = 0;
  zone_put_pg(st, make_text(100).c_str());  // 4: room 161
  st = 0;
  zone_del_pj(st);
  st = 0;
  zone_del_cn(st);
  st = 0;
  zone_del_pg(st);
  // The largest room of the kind's descriptor: the last of the largest.
  int size = 0, n = 0;
  EXPECT_EQ(zone_find_free(101, size, n, 0), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(size, 161);
  // The first fit; kind indexes and keys are both accepted.
  size = 81;
  n = 0;
  zone_find_free(1, size, n, 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(size, 81);
  size = 82;
  n = 0;
  zone_find_free(8, size, n, 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(size, 161);
  // Only the integer records for an integer kind; any 15-character descriptor for key 0.
  size = 4;
  n = 0;
  zone_find_free(105, size, n, 0);
  EXPECT_EQ(n, 3);
  size = 1;
  n = 0;
  zone_find_free(0, size, n, 0);
  EXPECT_EQ(n, 1);
  size = 162;
  n = 0;
  zone_find_free(100, size, n, 0);
  EXPECT_EQ(n, 0) << "no room that large";
  EXPECT_EQ(size, 162);
}

TEST_F(ZoneStoreTest, AReservationKeepsAFreeRecordBetweenTwoLockCycles) {
  FileStatus st = 0;
  zone_put_pj(st, "a");
  st = 0;
  zone_put_pj(st, "b");
  st = 0;
  zone_del_pj(st);
  // The search of a put, in its own lock cycle: record 1 is reserved.
  int size = 81, n = 0;
  EXPECT_EQ(zone_find_free(101, size, n, 1), 0);
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(testkit::exists(lck())) << "the lock is released between the two cycles";
  StoreFile f;
  f.add(text_body('x', "PJ", "a")).add(text_body('X', "PJ", "b"));
  EXPECT_EQ(bytes(), f.bytes()) << testkit::hex(bytes());
  // Another writer skips the reserved record, and so does every search.
  st = -1;
  zone_put_pj(st, "other");
  EXPECT_EQ(st, 2);
  st = 0;
  get_pj(st);
  EXPECT_EQ(st, 2);
  st = 2;
  get_pj(st);
  EXPECT_EQ(st, ZF_EOF);
  // The put that reserved it turns it into a live record.
  st = n;
  zone_put_ge(st, "mine");
  EXPECT_EQ(st, 1);
  StoreFile g;
  g.add(text_body(' ', "GE", "mine")).add(text_body(' ', "PJ", "other"));
  EXPECT_EQ(bytes(), g.bytes()) << testkit::hex(bytes());
}

// ---- keys ------------------------------------------------------------------------------------

TEST_F(ZoneStoreTest, Keys31And131NameOneRecord) {
  std::string gap = make_text(60, 'G');
  FileStatus st = 0;
  zone_put_key(st, 31, gap.c_str());
  EXPECT_EQ(st, 1);
  EXPECT_EQ(bytes(), StoreFile{}.add(text_body(' ', "31", gap)).bytes());
  char text[61];
  st = 0;
  EXPECT_EQ(zone_get_key(st, 131, text, 61), 60);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(std::string(text), gap);
  // Key 113 reads the user code selected last.
  st = 0;
  EXPECT_EQ(zone_get_key(st, 113, text, 61), 60);
  EXPECT_EQ(st, 1);
  st = 0;
  zone_get_key(st, 32, text, 61);
  EXPECT_EQ(st, ZF_EOF);
  // Key 100 is the user code "00"; a key above 113 is a user key too.
  st = 0;
  zone_put_key(st, 100, "zero");
  st = 0;
  zone_put_key(st, 231, "again 31");
  EXPECT_EQ(st, 3);
  st = 1;
  EXPECT_EQ(zone_get_key(st, 31, text, 61), 8);
  EXPECT_EQ(st, 3);
  StoreFile f;
  f.add(text_body(' ', "31", gap)).add(text_body(' ', "00", "zero")).add(text_body(' ', "31", "again 31"));
  EXPECT_EQ(bytes(), f.bytes());
  st = 0;
  zone_get_key(st, -5, text, 61);
  EXPECT_EQ(st, ZF_SYNTAX);
}

TEST_F(ZoneStoreTest, KeyedNumbersAndTheirSizes) {
  float scale = 2.5f;
  std::int32_t pair[2] = {11, -12};
  FileStatus st = 0;
  zone_put_key_f(st, 106, reinterpret_cast<const char*>(&scale), 0);
  EXPECT_EQ(st, 1);
  st = 0;
  zone_put_key_f(st, 110, reinterpret_cast<const char*>(pair), 99);
  EXPECT_EQ(st, 2);
  st = 0;
  std::int32_t five = 5;
  zone_put_key_f(st, 112, reinterpret_cast<const char*>(&five), 0);
  EXPECT_EQ(bytes(), StoreFile{}.add(real_body(' ', "EC", 2.5f)).add(pair_body(' ', "RE", 11, -12))
                         .add(int_body(' ', "CH", 5)).bytes());
  char buffer[8];
  st = 0;
  EXPECT_EQ(zone_get_key(st, 106, buffer, 3), 0);
  EXPECT_EQ(st, ZF_TOOSMALL);
  st = 0;
  EXPECT_EQ(zone_get_key(st, 106, buffer, 4), 4);
  float got;
  std::memcpy(&got, buffer, 4);
  EXPECT_EQ(got, 2.5f);
  st = 0;
  EXPECT_EQ(zone_get_key(st, 110, buffer, 7), 0);
  EXPECT_EQ(st, ZF_TOOSMALL);
  st = 0;
  EXPECT_EQ(zone_get_key(st, 110, buffer, 8), 8);
  EXPECT_EQ(std::memcmp(buffer, pair, 8), 0);
  EXPECT_EQ(st, 2);
  // Sizes of records, and the error in n.
  int n = 1, size = 0;
  zone_size(n, size);
  EXPECT_EQ(size, 4);
  n = 2;
  zone_size(n, size);
  EXPECT_EQ(size, 8);
  n = 4;
  zone_size(n, size);
  EXPECT_EQ(size, ZF_READ);
  EXPECT_EQ(n, ZF_READ);
  // Deleting by key.
  st = 0;
  zone_del_key(st, 106);
  EXPECT_EQ(st, 0);
  st = 0;
  zone_get_key(st, 106, buffer, 8);
  EXPECT_EQ(st, ZF_EOF);
}

TEST_F(ZoneStoreTest, KeyMinusOneRemovesTheStore) {
  FileStatus st = 0;
  zone_put_pj(st, "a");
  ASSERT_TRUE(testkit::exists(inf()));
  st = 5;
  zone_del_key(st, -1);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(testkit::exists(inf()));
  EXPECT_FALSE(testkit::exists(lck()));
  st = 0;
  zone_del_key(st, -2);
  EXPECT_EQ(st, ZF_SYNTAX);
}

// ---- text forms ------------------------------------------------------------------------------

TEST_F(ZoneStoreTest, FixedLengthTextForms) {
  FileStatus st = 0;
  zone_put_pj_f(st, "padded    ", 10);  // trailing blanks are stored
  EXPECT_EQ(bytes(), StoreFile{}.add(text_body(' ', "PJ", "padded    ")).bytes());
  char text[12];
  st = 0;
  zone_get_pj_f(st, text, 12);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(std::string(text, 12), "padded      ");
  // Into a buffer of length L: at most L - 1 characters, the last position a blank.
  char small[5];
  st = 0;
  zone_get_pj_f(st, small, 5);
  EXPECT_EQ(std::string(small, 5), "padd ");
  char terminated[5];
  st = 0;
  zone_get_pj(st, terminated, 5);
  EXPECT_STREQ(terminated, "padd");
  // Not found: the whole text is blank.
  std::memset(text, '#', sizeof text);
  st = 1;
  zone_get_pj_f(st, text, 12);
  EXPECT_EQ(st, ZF_EOF);
  EXPECT_EQ(std::string(text, 12), std::string(12, ' '));
  // The keyed fixed-length forms.
  st = 0;
  zone_put_key_f(st, 45, "ab  ", 4);
  st = 0;
  zone_get_key_f(st, 45, text, 12);
  EXPECT_EQ(std::string(text, 12), "ab          ");
  // A text of characters 0x01-free reads back as put.
  std::string all;
  for (int c = 2; c < 200; ++c) all.push_back(char(c));
  st = 0;
  zone_put_key_f(st, 46, all.data(), int(all.size()));
  char back[256];
  st = 0;
  EXPECT_EQ(zone_get_key(st, 46, back, 256), int(all.size()));
  EXPECT_EQ(std::string(back), all);
}

// ---- the store cycle ---------------------------------------------------------------------------

TEST_F(ZoneStoreTest, ADamagedStoreSurvivesReadsAndPuts) {
  std::string good = StoreFile{}.add(text_body(' ', "PJ", "kept")).add(real_body(' ', "EC", 2.0f)).bytes();
  std::string magic = good;
  magic[0] = 'Q';
  std::string last = good;
  last[8] = char(0x88);  // the last record's offset beyond the end of the file
  last[9] = 0x13;
  std::string garbage(300, '\x55');
  for (const std::string& damaged : {magic, last, garbage}) {
    testkit::write_bytes(inf(), damaged);
    FileStatus st = 0;
    get_pj(st);
    EXPECT_LT(st, 0);
    EXPECT_EQ(bytes(), damaged) << "a read never empties a store";
    st = 0;
    zone_put_pj(st, "new");
    EXPECT_LT(st, 0);
    st = 0;
    zone_del_pj(st);
    EXPECT_LT(st, 0);
    EXPECT_EQ(bytes(), damaged);
    EXPECT_FALSE(testkit::exists(lck()));
  }
}

TEST_F(ZoneStoreTest, AStoreShorterThanItsHeaderIsCreatedAfresh) {
  testkit::write_bytes(inf(), std::string(50, 'z'));
  FileStatus st = 0;
  zone_put_pj(st, "fresh");
  EXPECT_EQ(st, 1);
  EXPECT_EQ(bytes(), StoreFile{}.add(text_body(' ', "PJ", "fresh")).bytes());
}

TEST_F(ZoneStoreTest, AStoreThatCannotBeUpdatedIsOpenedReadOnly) {
  // The last record is cut short: the store cannot be opened for an update, so it is read
  // from the store opened read-only, and puts and deletes fail without touching it.
  std::string good = StoreFile{}.add(text_body(' ', "PJ", "kept")).add(real_body(' ', "EC", 2.0f)).bytes();
  std::string truncated = good.substr(0, good.size() - 10);
  testkit::write_bytes(inf(), truncated);
  FileStatus st = 0;
  EXPECT_EQ(get_pj(st), "kept");
  EXPECT_EQ(st, 1);
  st = 0;
  zone_put_pj(st, "new");
  EXPECT_EQ(st, ZF_BADMODE);
  st = 0;
  zone_del_pj(st);
  EXPECT_EQ(st, ZF_BADMODE);
  st = -1;
  zone_put_pj(st, "new");
  EXPECT_EQ(st, ZF_BADMODE);
  EXPECT_EQ(bytes(), truncated);
  EXPECT_FALSE(testkit::exists(lck()));
}

TEST_F(ZoneStoreTest, AHeldStoreKeepsItsLockUntilReleased) {
  FileStatus st = 0;
  zone_hold(st);
  ASSERT_EQ(st, 0);
  EXPECT_TRUE(testkit::exists(lck()));
  for (int k = 0; k < 3; ++k) {
    st = 0;
    zone_put_key(st, 50 + k, "held");
    EXPECT_EQ(st, k + 1);
    EXPECT_TRUE(testkit::exists(lck()));
  }
  st = 2;
  char text[10];
  zone_get_key(st, 51, text, 10);
  EXPECT_EQ(st, ZF_EOF);
  st = 0;
  zone_get_key(st, 51, text, 10);
  EXPECT_EQ(st, 2);
  zone_release(st);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(testkit::exists(lck()));
  StoreFile f;
  f.add(text_body(' ', "50", "held")).add(text_body(' ', "51", "held")).add(text_body(' ', "52", "held"));
  EXPECT_EQ(bytes(), f.bytes());
  // A store held and released without a put is deleted when it holds nothing.
  testkit::TempDir empty;
  zone_dir_set(empty.path());
  zone_hold_f(st);
  EXPECT_TRUE(testkit::exists(empty.file("zone.inf")));
  zone_release_f(st);
  EXPECT_FALSE(testkit::exists(empty.file("zone.inf")));
  EXPECT_FALSE(testkit::exists(empty.file("zone.lck")));
}

// A lock held by another process that stays busy: the clock is replaced and the lock
// callback aborts the wait after one second of it.
std::int64_t g_now = 5000000;
std::int64_t fake_now() { return g_now; }
void fake_sleep(std::int64_t ms) { g_now += ms; }
const platform::ClockHooks kFakeClock{fake_now, fake_sleep};
int abort_wait(void*, const char*, int seconds) { return seconds > 0 ? 1 : 0; }

TEST_F(ZoneStoreTest, WritesWithoutTheLockFailBusyAndReadsGoOn) {
  FileStatus st = 0;
  zone_put_pj(st, "before");
  const std::string before = bytes();
  const std::string foreign = std::string("999999") + '\0';
  testkit::write_bytes(lck(), foreign);
  platform::set_clock_hooks(&kFakeClock);
  Lock_Setcallback(abort_wait, nullptr);
  st = 0;
  zone_put_pj(st, "after");
  EXPECT_EQ(st, ZF_BUSY);
  st = 0;
  zone_del_pj(st);
  EXPECT_EQ(st, ZF_BUSY);
  int size = 81, n = 0;
  EXPECT_EQ(zone_find_free(101, size, n, 1), ZF_BUSY);
  EXPECT_EQ(n, 0);
  st = 0;
  zone_hold(st);
  EXPECT_EQ(st, ZF_BUSY);
  st = 0;
  EXPECT_EQ(get_pj(st), "before") << "read from the store opened read-only";
  EXPECT_EQ(st, 1);
  Lock_Setcallback(nullptr, nullptr);
  platform::set_clock_hooks(nullptr);
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(testkit::read_bytes(lck()), foreign) << "another process's lock is left alone";
}

TEST_F(ZoneStoreTest, ALockTakenOverIsNotReleased) {
  FileStatus st = 0;
  zone_hold(st);
  ASSERT_EQ(st, 0);
  // Another process took the lock over (a newer file with its id).
  const std::string foreign = std::string("999999") + '\0';
  auto info = platform::stat_path(lck());
  ASSERT_TRUE(info);
  testkit::write_bytes(lck(), foreign);
  platform::set_modification_time(lck(), info->mtime + 20);
  zone_release(st);
  EXPECT_EQ(testkit::read_bytes(lck()), foreign);
}

// ---- the zone directory ------------------------------------------------------------------------

TEST_F(ZoneStoreTest, TheZoneDirectoryIsCutOnlyOfTrailingBlanks) {
  std::string blank = dir.file("my zone");
  ASSERT_TRUE(platform::make_directory(blank));
  EXPECT_EQ(zone_dir_set(blank + "   "), int(blank.size()) + 3);
  EXPECT_EQ(zone_dir_isset(), 1);
  FileStatus st = 0;
  zone_put_pj(st, "spaced");
  EXPECT_EQ(st, 1);
  EXPECT_EQ(testkit::read_bytes(blank + "/zone.inf"), StoreFile{}.add(text_body(' ', "PJ", "spaced")).bytes());
  EXPECT_FALSE(testkit::exists(dir.file("my")));
  EXPECT_EQ(zone_paths(), 0);
  EXPECT_EQ(zone_store_path(), platform::to_system(blank) + "\\zone.inf");
  EXPECT_EQ(zone_lock_path(), platform::to_system(blank) + "\\zone.lck");
}

TEST_F(ZoneStoreTest, AZonePathTooLongFailsAndIsNeverCut) {
  // 127 characters with the backslash and "zone.inf" do not fit the 128-byte path buffer.
  std::string base = dir.path() + "/";
  std::string longdir = base + std::string(127 - 9 - base.size(), 'd');
  ASSERT_EQ(longdir.size() + 9, 127u);
  ASSERT_TRUE(platform::make_directory(longdir));
  zone_dir_set(longdir);
  EXPECT_EQ(zone_paths(), ZF_TOOLONG);
  FileStatus st = 0;
  zone_put_pj(st, "x");
  EXPECT_EQ(st, ZF_TOOLONG);
  st = 0;
  get_pj(st);
  EXPECT_EQ(st, ZF_TOOLONG);
  auto entries = platform::list_directory(longdir);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u) << "nothing was created";
  // One character less fits.
  std::string fits = longdir.substr(0, longdir.size() - 1);
  ASSERT_TRUE(platform::make_directory(fits));
  zone_dir_set(fits);
  st = 0;
  zone_put_pj(st, "x");
  EXPECT_EQ(st, 1);
  EXPECT_TRUE(testkit::exists(fits + "/zone.inf"));
  // An override longer than 129 characters keeps 129 and fails in the same way.
  EXPECT_EQ(zone_dir_set(std::string(140, 'e')), 129);
  EXPECT_EQ(zone_paths(), ZF_TOOLONG);
  zone_dir_reset();
  EXPECT_EQ(zone_dir_isset(), 0);
}

// ---- a whole store after a scripted sequence ---------------------------------------------------

TEST_F(ZoneStoreTest, AWholeStoreAfterAScriptedSequence) {
  const std::string gap = "     0.500   gap" + std::string(44, ' ');
  ASSERT_EQ(gap.size(), 60u);
  FileStatus st = 0;
  zone_put_ec(st, 2.0f);
  EXPECT_EQ(st, 1);
  st = 0;
  zone_put_key_f(st, 31, gap.data(), int(gap.size()));
  EXPECT_EQ(st, 2);
  st = 0;
  zone_put_pj(st, "project");
  EXPECT_EQ(st, 3);
  st = 0;
  zone_del_pj(st);  // record 1 is of another descriptor: not an error for a delete of all
  EXPECT_EQ(st, 0);
  st = -1;
  zone_put_ge(st, "general");  // reuses the record freed by the delete
  EXPECT_EQ(st, 3);
  // Spelled out: the header (3 records, the last at 160 + 27 + 104), then the records.
  recfix::Bytes e;
  e.text("ZLMR").i32(-1).i32(160 + 27 + 104).i32(160).i32(3).i32(0).zeros(128);
  e.u8(1).u8(1).u8(1).u8(1).u8(0).zeros(3);
  e.rh(23, 0).text("001C 002C 001R ").nul().text(" EC").f32(2.0f);
  e.rh(100, 23).text("001C 002C 001S ").nul().text(" 31").u8(60).text(gap).text(std::string(20, '\x01'));
  e.rh(100, 100).text("001C 002C 001S ").nul().text(" GE").u8(7).text("general").text(std::string(73, '\x01'));
  EXPECT_EQ(bytes(), e.s) << testkit::hex(bytes());
  EXPECT_FALSE(testkit::exists(lck()));
}

}  // namespace
