/*
 * Tests line input and output on numbered channels, then sequential and unformatted files on
 * numbered units, against real files in a temporary directory. Most tests run a table of cases or
 * a chain of opens, and compare the file's exact bytes after closing. Channels and units are
 * shared by the whole process, so a test has to close what it opens: some later checks expect
 * particular numbers to be free. Opens that end the program run in a separate driver process,
 * whose output and exit code are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "core/fileunits.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("channels_test.cpp ZLM")

using namespace core;

namespace {

using Read = std::pair<std::string, FileStatus>;

// Opens the file on a channel in the mode; fails the test when it cannot.
int open_channel(const std::string& path, int mode) {
  // Neither start value is one a successful open may leave, so an output that chan_open forgets to
  // set shows up as a failure. The checks do not stop the test: the caller receives ch even after
  // a failed open.
  int ch = -2;
  FileStatus st = 1;
  chan_open(ch, path.c_str(), mode, st);
  EXPECT_EQ(st, ZF_OK) << path;
  EXPECT_GE(ch, 0);
  return ch;
}

void close_channel(int ch) {
  FileStatus st = 1;
  chan_close(ch, st);
  EXPECT_EQ(st, ZF_OK);
}

// Every chan_read of the file until two ZF_EOF in a row (at most 10 calls).
std::vector<Read> read_all(const std::string& path, int size) {
  int ch = open_channel(path, 1);
  std::vector<Read> got;
  // Each result is taken up to its terminator, so the comparison also depends on chan_read ending
  // its text with a zero byte.
  std::vector<char> buf(std::size_t(size) + 1, 'x');
  int eofs = 0;
  // The cap of 10 calls ends the loop for input that never reports two ends of file, such as a
  // buffer too small to make progress.
  for (int i = 0; i < 10 && eofs < 2; ++i) {
    FileStatus st = 1;
    chan_read(ch, buf.data(), size, st);
    got.emplace_back(std::string(buf.data()), st);
    if (st == ZF_EOF) ++eofs;
  }
  close_channel(ch);
  return got;
}

TEST(Channels, ReadTable) {
  struct Case {
    std::string content;
    int size;
    std::vector<Read> reads;
  };
  const std::string a1023(1023, 'a');
  // A size of n leaves room for n - 1 characters, so "abcdefg" at size 4 arrives as "abc", "def"
  // and "g". For "ab\r\ncd" at size 4 the first piece is "ab\r": the return is dropped from the
  // text, but the line end is not reached yet, hence ZF_TOOLONG and then an empty line. A last
  // line without a line end is delivered together with ZF_READ, not ZF_OK.
  const std::vector<Case> cases = {
      {"one\r\ntwo\nthree", 1024, {{"one", 0}, {"two", 0}, {"three", ZF_READ}, {"", ZF_EOF}, {"", ZF_EOF}}},
      {a1023 + "\r\n", 1024, {{a1023, ZF_TOOLONG}, {"", 0}, {"", ZF_EOF}, {"", ZF_EOF}}},
      {"", 1024, {{"", ZF_EOF}, {"", ZF_EOF}}},
      {"\r\n\n", 1024, {{"", 0}, {"", 0}, {"", ZF_EOF}, {"", ZF_EOF}}},
      {"ab\r\r\n", 1024, {{"ab", 0}, {"", ZF_EOF}, {"", ZF_EOF}}},
      {"abcdefg\r\n", 4, {{"abc", ZF_TOOLONG}, {"def", ZF_TOOLONG}, {"g", 0}, {"", ZF_EOF}, {"", ZF_EOF}}},
      {"ab\r\ncd", 4, {{"ab", ZF_TOOLONG}, {"", 0}, {"cd", ZF_READ}, {"", ZF_EOF}, {"", ZF_EOF}}},
      {"xy", 1, {{"", ZF_TOOLONG}, {"", ZF_TOOLONG}}},
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file("in.txt");
    ASSERT_TRUE(testkit::write_bytes(path, c.content));
    std::vector<Read> got = read_all(path, c.size);
    // Only the first two results matter here: the case has no ZF_EOF to wait for, so the number of
    // calls depends on the cap in read_all.
    if (c.size == 1) got.resize(2);
    EXPECT_EQ(got, c.reads) << testkit::hex(c.content.substr(0, 16)) << " size " << c.size;
  }
}

TEST(Channels, FixedLengthReadCutsAndPads) {
  testkit::TempDir dir;
  std::string path = dir.file("in.txt");
  ASSERT_TRUE(testkit::write_bytes(path, "abcdefg\r\nab\r\n" + std::string(1100, 'z') + "\r\n"));
  int ch = open_channel(path, 1);
  char buf[5];
  FileStatus st = 1;
  chan_read_f(ch, buf, 5, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(std::string(buf, 5), "abcde");
  // The next line comes back, so the "fg" cut from the first one is dropped, and ZF_OK above shows
  // that this cut is not reported.
  chan_read_f(ch, buf, 5, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(std::string(buf, 5), "ab   ");
  // The work area holds 1,023 characters: the rest of the long line comes next.
  std::string big(1100, '-');
  chan_read_f(ch, big.data(), int(big.size()), st);
  EXPECT_EQ(st, ZF_TOOLONG);
  EXPECT_EQ(big, std::string(1023, 'z') + std::string(77, ' '));
  // 1100 - 1023 = 77 characters are left, and this time the line end is reached, so the status is
  // ZF_OK.
  chan_read_f(ch, big.data(), int(big.size()), st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(big, std::string(77, 'z') + std::string(1023, ' '));
  chan_read_f(ch, buf, 5, st);
  EXPECT_EQ(st, ZF_EOF);
  EXPECT_EQ(std::string(buf, 5), "     ");
  close_channel(ch);
}

TEST(Channels, WriteLines) {
  testkit::TempDir dir;
  std::string path = dir.file("out.txt");
  int ch = open_channel(path, 2);
  FileStatus st = 1;
  chan_write_f(ch, "        ", st);
  EXPECT_EQ(st, ZF_OK);
  chan_write_f(ch, "abc   ", st);
  chan_write_f(ch, std::string(1030, 'q'), st);
  chan_write_f(ch, std::string_view(), st);
  chan_write(ch, "term ", st);
  EXPECT_EQ(st, ZF_OK);
  close_channel(ch);
  // The fixed-length form trims trailing blanks but keeps one blank of an all-blank text, writes
  // an empty text as an empty line and cuts 1030 characters to 1024. chan_write keeps the blank
  // after "term".
  EXPECT_EQ(testkit::read_bytes(path), " \r\nabc\r\n" + std::string(1024, 'q') + "\r\n\r\nterm \r\n");
}

// The opens below form a chain on the same two files, and each expected content builds on the step
// before, so their order matters.
TEST(Channels, OpenModes) {
  testkit::TempDir dir;
  std::string path = dir.file("f.txt");
  std::string missing = dir.file("missing.txt");
  std::string nodir = dir.file("nodir/f.txt");
  struct Case {
    std::string name;
    int mode;
    FileStatus status;
  };
  ASSERT_TRUE(testkit::write_bytes(path, "11\r\n22\r\n33\r\n"));
  // A path that cannot be opened gives ZF_CREATE in mode 2 and ZF_NOTOPEN in the other valid modes
  // tried. The negative modes show that the sign does not change the status.
  const std::vector<Case> failures = {
      {missing, 0, ZF_NOTOPEN}, {missing, 1, ZF_NOTOPEN}, {missing, -1, ZF_NOTOPEN},
      {nodir, 2, ZF_CREATE},    {nodir, 3, ZF_NOTOPEN},   {path, 4, ZF_BADMODE},
      {path, -4, ZF_BADMODE},   {path, 99, ZF_BADMODE},   {dir.path(), 1, ZF_NOTOPEN},
  };
  for (const Case& c : failures) {
    // Starts at a plausible channel number, so the -1 checked below proves that a failed open
    // resets it.
    int ch = 7;
    FileStatus st = 1;
    chan_open(ch, c.name.c_str(), c.mode, st);
    EXPECT_EQ(st, c.status) << c.name << " mode " << c.mode;
    EXPECT_EQ(ch, -1);
  }
  // The append step further down also needs this file to be absent, since it checks that mode 3
  // creates it.
  EXPECT_FALSE(testkit::exists(missing));

  // Read and write an existing file: the write lands where the reading stopped.
  int ch = open_channel(path, 0);
  char buf[16];
  FileStatus st = 1;
  chan_read(ch, buf, 16, st);
  EXPECT_EQ(std::string(buf), "11");
  // "XX" is as long as the "22" it replaces, so the line is overwritten exactly and "33" is still
  // whole for the next read.
  chan_write(ch, "XX", st);
  chan_read(ch, buf, 16, st);
  EXPECT_EQ(std::string(buf), "33");
  close_channel(ch);
  EXPECT_EQ(testkit::read_bytes(path), "11\r\nXX\r\n33\r\n");

  // Append (the sign ignored): reads from the start, writes at the end.
  ch = open_channel(path, -3);
  chan_read(ch, buf, 16, st);
  EXPECT_EQ(std::string(buf), "11");
  chan_write(ch, "44", st);
  close_channel(ch);
  EXPECT_EQ(testkit::read_bytes(path), "11\r\nXX\r\n33\r\n44\r\n");
  ch = open_channel(missing, 3);
  chan_write(ch, "new", st);
  close_channel(ch);
  EXPECT_EQ(testkit::read_bytes(missing), "new\r\n");

  // Create or cut.
  ch = open_channel(path, 2);
  chan_read(ch, buf, 16, st);
  EXPECT_EQ(st, ZF_EOF);
  chan_write(ch, "only", st);
  close_channel(ch);
  EXPECT_EQ(testkit::read_bytes(path), "only\r\n");

  // Read only: a write fails.
  ch = open_channel(path, 1);
  chan_write(ch, "no", st);
  EXPECT_EQ(st, ZF_WRITE);
  close_channel(ch);
  EXPECT_EQ(testkit::read_bytes(path), "only\r\n");

  // The fixed-length form takes the name without its trailing blanks.
  std::string padded = path + std::string(20, ' ');
  chan_open_f(ch, padded, 1, st);
  EXPECT_EQ(st, ZF_OK);
  chan_read_f(ch, buf, 4, st);
  EXPECT_EQ(std::string(buf, 4), "only");
  chan_close_f(ch, st);
  EXPECT_EQ(st, ZF_OK);
}

// Counts the entries of the process's descriptor directory on Linux. The listing may count a
// descriptor of its own, so the number only has meaning against another count taken the same way.
int open_descriptors() {
  auto entries = platform::list_directory("/proc/self/fd");
  return entries ? int(entries->size()) : -1;
}

// Expects channel k on the k-th open, which holds only if every channel is free at the start and
// the lowest free one is handed out first.
TEST(Channels, AllSlotsTaken) {
  testkit::TempDir dir;
  std::string path = dir.file("f.txt");
  ASSERT_TRUE(testkit::write_bytes(path, "line\r\n"));
  std::vector<int> channels;
  for (int k = 0; k < kChannelSlots; ++k) {
    int ch = -1;
    FileStatus st = 1;
    chan_open(ch, path.c_str(), 1, st);
    ASSERT_EQ(st, ZF_OK) << k;
    EXPECT_EQ(ch, k);
    channels.push_back(ch);
  }
  // Taken with all slots full, so any increase after the refused open would be a stream that was
  // opened and not closed again.
  int before = open_descriptors();
  int ch = 5;
  FileStatus st = 1;
  chan_open(ch, path.c_str(), 1, st);
  EXPECT_EQ(st, ZF_BUSY);
  EXPECT_EQ(ch, -1);
  EXPECT_EQ(open_descriptors(), before) << "the stream of the refused open stays open";

  platform::File stream = platform::File::open(path, platform::open_read);
  ASSERT_TRUE(stream.is_open());
  EXPECT_EQ(chan_alloc(stream), -1);
  EXPECT_TRUE(stream.is_open()) << "a refused stream stays with its owner";

  // Freeing one slot in the middle makes 42 the only possible answer, first for chan_open and then
  // for chan_alloc.
  close_channel(42);
  chan_open(ch, path.c_str(), 1, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(ch, 42);
  close_channel(ch);
  EXPECT_EQ(chan_alloc(stream), 42);
  // On success the channel takes the stream over and the caller's object is left closed, the
  // opposite of the refusal above.
  EXPECT_FALSE(stream.is_open());
  char buf[8];
  chan_read(42, buf, 8, st);
  EXPECT_EQ(std::string(buf), "line");
  // 42 is still in the list and now stands for the stream given to chan_alloc, so this loop closes
  // that one as well.
  for (int c : channels) close_channel(c);
}

TEST(Channels, UnknownChannelNumbers) {
  char buf[8] = "x";
  FileStatus st = 1;
  for (int ch : {-1, 100, 99}) {
    chan_read(ch, buf, 8, st);
    EXPECT_EQ(st, ZF_BADUNIT) << ch;
    chan_write(ch, "x", st);
    EXPECT_EQ(st, ZF_BADUNIT) << ch;
    chan_close(ch, st);
    EXPECT_EQ(st, ZF_BADUNIT) << ch;
  }
  // Channel 0 is not open here either, so ZF_TOOSMALL instead of ZF_BADUNIT shows that the size is
  // checked before the channel.
  chan_read(0, buf, 0, st);
  EXPECT_EQ(st, ZF_TOOSMALL);
}

// ---------------------------------------------------------------------------------------
// Sequential files.

std::string read_line_of(int unit) {
  // Folds a failure into the returned text, so one expected string covers both outcomes: "<-23>"
  // stands for ZF_EOF.
  std::string line;
  FileStatus st;
  read_line(unit, line, st);
  return st == 0 ? line : "<" + std::to_string(st) + ">";
}

TEST(Sequential, OpensqModes) {
  testkit::TempDir dir;
  struct Case {
    const char* what;
    std::string content;  // "-" for a missing file
    int mode;
    int ierr;
    std::string first_line;  // read after the open (when ierr is 0)
    std::string after;       // the file after a line "new" is written and the unit closed
  };
  // Mode 1 needs an existing file and reports 3 without one. Mode 2 empties the file and mode 3
  // starts at its end, so the first read meets the end of file in both. Appending after "a"
  // without a line end completes that line first, giving "a\r\nnew\r\n".
  const std::vector<Case> cases = {
      {"read missing", "-", 1, 3, "", "-"},
      {"read existing", "a\r\nb\r\n", 1, 0, "a", "a\r\nb\r\n"},
      {"replace missing", "-", 2, 0, "<-23>", "new\r\n"},
      {"replace existing", "a\r\nb\r\n", 2, 0, "<-23>", "new\r\n"},
      {"append missing", "-", 3, 0, "<-23>", "new\r\n"},
      {"append existing", "a\r\n", 3, 0, "<-23>", "a\r\nnew\r\n"},
      {"append after a partial line", "a", 3, 0, "<-23>", "a\r\nnew\r\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir.file("f.txt");
    // The cases share one path, so the file of the previous case has to go before a "-" case can
    // start without one.
    platform::remove_file(path);
    if (c.content != "-") {
      ASSERT_TRUE(testkit::write_bytes(path, c.content));
    }
    int unit = iunlib();
    int ierr = -1;
    opensq(unit, path + "      ", c.mode, ierr);
    EXPECT_EQ(ierr, c.ierr) << c.what;
    if (ierr == 0) {
      EXPECT_TRUE(unit_is_open(unit));
      EXPECT_EQ(read_line_of(unit), c.first_line) << c.what;
      // Mode 1 writes nothing, so its expected content equals the original.
      if (c.mode != 1) write_line(unit, "new");
      close_unit(unit);
    }
    EXPECT_FALSE(unit_is_open(unit)) << c.what;
    EXPECT_EQ(testkit::exists(path) ? testkit::read_bytes(path) : std::string("-"), c.after) << c.what;
  }

  // openseq is the same entry.
  std::string path = dir.file("s.txt");
  int ierr = -1;
  openseq(20, path, 3, ierr);
  EXPECT_EQ(ierr, 0);
  write_line(20, "x");
  close_unit(20);
  EXPECT_EQ(testkit::read_bytes(path), "x\r\n");
}

TEST(Sequential, OpensqFailures) {
  testkit::TempDir dir;
  struct Case {
    std::string name;
    int mode;
    int ierr;
  };
  // 3 is reported for a name that is not found in mode 1. A directory does exist, so it gives 1
  // even in that mode, as do the failed opens in modes 2 and 3.
  const std::vector<Case> cases = {
      {"", 1, 3},       {"    ", 1, 3}, {"", 2, 1}, {"   ", 3, 1},
      {dir.file("nodir/f.txt"), 2, 1},  {dir.file("nodir/f.txt"), 3, 1},
      {dir.path(), 1, 1},               {dir.path(), 2, 1},
  };
  for (const Case& c : cases) {
    int ierr = -1;
    opensq(30, c.name, c.mode, ierr);
    EXPECT_EQ(ierr, c.ierr) << "'" << c.name << "' mode " << c.mode;
    EXPECT_FALSE(unit_is_open(30));
  }
}

TEST(Sequential, FreeUnitsAndExistence) {
  testkit::TempDir dir;
  std::string path = dir.file("f.txt");
  ASSERT_TRUE(testkit::write_bytes(path, "x\r\n"));
  int first = iunlib();
  EXPECT_GE(first, 3);
  open_unit(3, dir.file("u3"), text_file());
  open_unit(4, dir.file("u4"), text_file());
  // With 3 and 4 taken the answer is 5, and after 3 is closed it is 3 again: the lowest free unit
  // is returned, not the next one in turn.
  EXPECT_EQ(iunlib(), 5);
  close_unit(3);
  EXPECT_EQ(iunlib(), 3);
  close_unit(4);

  bool exists = false;
  exfich(path + "   ", exists);
  EXPECT_TRUE(exists);
  exfich(dir.file("missing"), exists);
  EXPECT_FALSE(exists);
  // Set to the opposite of the expected answer, so a call that leaves the variable alone fails the
  // check.
  exists = true;
  // set_quiet returns the previous setting, which is put back right after the call so that later
  // tests keep their warnings.
  int quiet = set_quiet(1);  // the expansion warns of the undefined variable
  exfich("$ZLM_NO_SUCH_VARIABLE/f.txt", exists);
  set_quiet(quiet);
  EXPECT_FALSE(exists);
  exists = true;
  exfich(dir.file("*.txt"), exists);
  EXPECT_TRUE(exists);

  int v = 0;
  val960(v);
  EXPECT_EQ(v, 960);
}

TEST(Sequential, Openuf) {
  testkit::TempDir dir;
  std::string path = dir.file("f.bin");
  // A segmented file of one record holding the integer 7.
  const std::string fixture("\x4b\x04\x07\x00\x00\x00\x04\x82", 8);
  ASSERT_TRUE(testkit::write_bytes(path, fixture));
  int ierr = 1;
  openuf(11, path, 1, ierr);
  EXPECT_EQ(ierr, 0);
  int v = 0;
  read_record(11, {&v});
  EXPECT_EQ(v, 7);
  close_unit(11);

  // Mode 2 deletes the file and creates it anew.
  openuf(11, path, 2, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(testkit::read_bytes(path), "");
  write_record(11, {5});
  close_unit(11);
  // The explicit length is needed because the bytes contain zeros, at which a string built from
  // the bare literal would end.
  EXPECT_EQ(testkit::read_bytes(path), std::string("\x4b\x04\x05\x00\x00\x00\x04\x82", 8));

  // A missing file: mode 2 creates it (the status of the resolution is returned all the
  // same), any other mode opens nothing.
  std::string fresh = dir.file("fresh.bin");
  openuf(12, fresh, 2, ierr);
  // The same ierr comes back below from an open that leaves the unit closed, so a caller has to
  // ask unit_is_open to tell the two apart.
  EXPECT_EQ(ierr, ZF_NOTFOUND);
  EXPECT_TRUE(unit_is_open(12));
  close_unit(12);
  EXPECT_TRUE(testkit::exists(fresh));
  openuf(12, dir.file("missing.bin"), 1, ierr);
  EXPECT_EQ(ierr, ZF_NOTFOUND);
  EXPECT_FALSE(unit_is_open(12));
}

// The fatal paths, in a child process.
TEST(Sequential, FatalOpens) {
  testkit::TempDir dir;
  const std::string stop = "Program terminated.\nStop - Program terminated.\n";
  const std::string missing = dir.file("missing.txt");
  // 80 characters make the name longer than the 64 that the bad-mode message shows of it.
  const std::string long_name = dir.file(std::string(80, 'n'));
  const std::string percent = dir.file("a%b/f.txt");
  struct Case {
    std::string mode, name, out;
  };
  // A negative mode makes a failed open fatal and is reported without its sign; an unknown mode is
  // fatal with either sign. The numbers replace the % marks from left to right after the name is
  // in the text. So for "a%b", mode 3 lands in the name, error 1 lands after "iomode=" and the
  // last mark stays.
  const std::vector<Case> cases = {
      {"-1", missing, "Fatal error in opensq : \nFichier " + missing + " iomode= 1, err= 3\n" + stop},
      {"-1", missing + "    ", "Fatal error in opensq : \nFichier " + missing + " iomode= 1, err= 3\n" + stop},
      {"-3", percent, "Fatal error in opensq : \nFichier " + dir.file("a3b/f.txt") + " iomode= 1, err= %\n" + stop},
      {"7", long_name, "Fatal error in opensq(" + long_name.substr(0, 64) + ") : \nmode=7\n" + stop},
      {"-5", "x   ", "Fatal error in opensq(x) : \nmode=5\n" + stop},
      {"0", "x", "Fatal error in opensq(x) : \nmode=0\n" + stop},
      {"-2", dir.file("made.txt"), "ierr=0\n"},
  };
  for (const Case& c : cases) {
    platform::RunResult r = testkit::run("core_channels", {"opensq", c.mode, c.name});
    // The fatal stop also exits with 0, so only the printed text tells it from a normal end.
    EXPECT_EQ(r.exit_code, 0) << c.mode << " " << c.name;
    EXPECT_EQ(r.out, c.out) << c.mode << " " << c.name;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(testkit::exists(dir.file("made.txt")));
  EXPECT_FALSE(testkit::exists(missing));
}

TEST(Sequential, OpenufOnAMissingFileOpensNothing) {
  testkit::TempDir dir;
  platform::RunResult r = testkit::run("core_channels", {"openuf", "1", dir.file("missing.bin")});
  // openuf itself returns, since its -21 is still printed; the run then fails with exit code 1 and
  // an error text that names unit 10.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "ierr=-21\n");
  EXPECT_NE(r.err.find("unit 10"), std::string::npos) << r.err;
}

}  // namespace
