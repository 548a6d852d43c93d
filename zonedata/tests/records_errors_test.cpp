// Record files, failures: the error table of the opens, records and values, sticky unit
// errors, positioned reads and writes, damaged headers and record headers, and closes whose
// writes fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"
#include "zonedata/tests/records_fixtures.h"

// Exercises the fb_ record calls on failure and checks the status code each failure gives, the
// state of the unit afterwards and often the exact bytes left on disk. The pattern is an open that
// yields a unit, a read or write that makes one record current, then puts or gets that carry no
// status of their own and report through the one given to the record call. Written records stay
// pending until a later record call or the close stores them. Damaged files are built byte by byte
// from recfix::Header and Bytes, and full disks are simulated with FaultGuard. Units are state
// shared by all tests, so the fixture closes them around each one.
ZLM_IDENT("records_errors_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using recfix::Bytes;
using recfix::file_header;
using recfix::Header;

namespace {

// The value that a template record holds in an R field nothing has been put into;
// WriteRecBeyondTheEndFillsWithTemplateCopies compares against it.
constexpr float kFmax = std::numeric_limits<float>::max();

// The two helpers build a well-formed file, check each step and leave the file closed, so that a
// test can open it again in the mode it is about.
class RecordErrors : public ::testing::Test {
 protected:
  // The units outlive a fixture object, so one left open by a test that stopped at a failed ASSERT
  // would otherwise still be open here.
  void SetUp() override { fb_close_all(); }
  // Runs before the members are destroyed, so files are closed while their temporary folder still
  // exists.
  void TearDown() override { fb_close_all(); }

  // A typed sequential file with `n` records, record k holding the I value k.
  std::string seq_file(const std::string& name, int n) {
    std::string path = dir.file(name);
    // A unit of 0 asks the open to choose a free one and store its number here. A nonzero value
    // asks for that very unit, as SecondOpenOfAnOpenUnit shows.
    int unit = 0;
    FileStatus st = 0;
    fb_open_seq(unit, path, kModeCreate, st);
    EXPECT_EQ(st, 0);
    for (int k = 1; k <= n; ++k) {
      // Starts record k and, from the second pass on, stores the record before it. The value must
      // be put after this call, because puts go to the current record.
      fb_write(unit, st);
      fb_put_i(k);
    }
    // The close stores the last pending record and brings the header's count up to date. With n =
    // 0 it leaves a file of the 160 header bytes alone.
    EXPECT_EQ(fb_close(unit), 0);
    return path;
  }
  // A typed direct file of the layout with `n` records written from the template.
  std::string direct_file(const std::string& name, const char* layout, int n) {
    std::string path = dir.file(name);
    int unit = 0;
    FileStatus st = 0;
    fb_open_direct(unit, path, kModeCreate, layout, st);
    EXPECT_EQ(st, 0);
    for (int k = 1; k <= n; ++k) fb_write(unit, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(fb_close(unit), 0);
    return path;
  }
  testkit::TempDir dir;
};

// ---- Opening -------------------------------------------------------------------------------

struct OpenCase {
  // Printed with a failed expectation, since one loop runs all the rows and the source line alone
  // would not tell which row failed.
  const char* what;
  std::function<FileStatus(RecordErrors&, int& unit)> run;
  FileStatus expected;
};

// Builds one file for each kind of trouble, then runs every open as a table row. A row that
// expects 0 must also close with 0; one that fails must leave its unit closed but still holding
// the failure's status.
TEST_F(RecordErrors, OpenTable) {
  std::string seq = seq_file("seq.rec", 2);
  std::string dir3r2i = direct_file("d.rec", "3R2I", 1);
  std::string dir3r = direct_file("e.rec", "3R", 1);
  std::string empty = seq_file("empty.rec", 0);
  std::string bad = dir.file("bad.rec");
  // 4 + 156 = 160 bytes, a full header's length, so the open gets as far as judging the magic. The
  // next file is one byte short of that and gives ZF_READ instead.
  testkit::write_bytes(bad, "ZLRM" + std::string(156, '\0'));
  std::string shortf = dir.file("short.rec");
  testkit::write_bytes(shortf, file_header(Header{}).substr(0, 159));
  // The folder's path, one slash and 126 - size filler characters add up to 127, the longest name
  // accepted, whatever the length of the temporary path.
  std::string name127 = dir.path() + "/" + std::string(126 - dir.path().size(), 'n');
  ASSERT_EQ(name127.size(), 127u);
  std::string name128 = name127 + "m";

  auto seq_open = [](std::string path, int mode) {
    // Captured by copy, because the row runs later, when temporaries such as dir.file("none.rec")
    // are gone.
    return [path, mode](RecordErrors&, int& unit) {
      // Seeded with a nonzero value so that an open which never set the status could not pass for
      // a success.
      FileStatus st = 99;
      fb_open_seq(unit, path, mode, st);
      return st;
    };
  };
  auto dir_open = [](std::string path, int mode, std::string layout) {
    return [path, mode, layout](RecordErrors&, int& unit) {
      FileStatus st = 99;
      fb_open_direct(unit, path, mode, layout, st);
      return st;
    };
  };
  const OpenCase cases[] = {
      {"direct file opened as sequential, mode 1", seq_open(dir3r, 1), ZF_BADMODE},
      {"direct file opened as sequential, mode 3", seq_open(dir3r, 3), ZF_BADMODE},
      {"sequential file opened as direct, mode 1", dir_open(seq, 1, "1I"), ZF_BADMODE},
      {"sequential file opened as direct, mode 3", dir_open(seq, 3, "1I"), ZF_BADMODE},
      {"descriptor differs", dir_open(dir3r, 1, "4R"), ZF_TYPE},
      {"layout a mere prefix of the stored one", dir_open(dir3r2i, 1, "3R"), ZF_TYPE},
      {"stored descriptor a prefix of the layout", dir_open(dir3r, 3, "3R2I"), ZF_TYPE},
      {"same layout spelt otherwise", dir_open(dir3r2i, 1, "1R 2R, 2I"), 0},
      {"empty sequential file, mode 1", seq_open(empty, 1), ZF_READ},
      {"empty sequential file, mode 3", seq_open(empty, 3), 0},
      {"bad magic, sequential", seq_open(bad, 1), ZF_MAGIC},
      {"bad magic, direct", dir_open(bad, 3, "3R"), ZF_MAGIC},
      {"header cut short", seq_open(shortf, 3), ZF_READ},
      {"missing file, mode 1", seq_open(dir.file("none.rec"), 1), ZF_NOTFOUND},
      {"missing file, mode 3", seq_open(dir.file("none.rec"), 3), ZF_NOTFOUND},
      {"missing file, direct mode 1", dir_open(dir.file("none.rec"), 1, "3R"), ZF_NOTFOUND},
      {"create in a missing folder", seq_open(dir.file("no/x.rec"), 2), ZF_NOTFOUND},
      {"direct create in a missing folder", dir_open(dir.file("no/x.rec"), 3, "R"),
       ZF_NOTFOUND},
      {"blank name", seq_open("   ", 2), ZF_NOTFOUND},
      {"name of 127 characters", seq_open(name127 + "  \t", 2), 0},
      {"name of 128 characters", seq_open(name128, 2), ZF_BADMODE},
      {"name of 128 characters, direct", dir_open(name128, 2, "R"), ZF_BADMODE},
      {"mode 0", seq_open(seq, 0), ZF_BADMODE},
      {"mode 4", seq_open(seq, 4), ZF_BADMODE},
      {"mode 4, direct", dir_open(dir3r, 4, "3R"), ZF_BADMODE},
      {"bad layout", dir_open(dir3r, 1, "3Q"), ZF_SYNTAX},
      {"empty layout", dir_open(dir3r, 1, "  "), ZF_SYNTAX},
      {"S in a layout", dir_open(dir3r, 1, "3S"), ZF_SYNTAX},
  };
  for (const OpenCase& c : cases) {
    int unit = 0;
    FileStatus st = c.run(*this, unit);
    EXPECT_EQ(st, c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(fb_close(unit), 0) << c.what;
    } else if (unit >= 1) {
      // A failed open may still have picked a unit number. That unit must not count as open, yet
      // its status must tell why the open failed. Rows refused before a unit is picked leave 0 and
      // skip this branch.
      EXPECT_EQ(fb_close(unit), ZF_NOTOPEN) << c.what << ": the unit stays closed";
      EXPECT_EQ(fb_state(unit)->status, c.expected) << c.what;
    }
  }
  // A name refused as too long creates nothing and picks no unit.
  EXPECT_FALSE(testkit::exists(name128));
  EXPECT_TRUE(testkit::exists(name127));
  int unit = 0;
  FileStatus st = 99;
  // The refusal is told as a name too long, with the name (a zone folder whose path leaves
  // no room for its files' names is told for what it is).
  testing::internal::CaptureStderr();
  // The second call adds two trailing blanks, yet the message still says 128 characters and quotes
  // the bare name: trailing blanks are dropped before the length is measured.
  fb_open_seq(unit, name128, 2, st);
  fb_open_direct(unit, name128 + "  ", 1, "3R", st);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Name too long (128 characters, at most 127): '" + name128 + "'\n"
            "Name too long (128 characters, at most 127): '" + name128 + "'\n");
  EXPECT_EQ(st, ZF_BADMODE);
  EXPECT_EQ(unit, 0);
  // The files that failed to open are unchanged.
  EXPECT_EQ(testkit::read_bytes(bad), "ZLRM" + std::string(156, '\0'));
}

// Mode 3 accepts a file that holds a header and no records, which mode 1 refuses with ZF_READ. The
// first record then goes right behind the header with a previous length of 0; its body length 7 is
// 5 descriptor bytes, the terminator and one character.
TEST_F(RecordErrors, EmptySequentialFileInUpdateModeWritesAt160) {
  std::string path = seq_file("empty.rec", 0);
  int unit = 0;
  FileStatus st = 99;
  fb_open_seq(unit, path, kModeUpdate, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(fb_state(unit)->position, 160);
  fb_write(unit, st);
  fb_put_c("a");
  ASSERT_EQ(fb_close(unit), 0);
  Header h;
  h.count = 1;
  EXPECT_EQ(testkit::read_bytes(path),
            Bytes().add(file_header(h)).rh(7, 0).text("001C ").nul().text("a").s);
}

TEST_F(RecordErrors, SecondOpenOfAnOpenUnit) {
  std::string a = dir.file("a.rec");
  std::string b = dir.file("b.rec");
  int unit = 0;
  FileStatus st1 = 99;
  fb_open_seq(unit, a, kModeCreate, st1);
  ASSERT_EQ(st1, 0);
  fb_write(unit, st1);
  fb_put_i(1);
  // Passing the number of an open unit asks for that unit, and the open must refuse with ZF_OPEN
  // before it touches the disk, so b is never created.
  int again = unit;
  FileStatus st2 = 99;
  fb_open_seq(again, b, kModeCreate, st2);
  EXPECT_EQ(st2, ZF_OPEN);
  EXPECT_EQ(again, unit);
  EXPECT_FALSE(testkit::exists(b));
  // The first file is still open, with its record, and is closed normally.
  EXPECT_TRUE(fb_state(unit)->is_open());
  EXPECT_EQ(fb_close(unit), 0);
  Header h;
  h.count = 1;
  EXPECT_EQ(testkit::read_bytes(a),
            Bytes().add(file_header(h)).rh(10, 0).text("001I ").nul().i32(1).s);
}

// The old file had three records of 4 bytes. Creating it again drops them and leaves 160 header
// bytes, 6 for the descriptor with its terminator and the 128-byte header block, 294 in all.
TEST_F(RecordErrors, ModeTwoRecreatesADirectFile) {
  std::string path = direct_file("d.rec", "2W", 3);
  int unit = 0;
  FileStatus st = 99;
  fb_open_direct(unit, path, kModeCreate, "2W", st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(fb_state(unit)->header.count, 0);
  ASSERT_EQ(fb_close(unit), 0);
  EXPECT_EQ(testkit::read_bytes(path).size(), 160u + 6 + 128);
}

// ---- Records and values --------------------------------------------------------------------

TEST_F(RecordErrors, RecordOperationTable) {
  // The rows share two open units and are not reopened in between, so each must report its own
  // code over an earlier one: du gives ZF_BADMODE for the write and then ZF_EOF for the reads.
  std::string seq = seq_file("seq.rec", 2);
  std::string d = direct_file("d.rec", "3R", 2);
  int su = 0, du = 0;
  FileStatus st = 99;
  fb_open_seq(su, seq, kModeRead, st);
  ASSERT_EQ(st, 0);
  fb_open_direct(du, d, kModeRead, "3R", st);
  ASSERT_EQ(st, 0);
  int closed = 0;
  // Obtains the number of a unit that is not open, so the rows below test a valid number without a
  // file rather than a bad number.
  fb_unit(closed, st);
  ASSERT_GE(closed, 1);

  struct Case {
    const char* what;
    std::function<void(FileStatus&)> run;
    FileStatus expected;
  };
  const Case cases[] = {
      {"read of unit 0", [](FileStatus& s) { fb_read(0, s); }, ZF_BADUNIT},
      {"read of a negative unit", [](FileStatus& s) { fb_read(-4, s); }, ZF_BADUNIT},
      {"write of unit 0", [](FileStatus& s) { fb_write(0, s); }, ZF_BADUNIT},
      {"read of a closed unit", [&](FileStatus& s) { fb_read(closed, s); }, ZF_NOTOPEN},
      {"read_rec of a closed unit", [&](FileStatus& s) { fb_read_rec(closed, 1, s); },
       ZF_NOTOPEN},
      {"write of a closed unit", [&](FileStatus& s) { fb_write(closed, s); }, ZF_NOTOPEN},
      {"read_rec of a sequential file", [&](FileStatus& s) { fb_read_rec(su, 1, s); },
       ZF_BADMODE},
      {"write in mode 1", [&](FileStatus& s) { fb_write(su, s); }, ZF_BADMODE},
      {"write_rec in mode 1", [&](FileStatus& s) { fb_write_rec(du, 1, s); }, ZF_BADMODE},
      {"read_rec of count + 1", [&](FileStatus& s) { fb_read_rec(du, 3, s); }, ZF_EOF},
      {"read_rec of -1", [&](FileStatus& s) { fb_read_rec(du, -1, s); }, ZF_EOF},
  };
  for (const Case& c : cases) {
    FileStatus s = 99;
    c.run(s);
    EXPECT_EQ(s, c.expected) << c.what;
  }
  EXPECT_EQ(fb_close(0), ZF_BADUNIT);
  EXPECT_EQ(fb_close(closed), ZF_NOTOPEN);
  FileStatus s = 99;
  // Succeeds although rows above failed on this unit: a close reports its own outcome, not the
  // status that stuck. The _f form gives the same code both as result and through its argument.
  EXPECT_EQ(fb_close_f(su, s), 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(fb_close_f(su, s), ZF_NOTOPEN);
  EXPECT_EQ(s, ZF_NOTOPEN);
  fb_close(du);

  // Sequential-only refusals on a direct file in mode 3.
  std::string sq = seq_file("s2.rec", 1);
  fb_open_seq(su, sq, kModeUpdate, st);
  fb_write_rec(su, 1, s);
  EXPECT_EQ(s, ZF_BADMODE);
  fb_open_direct(du, d, kModeUpdate, "3R", st);
  fb_write_rec(du, -1, s);
  EXPECT_EQ(s, ZF_EOF);
}

// Runs one failing value call per row on a fresh open. Value calls return nothing, so each failure
// is looked for in two places: the status variable given to fb_read or fb_write, and the unit's
// own status.
TEST_F(RecordErrors, ValueTable) {
  std::string d = direct_file("d.rec", "3R1I", 1);
  std::string s2 = dir.file("s.rec");
  {
    int u = 0;
    FileStatus st = 0;
    fb_open_seq(u, s2, kModeCreate, st);
    fb_write(u, st);
    fb_put_i(1);
    fb_put_i(2);
    fb_put_s("ABCDE");
    fb_put_r(1.0f);
    fb_close(u);
  }
  struct Case {
    const char* what;
    bool direct;  // on a direct record opened for update (record 2 being written), or on
                  // the sequential record read back
    std::function<void()> run;
    FileStatus expected;
  };
  const Case cases[] = {
      {"get R where the descriptor says I", false,
       [] {
         float r;
         fb_get_r(r);
       },
       ZF_TYPE},
      {"get of three I values from a group of two", false,
       [] {
         std::int32_t v[3];
         fb_get_ia(3, v);
       },
       ZF_TYPE},
      {"fifth value of a four-value record", false,
       [] {
         std::int32_t v[2];
         float r;
         char t[5];
         fb_get_ia(2, v);
         fb_get_s(t, 5);
         fb_get_r(r);
         fb_get_r(r);
       },
       ZF_OVERFLOW},
      {"fourth R of a 3R group then I", true,
       [] {
         float r[3] = {1, 2, 3};
         fb_put_ra(3, r);
         fb_put_r(4);
       },
       ZF_TYPE},
      {"put of more values than the group holds", true,
       [] {
         float r[4] = {1, 2, 3, 4};
         fb_put_ra(4, r);
       },
       ZF_TOOSMALL},
      {"multi-value put across two groups", true,
       [] {
         // After two single puts the 3R group has one place left. Two more values would spill into
         // the next group, and a multi-value put must fit in the current one, hence ZF_TOOSMALL.
         float r[2] = {1, 2};
         fb_put_r(0);
         fb_put_r(0);
         fb_put_ra(2, r);
       },
       ZF_TOOSMALL},
      {"put of I into an R group", true, [] { fb_put_i(1); }, ZF_TYPE},
      {"put of S into a typed direct record", true, [] { fb_put_s("A"); }, ZF_TYPE},
      {"put past the last group", true,
       [] {
         float r[3] = {1, 2, 3};
         fb_put_ra(3, r);
         fb_put_i(1);
         fb_put_i(2);
       },
       ZF_OVERFLOW},
      {"string of 256 characters", false, [] { fb_put_s(std::string(256, 'a')); },
       ZF_TOOSMALL},
  };
  for (const Case& c : cases) {
    int u = 0;
    // Keeps being written to by the puts and gets that follow the record call, so it has to
    // outlive them.
    FileStatus st = 99;
    if (c.direct) {
      fb_open_direct(u, d, kModeUpdate, "3R1I", st);
      fb_write(u, st);
    } else {
      fb_open_seq(u, s2, kModeRead, st);
      fb_read(u, st);
    }
    ASSERT_EQ(st, 0) << c.what;
    c.run();
    EXPECT_EQ(st, c.expected) << c.what << ": reported in the caller's status";
    EXPECT_EQ(fb_state(u)->status, c.expected) << c.what << ": kept by the unit";
    fb_close(u);
  }
  // Nothing of the failed puts was stored: record 2 is a template copy plus what fitted.
  int u = 0;
  FileStatus st = 0;
  fb_open_direct(u, d, kModeRead, "3R1I", st);
  int direct_cases = 0;
  for (const Case& c : cases) direct_cases += c.direct ? 1 : 0;
  // Each direct row appends one record whether or not its put succeeded, because fb_write had
  // already started it from the template. With six such rows the count is 1 + 6 = 7.
  EXPECT_EQ(fb_state(u)->header.count, 1 + direct_cases);
  fb_close(u);
}

TEST_F(RecordErrors, StringGetCutAndPadded) {
  std::string path = dir.file("s.rec");
  int u = 0;
  FileStatus st = 0;
  fb_open_seq(u, path, kModeCreate, st);
  fb_write(u, st);
  fb_put_s("ABCDE");
  fb_put_s("ABCDE");
  fb_put_i(9);
  fb_close(u);
  fb_open_seq(u, path, kModeRead, st);
  fb_read(u, st);
  ASSERT_EQ(st, 0);
  char small[3];
  char big[10];
  std::int32_t i = 0;
  // A longer target is filled up with blanks and no terminator is added, so the check takes
  // exactly 10 characters.
  fb_get_s(big, 10);
  EXPECT_EQ(std::string(big, 10), "ABCDE     ");
  EXPECT_EQ(st, 0);
  fb_get_s(small, 3);
  EXPECT_EQ(std::string(small, 3), "ABC");
  EXPECT_EQ(st, ZF_TOOSMALL);
  fb_get_i(i);  // the cursor moved past all five characters
  EXPECT_EQ(i, 9);
  fb_close(u);
}

TEST_F(RecordErrors, HeaderBlockValuesAreBoundedBy128Bytes) {
  std::string path = dir.file("d.rec");
  int u = 0;
  FileStatus st = 0;
  fb_open_direct(u, path, kModeCreate, "2W", st);
  fb_write_rec(u, 0, st);
  std::int32_t v[32];
  for (int k = 0; k < 32; ++k) v[k] = k * 1000;
  fb_put_ia(32, v);
  ASSERT_EQ(st, 0);
  fb_put_l(1);
  EXPECT_EQ(st, ZF_OVERFLOW);
  fb_close(u);

  fb_open_direct(u, path, kModeRead, "2W", st);
  fb_read_rec(u, 0, st);
  ASSERT_EQ(st, 0);
  std::int32_t back[32] = {};
  fb_get_ia(32, back);
  EXPECT_EQ(st, 0);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(back[k], k * 1000);
  std::int16_t w;
  fb_get_w(w);
  EXPECT_EQ(st, ZF_OVERFLOW);
  fb_close(u);
  EXPECT_EQ(testkit::read_bytes(path).size(), 160u + 6 + 128);
}

TEST_F(RecordErrors, ThirteenthGroupOfASequentialRecord) {
  std::string path = dir.file("s.rec");
  int u = 0;
  FileStatus st = 0;
  fb_open_seq(u, path, kModeCreate, st);
  fb_write(u, st);
  fb_put_i(1);
  fb_write(u, st);
  for (int g = 0; g < 13; ++g) {
    // Alternating two types keeps puts from joining, so every put opens a group and closes the one
    // before. After 13 puts 12 groups are closed, the most a sequential record can have, and the
    // 13th is still open.
    if (g % 2) fb_put_c("c");
    else fb_put_w(std::int16_t(g));
  }
  EXPECT_EQ(st, 0) << "the 13th group is still in progress";
  // Storing the record adds the 13th group: ZF_SYNTAX; the close leaves the file open and
  // the record is dropped; a second close rewrites the header.
  EXPECT_EQ(fb_close(u), ZF_SYNTAX);
  EXPECT_TRUE(fb_state(u)->is_open());
  EXPECT_EQ(fb_close(u), 0);
  Header h;
  h.count = 1;
  EXPECT_EQ(testkit::read_bytes(path),
            Bytes().add(file_header(h)).rh(10, 0).text("001I ").nul().i32(1).s);

  // A 14th letter fails at the put that closes the 13th group.
  fb_open_seq(u, path, kModeUpdate, st);
  fb_write(u, st);
  for (int g = 0; g < 14; ++g) {
    if (g % 2) fb_put_c("c");
    else fb_put_w(1);
  }
  EXPECT_EQ(st, ZF_SYNTAX);
  fb_close(u);
}

TEST_F(RecordErrors, GroupsBeyond999ValuesSplit) {
  std::string path = dir.file("s.rec");
  int u = 0;
  FileStatus st = 0;
  fb_open_seq(u, path, kModeCreate, st);
  fb_write(u, st);
  std::vector<std::int16_t> w(1500);
  for (int k = 0; k < 1500; ++k) w[std::size_t(k)] = std::int16_t(k);
  // Joins the 1500 values that follow into one run of 1501. A group's count has three digits, so
  // the run splits into 999 + 502.
  fb_put_w(-1);
  fb_put_wa(1500, w.data());
  fb_put_c("z");
  ASSERT_EQ(st, 0);
  ASSERT_EQ(fb_close(u), 0);
  fb_open_seq(u, path, kModeRead, st);
  fb_read(u, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(fb_state(u)->descriptor.view(), "999W 502W 001C ");
  std::vector<std::int16_t> back(999);
  fb_get_wa(999, back.data());
  EXPECT_EQ(back[0], -1);
  // Position 0 holds the -1, so position k holds k - 1. The second group carries on with 998 and
  // ends with 1499 at position 501.
  EXPECT_EQ(back[998], 997);
  fb_get_wa(502, back.data());
  EXPECT_EQ(back[501], 1499);
  char c[1];
  fb_get_c(c, 1);
  EXPECT_EQ(c[0], 'z');
  EXPECT_EQ(st, 0);
  fb_close(u);
}

TEST_F(RecordErrors, BodyAbove32767BytesIsRefused) {
  std::string path = dir.file("s.rec");
  int u = 0;
  FileStatus st = 0;
  fb_open_seq(u, path, kModeCreate, st);
  fb_write(u, st);
  std::vector<double> d(999, 1.0);
  for (int k = 0; k < 4; ++k) fb_put_da(999, d.data());  // 31968 bytes in 4 groups
  ASSERT_EQ(st, 0);
  fb_put_ca(std::string(770, 'x'));  // 31968 + 770 + 25 + 1 = 32764
  ASSERT_EQ(st, 0);
  // Joins the group of 770 characters, so it adds 3 bytes and no new descriptor entry: 32764 + 3 =
  // 32767, the largest signed 16-bit number.
  fb_put_ca("abc");  // a body of 32767 bytes: the most a record header can tell
  ASSERT_EQ(st, 0);
  fb_put_ca("d");
  EXPECT_EQ(st, ZF_OVERFLOW);
  // The refused character is left out but the record survives: it is stored here without it and
  // reads back with the full length of 32767.
  EXPECT_EQ(fb_close(u), 0);
  fb_open_seq(u, path, kModeRead, st);
  fb_read(u, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(fb_state(u)->current.length, 32767);
  fb_close(u);
}

// A failure stays with the unit: later record calls do their work yet still report it, even into
// another status variable, until the unit is opened again. The close returns 0 all the same.
TEST_F(RecordErrors, StickyUntilReopened) {
  std::string path = direct_file("d.rec", "2I", 3);
  int u = 0;
  FileStatus st = 99;
  fb_open_direct(u, path, kModeUpdate, "2I", st);
  ASSERT_EQ(st, 0);
  fb_write_rec(u, 2, st);
  fb_put_r(1.0f);  // the record holds I values
  EXPECT_EQ(st, ZF_TYPE);
  FileStatus later = 99;
  fb_read_rec(u, 1, later);  // succeeds, reports the earlier failure
  EXPECT_EQ(later, ZF_TYPE);
  std::int32_t v[2] = {};
  fb_get_ia(2, v);
  EXPECT_EQ(v[0], 2147483647);
  fb_write(u, later);
  EXPECT_EQ(later, ZF_TYPE);
  fb_write_rec(u, 1, later);
  EXPECT_EQ(later, ZF_TYPE);
  fb_read(u, later);  // the pending record 1 is stored, record 2 read
  EXPECT_EQ(later, ZF_TYPE);
  EXPECT_EQ(fb_close(u), 0);
  fb_open_direct(u, path, kModeRead, "2I", st);
  EXPECT_EQ(st, 0);
  fb_read_rec(u, 1, st);
  EXPECT_EQ(st, 0) << "a reopened unit starts clean";
  // An end of file is a failure like any other.
  fb_read_rec(u, 4, st);
  EXPECT_EQ(st, ZF_EOF);
  fb_read_rec(u, 1, st);
  EXPECT_EQ(st, ZF_EOF);
  fb_close(u);
}

// Value calls are silently ignored both when the last used unit has been closed and when there is
// no current unit: the caller's variable keeps its 55 and the closed unit's status stays 0.
TEST_F(RecordErrors, PutsAndGetsWithoutAnOpenCurrentUnitDoNothing) {
  std::string path = seq_file("s.rec", 1);
  int u = 0;
  FileStatus st = 0;
  fb_open_seq(u, path, kModeRead, st);
  fb_read(u, st);
  fb_close(u);
  std::int32_t i = 55;
  fb_get_i(i);
  fb_put_i(3);
  EXPECT_EQ(i, 55);
  EXPECT_EQ(fb_state(u)->status, 0);
  fb_close_all();  // no current unit at all
  fb_get_i(i);
  fb_put_i(3);
  EXPECT_EQ(i, 55);
}

TEST_F(RecordErrors, ReadRecOfCountPlusOneAndOfZero) {
  std::string path = dir.file("d.rec");
  int u = 0;
  FileStatus st = 0;
  fb_open_direct(u, path, kModeCreate, "1D", st);
  fb_write_rec(u, 0, st);
  fb_put_d(0.5);
  fb_write(u, st);
  fb_put_d(1.5);
  fb_write(u, st);
  fb_put_d(2.5);
  fb_close(u);
  // "D" matches the stored "1D", since a letter without a count stands for one value.
  fb_open_direct(u, path, kModeRead, "D", st);
  ASSERT_EQ(fb_state(u)->header.count, 2);
  fb_read_rec(u, 3, st);
  EXPECT_EQ(st, ZF_EOF);
  // Reopening clears the end-of-file status, which would otherwise stick and spoil the checks of
  // st below.
  fb_close(u);
  fb_open_direct(u, path, kModeRead, "D", st);
  double d = 0;
  fb_read_rec(u, 0, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(fb_state(u)->record, 0);
  // Reading the header block leaves the position at 294, where record 1 begins: 160 header bytes,
  // 6 of descriptor and terminator, 128 of header block.
  EXPECT_EQ(fb_state(u)->position, 160 + 6 + 128);
  fb_get_d(d);
  EXPECT_EQ(d, 0.5);
  fb_read_rec(u, 2, st);
  fb_get_d(d);
  EXPECT_EQ(d, 2.5);
  fb_read_rec(u, 1, st);
  fb_get_d(d);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(st, 0);
  fb_close(u);
}

TEST_F(RecordErrors, WriteRecBeyondTheEndFillsWithTemplateCopies) {
  // A typed direct file of 2 records of "1L 1C 1W 1I 1R 1D": every undefined value.
  std::string path = direct_file("d.rec", "LCWIRD", 2);
  int u = 0;
  FileStatus st = 0;
  fb_open_direct(u, path, kModeUpdate, "LCWIRD", st);
  // Record 5 of a file of two makes the call write records 3 and 4 from the template first, so
  // that there is no gap. Record 5 is not counted until it is stored.
  fb_write_rec(u, 5, st);
  ASSERT_EQ(st, 0);
  fb_put_l(0);
  fb_put_c("k");
  fb_put_w(-3);
  EXPECT_EQ(fb_state(u)->header.count, 4) << "records 3 and 4 written, 5 pending";
  ASSERT_EQ(fb_close(u), 0);
  Header h;
  h.kind = 0;
  h.data_start = 160 + 30 + 1;
  h.count = 5;
  // In a direct file this offset is the end of the last record, 191 + 128 + 5 * 20 = 419. In a
  // sequential file it is where the last record starts.
  h.last = h.data_start + 128 + 5 * 20;
  Bytes tmpl;
  // One undefined value for each letter of the layout, 1 + 1 + 2 + 4 + 4 + 8 = 20 bytes. The three
  // values put into record 5 cover the first 4, and the rest must stay as in the template.
  tmpl.u8(1).text("*").i16(32767).i32(2147483647).f32(kFmax).f64(1.7976931348623157e308);
  ASSERT_EQ(tmpl.s.size(), 20u);
  Bytes e;
  e.add(file_header(h)).text("001L 001C 001W 001I 001R 001D ").nul().zeros(128);
  for (int k = 0; k < 4; ++k) e.add(tmpl.s);
  e.u8(0).text("k").i16(-3).add(tmpl.s.substr(4));
  EXPECT_EQ(testkit::read_bytes(path), e.s) << testkit::hex(testkit::read_bytes(path));
  // The R value starts at byte 8, after L, C, W and I. The largest float is 7F7FFFFF in
  // hexadecimal, stored low byte first.
  EXPECT_EQ(tmpl.s.substr(8, 4), "\xff\xff\x7f\x7f");

  // A record number whose offset cannot be held in 32 bits is refused.
  fb_open_direct(u, path, kModeUpdate, "LCWIRD", st);
  // At 20 bytes a record the offset is far beyond 32 bits. The call must refuse before filling any
  // gap, and the comparison below shows the file unchanged.
  fb_write_rec(u, std::numeric_limits<int>::max(), st);
  EXPECT_EQ(st, ZF_OVERFLOW);
  fb_close(u);
  EXPECT_EQ(testkit::read_bytes(path), e.s);
}

// A write to a sequential file goes after the last record even when reading stopped earlier. After
// 2 or 4 of 5 records, writing at the reading position would overwrite the records not yet read.
TEST_F(RecordErrors, UpdateAppendsAfterPartialReads) {
  for (int reads : {2, 4}) {
    std::string path = seq_file("s" + std::to_string(reads) + ".rec", 5);
    std::string before = testkit::read_bytes(path);
    int u = 0;
    FileStatus st = 0;
    fb_open_seq(u, path, kModeUpdate, st);
    ASSERT_EQ(st, 0);
    // Mode 3 stands after the last record; reading starts over from the first.
    fb_state(u)->record = 0;
    fb_state(u)->position = 160;
    fb_state(u)->stream.seek(160);
    for (int k = 1; k <= reads; ++k) {
      fb_read(u, st);
      std::int32_t v = 0;
      fb_get_i(v);
      EXPECT_EQ(v, k);
    }
    fb_write(u, st);
    fb_put_i(6);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(fb_close(u), 0);
    std::string after = testkit::read_bytes(path);
    Header h;
    h.count = 6;
    // Five records of 14 bytes, a 4-byte record header and a 10-byte body, lie before the new one,
    // so it starts at 230.
    h.last = 160 + 5 * 14;
    EXPECT_EQ(after.substr(0, 160), file_header(h));
    EXPECT_EQ(after.substr(160, before.size() - 160), before.substr(160)) << reads;
    EXPECT_EQ(after.substr(before.size()), Bytes().rh(10, 10).text("001I ").nul().i32(6).s);
  }
}

// ---- Damaged files: counts, offsets and lengths are checked before use -------------------------

TEST_F(RecordErrors, DamagedHeadersAndRecordHeaders) {
  auto rec = [](int v, int prev) {
    return Bytes().rh(10, prev).text("001I ").nul().i32(v).s;
  };
  struct Case {
    const char* what;
    Header h;
    std::string body;
    int mode;
    FileStatus open;  // the open's status
  };
  Header neg;
  neg.count = -1;
  Header many;
  many.count = 1000;
  // Inside the file, so only the count of 1000 is impossible for a file with a single 14-byte
  // record.
  many.last = 160;
  Header lastout;
  lastout.count = 1;
  lastout.last = 4000;
  Header lastneg;
  lastneg.count = 1;
  lastneg.last = -5;
  Header lowstart;
  lowstart.count = 1;
  lowstart.data_start = 10;
  Header one;
  one.count = 1;
  const Case cases[] = {
      {"negative count", neg, rec(1, 0), 1, ZF_READ},
      {"count beyond the file", many, rec(1, 0), 1, ZF_READ},
      {"count beyond the file, update", many, rec(1, 0), 3, ZF_READ},
      {"last record offset beyond the file", lastout, rec(1, 0), 3, ZF_READ},
      {"negative last record offset", lastneg, rec(1, 0), 3, ZF_READ},
      {"data start inside the header", lowstart, rec(1, 0), 1, ZF_READ},
      {"last record body negative", one, Bytes().rh(-2, 0).i32(0).s, 3, ZF_READ},
      {"last record body beyond the file", one, Bytes().rh(400, 0).i32(0).s, 3, ZF_READ},
  };
  for (const Case& c : cases) {
    std::string path = dir.file("dmg.rec");
    std::string bytes = file_header(c.h) + c.body;
    testkit::write_bytes(path, bytes);
    int u = 0;
    FileStatus st = 99;
    fb_open_seq(u, path, c.mode, st);
    EXPECT_EQ(st, c.open) << c.what;
    if (st == 0) fb_close(u);
    // A refused open must not rewrite the header, not even in mode 3.
    EXPECT_EQ(testkit::read_bytes(path), bytes) << c.what << ": left unchanged";
  }

  // A record header with a negative length met by a read; a body whose descriptor has no
  // terminator; a descriptor that promises more values than the body holds.
  {
    Header h;
    h.count = 3;
    // The second record starts at 174 and takes 8 bytes, 4 of header and 4 of body, so the third
    // starts at 182. Mode 1 opens the file without complaint, and the damage shows when the
    // records are read.
    h.last = 160 + 14 + 8;
    Bytes b;
    b.add(file_header(h)).add(rec(1, 0)).rh(4, 10).text("001I").rh(-1, 4).i32(0);
    std::string path = dir.file("walk.rec");
    testkit::write_bytes(path, b.s);
    int u = 0;
    FileStatus st = 0;
    fb_open_seq(u, path, kModeRead, st);
    ASSERT_EQ(st, 0);
    fb_read(u, st);
    EXPECT_EQ(st, 0);
    fb_read(u, st);
    EXPECT_EQ(st, ZF_SYNTAX) << "a descriptor without its terminator";
    std::int32_t v = 77;
    fb_get_i(v);
    EXPECT_EQ(v, 77);
    FileStatus st2 = 0;
    // The read moves on past the damaged second record, because that record's own length still
    // tells where the next begins. The new failure then replaces the ZF_SYNTAX.
    fb_read(u, st2);
    EXPECT_EQ(st2, ZF_READ) << "a negative body length";
    fb_close(u);
  }
  {
    Header h;
    h.count = 1;
    Bytes b;
    b.add(file_header(h)).rh(10, 0).text("003I ").nul().i32(5);
    std::string path = dir.file("short.rec");
    testkit::write_bytes(path, b.s);
    int u = 0;
    FileStatus st = 0;
    fb_open_seq(u, path, kModeRead, st);
    fb_read(u, st);
    ASSERT_EQ(st, 0);
    std::int32_t v = 0;
    fb_get_i(v);
    EXPECT_EQ(v, 5);
    fb_get_i(v);
    EXPECT_EQ(st, ZF_OVERFLOW) << "the values stop at the body's end";
    fb_close(u);
  }
  // Direct files: the records that the header counts must lie within the file.
  {
    Header h;
    h.kind = 0;
    h.data_start = 166;
    h.count = 3;
    h.last = 166 + 128 + 36;
    // Three 3R records need 36 bytes and 24 are present, so the open itself refuses the file.
    std::string bytes = Bytes().add(file_header(h)).text("003R ").nul().zeros(128).zeros(24).s;
    std::string path = dir.file("dd.rec");
    testkit::write_bytes(path, bytes);
    int u = 0;
    FileStatus st = 0;
    fb_open_direct(u, path, kModeUpdate, "3R", st);
    EXPECT_EQ(st, ZF_READ);
    // A negative count must be refused as such: the file now ends after the header block, so there
    // is no record data to compare it with.
    h.count = -2;
    testkit::write_bytes(path, Bytes().add(file_header(h)).text("003R ").nul().zeros(128).s);
    fb_open_direct(u, path, kModeRead, "3R", st);
    EXPECT_EQ(st, ZF_READ);
  }
}

TEST_F(RecordErrors, RecordWalkStopsAtTheHeaderCount) {
  // Three records in the file, but the header counts two (a run that ended between storing
  // a record and rewriting the header).
  Header h;
  h.count = 2;
  // Record 2 starts at 174. The uncounted third record starts at 188, which is where the update
  // below must write.
  h.last = 160 + 14;
  Bytes b;
  b.add(file_header(h));
  b.rh(10, 0).text("001I ").nul().i32(1);
  b.rh(10, 10).text("001I ").nul().i32(2);
  b.rh(10, 10).text("001I ").nul().i32(3);
  std::string path = dir.file("s.rec");
  testkit::write_bytes(path, b.s);
  int u = 0;
  FileStatus st = 0;
  fb_open_seq(u, path, kModeRead, st);
  std::int32_t v = 0;
  fb_read(u, st);
  fb_read(u, st);
  fb_get_i(v);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(st, 0);
  fb_read(u, st);
  EXPECT_EQ(st, ZF_EOF);
  fb_close(u);
  // An update appends after record 2, over the uncounted bytes.
  fb_open_seq(u, path, kModeUpdate, st);
  fb_write(u, st);
  fb_put_i(30);
  fb_close(u);
  Header h2;
  h2.count = 3;
  h2.last = 160 + 28;
  std::string after = testkit::read_bytes(path);
  EXPECT_EQ(after.substr(0, 160), file_header(h2));
  // The replacement is as long as the record it covers, so the file ends with it and nothing of
  // the old third record remains.
  EXPECT_EQ(after.substr(160 + 28), Bytes().rh(10, 10).text("001I ").nul().i32(30).s);
}

// ---- Closes whose writes fail ----------------------------------------------------------------

TEST_F(RecordErrors, CloseReportsAFailedHeaderRewriteOrStreamClose) {
  // A full disk from the open on: every write fails; the stream holds the header and the
  // record until the close writes them back.
  const std::string full = dir.file("full.rec");
  int u = 0;
  FileStatus st = 99;
  fb_open_seq(u, full, kModeCreate, st);
  ASSERT_EQ(st, 0);
  {
    // Set up after the open, so the create succeeds, and lifted at the end of the block, so the
    // same file can be created again below.
    testkit::FaultGuard disk_full(platform::FaultKind::write, "full.rec", 1, ENOSPC);
    fb_write(u, st);
    fb_put_i(1);
    EXPECT_EQ(fb_close(u), ZF_WRITE);
  }
  EXPECT_FALSE(fb_state(u)->is_open()) << "the unit is closed all the same";
  EXPECT_EQ(fb_close(u), ZF_NOTOPEN);
  FileStatus cs = 0;
  fb_open_seq(u, full, kModeCreate, st);
  ASSERT_EQ(st, 0);
  {
    testkit::FaultGuard disk_full(platform::FaultKind::write, "full.rec", 1, ENOSPC);
    // No record was written this time, so the failure comes from the header alone. Both the result
    // and the argument must carry it.
    EXPECT_EQ(fb_close_f(u, cs), ZF_WRITE);
  }
  EXPECT_EQ(cs, ZF_WRITE);

  // Records that overflow the stream's window make it write back and fail: the record
  // operation that stores them reports ZF_WRITE, which then sticks to the unit.
  fb_open_seq(u, full, kModeCreate, st);
  ASSERT_EQ(st, 0);
  testkit::FaultGuard disk_full(platform::FaultKind::write, "full.rec", 1, ENOSPC);
  std::vector<double> big(999, 2.0);
  FileStatus ws = 0;
  int writes = 0;
  // Each record takes 31993 bytes with its header and is stored by the next fb_write, so the
  // failure appears in a later call than the puts. The limit of 10 ends the loop if no failure
  // comes.
  while (writes < 10) {
    fb_write(u, ws);
    ++writes;
    if (ws != 0) break;
    for (int k = 0; k < 4; ++k) fb_put_da(999, big.data());
  }
  EXPECT_EQ(ws, ZF_WRITE);
  // By the fourth call at most three records, about 96000 bytes, have been handed to the stream,
  // so its window must overflow within that amount.
  EXPECT_LE(writes, 4);
  FileStatus again = 0;
  fb_write(u, again);  // a new record starts; the failure sticks
  EXPECT_EQ(again, ZF_WRITE);
  fb_put_i(1);
  // The pending record cannot be stored on the failed stream: the first close leaves the
  // file open, the second one closes it and reports the failed header rewrite.
  EXPECT_EQ(fb_close(u), ZF_WRITE);
  EXPECT_TRUE(fb_state(u)->is_open());
  EXPECT_EQ(fb_close(u), ZF_WRITE);
  EXPECT_FALSE(fb_state(u)->is_open());
}

}  // namespace
