// Segmented sequential files through the units: byte layout against hand-made fixtures,
// reading rules, positioning, and the failures.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/segmented.h"
#include "core/channels.h"
#include "core/fileunits.h"
#include "tools/testkit/testkit.h"

using namespace core;

namespace {

std::string B(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += char(c);
  return s;
}

// n bytes 0, 1, 2, ... (mod 256), the data of the fixtures.
std::string data(std::size_t n, int from = 0) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += char((from + i) & 255);
  return s;
}

struct Segmented : ::testing::Test {
  testkit::TempDir dir;
  std::string name(const char* n) { return dir.sys() + "\\" + n; }
  std::string path(const char* n) { return dir.file(n); }
  void TearDown() override {
    for (int u = 1; u <= 999; ++u) close_unit(u);
  }
};

}  // namespace

TEST_F(Segmented, RecordsMatchHandMadeBytes) {
  // Each file: one record of the size, closed. Expected bytes written out by hand.
  struct Case {
    std::size_t n;
    std::string expected;
  } cases[] = {
      {0, B({0x4B, 0x00, 0x00, 0x82})},
      {8, B({0x4B, 8}) + data(8) + B({8, 0x82})},
      {128, B({0x4B, 0x80}) + data(128) + B({0x80, 0x82})},
      {129, B({0x4B, 0x81}) + data(128) + B({0x81, 0x01}) + data(1, 128) + B({0x01, 0x82})},
      {256, B({0x4B, 0x81}) + data(128) + B({0x81, 0x80}) + data(128, 128) + B({0x80, 0x82})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    open_unit(21, name("rec.bin"), segmented_file(OpenStatus::replace));
    std::string d = data(c.n);
    write_record_bytes(21, d.data(), d.size());
    close_unit(21);
    std::string got = testkit::read_bytes(path("rec.bin"));
    EXPECT_EQ(testkit::hex(got), testkit::hex(c.expected));
    // The record lengths in the layout: n + 2 ceil(n / 128), with the lead and the end.
    EXPECT_EQ(got.size(), c.expected.size());

    // And it reads back whole.
    open_unit(21, name("rec.bin"), segmented_file(OpenStatus::old_file));
    std::string back;
    read_record_bytes(21, back);
    EXPECT_EQ(back, d);
    FileStatus st;
    EXPECT_EQ(read_record_bytes(21, back, st), ZF_EOF);
    close_unit(21);
  }
}

TEST_F(Segmented, TwelveByteRecordFileIsSixteenBytes) {
  open_unit(22, name("one.bin"), segmented_file(OpenStatus::new_file));
  write_record(22, {1, 2.5f, -1});
  close_unit(22);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("one.bin"))),
            testkit::hex(B({0x4B, 0x0C, 1, 0, 0, 0, 0, 0, 0x20, 0x40, 0xff, 0xff, 0xff, 0xff, 0x0C, 0x82})));
}

TEST_F(Segmented, ItemsAreLittleEndianWithoutPadding) {
  open_unit(23, name("items.bin"), segmented_file(OpenStatus::replace));
  float xs[2] = {1.0f, -2.0f};
  write_record(23, {0x01020304, 1.0, std::string_view("ab"), Item::array(xs, 2)});
  close_unit(23);
  std::string rec = B({4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 'a', 'b', 0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0});
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("items.bin"))),
            testkit::hex(B({0x4B, 22}) + rec + B({22, 0x82})));

  open_unit(23, name("items.bin"), segmented_file(OpenStatus::old_file));
  int i = 0;
  double d = 0;
  std::string s(2, ' ');
  float ys[2] = {0, 0};
  read_record(23, {&i, &d, &s, Ref::array(ys, 2)});
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(ys[0], 1.0f);
  EXPECT_EQ(ys[1], -2.0f);
}

TEST_F(Segmented, ShortReadSkipsTheRestOfTheRecord) {
  // Two records by hand: 12 bytes, then 4 bytes.
  testkit::write_bytes(path("two.bin"), B({0x4B, 12, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 12,
                                            4, 9, 0, 0, 0, 4, 0x82}));
  open_unit(24, name("two.bin"), segmented_file(OpenStatus::old_file));
  int a = 0, b = 0;
  read_record(24, {&a});
  EXPECT_EQ(a, 1);
  read_record(24, {&b});
  EXPECT_EQ(b, 9);
  FileStatus st;
  EXPECT_EQ(read_record(24, {&a}, st), ZF_EOF);
  EXPECT_EQ(st, ZF_EOF);
  // The end stays the end.
  EXPECT_EQ(read_record(24, {&a}, st), ZF_EOF);
}

TEST_F(Segmented, AskingMoreThanTheRecordHoldsFails) {
  testkit::write_bytes(path("short.bin"), B({0x4B, 4, 5, 0, 0, 0, 4, 4, 6, 0, 0, 0, 4, 0x82}));
  open_unit(25, name("short.bin"), segmented_file(OpenStatus::old_file));
  int a = 0, b = 0;
  FileStatus st;
  EXPECT_EQ(read_record(25, {&a, &b}, st), ZF_OVERFLOW);
  EXPECT_EQ(a, 5);  // the item before keeps what it read
  EXPECT_NE(last_unit_error().find("the record holds 4 bytes"), std::string::npos) << last_unit_error();
  // The record is passed: the next read is the next record.
  EXPECT_EQ(read_record(25, {&a}, st), 0);
  EXPECT_EQ(a, 6);
}

TEST_F(Segmented, BrokenLayoutsAreReadErrors) {
  struct Case {
    const char* what;
    std::string bytes;
    int good_records;  // records that read before the failure
    FileStatus status;
  } cases[] = {
      {"changed closing byte", B({0x4B, 4, 1, 2, 3, 4, 5, 0x82}), 0, ZF_READ},
      {"changed closing byte of the second record", B({0x4B, 1, 7, 1, 2, 1, 2, 3, 0x82}), 1, ZF_READ},
      {"first byte not 0x4B", B({0x4C, 4, 1, 2, 3, 4, 4, 0x82}), 0, ZF_READ},
      {"end inside a record", B({0x4B, 4, 1, 2}), 0, ZF_READ},
      {"end after a full segment", B({0x4B, 0x81}) + data(128) + B({0x81}), 0, ZF_READ},
      {"end mark inside a record", B({0x4B, 0x81}) + data(128) + B({0x81, 0x82}), 0, ZF_READ},
      {"length byte above 130", B({0x4B, 0x83, 0}), 0, ZF_READ},
      // Only the end mark ends a file: one that stops where a record should start lost it.
      {"no end mark: the end where a record starts", B({0x4B, 1, 7, 1}), 1, ZF_READ},
      {"no end mark after an empty record", B({0x4B, 0, 0}), 1, ZF_READ},
      {"end before a closing byte", B({0x4B, 1, 7}), 0, ZF_READ},
      {"end where a full segment's next segment opens", B({0x4B, 0x81}) + data(128) + B({0x81}), 0, ZF_READ},
      {"empty file", "", 0, ZF_EOF},
      {"lead only", B({0x4B}), 0, ZF_READ},
      {"closed empty file", B({0x4B, 0x82}), 0, ZF_EOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::write_bytes(path("bad.bin"), c.bytes);
    open_unit(26, name("bad.bin"), segmented_file(OpenStatus::old_file));
    std::string rec;
    FileStatus st = 0;
    for (int k = 0; k < c.good_records; ++k) EXPECT_EQ(read_record_bytes(26, rec, st), 0);
    EXPECT_EQ(read_record_bytes(26, rec, st), c.status);
    // A broken file stays broken; the end stays the end.
    EXPECT_EQ(read_record_bytes(26, rec, st), c.status);
    close_unit(26);
    EXPECT_EQ(testkit::read_bytes(path("bad.bin")), c.bytes);  // reading never changes a file
  }
}

// A file cut at any byte short of its end mark reads its whole records before the cut,
// then fails with the format error (never the end of the file), and the message says so.
TEST_F(Segmented, AFileCutAnywhereBeforeItsEndMarkIsAFormatError) {
  const std::vector<std::string> recs = {data(12), "", data(128, 3), data(129, 5), data(300, 7), data(1, 9)};
  open_unit(35, name("whole.bin"), segmented_file(OpenStatus::replace));
  for (const std::string& r : recs) write_record_bytes(35, r.data(), r.size());
  close_unit(35);
  const std::string whole = testkit::read_bytes(path("whole.bin"));
  ASSERT_EQ(whole.back(), char(kSegmentedEnd));
  // The byte at which each record ends.
  std::vector<std::size_t> ends;
  std::size_t at = 1;
  for (const std::string& r : recs) ends.push_back(at += segmented_size(r.size()));
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    testkit::write_bytes(path("cut.bin"), whole.substr(0, cut));
    open_unit(36, name("cut.bin"), segmented_file(OpenStatus::old_file));
    std::string rec;
    FileStatus st = 0;
    std::size_t k = 0;
    for (; k < recs.size() && ends[k] <= cut; ++k) {
      ASSERT_EQ(read_record_bytes(36, rec, st), 0);
      EXPECT_EQ(rec, recs[k]);
    }
    EXPECT_EQ(read_record_bytes(36, rec, st), ZF_READ);
    const std::string& why = last_unit_error();
    EXPECT_NE(why.find("cut.bin"), std::string::npos) << why;
    EXPECT_NE(why.find(k < recs.size() && (k == 0 ? cut > 1 : ends[k - 1] < cut) ? "ends inside a record"
                                                                                : "without its end mark"),
              std::string::npos)
        << why;
    close_unit(36);
  }
  // The whole file reads to its end.
  open_unit(36, name("whole.bin"), segmented_file(OpenStatus::old_file));
  std::string rec;
  FileStatus st = 0;
  for (const std::string& r : recs) {
    ASSERT_EQ(read_record_bytes(36, rec, st), 0);
    EXPECT_EQ(rec, r);
  }
  EXPECT_EQ(read_record_bytes(36, rec, st), ZF_EOF);
}

// The end mark ends a file only as its last byte: a mark with any byte behind it (a length
// byte damaged into the mark at a record boundary, bytes added after the end) is a format
// error that tells where the mark stands, after the records before it read.
TEST_F(Segmented, AnEndMarkThatBytesFollowIsAFormatError) {
  const std::string two = B({1, 7, 1, 2, 8, 9, 2});  // two records, 7 bytes
  struct Case {
    const char* what;
    std::string bytes;
    int good_records;
    const char* where;  // "before byte N of M"
  } cases[] = {
      {"a length byte turned into the mark, the rest behind it", B({0x4B, 1, 7, 1, 0x82, 8, 9, 2, 0x82}), 1,
       "before byte 6 of 9"},
      {"the mark at the first record, records behind it", B({0x4B, 0x82}) + two + B({0x82}), 0,
       "before byte 3 of 10"},
      {"one byte after the final mark", B({0x4B}) + two + B({0x82, 0}), 2, "before byte 10 of 10"},
      {"a second end mark", B({0x4B}) + two + B({0x82, 0x82}), 2, "before byte 10 of 10"},
      {"a whole record after the final mark", B({0x4B}) + two + B({0x82, 1, 5, 1, 0x82}), 2,
       "before byte 10 of 13"},
      {"an empty file's mark with a byte after it", B({0x4B, 0x82, 0x4B}), 0, "before byte 3 of 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::write_bytes(path("mark.bin"), c.bytes);
    open_unit(26, name("mark.bin"), segmented_file(OpenStatus::old_file));
    std::string rec;
    FileStatus st = 0;
    for (int k = 0; k < c.good_records; ++k) ASSERT_EQ(read_record_bytes(26, rec, st), 0);
    EXPECT_EQ(read_record_bytes(26, rec, st), ZF_READ);
    const std::string why = last_unit_error();
    EXPECT_NE(why.find("mark.bin"), std::string::npos) << why;
    EXPECT_NE(why.find(std::string("the end mark 0x82 stands ") + c.where), std::string::npos) << why;
    EXPECT_EQ(read_record_bytes(26, rec, st), ZF_READ);  // and it stays so
    close_unit(26);
    EXPECT_EQ(testkit::read_bytes(path("mark.bin")), c.bytes);
  }
}

// The byte after the mark is looked for beyond the buffer: a mark that is the last byte
// the buffer holds is the end only when the file ends there too.
TEST_F(Segmented, AnEndMarkAtTheBufferEdgeIsCheckedAgainstTheFile) {
  // Records of 126 data bytes take 128 bytes: 511 of them and one of 124 (126 bytes) put
  // the mark at offset 65535, the last byte of the first 64 KiB read.
  std::string body(1, char(0x4B));
  for (int k = 0; k < 511; ++k) body += char(126) + data(126, k) + char(126);
  body += char(124) + data(124) + char(124);
  ASSERT_EQ(body.size(), 65535u);
  for (const std::string& tail : {std::string(), B({0}), B({1, 3, 1, 0x82})}) {
    SCOPED_TRACE("bytes after the mark: " + std::to_string(tail.size()));
    testkit::write_bytes(path("edge.bin"), body + B({0x82}) + tail);
    open_unit(26, name("edge.bin"), segmented_file(OpenStatus::old_file));
    std::string rec;
    FileStatus st = 0;
    for (int k = 0; k < 512; ++k) ASSERT_EQ(read_record_bytes(26, rec, st), 0) << k;
    EXPECT_EQ(read_record_bytes(26, rec, st), tail.empty() ? ZF_EOF : ZF_READ) << last_unit_error();
    if (!tail.empty()) {
      EXPECT_NE(last_unit_error().find("stands before byte 65537 of " + std::to_string(65536 + tail.size())),
                std::string::npos)
          << last_unit_error();
    }
    close_unit(26);
  }
}

// A unit reads records of its layout's longest record rounded up to whole segments (a
// record may hold bytes beyond the fields read); one byte more is a format error found
// where the record passes the bound (the record is never held whole), in every read form.
TEST_F(Segmented, ARecordLongerThanTheUnitsBoundIsAFormatError) {
  struct Case {
    std::size_t longest, record;
    bool reads;
    std::size_t bound;  // the bound the message names
  } cases[] = {
      {48, 48, true, 128},   {48, 52, true, 128},   {48, 0, true, 128},    {48, 128, true, 128},
      {48, 129, false, 128}, {128, 129, false, 128}, {129, 256, true, 256}, {129, 257, false, 256},
      {12, 300, false, 128}, {300, 385, false, 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("longest " + std::to_string(c.longest) + ", record " + std::to_string(c.record));
    open_unit(35, name("long.bin"), segmented_file(OpenStatus::replace));
    const std::string r = data(c.record);
    write_record_bytes(35, r.data(), r.size());
    write_record_bytes(35, "abcd", 4);
    close_unit(35);
    for (int form = 0; form < 3; ++form) {
      open_unit(36, name("long.bin"), segmented_input(c.longest));
      FileStatus st = 0;
      std::string rec;
      char first[1];
      FileStatus got = form == 0   ? read_record_bytes(36, rec, st)
                       : form == 1 ? read_record_bytes(36, first, c.record ? 1 : 0, st)
                                   : read_record(36, {Ref::skip(0)}, st);
      if (c.reads) {
        EXPECT_EQ(got, 0) << last_unit_error();
        if (form == 0) {
          EXPECT_EQ(rec, r);
        }
        EXPECT_EQ(read_record_bytes(36, rec, st), 0);
        EXPECT_EQ(rec, "abcd");
        EXPECT_EQ(read_record_bytes(36, rec, st), ZF_EOF);
      } else {
        EXPECT_EQ(got, ZF_READ);
        const std::string why = last_unit_error();
        EXPECT_NE(why.find("long.bin"), std::string::npos) << why;
        EXPECT_NE(why.find("a record longer than " + std::to_string(c.bound) + " bytes"), std::string::npos) << why;
      }
      close_unit(36);
    }
  }
}

// A chain of full segments as long as the file is refused at the default bound, and a
// bound set after the open (as for a file opened by openuf) holds the same way.
TEST_F(Segmented, AChainOfFullSegmentsStopsAtTheBound) {
  const std::size_t segments = kDefaultMaxRecord / kSegmentData + 2;
  std::string bytes(1, char(0x4B));
  bytes.reserve(segments * 130 + 4);
  const std::string seg = char(0x81) + data(128) + char(0x81);
  for (std::size_t k = 0; k < segments; ++k) bytes += seg;
  bytes += B({0, 0, 0x82});
  testkit::write_bytes(path("chain.bin"), bytes);
  open_unit(36, name("chain.bin"), segmented_file(OpenStatus::old_file));
  std::string rec;
  FileStatus st = 0;
  EXPECT_EQ(read_record_bytes(36, rec, st), ZF_READ);
  EXPECT_NE(last_unit_error().find("a record longer than " + std::to_string(kDefaultMaxRecord)), std::string::npos)
      << last_unit_error();
  rewind_unit(36);
  set_max_record(36, 1000);
  EXPECT_EQ(read_record_bytes(36, rec, st), ZF_READ);
  EXPECT_NE(last_unit_error().find("a record longer than 1024 bytes"), std::string::npos) << last_unit_error();
}

// Every way of writing a segmented file anew over a longer one leaves the new end mark as
// the file's last byte: the file is cut where the writing starts.
TEST_F(Segmented, RewritingALongerFileLeavesNoByteAfterTheEndMark) {
  const std::string longer = B({0x4B, 1, 1, 1, 1, 2, 1, 1, 3, 1, 0x82});
  const std::string one = B({0x4B, 1, 9, 1, 0x82});
  struct Case {
    const char* what;
    OpenStatus status;
  } cases[] = {{"unknown", OpenStatus::unknown}, {"replace", OpenStatus::replace}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::write_bytes(path("re.bin"), longer);
    open_unit(30, name("re.bin"), segmented_file(c.status));
    write_record(30, {Item(char(9))});
    close_unit(30);
    EXPECT_EQ(testkit::hex(testkit::read_bytes(path("re.bin"))), testkit::hex(B({0x4B, 4, 9, 0, 0, 0, 4, 0x82})));
  }
  // openuf's mode 2 creates the file anew.
  testkit::write_bytes(path("re.bin"), longer);
  int ierr = 0;
  openuf(31, name("re.bin"), 2, ierr);
  write_record_bytes(31, "\x09", 1);
  close_unit(31);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("re.bin"))), testkit::hex(one));
  // A rewind after reading the first record, then a write: the rest is replaced.
  testkit::write_bytes(path("re.bin"), longer);
  open_unit(32, name("re.bin"), segmented_file(OpenStatus::old_file));
  std::string rec;
  read_record_bytes(32, rec);
  rewind_unit(32);
  write_record_bytes(32, "\x09", 1);
  close_unit(32);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("re.bin"))), testkit::hex(one));
}

TEST_F(Segmented, BrokenFileReadsAgainAfterRewind) {
  testkit::write_bytes(path("rw.bin"), B({0x4B, 1, 7, 1, 1, 8, 2, 0x82}));
  open_unit(27, name("rw.bin"), segmented_file(OpenStatus::old_file));
  int a = 0;
  std::string rec;
  FileStatus st;
  EXPECT_EQ(read_record_bytes(27, rec, st), 0);
  EXPECT_EQ(read_record_bytes(27, rec, st), ZF_READ);
  rewind_unit(27);
  EXPECT_EQ(read_record_bytes(27, rec, st), 0);
  EXPECT_EQ(rec, B({7}));
  (void)a;
}

TEST_F(Segmented, FileOpenedForWritingAndNeverWrittenStaysEmpty) {
  open_unit(28, name("empty.bin"), segmented_file(OpenStatus::replace));
  close_unit(28);
  EXPECT_TRUE(testkit::exists(path("empty.bin")));
  EXPECT_EQ(testkit::read_bytes(path("empty.bin")), "");
  open_unit(28, name("empty.bin"), segmented_file(OpenStatus::old_file));
  std::string rec;
  FileStatus st;
  EXPECT_EQ(read_record_bytes(28, rec, st), ZF_EOF);
  close_unit(28);
  EXPECT_EQ(testkit::read_bytes(path("empty.bin")), "");
  // "unknown" on a missing file creates it empty; rewinding it writes nothing.
  open_unit(28, name("new.bin"), segmented_file(OpenStatus::unknown));
  rewind_unit(28);
  close_unit(28);
  EXPECT_EQ(testkit::read_bytes(path("new.bin")), "");
}

TEST_F(Segmented, RewindAfterWritingEndsTheFileAndWritingAfterRewindCutsIt) {
  open_unit(29, name("rw.bin"), segmented_file(OpenStatus::replace));
  write_record(29, {1});
  write_record(29, {2});
  rewind_unit(29);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("rw.bin"))),
            testkit::hex(B({0x4B, 4, 1, 0, 0, 0, 4, 4, 2, 0, 0, 0, 4, 0x82})));
  int a = 0;
  read_record(29, {&a});
  EXPECT_EQ(a, 1);
  rewind_unit(29);
  write_record(29, {3});  // from the start: the file is cut there
  close_unit(29);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("rw.bin"))),
            testkit::hex(B({0x4B, 4, 3, 0, 0, 0, 4, 0x82})));
}

TEST_F(Segmented, WritingAfterReadingReplacesTheRest) {
  testkit::write_bytes(path("rest.bin"), B({0x4B, 1, 1, 1, 1, 2, 1, 1, 3, 1, 0x82}));
  open_unit(30, name("rest.bin"), segmented_file(OpenStatus::old_file));
  std::string rec;
  read_record_bytes(30, rec);
  EXPECT_EQ(rec, B({1}));
  write_record_bytes(30, "\x09", 1);
  // Reading after a write finds the end.
  FileStatus st;
  EXPECT_EQ(read_record_bytes(30, rec, st), ZF_EOF);
  close_unit(30);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("rest.bin"))),
            testkit::hex(B({0x4B, 1, 1, 1, 1, 9, 1, 0x82})));
}

TEST_F(Segmented, ReadingToTheEndThenWritingAppends) {
  testkit::write_bytes(path("app.bin"), B({0x4B, 1, 1, 1, 0x82}));
  open_unit(31, name("app.bin"), segmented_file(OpenStatus::old_file));
  std::string rec;
  FileStatus st;
  EXPECT_EQ(read_record_bytes(31, rec, st), 0);
  EXPECT_EQ(read_record_bytes(31, rec, st), ZF_EOF);
  write_record_bytes(31, "\x02", 1);
  close_unit(31);
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("app.bin"))),
            testkit::hex(B({0x4B, 1, 1, 1, 1, 2, 1, 0x82})));
}

TEST_F(Segmented, AppendPositionGoesBeforeTheEndMark) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {B({0x4B, 1, 1, 1, 0x82}), B({0x4B, 1, 1, 1, 1, 2, 1, 0x82})},
      {B({0x4B, 1, 1, 1}), B({0x4B, 1, 1, 1, 1, 2, 1, 0x82})},  // no end mark (killed writer)
      {"", B({0x4B, 1, 2, 1, 0x82})},
  };
  for (const Case& c : cases) {
    testkit::write_bytes(path("pos.bin"), c.before);
    open_unit(32, name("pos.bin"), segmented_file(OpenStatus::old_file, Position::append));
    write_record_bytes(32, "\x02", 1);
    close_unit(32);
    EXPECT_EQ(testkit::hex(testkit::read_bytes(path("pos.bin"))), testkit::hex(c.after));
    // Opened for append and closed without a write: unchanged.
    open_unit(32, name("pos.bin"), segmented_file(OpenStatus::old_file, Position::append));
    close_unit(32);
    EXPECT_EQ(testkit::hex(testkit::read_bytes(path("pos.bin"))), testkit::hex(c.after));
  }
}

TEST_F(Segmented, CountedArrayTakesItsCountFromTheSameRecord) {
  open_unit(33, name("cnt.bin"), segmented_file(OpenStatus::replace));
  float xs[3] = {1.5f, 2.5f, 3.5f};
  write_record(33, {3, Item::array(xs, 3)});
  write_record(33, {12, Item::array(xs, 3)});
  rewind_unit(33);
  int n = 0;
  float ys[4] = {0, 0, 0, 0};
  read_record(33, {&n, Ref::array(ys, &n, 4)});
  EXPECT_EQ(n, 3);
  EXPECT_EQ(ys[2], 3.5f);
  EXPECT_EQ(ys[3], 0.0f);
  FileStatus st;
  EXPECT_EQ(read_record(33, {&n, Ref::array(ys, &n, 4)}, st), ZF_OVERFLOW);
  EXPECT_EQ(n, 12);
}

TEST_F(Segmented, ReadIntoAByteBuffer) {
  open_unit(34, name("buf.bin"), segmented_file(OpenStatus::replace));
  std::string d = data(300);
  write_record_bytes(34, d.data(), d.size());
  write_record_bytes(34, d.data(), 10);
  rewind_unit(34);
  char buf[300];
  read_record_bytes(34, buf, 20);
  EXPECT_EQ(std::string(buf, 20), d.substr(0, 20));
  FileStatus st;
  EXPECT_EQ(read_record_bytes(34, buf, 11, st), ZF_OVERFLOW);
}

TEST_F(Segmented, RoundTripOfManySizesAcrossTheBuffer) {
  std::mt19937 rng(7);
  std::vector<std::string> recs;
  for (int k = 0; k < 3000; ++k) {
    std::size_t n = rng() % 1001;
    if (k % 500 == 7) n = 200000 + rng() % 1000;  // longer than the buffer
    recs.push_back(data(n, k));
  }
  open_unit(35, name("many.bin"), segmented_file(OpenStatus::replace));
  std::size_t expected_size = 2;
  for (const std::string& r : recs) {
    write_record_bytes(35, r.data(), r.size());
    std::size_t n = r.size();
    expected_size += n == 0 ? 2 : n + 2 * ((n + 127) / 128);
  }
  close_unit(35);
  EXPECT_EQ(testkit::read_bytes(path("many.bin")).size(), expected_size);
  open_unit(35, name("many.bin"), segmented_file(OpenStatus::old_file));
  std::string back;
  for (std::size_t k = 0; k < recs.size(); ++k) {
    read_record_bytes(35, back);
    ASSERT_EQ(back, recs[k]) << k;
  }
  FileStatus st;
  EXPECT_EQ(read_record_bytes(35, back, st), ZF_EOF);
}

TEST_F(Segmented, ShortItemRecordsRoundTrip) {
  open_unit(36, name("pts.bin"), segmented_file(OpenStatus::replace));
  for (int k = 0; k < 50000; ++k) write_record(36, {float(k) * 0.5f, float(-k), k});
  close_unit(36);
  EXPECT_EQ(testkit::read_bytes(path("pts.bin")).size(), 2u + 50000u * 14u);
  open_unit(36, name("pts.bin"), segmented_file(OpenStatus::old_file));
  for (int k = 0; k < 50000; ++k) {
    float x, y;
    int i;
    read_record(36, {&x, &y, &i});
    ASSERT_EQ(x, float(k) * 0.5f);
    ASSERT_EQ(y, float(-k));
    ASSERT_EQ(i, k);
  }
}

TEST(SegmentedLayout, MarksAndRecordSizes) {
  static_assert(core::SegmentedFile::kLead == 0x4B && core::SegmentedFile::kEnd == 0x82);
  EXPECT_EQ(core::SegmentedFile::kFullSegment, 129);
  EXPECT_EQ(core::SegmentedFile::kSegmentBytes, 128u);
  EXPECT_EQ(core::SegmentedFile::record_size(0), 2u);
  EXPECT_EQ(core::SegmentedFile::record_size(12), 14u);
  EXPECT_EQ(core::SegmentedFile::record_size(128), 130u);
  EXPECT_EQ(core::SegmentedFile::record_size(129), 133u);
}
