// The unit table: open statuses, close, inquiry, statement/unit mismatches, direct files
// and formatted text files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "core/fileunits.h"
#include "platform/fs.h"
#include "platform/text_stream.h"
#include "tools/testkit/testkit.h"

using namespace core;

namespace {

std::string B(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += char(c);
  return s;
}

struct Units : ::testing::Test {
  testkit::TempDir dir;
  std::string name(const char* n) { return dir.sys() + "\\" + n; }
  std::string path(const char* n) { return dir.file(n); }
  void TearDown() override {
    for (int u = 1; u <= 999; ++u) close_unit(u);
  }
};

}  // namespace

TEST_F(Units, OpenStatuses) {
  struct Case {
    OpenStatus status;
    bool exists;
    FileStatus result;
    const char* content_after;  // nullptr: no file afterwards
  } cases[] = {
      {OpenStatus::old_file, false, ZF_NOTFOUND, nullptr},
      {OpenStatus::old_file, true, 0, "keep"},
      {OpenStatus::new_file, false, 0, ""},
      {OpenStatus::new_file, true, ZF_CREATE, "keep"},
      {OpenStatus::unknown, false, 0, ""},
      {OpenStatus::unknown, true, 0, "keep"},
      {OpenStatus::replace, false, 0, ""},
      {OpenStatus::replace, true, 0, ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(k++);
    platform::remove_file(path("f.txt"));
    if (c.exists) testkit::write_bytes(path("f.txt"), "keep");
    FileStatus st = 99;
    EXPECT_EQ(open_unit(40, name("f.txt"), text_file(c.status), st), c.result);
    EXPECT_EQ(st, c.result);
    EXPECT_EQ(unit_is_open(40), c.result == 0);
    close_unit(40);
    if (c.content_after) EXPECT_EQ(testkit::read_bytes(path("f.txt")), c.content_after);
    else EXPECT_FALSE(testkit::exists(path("f.txt")));
  }
}

TEST_F(Units, FailureMessagesNameTheStatementUnitFileAndReason) {
  FileStatus st;
  open_unit(41, name("missing.dat"), segmented_file(OpenStatus::old_file), st);
  EXPECT_EQ(last_unit_error(), "File error on unit 41, file \"" + name("missing.dat") + "\": open: file not found");
  int a;
  read_record(41, {&a}, st);
  EXPECT_EQ(st, ZF_NOTOPEN);
  EXPECT_EQ(last_unit_error(), "File error on unit 41: read: unit not open");
  EXPECT_EQ(write_record(0, {1}, st), ZF_BADUNIT);
  EXPECT_EQ(write_record(1000, {1}, st), ZF_BADUNIT);
  EXPECT_EQ(last_unit_error(), "File error on unit 1000: write: unit number outside 1 to 999");
}

TEST_F(Units, StatementsMustFitTheUnit) {
  open_unit(42, name("t.txt"), text_file());
  open_unit(43, name("s.bin"), segmented_file());
  open_unit(44, name("d.bin"), direct_file(8));
  FileStatus st;
  int a = 0;
  EXPECT_EQ(write_record(42, {1}, st), ZF_BADMODE);
  EXPECT_EQ(read_record(44, {&a}, st), ZF_BADMODE);
  EXPECT_EQ(write_fmt(43, "(I4)", {1}, st), ZF_BADMODE);
  EXPECT_EQ(write_list(44, {1}, st), ZF_BADMODE);
  EXPECT_EQ(write_direct(43, 1, {1}, st), ZF_BADMODE);
  EXPECT_EQ(read_direct(42, 1, {&a}, st), ZF_BADMODE);
  // A direct file needs a record length.
  EXPECT_EQ(open_unit(45, name("z.bin"), direct_file(0), st), ZF_BADMODE);
}

TEST_F(Units, CloseKeepsOrDeletesAndScratchGoesAway) {
  open_unit(46, name("k.txt"), text_file(OpenStatus::new_file));
  write_line(46, "x");
  close_unit(46, CloseMode::keep);
  EXPECT_EQ(testkit::read_bytes(path("k.txt")), "x\r\n");
  open_unit(46, name("k.txt"), text_file(OpenStatus::old_file));
  close_unit(46, CloseMode::remove);
  EXPECT_FALSE(testkit::exists(path("k.txt")));
  // Closing a unit that is not open does nothing.
  FileStatus st = 5;
  EXPECT_EQ(close_unit(46, CloseMode::keep, st), 0);
  EXPECT_EQ(st, 0);

  open_unit(47, "", segmented_file(OpenStatus::scratch));
  std::string scratch = unit_name(47);
  ASSERT_FALSE(scratch.empty());
  EXPECT_TRUE(inquire_exists(scratch));
  write_record(47, {1, 2});
  rewind_unit(47);
  int a = 0, b = 0;
  read_record(47, {&a, &b});
  EXPECT_EQ(b, 2);
  EXPECT_TRUE(inquire_unit(47).scratch);
  close_unit(47, CloseMode::keep);
  EXPECT_FALSE(inquire_exists(scratch));
}

TEST_F(Units, OpeningAnOpenUnitClosesItFirst) {
  open_unit(48, name("a.bin"), segmented_file(OpenStatus::replace));
  write_record(48, {7});
  open_unit(48, name("b.bin"), segmented_file(OpenStatus::replace));
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("a.bin"))), testkit::hex(B({0x4B, 4, 7, 0, 0, 0, 4, 0x82})));
  EXPECT_EQ(unit_name(48), name("b.bin"));
}

TEST_F(Units, InquiryByUnitAndByName) {
  EXPECT_FALSE(unit_is_open(50));
  EXPECT_EQ(unit_name(50), "");
  EXPECT_FALSE(inquire_unit(50).open);
  // A fixed-length name: trailing blanks do not count.
  open_unit(50, name("Data.Txt") + "      ", text_file(OpenStatus::replace));
  EXPECT_TRUE(unit_is_open(50));
  EXPECT_EQ(unit_name(50), name("Data.Txt"));
  UnitInfo info = inquire_unit(50);
  EXPECT_TRUE(info.open);
  EXPECT_EQ(info.form, Form::formatted);
  EXPECT_EQ(info.access, Access::sequential);
  open_unit(51, name("rec.bin"), direct_file(12));
  EXPECT_EQ(inquire_unit(51).record_length, 12);
  EXPECT_EQ(inquire_unit(51).access, Access::direct);

  // The same file by another spelling: case, a "." component, doubled separators.
  EXPECT_EQ(unit_of_file(name("data.txt")), 50);
  EXPECT_EQ(unit_of_file(dir.sys() + "\\.\\\\DATA.TXT"), 50);
  EXPECT_EQ(unit_of_file(name("other.txt")), 0);
  EXPECT_EQ(unit_of_file(""), 0);
  // Opening it on a second unit is refused.
  FileStatus st;
  EXPECT_EQ(open_unit(52, name("DATA.TXT"), text_file(), st), ZF_OPEN);
  EXPECT_NE(last_unit_error().find("already open on unit 50"), std::string::npos);

  EXPECT_TRUE(inquire_exists(name("data.txt")));
  EXPECT_TRUE(inquire_exists(name("Data.Txt") + "   "));
  EXPECT_FALSE(inquire_exists(name("nothing.txt")));
  EXPECT_FALSE(inquire_exists("   "));
}

TEST_F(Units, FreeUnitScansUpward) {
  open_unit(3, name("u3"), text_file());
  open_unit(4, name("u4"), text_file());
  EXPECT_EQ(free_unit(3), 5);
  EXPECT_EQ(free_unit(4), 5);
  EXPECT_EQ(free_unit(1), 1);
  EXPECT_EQ(free_unit(0), 1);
  EXPECT_EQ(free_unit(999), 999);
  EXPECT_EQ(free_unit(1000), -1);
  open_unit(999, name("u999"), text_file());
  EXPECT_EQ(free_unit(999), -1);
}

TEST_F(Units, ReadOnlyUnitRefusesWrites) {
  testkit::write_bytes(path("ro.txt"), "a\r\n");
  OpenOptions spec = text_file(OpenStatus::old_file);
  spec.read_only = true;
  open_unit(53, name("ro.txt"), spec);
  EXPECT_TRUE(inquire_unit(53).read_only);
  std::string line;
  read_line(53, line);
  EXPECT_EQ(line, "a");
  FileStatus st;
  EXPECT_EQ(write_line(53, "b", st), ZF_BADMODE);
  close_unit(53);
  EXPECT_EQ(testkit::read_bytes(path("ro.txt")), "a\r\n");
}

// ---------------------------------------------------------------------------------------
// Direct files.

TEST_F(Units, DirectRecordsByNumber) {
  open_unit(60, name("dir.bin"), direct_file(8, OpenStatus::replace));
  write_direct(60, 3, {3, 3.5f});
  write_direct(60, 1, {1, -1.0f});
  int i = 0;
  float f = 0;
  read_direct(60, 3, {&i, &f});
  EXPECT_EQ(i, 3);
  EXPECT_EQ(f, 3.5f);
  read_direct(60, 1, {&i, &f});
  EXPECT_EQ(i, 1);
  EXPECT_EQ(f, -1.0f);
  // Record 2 was never written but lies inside the file: zero bytes.
  i = 9;
  f = 9;
  read_direct(60, 2, {&i, &f});
  EXPECT_EQ(i, 0);
  EXPECT_EQ(f, 0.0f);
  // Record 4 lies past the end: no such record.
  FileStatus st;
  EXPECT_EQ(read_direct(60, 4, {&i}, st), ZF_EOF);
  EXPECT_EQ(read_direct(60, 0, {&i}, st), ZF_EOF);
  // Reading beyond the record length is an error; so is writing beyond it.
  EXPECT_EQ(read_direct(60, 1, {&i, &f, &i}, st), ZF_OVERFLOW);
  EXPECT_EQ(write_direct(60, 1, {1, 2, 3}, st), ZF_OVERFLOW);
  // A shorter write fills the record with zero bytes.
  write_direct(60, 1, {5});
  close_unit(60);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("dir.bin"))),
            testkit::hex(B({5, 0, 0, 0, 0, 0, 0, 0,             // record 1
                            0, 0, 0, 0, 0, 0, 0, 0,             // record 2, a hole
                            3, 0, 0, 0, 0, 0, 0x60, 0x40})));  // record 3

  // Reopened: the records are there, record 4 is not.
  open_unit(60, name("dir.bin"), direct_file(8, OpenStatus::old_file));
  read_direct(60, 3, {&i, &f});
  EXPECT_EQ(f, 3.5f);
  EXPECT_EQ(read_direct(60, 4, {&i}, st), ZF_EOF);
  char raw[8];
  read_direct_bytes(60, 1, raw, 8);
  EXPECT_EQ(std::string(raw, 8), B({5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read_direct_bytes(60, 1, raw, 9, st), ZF_OVERFLOW);
}

TEST_F(Units, DirectRecordsAtRandomAcrossTheWindow) {
  const int n = 30000, recl = 12;
  open_unit(61, name("rand.bin"), direct_file(recl, OpenStatus::replace));
  std::vector<int> order(n);
  for (int k = 0; k < n; ++k) order[k] = k + 1;
  std::mt19937 rng(3);
  std::shuffle(order.begin(), order.end(), rng);
  for (int k : order) write_direct(61, k, {k, float(k) * 0.25f, -k});
  std::shuffle(order.begin(), order.end(), rng);
  for (int k : order) {
    int a, c;
    float b;
    read_direct(61, k, {&a, &b, &c});
    ASSERT_EQ(a, k);
    ASSERT_EQ(b, float(k) * 0.25f);
    ASSERT_EQ(c, -k);
  }
  close_unit(61);
  std::string bytes = testkit::read_bytes(path("rand.bin"));
  ASSERT_EQ(bytes.size(), std::size_t(n) * recl);
  // Record 1234 by hand.
  EXPECT_EQ(bytes.substr(1233 * 12, 4), B({0xd2, 0x04, 0, 0}));
}

TEST_F(Units, DirectRecordsLongerThanTheBuffer) {
  const int recl = 100000;
  open_unit(62, name("big.bin"), direct_file(recl, OpenStatus::replace));
  std::string a(recl, 'a'), b(recl - 10, 'b');
  write_direct_bytes(62, 2, a.data(), a.size());
  write_direct_bytes(62, 1, b.data(), b.size());
  std::string back(recl, '\0');
  read_direct_bytes(62, 1, back.data(), back.size());
  EXPECT_EQ(back, b + std::string(10, '\0'));
  read_direct_bytes(62, 2, back.data(), back.size());
  EXPECT_EQ(back, a);
  FileStatus st;
  EXPECT_EQ(read_direct_bytes(62, 3, back.data(), 4, st), ZF_EOF);
}

// A record that the file holds only in part is a read error, never zero bytes taken for
// data: a file cut inside its last record, a direct file linked to /dev/null (which keeps
// nothing that is written to it), for records in the cache's pages and for records longer
// than the buffer. A record wholly past the end stays the end of the file.
TEST_F(Units, DirectRecordsTheFileHoldsOnlyInPartAreReadErrors) {
  struct Case {
    const char* what;
    int recl;
    int written;        // records written through the unit (0: the file is made by hand)
    std::string bytes;  // the file made by hand
    long long rec;      // the record read
    FileStatus result;
  } cases[] = {
      {"one byte short", 8, 0, std::string(15, '\x11'), 2, ZF_READ},
      {"one byte short, first record whole", 8, 0, std::string(15, '\x11'), 1, 0},
      {"past the end of a cut file", 8, 0, std::string(15, '\x11'), 3, ZF_EOF},
      {"a record cut to one byte", 20, 0, std::string(1, '\x11'), 1, ZF_READ},
      {"long record one byte short", 100000, 0, std::string(99999, '\x11'), 1, ZF_READ},
      {"/dev/null, record 1 after the cache moved on", 20, 10000, {}, 1, ZF_READ},
      {"/dev/null, the last record still in the cache", 20, 10000, {}, 10000, 0},
      {"/dev/null, past the last record", 20, 10000, {}, 10001, ZF_EOF},
      {"/dev/null, a long record", 100000, 1, {}, 1, ZF_READ},
  };
  int unit = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "short" + std::to_string(unit) + ".bin";
    if (c.written == 0) {
      testkit::write_bytes(path(file.c_str()), c.bytes);
    } else {
      std::filesystem::create_symlink("/dev/null", path(file.c_str()));
    }
    open_unit(unit, name(file.c_str()), direct_file(c.recl, OpenStatus::old_file));
    std::string rec(std::size_t(c.recl), '\x22');
    for (int k = 1; k <= c.written; ++k) write_direct_bytes(unit, k, rec.data(), rec.size());
    std::string back(std::size_t(c.recl), '\x33');
    FileStatus st = 1;
    EXPECT_EQ(read_direct_bytes(unit, c.rec, back.data(), back.size(), st), c.result) << last_unit_error();
    EXPECT_EQ(st, c.result);
    if (c.result == ZF_READ) {
      EXPECT_NE(last_unit_error().find("read: short read: record " + std::to_string(c.rec)), std::string::npos)
          << last_unit_error();
      EXPECT_EQ(back, std::string(std::size_t(c.recl), '\x33'));  // nothing taken for data
    } else if (c.result == 0) {
      EXPECT_EQ(back, c.written ? rec : c.bytes.substr(0, std::size_t(c.recl)));
    }
    // The item form reports the same.
    int v = 0;
    EXPECT_EQ(read_direct(unit, c.rec, {&v}, st), c.result);
    close_unit(unit);
    ++unit;
  }
}

// ---------------------------------------------------------------------------------------
// Formatted text files.

TEST_F(Units, TextLinesEndWithCrLfAndReadWithEitherEnd) {
  open_unit(70, name("t.txt"), text_file(OpenStatus::replace));
  write_line(70, "first");
  write_fmt(70, "(3F10.3,I6)", {1.0f, 2.0f, 3.0f, 4});
  write_list(70, {1, 2.5f});
  write_line(70, "");
  close_unit(70);
  EXPECT_EQ(testkit::read_bytes(path("t.txt")),
            "first\r\n     1.000     2.000     3.000     4\r\n 1 2.500000\r\n\r\n");

  testkit::write_bytes(path("mixed.txt"), "a\r\nb\nc\r\r\n\nlast");
  open_unit(71, name("mixed.txt"), text_file(OpenStatus::old_file));
  std::string line;
  const char* expected[] = {"a", "b", "c\r", "", "last"};
  for (const char* e : expected) {
    read_line(71, line);
    EXPECT_EQ(line, e);
  }
  FileStatus st;
  EXPECT_EQ(read_line(71, line, st), ZF_EOF);
  EXPECT_EQ(read_line(71, line, st), ZF_EOF);
}

TEST_F(Units, LinesLongerThanTheBuffer) {
  std::string longline(200000, 'x');
  longline[100000] = 'y';
  testkit::write_bytes(path("long.txt"), "s\r\n" + longline + "\r\n" + longline + "\nz");
  open_unit(72, name("long.txt"), text_file(OpenStatus::old_file));
  std::string line;
  read_line(72, line);
  EXPECT_EQ(line, "s");
  read_line(72, line);
  EXPECT_EQ(line, longline);
  read_line(72, line);
  EXPECT_EQ(line, longline);
  read_line(72, line);
  EXPECT_EQ(line, "z");
  // And written back.
  open_unit(73, name("long2.txt"), text_file(OpenStatus::replace));
  write_line(73, longline);
  close_unit(73);
  EXPECT_EQ(testkit::read_bytes(path("long2.txt")), longline + "\r\n");
}

TEST_F(Units, ALineBeyondTheLongestTextLineIsAReadError) {
  // Up to the longest text line a line is read whole; an endless device and a longer line
  // end with the read error after at most that much, both for a line and a formatted read.
  const std::string most(platform::kMaxTextLine, 'x');
  testkit::write_bytes(path("edge.txt"), most + "\r\n" + most + "x\r\nlast\r\n");
  std::filesystem::create_symlink("/dev/zero", path("zero.txt"));
  open_unit(74, name("edge.txt"), text_file(OpenStatus::old_file));
  std::string line;
  FileStatus st = 0;
  EXPECT_EQ(read_line(74, line, st), 0);
  EXPECT_EQ(line, most);
  EXPECT_EQ(read_line(74, line, st), ZF_READ);
  EXPECT_NE(last_unit_error().find("line longer than 1048576 characters"), std::string::npos)
      << last_unit_error();
  open_unit(75, name("zero.txt"), text_file(OpenStatus::old_file));
  EXPECT_EQ(read_line(75, line, st), ZF_READ);
  rewind_unit(75);
  int n = 0;
  EXPECT_EQ(read_fmt(75, "(I5)", {&n}, st), ZF_READ);
}

TEST_F(Units, TextWritesAfterReadingOrRewindCutTheFile) {
  testkit::write_bytes(path("cut.txt"), "one\r\ntwo\r\nthree\r\n");
  open_unit(74, name("cut.txt"), text_file(OpenStatus::old_file));
  std::string line;
  read_line(74, line);
  write_line(74, "TWO");
  close_unit(74);
  EXPECT_EQ(testkit::read_bytes(path("cut.txt")), "one\r\nTWO\r\n");

  // "Opened whether or not it exists and rewritten from its start".
  open_unit(74, name("cut.txt"), text_file(OpenStatus::unknown));
  rewind_unit(74);
  write_line(74, "new");
  close_unit(74);
  EXPECT_EQ(testkit::read_bytes(path("cut.txt")), "new\r\n");
}

TEST_F(Units, TextAppendStartsOnANewLine) {
  testkit::write_bytes(path("log.txt"), "a\r\npartial");
  open_unit(75, name("log.txt"), text_file(OpenStatus::unknown, Position::append));
  write_line(75, "b");
  close_unit(75);
  EXPECT_EQ(testkit::read_bytes(path("log.txt")), "a\r\npartial\r\nb\r\n");
  open_unit(75, name("log.txt"), text_file(OpenStatus::unknown, Position::append));
  write_line(75, "c");
  close_unit(75);
  EXPECT_EQ(testkit::read_bytes(path("log.txt")), "a\r\npartial\r\nb\r\nc\r\n");
  open_unit(75, name("fresh.txt"), text_file(OpenStatus::unknown, Position::append));
  write_line(75, "x");
  close_unit(75);
  EXPECT_EQ(testkit::read_bytes(path("fresh.txt")), "x\r\n");
}

TEST_F(Units, FormattedAndFreeReadsFromAFile) {
  testkit::write_bytes(path("in.txt"),
                       "title text" + std::string(60, ' ') + "12\r\n"
                       "short\r\n"
                       "  1.5, 2 ,\n"
                       "  3\r\n"
                       "4 5 6 extra ignored\r\n"
                       "7\r\n");
  open_unit(76, name("in.txt"), text_file(OpenStatus::old_file));
  std::string text;
  int n = -1;
  read_fmt(76, "(A70,I2)", {&text, &n});
  EXPECT_EQ(text, "title text" + std::string(60, ' '));
  EXPECT_EQ(n, 12);
  read_fmt(76, "(A70,I2)", {&text, &n});  // a short line: blanks, and a blank number reads 0
  EXPECT_EQ(text, "short" + std::string(65, ' '));
  EXPECT_EQ(n, 0);
  float a = 0, b = 0;
  int c = 0;
  read_list(76, {&a, &b, &c});  // goes on onto the next line
  EXPECT_EQ(a, 1.5f);
  EXPECT_EQ(b, 2.0f);
  EXPECT_EQ(c, 3);
  int x[3];
  read_list(76, {Ref::array(x, 3)});
  EXPECT_EQ(x[2], 6);
  read_list(76, {&c});  // the rest of the previous line was skipped
  EXPECT_EQ(c, 7);
  FileStatus st;
  EXPECT_EQ(read_list(76, {&c}, st), ZF_EOF);
  EXPECT_EQ(read_fmt(76, "(I4)", {&c}, st), ZF_EOF);
}

// Whether the last line taken had its line end: a reader can tell a file cut inside its last
// line from a whole one.
TEST_F(Units, ALastLineWithoutItsLineEndIsTold) {
  struct Case {
    std::string text;
    std::vector<bool> unended;  // per line read, in order
  } cases[] = {
      {"one\r\ntwo\r\n", {false, false}},
      {"one\r\ntwo", {false, true}},
      {"one\ntwo\r", {false, true}},
      {"one\r\n\r\n", {false, false}},
      {std::string(70000, 'x'), {true}},  // a line longer than the buffer
      {std::string(70000, 'x') + "\n", {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testkit::hex(c.text.substr(0, 12)));
    ASSERT_TRUE(testkit::write_bytes(dir.file("u.txt"), c.text));
    open_unit(53, name("u.txt"), text_file(OpenStatus::old_file));
    EXPECT_FALSE(last_line_unended(53));
    FileStatus st;
    std::string line;
    for (bool unended : c.unended) {
      ASSERT_EQ(read_line(53, line, st), 0);
      EXPECT_EQ(last_line_unended(53), unended);
    }
    EXPECT_EQ(read_line(53, line, st), ZF_EOF);
    EXPECT_FALSE(last_line_unended(53));
    // A rewind starts anew.
    rewind_unit(53);
    EXPECT_FALSE(last_line_unended(53));
    close_unit(53);
  }
  // A list-directed read tells it too.
  ASSERT_TRUE(testkit::write_bytes(dir.file("u.txt"), "1 2\r\n3 4"));
  open_unit(53, name("u.txt"), text_file(OpenStatus::old_file));
  int a = 0, b = 0;
  read_list(53, {&a, &b});
  EXPECT_FALSE(last_line_unended(53));
  read_list(53, {&a, &b});
  EXPECT_EQ(b, 4);
  EXPECT_TRUE(last_line_unended(53));
  close_unit(53);
  EXPECT_FALSE(last_line_unended(53));  // not open
}

TEST_F(Units, BackspaceStepsBackOneLine) {
  ASSERT_TRUE(testkit::write_bytes(dir.file("b.txt"), "one\r\ntwo 2\nthree"));
  open_unit(52, name("b.txt"), text_file(OpenStatus::old_file));
  FileStatus st;
  std::string line;
  EXPECT_EQ(backspace_unit(52, st), 0);  // at the start: nothing
  read_line(52, line);
  EXPECT_EQ(line, "one");
  int v = 0;
  std::string word;
  read_list(52, {&word, &v});
  EXPECT_EQ(v, 2);
  backspace_unit(52);
  read_line(52, line);
  EXPECT_EQ(line, "two 2");
  read_line(52, line);
  EXPECT_EQ(line, "three");  // a last line without its line end
  EXPECT_EQ(read_line(52, line, st), ZF_EOF);
  backspace_unit(52);  // after the end: the last line again
  read_line(52, line);
  EXPECT_EQ(line, "three");
  backspace_unit(52);
  backspace_unit(52);
  read_line(52, line);
  EXPECT_EQ(line, "two 2");
  // A line longer than the scan's chunk.
  const std::string longer(9000, 'x');
  close_unit(52);
  ASSERT_TRUE(testkit::write_bytes(dir.file("b.txt"), "a\r\n" + longer + "\r\nb\r\n"));
  open_unit(52, name("b.txt"), text_file(OpenStatus::old_file));
  read_line(52, line);
  read_line(52, line);
  backspace_unit(52);
  read_line(52, line);
  EXPECT_EQ(line, longer);
  close_unit(52);
  open_unit(53, name("s.bin"), segmented_file(OpenStatus::replace));
  EXPECT_EQ(backspace_unit(53, st), ZF_BADMODE);
  close_unit(53);
}
