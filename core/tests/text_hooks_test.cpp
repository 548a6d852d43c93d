/*
 * Checks blank-padded text fields, the names of status codes and the switches that decide where
 * messages go. The text routines, the names and the switches are called directly; message routing
 * is observed through a separate driver process, because a fatal report ends the process that
 * makes it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"

using namespace core;

TEST(FixedText, TrimmedLengthIgnoresBytesUpTo32AndKeepsHighBytes) {
  // The bytes have to be compared as unsigned: where char is signed, 0x80 is -128 and would be
  // trimmed as if it were below 32.
  struct Case {
    std::string text;
    int expected;
  } cases[] = {
      {"", 0},
      {"     ", 0},
      {std::string("\0\t\n\r \x1f ", 7), 0},
      {"abc  ", 3},
      {"a b\t\0", 3},
      {"name\x80", 5},
      {"name\xe9  ", 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trimmed_length(c.text.data(), int(c.text.size())), c.expected) << testkit::hex(c.text);
}

TEST(FixedText, ResultsAreBlankPaddedOrRefused) {
  char buf[6];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(put_fixed(buf, 6, "abc"), ZF_OK);
  EXPECT_EQ(std::string(buf, 6), "abc   ");
  EXPECT_EQ(put_fixed(buf, 6, "abcdef"), ZF_OK);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  EXPECT_EQ(put_fixed(buf, 6, "abcdefg"), ZF_TOOSMALL);
  EXPECT_EQ(std::string(buf, 6), "abcdef");  // untouched
}

TEST(FixedText, TerminatedFormRunsTheFixedWorker) {
  char buf[8] = "ab";
  // The worker sees the full capacity blank-padded.
  FileStatus st = run_in_place(buf, 8, [](char* b, int n) {
    EXPECT_EQ(std::string(b, std::size_t(n)), "ab      ");
    return put_fixed(b, n, "xyz");
  });
  EXPECT_EQ(st, ZF_OK);
  EXPECT_STREQ(buf, "xyz");
  // A result that fills the capacity exactly loses its last byte to the terminator.
  st = run_in_place(buf, 8, [](char* b, int n) { return put_fixed(b, n, "12345678"); });
  EXPECT_EQ(st, ZF_OK);
  EXPECT_STREQ(buf, "1234567");
}

TEST(Status, CodeNames) {
  EXPECT_STREQ(status_name(ZF_TOOLONG), "ZF_TOOLONG");
  EXPECT_STREQ(status_name(ZF_NOLIST), "ZF_NOLIST");
  EXPECT_STREQ(status_name(-21), "ZF_NOTFOUND");
  // A code without a name gives a null pointer, which must be tested before the result is printed.
  EXPECT_EQ(status_name(-1), nullptr);
  EXPECT_EQ(status_name(0), nullptr);
}

TEST(Hooks, SwitchesReturnPreviousSetting) {
  EXPECT_EQ(set_quiet(5), 0);
  // The 5 set above comes back as 1, so the switch keeps on or off, not the number. This call also
  // puts it back to 0.
  EXPECT_EQ(set_quiet(0), 1);
  EXPECT_EQ(set_trace(1), 0);
  EXPECT_EQ(set_trace(0), 1);
}

TEST(Hooks, RoutingTable) {
  // Trace sends the message to standard output, ahead of the exit routine's line, and for channel
  // t it does so even under quiet. Without trace, quiet silences channel w, and channel t prints
  // nothing. The code 255 is -1 cut to its low eight bits.
  struct Case {
    const char* quiet;
    const char* trace;
    const char* channel;
    std::string out, err;
    int code;
  } cases[] = {
      {"0", "0", "w", "exit routine ran\n", "msg\n", 0},
      {"0", "0", "t", "exit routine ran\n", "", 0},
      {"1", "0", "w", "exit routine ran\n", "", 0},
      {"0", "1", "w", "msg\nexit routine ran\n", "", 0},
      {"0", "1", "t", "msg\nexit routine ran\n", "", 0},
      {"1", "1", "t", "msg\nexit routine ran\n", "", 0},
      // A fatal report reaches standard error even when quiet, ends with -1 and the exit
      // routines still run.
      {"0", "0", "f", "exit routine ran\n", "msg\n", 255},
      {"1", "0", "f", "exit routine ran\n", "msg\n", 255},
      {"0", "1", "f", "msg\nexit routine ran\n", "", 255},
  };
  for (const auto& c : cases) {
    auto r = testkit::run("core_hooks", {c.quiet, c.trace, c.channel, "msg"});
    SCOPED_TRACE(std::string(c.quiet) + c.trace + c.channel);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.code);
  }
}
