// The tool information stores: file and lock names per tool number, the tool point and the
// other kinds, the key rules, the lock table, holding across tools, the store cycle of tool 0,
// a close whose header rewrite fails, and marking records free after a record.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/ident.h"
#include "core/status.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"
#include "zonedata/tests/store_fixtures.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"

// Drives the journal functions against a temporary zone folder and compares the stores they leave
// byte for byte with stores built by StoreFile. The functions share process-wide state (zone
// folder, open store, lock table), so the fixture sets it up and tears it down around each test.
// One status variable carries both request and answer: on a put, 0 appends and a record number
// rewrites that record; on a get, the search starts after that record; on return it holds the
// record number or a ZF_ code. That is why st is reset to 0 between most calls.
ZLM_IDENT("toolstore_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using storefix::make_text;
using storefix::pair_body;
using storefix::point_body;
using storefix::StoreFile;
using storefix::text_body;

namespace {

// Gives each test its own zone folder. The member dir is destroyed after TearDown has run, so the
// journal is ended and the zone folder reset while the TempDir object is still alive.
class ToolStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { zone_dir_set(dir.path()); }
  void TearDown() override {
    FileStatus st = 0;
    journal_mem_free(st);
    journal_end();
    zone_dir_reset();
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  std::string bytes(const std::string& name) const { return testkit::read_bytes(file(name)); }
  testkit::TempDir dir;
};

TEST_F(ToolStoreTest, FileAndLockNamesPerToolNumber) {
  // The store name splits the number at 10000: 12345 gives 2345 with suffix .1, and 10000 gives 0
  // with suffix .1, while plain 0 has no digit at all. The lock name keeps the full number, so
  // 12345 and 2345 have different locks as well as different stores.
  struct Case {
    int tool;
    const char* store;
    const char* lock;
  } cases[] = {{12345, "outil2345.1.inf", "outil12345.lck"},
               {7, "outil7.inf", "outil7.lck"},
               {0, "outil.inf", "outil0.lck"},
               {10000, "outil0.1.inf", "outil10000.lck"},
               {9999, "outil9999.inf", "outil9999.lck"}};
  const std::string sys = platform::to_system(dir.path());
  for (const Case& c : cases) {
    // Must come before the two path getters: they take no tool number and answer for the paths
    // prepared last.
    EXPECT_EQ(journal_paths(c.tool), 0);
    EXPECT_EQ(journal_store_path(), sys + "\\" + c.store) << c.tool;
    EXPECT_EQ(journal_lock_path(), sys + "\\" + c.lock) << c.tool;
    // The files themselves: the lock while the store is held, the store after a put.
    FileStatus st = 0;
    journal_hold(c.tool, st);
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(testkit::exists(file(c.lock))) << c.lock;
    st = 0;
    // A put under a hold leaves the lock in place; the release then removes it. The bytes are
    // compared after the release because closing the store rewrites its header.
    journal_put_ip(c.tool, st, "named");
    EXPECT_EQ(st, 1);
    journal_release(st);
    EXPECT_EQ(st, 0);
    EXPECT_FALSE(testkit::exists(file(c.lock)));
    EXPECT_EQ(bytes(c.store), StoreFile{}.add(text_body(' ', "IP", "named")).bytes()) << c.store;
  }
}

TEST_F(ToolStoreTest, Key41HoldsAFortyCharacterText) {
  std::string text = "    25.000000000000000       outil.zma  ";
  ASSERT_EQ(text.size(), 40u);
  FileStatus st = 0;
  journal_put_key(7, st, 41, text.c_str());
  EXPECT_EQ(st, 1);
  // One user record of code 41 whose text room is 80: body 15 + 1 + 3 + 1 + 80.
  EXPECT_EQ(bytes("outil7.inf"), StoreFile{}.add(text_body(' ', "41", text)).bytes())
      << testkit::hex(bytes("outil7.inf"));
  EXPECT_FALSE(testkit::exists(file("outil7.lck")));
  char back[40];
  st = 0;
  journal_get_key_f(7, st, 41, back, 40);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(std::string(back, 40), text.substr(0, 39) + " ") << "at most 39 characters";
  char full[41];
  // A text of 40 characters needs room for 41, since the terminating NUL is counted in the size
  // passed but not in the length returned.
  st = 0;
  EXPECT_EQ(journal_get_key(7, st, 41, full, 41), 40);
  EXPECT_EQ(std::string(full), text);
  // Rewriting it with the status the get left.
  std::string other = "    30.500000000000000       outil.zma  ";
  // st is still 1 from the get, so record 1 is overwritten in place. With st at 0 a second record
  // of code 41 would be appended and the comparison below would fail.
  journal_put_key(7, st, 41, other.c_str());
  EXPECT_EQ(st, 1);
  EXPECT_EQ(bytes("outil7.inf"), StoreFile{}.add(text_body(' ', "41", other)).bytes());
  // Key 141 names the same user code; the other stores are untouched.
  st = 0;
  EXPECT_EQ(journal_get_key(7, st, 141, full, 41), 40);
  st = 0;
  journal_get_key(8, st, 41, full, 41);
  EXPECT_EQ(st, ZF_EOF);
  EXPECT_FALSE(testkit::exists(file("outil8.inf")));
}

TEST_F(ToolStoreTest, TheToolPointAndItsKeyedSizes) {
  float x = 1.5f, y = -2.25f, zmax = 30.0f, zmin = -4.0f;
  std::int32_t type = 3;
  FileStatus st = 0;
  journal_put_pp(7, st, x, y, zmax, zmin, type);
  EXPECT_EQ(st, 1);
  // The field order differs between disk and memory: the record holds the type first and then the
  // four floats, while the keyed buffer read further down has the floats first and the type at
  // byte 16.
  std::string expected = StoreFile{}.add(point_body(' ', 3, 1.5f, -2.25f, 30.0f, -4.0f)).bytes();
  EXPECT_EQ(bytes("outil7.inf"), expected) << testkit::hex(bytes("outil7.inf"));
  // The offsets of the record: body 39, the type at 23, X, Y, Zmax, Zmin at 27 to 39.
  const std::string f = bytes("outil7.inf");
  // The file header takes 160 bytes, so the first record starts there with its body length. Body
  // 39 plus a 4-byte prefix makes 43 bytes, which is where Zmin, at 39 to 42, ends.
  EXPECT_EQ(recfix::word_at(f, 160, 2, false), 39u);
  EXPECT_EQ(recfix::i32_at(f, 160 + 23, false), 3);
  float got;
  std::memcpy(&got, f.data() + 160 + 39, 4);
  EXPECT_EQ(got, -4.0f);

  char buffer[24];
  st = 0;
  // The keyed get wants one byte more than the data even for binary values: 20 bytes are refused
  // in a buffer of 20 with length 0, and accepted in one of 21.
  EXPECT_EQ(journal_get_key(7, st, 101, buffer, 20), 0);
  EXPECT_EQ(st, ZF_TOOSMALL);
  st = 0;
  EXPECT_EQ(journal_get_key(7, st, 101, buffer, 21), 20);
  EXPECT_EQ(st, 1);
  float v[4];
  std::int32_t t;
  std::memcpy(v, buffer, 16);
  std::memcpy(&t, buffer + 16, 4);
  EXPECT_EQ(v[0], 1.5f);
  EXPECT_EQ(v[1], -2.25f);
  EXPECT_EQ(v[2], 30.0f);
  EXPECT_EQ(v[3], -4.0f);
  EXPECT_EQ(t, 3);
  float gx = 0, gy = 0, gmax = 0, gmin = 0;
  std::int32_t gt = 0;
  st = 0;
  journal_get_pp(7, st, gx, gy, gmax, gmin, gt);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(gx, 1.5f);
  EXPECT_EQ(gmin, -4.0f);
  EXPECT_EQ(gt, 3);
  // The keyed put takes the same 20 bytes.
  st = 1;
  // The length passed is 0, yet the whole point is stored: for this key the size comes from the
  // kind, not from the argument. Status 1 rewrites record 1, so the file must come out identical.
  journal_put_key_f(7, st, 101, buffer, 0);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(bytes("outil7.inf"), expected);

  // The pairs: 8 bytes into a buffer of at least 9.
  std::int32_t a = 10, b = -20;
  st = 0;
  journal_put_cs(7, st, a, b);
  // The pair becomes record 2 because the point already holds record 1; the two kinds share one
  // numbering.
  EXPECT_EQ(st, 2);
  st = 0;
  EXPECT_EQ(journal_get_key(7, st, 105, buffer, 8), 0);
  EXPECT_EQ(st, ZF_TOOSMALL);
  st = 0;
  EXPECT_EQ(journal_get_key(7, st, 105, buffer, 9), 8);
  EXPECT_EQ(st, 2);
  std::int32_t pair[2];
  std::memcpy(pair, buffer, 8);
  EXPECT_EQ(pair[0], 10);
  EXPECT_EQ(pair[1], -20);
}

TEST_F(ToolStoreTest, Key107IsRefusedButNamesTheUserKindInTheKeyWalk) {
  FileStatus st = 0;
  char buffer[10];
  EXPECT_EQ(journal_get_key(7, st, 107, buffer, 10), 0);
  EXPECT_EQ(st, ZF_SYNTAX);
  st = 0;
  journal_put_key(7, st, 107, "x");
  EXPECT_EQ(st, ZF_SYNTAX);
  st = 0;
  journal_del_key(7, st, 107);
  EXPECT_EQ(st, ZF_SYNTAX);
  EXPECT_FALSE(testkit::exists(file("outil7.inf")));
  st = 0;
  journal_put_key(7, st, 42, "forty-two");
  st = 0;
  journal_put_key(7, st, 43, "forty-three");
  st = 0;
  // Status 0 appends, so code 42 now stands in records 1 and 3 with code 43 between them. The walk
  // below has to skip record 2.
  journal_put_key(7, st, 42, "again");
  int n = 0;
  // The walk keeps the selected code between calls. Key 107 carries no code of its own and
  // continues with that one, so another walk in between would change what 107 finds.
  journal_next_key(7, n, 42);  // selects the code 42
  EXPECT_EQ(n, 1);
  journal_next_key(7, n, 107);  // the code selected last
  EXPECT_EQ(n, 3);
  journal_next_key(7, n, 107);
  EXPECT_EQ(n, ZF_EOF);
}

TEST_F(ToolStoreTest, TextsAndPairsOfEveryKind) {
  FileStatus st = 0;
  journal_put_ip(3, st, "ip text");
  st = 0;
  journal_put_er_f(3, st, "er fixed  ", 10);
  st = 0;
  journal_put_co(3, st, 1, 2);
  st = 0;
  journal_put_cr(3, st, 5, 6);
  st = 0;
  // The length 11 covers ip2, its NUL and the seven characters of the word after it; the text is
  // cut at the NUL even though a length is given.
  journal_put_key_f(3, st, 102, "ip2\0ignored", 11);  // up to its NUL
  StoreFile f;
  f.add(text_body(' ', "IP", "ip text")).add(text_body(' ', "ER", "er fixed  "));
  f.add(pair_body(' ', "CO", 1, 2)).add(pair_body(' ', "CR", 5, 6)).add(text_body(' ', "IP", "ip2"));
  EXPECT_EQ(bytes("outil3.inf"), f.bytes());
  char text[20];
  st = 0;
  journal_get_ip(3, st, text, 20);
  EXPECT_EQ(st, 1);
  EXPECT_STREQ(text, "ip text");
  // st still holds 1 from the first get, so the search resumes after record 1 and passes the ER,
  // CO and CR records to reach record 5.
  journal_get_ip(3, st, text, 20);
  EXPECT_EQ(st, 5);
  EXPECT_STREQ(text, "ip2");
  st = 0;
  journal_get_er_f(3, st, text, 12);
  EXPECT_EQ(std::string(text, 12), "er fixed    ");
  std::int32_t a = 0, b = 0;
  st = 0;
  journal_get_cr(3, st, a, b);
  EXPECT_EQ(st, 4);
  EXPECT_EQ(a, 5);
  st = 0;
  journal_get_cs(3, st, a, b);
  EXPECT_EQ(st, ZF_EOF);
  // Deletes by kind and by record.
  st = 0;
  // Status 0 frees the records of the kind throughout the store, here 1 and 5. A positive status
  // names a single record instead, and its kind is checked: a text delete on a pair gives
  // ZF_SYNTAX, the wrong pair kind gives ZF_TYPE.
  journal_del_ip(3, st);
  EXPECT_EQ(st, 0);
  st = 3;
  journal_del_er(3, st);
  EXPECT_EQ(st, ZF_SYNTAX) << "record 3 holds a pair";
  st = 3;
  journal_del_cr(3, st);
  EXPECT_EQ(st, ZF_TYPE);
  st = 3;
  journal_del_co(3, st);
  EXPECT_EQ(st, 3);
  st = 0;
  journal_del_key(3, st, 106);
  EXPECT_EQ(st, 0);
  // Deleting only changes the leading mark to X. The contents and the record numbers stay, so
  // numbers held by callers do not shift.
  StoreFile g;
  g.add(text_body('X', "IP", "ip text")).add(text_body(' ', "ER", "er fixed  "));
  g.add(pair_body('X', "CO", 1, 2)).add(pair_body('X', "CR", 5, 6)).add(text_body('X', "IP", "ip2"));
  EXPECT_EQ(bytes("outil3.inf"), g.bytes());
  // A free record of the kind is reused.
  st = -1;
  journal_put_cs(3, st, 8, 9);
  EXPECT_EQ(st, 3);
  int size = 0;
  int n = 5;
  journal_size(3, n, size);
  EXPECT_EQ(size, 81);
  n = 3;
  journal_size(3, n, size);
  EXPECT_EQ(size, 8);
  int largest = 0, at = 0;
  // No free record offers 100 bytes, so the result is 0 and the largest free one is reported.
  // Records 1 and 5 both have size 81, and the later one is named.
  EXPECT_EQ(journal_find_free(3, 100, largest, at, 0), 0);
  EXPECT_EQ(at, 5);
  EXPECT_EQ(largest, 81);
}

TEST_F(ToolStoreTest, CloseWithNothingOpen) {
  FileStatus st = 0;
  journal_close(st);
  EXPECT_EQ(st, ZF_NOTOPEN);
}

TEST_F(ToolStoreTest, ClosingToolZeroReleasesItsLock) {
  int unit = 0;
  // Starts at 99 so that the 0 expected below must have been written by the open.
  FileStatus st = 99;
  EXPECT_EQ(journal_open(unit, 0, st), 1);
  EXPECT_EQ(st, 0);
  EXPECT_GE(unit, 1);
  EXPECT_TRUE(testkit::exists(file("outil0.lck")));
  EXPECT_TRUE(testkit::exists(file("outil.inf")));
  journal_close(st);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(testkit::exists(file("outil0.lck")));
  EXPECT_FALSE(testkit::exists(file("outil.inf"))) << "an empty store without a put is deleted";
  EXPECT_EQ(journal_slot(0), 0);
  // The keyed operations of tool 0 go through the same cycle.
  st = 0;
  journal_put_key(0, st, 41, "zero");
  EXPECT_EQ(st, 1);
  EXPECT_FALSE(testkit::exists(file("outil0.lck")));
  EXPECT_EQ(bytes("outil.inf"), StoreFile{}.add(text_body(' ', "41", "zero")).bytes());
  // The put opened and closed the store by itself, so nothing is left open for an explicit close.
  journal_close(st);
  EXPECT_EQ(st, ZF_NOTOPEN);
}

// Any int is a tool number: the lock of a negative one (the operation number of a set that
// says -5, or the most negative int) is released at the end of every operation like any
// other, never left behind.
TEST_F(ToolStoreTest, TheLockOfANegativeToolNumberIsReleased) {
  struct Case {
    int tool;
    // The most negative int is written as a subtraction because 2147483648 does not fit an int, so
    // its negation would not be an int constant.
    const char* lock;
  } cases[] = {{-5, "outil-5.lck"}, {-2147483647 - 1, "outil-2147483648.lck"}, {7, "outil7.lck"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    FileStatus st = 0;
    journal_put_key(c.tool, st, 41, "height");
    EXPECT_EQ(st, 1);
    EXPECT_FALSE(testkit::exists(file(c.lock)));
    char text[40];
    st = 0;
    journal_get_key_f(c.tool, st, 41, text, int(sizeof text));
    EXPECT_EQ(st, 1);
    EXPECT_FALSE(testkit::exists(file(c.lock)));
    EXPECT_EQ(journal_slot(c.tool), 0);
  }
}

TEST_F(ToolStoreTest, AFailedHeaderRewriteAtCloseIsReported) {
  // A full disk: every write back fails when the store is closed.
  FileStatus st = 0;
  {
    // The guard lives just for this block. The put closes the store itself, so the failed write
    // must replace the record number in st, and the lock must still be released.
    testkit::FaultGuard full(platform::FaultKind::write, "outil7.inf", 1, ENOSPC);
    journal_put_co(7, st, 1, 2);
  }
  EXPECT_EQ(st, ZF_WRITE);
  EXPECT_FALSE(testkit::exists(file("outil7.lck")));
  int unit = 0;
  st = 0;
  EXPECT_EQ(journal_open(unit, 7, st), 1);
  {
    // Armed after the open has succeeded, so the error can only come from the explicit close.
    testkit::FaultGuard full(platform::FaultKind::write, "outil7.inf", 1, ENOSPC);
    journal_close(st);
  }
  EXPECT_EQ(st, ZF_WRITE);
}

TEST_F(ToolStoreTest, FreeAfterMarksTheRecordsAfterARecord) {
  FileStatus st = 0;
  journal_put_ip(7, st, "a");
  st = 0;
  journal_put_co(7, st, 1, 1);
  st = 0;
  journal_put_key(7, st, 41, "b");
  // n is both input and result: it names the last record to keep and comes back as 0. With 1,
  // records 2 and 3 are freed; with 0, record 1 is freed as well.
  int n = 1;
  journal_free_after(7, n);
  EXPECT_EQ(n, 0);
  StoreFile f;
  f.add(text_body(' ', "IP", "a")).add(pair_body('X', "CO", 1, 1)).add(text_body('X', "41", "b"));
  EXPECT_EQ(bytes("outil7.inf"), f.bytes());
  n = 0;
  journal_free_after(7, n);
  EXPECT_EQ(n, 0);
  StoreFile g;
  g.add(text_body('X', "IP", "a")).add(pair_body('X', "CO", 1, 1)).add(text_body('X', "41", "b"));
  EXPECT_EQ(bytes("outil7.inf"), g.bytes());
  n = 9;
  journal_free_after(7, n);
  EXPECT_EQ(n, 0) << "the end of the file is no error";
  EXPECT_FALSE(testkit::exists(file("outil7.lck")));
}

TEST_F(ToolStoreTest, OpeningAnotherToolWhileOneIsHeldMovesTheHolding) {
  FileStatus st = 0;
  journal_hold(7, st);
  ASSERT_EQ(st, 0);
  EXPECT_TRUE(testkit::exists(file("outil7.lck")));
  st = 0;
  journal_put_ip(7, st, "seven");
  EXPECT_EQ(st, 1);
  // Without the hold the put would have closed the store and given up its slot; here it stays open
  // for the next call.
  EXPECT_NE(journal_slot(7), 0);
  std::int32_t a = 0, b = 0;
  st = 0;
  journal_get_co(8, st, a, b);  // opens tool 8's store: tool 7's is released
  EXPECT_EQ(st, ZF_EOF);
  EXPECT_FALSE(testkit::exists(file("outil7.lck")));
  EXPECT_TRUE(testkit::exists(file("outil8.lck"))) << "tool 8's store is held now";
  EXPECT_EQ(journal_slot(7), 0);
  EXPECT_NE(journal_slot(8), 0);
  EXPECT_EQ(bytes("outil7.inf"), StoreFile{}.add(text_body(' ', "IP", "seven")).bytes());
  st = 0;
  journal_put_co(8, st, 4, 5);
  EXPECT_EQ(st, 1);
  EXPECT_TRUE(testkit::exists(file("outil8.lck")));
  journal_release_f(st);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(testkit::exists(file("outil8.lck")));
  EXPECT_EQ(bytes("outil8.inf"), StoreFile{}.add(pair_body(' ', "CO", 4, 5)).bytes());
}

TEST_F(ToolStoreTest, RemovingTheStore) {
  FileStatus st = 0;
  journal_put_ip(7, st, "x");
  ASSERT_TRUE(testkit::exists(file("outil7.inf")));
  journal_remove(7);
  EXPECT_FALSE(testkit::exists(file("outil7.inf")));
  EXPECT_FALSE(testkit::exists(file("outil7.lck")));
  st = 0;
  journal_put_ip(7, st, "y");
  // Key -1 removes the whole store whatever the status says: record 4 does not exist here, and the
  // call still succeeds. Other negative keys, such as -3, are refused.
  st = 4;
  journal_del_key(7, st, -1);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(testkit::exists(file("outil7.inf")));
  st = 0;
  journal_del_key(7, st, -3);
  EXPECT_EQ(st, ZF_SYNTAX);
}

TEST_F(ToolStoreTest, TheLockTable) {
  std::int64_t t = journal_lock(5);
  EXPECT_NE(t, 0);
  // Slots count from 1, and 0 means that the tool has none. A freed slot is the first to be given
  // out again, so tool 4 gets slot 1 while tool 6 keeps slot 2.
  EXPECT_EQ(journal_slot(5), 1);
  EXPECT_TRUE(testkit::exists(file("outil5.lck")));
  EXPECT_NE(journal_lock(6), 0);
  EXPECT_EQ(journal_slot(6), 2);
  journal_unlock(5);
  EXPECT_EQ(journal_slot(5), 0);
  EXPECT_FALSE(testkit::exists(file("outil5.lck")));
  journal_unlock(4);  // a tool without a slot: nothing
  EXPECT_NE(journal_lock(4), 0);
  EXPECT_EQ(journal_slot(4), 1) << "the first free slot";
  journal_unlock(4);
  journal_unlock(6);
  EXPECT_FALSE(testkit::exists(file("outil6.lck")));
  EXPECT_FALSE(testkit::exists(file("outil4.lck")));
}

TEST_F(ToolStoreTest, AFullLockTableTakesItsFirstSlotAgain) {
  // Locks taken in order on an empty table put tool n in slot n, so the next lock finds no free
  // slot and evicts tool 1.
  for (int tool = 1; tool <= kToolLockSlots; ++tool) journal_lock(tool);
  EXPECT_EQ(journal_slot(kToolLockSlots), kToolLockSlots);
  EXPECT_TRUE(testkit::exists(file("outil1.lck")));
  journal_lock(5000);
  EXPECT_EQ(journal_slot(5000), 1);
  EXPECT_EQ(journal_slot(1), 0);
  EXPECT_FALSE(testkit::exists(file("outil1.lck"))) << "its lock released first";
  EXPECT_TRUE(testkit::exists(file("outil5000.lck")));
  journal_unlock(5000);
  // Starts at 2 because tool 1 lost its slot and its lock file to tool 5000.
  for (int tool = 2; tool <= kToolLockSlots; ++tool) journal_unlock(tool);
  auto entries = platform::list_directory(dir.path());
  ASSERT_TRUE(entries);
  // The two remaining entries are the folder's own "." and "..", which the listing includes.
  EXPECT_EQ(entries->size(), 2u) << "every lock released";
}

}  // namespace
