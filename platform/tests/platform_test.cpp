#include <gtest/gtest.h>
#include <time.h>

#include <cerrno>
#include <optional>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text_stream.h"
#include "tools/testkit/testkit.h"

using testkit::TempDir;

TEST(Path, SeparatorsBothWays) {
  EXPECT_EQ(platform::to_native("\\tmp\\a\\b.txt"), "/tmp/a/b.txt");
  EXPECT_EQ(platform::to_system("/tmp/a/b.txt"), "\\tmp\\a\\b.txt");
  EXPECT_EQ(platform::to_native("rel\\x"), "rel/x");
}

TEST(Path, ExistingPathFoundWithoutRegardToCase) {
  TempDir t;
  ASSERT_TRUE(platform::make_directory(t.file("a")));
  ASSERT_TRUE(testkit::write_bytes(t.file("a/B.txt"), "hello"));
  std::string sys = t.sys() + "\\A\\b.TXT";
  EXPECT_EQ(platform::resolve(sys), t.file("a/B.txt"));
  auto content = platform::read_file(sys);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "hello");
  EXPECT_TRUE(platform::path_exists(sys));
  auto info = platform::stat_path(sys);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 5);
  EXPECT_FALSE(info->is_directory);
  EXPECT_TRUE(platform::is_directory(t.sys() + "\\A"));
}

TEST(Path, ExactSpellingWinsOverOtherCase) {
  TempDir t;
  // Two spellings side by side can only be made outside the host layer, which would
  // reuse the first file for the second name.
  ASSERT_EQ(platform::run_capture({"/bin/sh", "-c", "printf lower > x.dat; printf upper > X.DAT"}, {},
                                  t.path()).exit_code, 0);
  EXPECT_EQ(*platform::read_file(t.file("X.DAT")), "upper");
  EXPECT_EQ(*platform::read_file(t.file("x.dat")), "lower");
  // Neither spelling exactly: the first in sorted order.
  EXPECT_EQ(platform::resolve(t.file("x.Dat")), t.file("X.DAT"));
}

TEST(Path, CreatedFileKeepsItsSpellingAndReusesAnExistingOne) {
  TempDir t;
  ASSERT_TRUE(platform::make_directory(t.file("Zone")));
  // The parent is found without regard to case; the new name keeps its spelling.
  ASSERT_TRUE(platform::write_file(t.sys() + "\\ZONE\\NewFile.Txt", "1"));
  auto names = platform::list_directory(t.file("Zone"));
  ASSERT_TRUE(names);
  EXPECT_NE(std::find(names->begin(), names->end(), "NewFile.Txt"), names->end());
  // Writing it again under another spelling rewrites the same file.
  ASSERT_TRUE(platform::write_file(t.file("zone/newfile.txt"), "22"));
  names = platform::list_directory(t.file("Zone"));
  EXPECT_EQ(names->size(), 3u);  // ".", ".." and the one file
  EXPECT_EQ(testkit::read_bytes(t.file("Zone/NewFile.Txt")), "22");
  // A missing directory part keeps its spelling too.
  EXPECT_EQ(platform::resolve(t.file("ZONE/Sub/f")), t.file("Zone/Sub/f"));
}

TEST(Fs, ExclusiveCreateRenameRemove) {
  TempDir t;
  auto f = platform::File::open(t.file("l.lck"), platform::open_write | platform::open_create |
                                                     platform::open_exclusive);
  ASSERT_TRUE(f.is_open());
  EXPECT_EQ(f.write("12\0", 3), 3);
  EXPECT_TRUE(f.close());
  auto again = platform::File::open(t.file("L.LCK"), platform::open_write | platform::open_create |
                                                         platform::open_exclusive);
  EXPECT_FALSE(again.is_open());
  EXPECT_EQ(platform::last_error(), platform::Error::exists);
  EXPECT_TRUE(platform::rename_path(t.file("L.lck"), t.file("m.lck")));
  EXPECT_FALSE(platform::path_exists(t.file("l.lck")));
  EXPECT_EQ(testkit::read_bytes(t.file("m.lck")), std::string("12\0", 3));
  EXPECT_TRUE(platform::remove_file(t.file("M.LCK")));
  EXPECT_FALSE(platform::remove_file(t.file("m.lck")));
  EXPECT_EQ(platform::last_error(), platform::Error::not_found);
  EXPECT_FALSE(platform::make_directory(t.path()));
  EXPECT_EQ(platform::last_error(), platform::Error::exists);
}

TEST(Fs, ModificationTimeAndDirectoryListing) {
  TempDir t;
  ASSERT_TRUE(testkit::write_bytes(t.file("f"), ""));
  ASSERT_TRUE(platform::set_modification_time(t.file("f"), 1000000));
  EXPECT_EQ(platform::stat_path(t.file("f"))->mtime, 1000000);
  auto names = platform::list_directory(t.path());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".", "..", "f"}));
  EXPECT_FALSE(platform::list_directory(t.file("missing")));
}

TEST(Fs, CurrentDirectoryInSystemForm) {
  TempDir t;
  std::string old = platform::current_directory();
  ASSERT_TRUE(platform::change_directory(t.sys()));
  EXPECT_EQ(platform::current_directory(), t.sys());
  ASSERT_TRUE(platform::change_directory(old));
}

TEST(TextStream, WritesCrLfAndReadsBothLineEnds) {
  TempDir t;
  platform::TextWriter w;
  ASSERT_TRUE(w.open(t.file("t.txt")));
  EXPECT_TRUE(w.write_line("first"));
  EXPECT_TRUE(w.write("second\nthird"));
  ASSERT_TRUE(w.close());
  EXPECT_EQ(testkit::read_bytes(t.file("t.txt")), "first\r\nsecond\r\nthird");

  platform::TextWriter a;
  ASSERT_TRUE(a.open(t.file("t.txt"), platform::TextWriter::Mode::append));
  EXPECT_TRUE(a.write("\n"));
  ASSERT_TRUE(a.close());
  EXPECT_EQ(testkit::read_bytes(t.file("t.txt")), "first\r\nsecond\r\nthird\r\n");

  ASSERT_TRUE(testkit::write_bytes(t.file("mixed.txt"), "a\r\nb\n\nc\r\n\r\nlast"));
  std::vector<std::string> lines;
  ASSERT_TRUE(platform::read_text_lines(t.file("mixed.txt"), lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c", "", "last"}));

  platform::TextWriter x;
  EXPECT_FALSE(x.open(t.file("t.txt"), platform::TextWriter::Mode::exclusive));
}

TEST(TextStream, LongLinesAcrossBufferBoundaries) {
  TempDir t;
  std::string big(200000, 'x');
  ASSERT_TRUE(testkit::write_bytes(t.file("big.txt"), big + "\r\n" + big + "y\n"));
  std::vector<std::string> lines;
  ASSERT_TRUE(platform::read_text_lines(t.file("big.txt"), lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], big);
  EXPECT_EQ(lines[1], big + "y");
}

TEST(TextStream, PiecesOfALineTheWayABufferedLineReadTakesThem) {
  TempDir t;
  struct Case {
    std::string file;
    std::size_t max;
    std::vector<std::string> pieces;  // "|" after a piece: the line ended there
  };
  for (const Case& c : std::vector<Case>{
           {"abcdefg\r\nxy\n", 3, {"abc", "def", "g|", "xy|"}},
           {"abcdef\r\n", 3, {"abc", "def|"}},     // the line end right after a full piece
           {"abcdef\n\n", 3, {"abc", "def|", "|"}},
           {"abc\rdef\r", 3, {"abc", "\rde", "f|"}},  // a lone CR is kept, one before the end not
           {"ab\r\r\n", 3, {"ab\r|"}},
           {"", 3, {}},
           {"\r\n", 3, {"|"}},
           {"abc", 3, {"abc|"}},
       }) {
    ASSERT_TRUE(testkit::write_bytes(t.file("p.txt"), c.file));
    platform::TextReader r;
    ASSERT_TRUE(r.open(t.file("p.txt")));
    std::vector<std::string> got;
    std::string piece;
    bool ended = false;
    while (r.read_piece(piece, c.max, ended)) got.push_back(piece + (ended ? "|" : ""));
    EXPECT_FALSE(r.error());
    EXPECT_EQ(got, c.pieces) << testkit::hex(c.file);
  }
}

TEST(TextStream, ALineLongerThanTheLimitIsTheReadersError) {
  TempDir t;
  // A line of exactly the limit is still read; one character more is refused, and the
  // reading ends there.
  const std::string limit(platform::kMaxTextLine, 'x');
  ASSERT_TRUE(testkit::write_bytes(t.file("l.txt"), limit + "\r\nnext\r\n" + limit + "y\r\nafter\r\n"));
  platform::TextReader r;
  ASSERT_TRUE(r.open(t.file("l.txt")));
  std::string line;
  ASSERT_TRUE(r.read_line(line));
  EXPECT_EQ(line.size(), platform::kMaxTextLine);
  ASSERT_TRUE(r.read_line(line));
  EXPECT_EQ(line, "next");
  EXPECT_FALSE(r.read_line(line));
  EXPECT_TRUE(r.error());
  EXPECT_TRUE(r.too_long());
  EXPECT_FALSE(r.read_line(line));

  // 200 MB without a line end (a sparse file) and an endless device: refused, in pieces
  // too, once the line has passed the limit.
  {
    platform::File f = platform::File::open(t.file("huge.num"), platform::open_write | platform::open_create);
    ASSERT_TRUE(f.is_open());
    ASSERT_TRUE(f.truncate_at(200ll << 20));
  }
  for (const std::string& path : {t.file("huge.num"), std::string("/dev/zero")}) {
    platform::TextReader whole;
    ASSERT_TRUE(whole.open(path));
    EXPECT_FALSE(whole.read_line(line)) << path;
    EXPECT_TRUE(whole.too_long()) << path;
    EXPECT_LE(line.capacity(), 2 * platform::kMaxTextLine + 1) << path;
    platform::TextReader pieces;
    ASSERT_TRUE(pieces.open(path));
    std::size_t n = 0, total = 0;
    bool ended = false;
    while (pieces.read_piece(line, 254, ended)) {
      ++n;
      total += line.size();
      ASSERT_FALSE(ended);
    }
    EXPECT_TRUE(pieces.too_long()) << path;
    EXPECT_LE(total, platform::kMaxTextLine) << path;
    EXPECT_EQ(n, platform::kMaxTextLine / 254) << path;
  }
  // The first piece of such a line is read without the rest.
  platform::TextReader head;
  ASSERT_TRUE(head.open("/dev/zero"));
  bool ended = true;
  ASSERT_TRUE(head.read_piece(line, 79, ended));
  EXPECT_EQ(line, std::string(79, '\0'));
  EXPECT_FALSE(ended);
  EXPECT_FALSE(head.error());
}

// The host layer's test switches, in the scenario driver (process-wide state).
TEST(TestSwitches, TheNthCallOfAKindFailsWithTheGivenErrorAndTheCountsAreWritten) {
  TempDir t;
  const std::string all_ok =
      "open 1 ok\nwrite ok\npwrite ok\nsync ok\nread 8\npread 8\nrename ok\nunlink ok\n"
      "open 2 ok\nwrite ok\npwrite ok\nsync ok\nread 8\npread 8\nrename ok\nunlink ok\n"
      "open 3 ok\nwrite ok\npwrite ok\nsync ok\nread 8\npread 8\nrename ok\nunlink ok\n";
  auto run = [&](const std::string& fault) {
    return testkit::run("platform_faults", {"files", t.path()},
                        {"ZLM_FAULT=" + fault, "ZLM_FAULT_COUNT=" + t.file("counts")});
  };
  auto r = run("");
  EXPECT_EQ(r.out, all_ok);
  EXPECT_EQ(testkit::read_bytes(t.file("counts")), "open 6\nread 6\nwrite 6\nsync 3\nrename 3\nunlink 3\n");
  struct Case {
    std::string fault, line, becomes;
    int at;  // the line's number (from 0) in the run
  };
  const std::string enospc = std::to_string(ENOSPC), eio = std::to_string(EIO), eacces = std::to_string(EACCES);
  for (const Case& c : std::vector<Case>{
           {"open:3:EACCES", "open 2 ok", "open 2 fail " + eacces, 8},  // the second file's write open
           {"write:2:ENOSPC", "pwrite ok", "pwrite fail " + enospc, 2},
           {"write:3:EIO", "write ok", "write fail " + eio, 9},
           {"sync:2:EIO", "sync ok", "sync fail " + eio, 11},
           {"read:1:short", "read 8", "read 4", 4},
           {"read:2:short", "pread 8", "pread 4", 5},
           {"read:4:EIO", "pread 8", "pread fail " + eio, 13},
           {"rename:3:EACCES", "rename ok", "rename fail " + eacces, 22},
           {"unlink:1:ENOSPC", "unlink ok", "unlink fail " + enospc, 7},
       }) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < all_ok.size()) {
      const std::size_t e = all_ok.find('\n', at);
      lines.push_back(all_ok.substr(at, e - at));
      at = e + 1;
    }
    ASSERT_EQ(lines[std::size_t(c.at)], c.line) << c.fault;
    lines[std::size_t(c.at)] = c.becomes;
    std::string expected;
    for (const std::string& l : lines) expected += l + "\n";
    if (c.fault == "write:2:ENOSPC") {
      // the first file holds only what its first write gave
      expected.replace(expected.find("read 8\npread 8"), 14, "read 6\npread 6");
    }
    if (c.fault == "rename:3:EACCES") {
      // the file stays under its old name, and the unlink of the new one finds nothing
      expected.replace(expected.rfind("unlink ok"), 9, "unlink fail " + std::to_string(ENOENT));
    }
    if (c.fault == "open:3:EACCES") {
      // the second file is not written: only its rename and unlink remain, and they work
      expected = "open 1 ok\nwrite ok\npwrite ok\nsync ok\nread 8\npread 8\nrename ok\nunlink ok\n"
                 "open 2 fail " + eacces + "\n"
                 "open 3 ok\nwrite ok\npwrite ok\nsync ok\nread 8\npread 8\nrename ok\nunlink ok\n";
    }
    EXPECT_EQ(run(c.fault).out, expected) << c.fault;
  }
  // From the n-th on: every later call of the kind fails too.
  {
    std::string expected = all_ok;
    std::size_t at = 0;
    int k = 0;
    while ((at = expected.find("sync ok", at)) != std::string::npos)
      if (++k >= 2) expected.replace(at, 7, "sync fail " + eio);
      else at += 7;
    EXPECT_EQ(run("sync:2+:EIO").out, expected);
  }
  // Only the calls on the files that match: the second file's writes fail, its renamed
  // name ("f2r") matching too.
  {
    auto m = testkit::run("platform_faults", {"files", t.path()}, {"ZLM_FAULT=write:1+:ENOSPC", "ZLM_FAULT_MATCH=/f2"});
    std::string expected = all_ok;
    const std::size_t second = expected.find("open 2 ok");
    expected.replace(expected.find("write ok", second), 8, "write fail " + enospc);
    expected.replace(expected.find("pwrite ok", second), 9, "pwrite fail " + enospc);
    expected.replace(expected.find("read 8\npread 8", second), 14, "read 0\npread 0");
    EXPECT_EQ(m.out, expected);
  }
  // A fault that names no kind, count or error is no fault.
  for (const char* bad : {"write:0:EIO", "write:1:EPERM", "seek:1:EIO", "write"})
    EXPECT_EQ(run(bad).out, all_ok) << bad;
}

// The trace names every counted call with its number within its kind and the file it
// works on (the descriptor's file for the calls on an open file), a failing call included.
TEST(TestSwitches, TheTraceListsEveryCallWithItsFile) {
  TempDir t;
  const std::string trace = t.file("trace");
  auto r = testkit::run("platform_faults", {"files", t.path()}, {"ZLM_FAULT=write:2:ENOSPC", "ZLM_FAULT_TRACE=" + trace});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Per file: the write open, write, pwrite, sync, the read open, read, pread, the rename
  // of the file, the unlink of its new name.
  std::string expected;
  int n_open = 0, n_read = 0, n_write = 0, n_sync = 0, n_rename = 0, n_unlink = 0;
  for (int i = 1; i <= 3; ++i) {
    const std::string f = t.path() + "/f" + std::to_string(i);
    auto line = [&expected](const char* kind, int& n, const std::string& file) {
      expected += std::string(kind) + " " + std::to_string(++n) + " " + file + "\n";
    };
    line("open", n_open, f);
    line("write", n_write, f);
    line("write", n_write, f);
    line("sync", n_sync, f);
    line("open", n_open, f);
    line("read", n_read, f);
    line("read", n_read, f);
    line("rename", n_rename, f);
    line("unlink", n_unlink, f + "r");
  }
  EXPECT_EQ(testkit::read_bytes(trace), expected);
}

// Lost output found by an exit routine: an end with exit code 0 becomes 1, after every
// exit routine; any other exit code is kept.
TEST(TestSwitches, LostOutputAtExitMakesExitCodeZeroOne) {
  struct Case {
    const char* code;
    int exit_code;
  } cases[] = {{"0", 1}, {"1", 1}, {"3", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto r = testkit::run("platform_faults", {"failedexit", c.code});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "lost output\nlast routine\n");
  }
}

TEST(TestSwitches, AnExitHookThatThrowsKeepsTheProcessAndMemoryFilesOpenByPath) {
  auto r = testkit::run("platform_faults", {"exit"});
  EXPECT_EQ(r.out, "kept after exit 7\n");
  EXPECT_EQ(r.exit_code, 3);
  r = testkit::run("platform_faults", {"memory"});
  EXPECT_EQ(r.out, "memory set\nread back 18\noverwrite ok\nnow LINE one\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Env, EmptyIsUnsetAndCaseFoldedFallback) {
  platform::set_env("ZLMTESTVAR", "value");
  EXPECT_EQ(platform::get_env("ZLMTESTVAR").value_or("?"), "value");
  EXPECT_EQ(platform::get_env("zlmTestVar").value_or("?"), "value");
  platform::set_env("ZLMTESTVAR", "");
  EXPECT_FALSE(platform::get_env("ZLMTESTVAR"));
  platform::set_env("zlmtestvar", "lower");
  platform::set_env("ZLMTESTVAR", "upper");
  EXPECT_EQ(*platform::get_env("zlmtestvar"), "lower");
  EXPECT_EQ(*platform::get_env("ZLMTESTVAR"), "upper");
  EXPECT_EQ(*platform::get_env("ZlmTestVar"), "lower");  // first in the environment wins
  platform::unset_env("zlmtestvar");
  platform::unset_env("ZLMTESTVAR");
  EXPECT_FALSE(platform::get_env("ZLMTESTVAR"));
}

namespace {
std::int64_t g_fake_now = 0;
std::int64_t fake_now() { return g_fake_now; }
void fake_sleep(std::int64_t ms) { g_fake_now += ms; }
}  // namespace

TEST(Clock, ReplaceableClockAndSleep) {
  platform::ClockHooks hooks{fake_now, fake_sleep};
  platform::set_clock_hooks(&hooks);
  g_fake_now = 5000;
  platform::sleep_ms(200);
  EXPECT_EQ(platform::monotonic_ms(), 5200);
  platform::set_clock_hooks(nullptr);
  std::int64_t a = platform::monotonic_ms();
  platform::sleep_ms(20);
  EXPECT_GE(platform::monotonic_ms() - a, 20);
  auto lt = platform::local_time();
  EXPECT_TRUE(lt.valid);
  EXPECT_GE(lt.year, 2020);
}

std::int64_t fake_wall() { return 86400 * 365 + 3600 * 13 + 60 * 5 + 7; }  // 1971-01-01 13:05:07

TEST(Clock, ReplaceableWallClockAndLocalTimeOfAMoment) {
  std::optional<std::string> tz = platform::get_env("TZ");
  platform::set_env("TZ", "UTC");
  ::tzset();
  platform::set_wall_clock_hook(fake_wall);
  EXPECT_EQ(platform::wall_seconds(), fake_wall());
  auto now = platform::local_time();
  EXPECT_TRUE(now.valid);
  EXPECT_EQ(now.year, 1971);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.hour, 13);
  EXPECT_EQ(now.minute, 5);
  EXPECT_EQ(now.second, 7);
  platform::set_wall_clock_hook(nullptr);
  EXPECT_GT(platform::wall_seconds(), fake_wall());
  auto at = platform::local_time_at(1700000000);  // 2023-11-14 22:13:20 UTC
  EXPECT_TRUE(at.valid);
  EXPECT_EQ(at.year, 2023);
  EXPECT_EQ(at.month, 11);
  EXPECT_EQ(at.day, 14);
  EXPECT_EQ(at.hour, 22);
  EXPECT_EQ(at.minute, 13);
  EXPECT_EQ(at.second, 20);
  platform::set_env("TZ", "UTC-2");  // two hours ahead
  ::tzset();
  EXPECT_EQ(platform::local_time_at(1700000000).hour, 0);
  EXPECT_EQ(platform::local_time_at(1700000000).day, 15);
  if (tz) platform::set_env("TZ", *tz);
  else platform::unset_env("TZ");
  ::tzset();
}

TEST(Process, RunCaptureGivesOutputsAndExitCode) {
  TempDir t;
  auto r = platform::run_capture({"/bin/sh", "-c", "read x; echo out $x $ZLMV; echo err >&2; pwd; exit 3"},
                                 {"ZLMV=set"}, t.sys(), "in\n");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out in set\n" + t.path() + "\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(platform::run_capture({"/nonexistent/program"}).started);
}
