// Batch functions: the time rules in a child with an injected "now" and TZ=UTC, the zone
// identifier and access rules on fabricated zones, and the small text rules as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/functions.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("functions_test.cpp ZLM")

namespace {

using testkit::TempDir;

// 2023-11-14 22:13:20 UTC: the time of day is 80000 s, today's midnight 1699920000.
constexpr std::int64_t kNow = 1700000000;
constexpr std::int64_t kMidnight = 1699920000;
constexpr std::int64_t kDay = 86400;

struct ClockCase {
  std::string call;      // "<function>|<arguments>" as the driver reads them
  std::string expected;  // the driver's line
};

// Runs the calls with the clock at kNow in the given time zone; one result per call.
std::vector<std::string> run_calls(const std::vector<ClockCase>& cases, const std::string& tz) {
  std::string input;
  for (const ClockCase& c : cases) input += std::to_string(kNow) + "|" + c.call + "\n";
  platform::RunResult r = testkit::run("batch_functions", {}, {"TZ=" + tz}, {}, input);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    std::size_t end = r.out.find('\n', pos);
    if (end == std::string::npos) end = r.out.size();
    lines.push_back(r.out.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

void check_calls(const std::vector<ClockCase>& cases, const std::string& tz) {
  std::vector<std::string> got = run_calls(cases, tz);
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(got[i], cases[i].expected) << cases[i].call << " (TZ=" << tz << ")";
}

std::string at(std::int64_t t) { return std::to_string(t); }

TEST(BatchFunctions, DelayedStartTimeTable) {
  check_calls(
      {
          // no text, no digit
          {"DelayedStartTime|", "0"},
          {"DelayedStartTime|abc:de", "0"},
          // all three parts 0: 00:00:01, which has passed today
          {"DelayedStartTime|0:0:0", at(kMidnight + kDay + 1)},
          // a digit somewhere, but no number in the parts: the same
          {"DelayedStartTime|x7", at(kMidnight + kDay + 1)},
          // 25 hours after today's midnight
          {"DelayedStartTime|25", at(kMidnight + 25 * 3600)},
          // the present counts as tomorrow; one second later is today
          {"DelayedStartTime|22:13:20", at(kNow + kDay)},
          {"DelayedStartTime|22:13:21", at(kNow + 1)},
          {"DelayedStartTime|23", at(kMidnight + 23 * 3600)},
          {"DelayedStartTime|8:30", at(kMidnight + kDay + 8 * 3600 + 30 * 60)},
          // empty parts and parts beyond the third
          {"DelayedStartTime|::5", at(kMidnight + kDay + 5)},
          {"DelayedStartTime|1:2:3:4", at(kMidnight + kDay + 3723)},
          {"DelayedStartTime|12:xx:30", at(kMidnight + kDay + 12 * 3600 + 30)},
          // only the first 19 characters count
          {"DelayedStartTime|                   5", at(kMidnight + kDay + 1)},
          {"DelayedStartTime|                  23", at(kMidnight + kDay + 2 * 3600)},
      },
      "UTC");
}

TEST(BatchFunctions, DelayedStartTimeFollowsTheLocalTimeOfDay) {
  // Two hours ahead of UTC the present is 00:13:20 of the next day.
  std::int64_t local_midnight = kMidnight + kDay - 2 * 3600;
  check_calls(
      {
          {"DelayedStartTime|0:13:20", at(kNow + kDay)},
          {"DelayedStartTime|1", at(local_midnight + 3600)},
      },
      "UTC-2");
}

TEST(BatchFunctions, FormatTimeTable) {
  check_calls(
      {
          // times of day
          {"FormatTime|45296|0", "12:34:56"},
          {"FormatTime|45296|1", "12:34:56 AM"},
          {"FormatTime|50400|1", "02:00:00 PM"},
          {"FormatTime|50400|2", "14:00:00"},  // only the flag 1 asks for 12 hours here
          {"FormatTime|0|1", "00:00:00 AM"},
          {"FormatTime|43200|1", "12:00:00 AM"},
          {"FormatTime|46800|1", "01:00:00 PM"},
          {"FormatTime|86399|0", "23:59:59"},
          // absolute times, in local time; any non-zero flag asks for 12 hours
          {"FormatTime|1700000000|0", "22:13:20"},
          {"FormatTime|1700000000|2", "10:13:20 PM"},
          {"FormatTime|1699963200|1", "12:00:00 AM"},
          {"FormatTime|1699920000|1", "00:00:00 AM"},
          {"FormatTime|1699966805|-1", "01:00:05 PM"},
          {"FormatTime|86400|0", "00:00:00"},
      },
      "UTC");
  check_calls({{"FormatTime|1700000000|0", "00:13:20"}, {"FormatTime|45296|0", "12:34:56"}},
              "UTC-2");
}

TEST(BatchFunctions, TaskStateNames) {
  const char* names[] = {"None", "Running", "Ready", "Finished", "Stopped", "Paused", "Delayed"};
  for (int s = 0; s <= 6; ++s) EXPECT_STREQ(batch::TaskStateName(s), names[s]);
  EXPECT_EQ(batch::TaskStateName(7), nullptr);
  EXPECT_EQ(batch::TaskStateName(-1), nullptr);
}

TEST(BatchFunctions, LowerCase) {
  char text[] = "C:\\Zones\\A-Z_09\xC9";
  batch::LowerCase(text);
  EXPECT_STREQ(text, "c:\\zones\\a-z_09\xC9");
  batch::LowerCase(static_cast<char*>(nullptr));  // allowed
  std::string s = "MiXeD";
  batch::LowerCase(s);
  EXPECT_EQ(s, "mixed");
}

TEST(BatchFunctions, NormalizePathTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/home/u//zone/", "\\home\\u\\zone\\"},
      {"a/b\\/c", "a\\b\\c"},
      {"\\\\server\\share", "\\server\\share"},  // a network path keeps one backslash
      {"//\\x", "\\x"},
      {"plain", "plain"},
      {"", ""},
      {"C:\\a\\\\b", "C:\\a\\b"},
  };
  for (const Case& c : cases) {
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back('\0');
    EXPECT_EQ(batch::NormalizePath(buf.data(), 1024), 0) << c.in;
    EXPECT_STREQ(buf.data(), c.out.c_str()) << c.in;
    std::string s = c.in;
    EXPECT_EQ(batch::NormalizePath(s, 1024), 0);
    EXPECT_EQ(s, c.out);
  }
  // Longer than the limit: refused, untouched; exactly the limit is fine.
  char longer[] = "a//b/c";
  EXPECT_EQ(batch::NormalizePath(longer, 5), core::ZF_TOOLONG);
  EXPECT_STREQ(longer, "a//b/c");
  EXPECT_EQ(batch::NormalizePath(longer, 6), 0);
  EXPECT_STREQ(longer, "a\\b\\c");
}

TEST(BatchFunctions, HasSlashAndSameZoneId) {
  EXPECT_EQ(batch::HasSlash("a\\b"), 0);
  EXPECT_EQ(batch::HasSlash("a/b"), 1);
  EXPECT_EQ(batch::HasSlash(""), 0);

  EXPECT_EQ(batch::SameZoneId("0000002a", "0000002a"), 1);
  EXPECT_EQ(batch::SameZoneId("0000002a", "0000002b"), 0);
  EXPECT_EQ(batch::SameZoneId("", "0000002b"), 1);
  EXPECT_EQ(batch::SameZoneId("0000002a", ""), 1);
  EXPECT_EQ(batch::SameZoneId("@@@@@@@@", "0000002b"), 1);
  EXPECT_EQ(batch::SameZoneId("0000002a", "@@@@@@@@"), 1);
  EXPECT_EQ(batch::SameZoneId("@@@@@@@", "0000002b"), 0);
}

TEST(BatchFunctions, BatchClientMaxTable) {
  struct Case {
    const char* value;  // nullptr: unset
    int expected;
  } cases[] = {{"100", 32}, {"32", 32}, {"33", 32}, {"5", 5},  {"2", 2},   {" 7x", 7},
               {"1", 1},    {"0", 1},   {"-5", 1},  {"x", 1},  {nullptr, 1}};
  for (const Case& c : cases) {
    testkit::EnvGuard env;
    if (c.value) env.set("ZLM_BATCH_CLIENT", c.value);
    else env.unset("ZLM_BATCH_CLIENT");
    EXPECT_EQ(batch::GetBatchClientMax(), c.expected) << (c.value ? c.value : "(unset)");
  }
}

// A fabricated work zone under a temporary folder.
struct Zones {
  TempDir t;
  std::string zone(const std::string& name, const std::string* number) {
    EXPECT_TRUE(platform::make_directory(t.file(name)));
    if (number) {
      EXPECT_TRUE(testkit::write_bytes(t.file(name + "/workzone.num"), *number));
    }
    return t.sys() + "\\" + name;
  }
};

TEST(BatchFunctions, ReadZoneIdOnFabricatedZones) {
  Zones z;
  const std::string full = "0000002a\r\n", lf = "0000002b\n", eight = "0000002c",
                    nine = "0000002d ", shorter = "2e\r\n";
  EXPECT_EQ(batch::ReadZoneId(z.zone("full", &full)), "0000002a");
  EXPECT_EQ(batch::ReadZoneId(z.zone("lf", &lf)), "0000002b");
  // 8 characters without a line end are not a readable number.
  EXPECT_EQ(batch::ReadZoneId(z.zone("eight", &eight)), "@@@@@@@@");
  EXPECT_EQ(batch::ReadZoneId(z.zone("nine", &nine)), "0000002d");
  EXPECT_EQ(batch::ReadZoneId(z.zone("short", &shorter)), "@@@@@@@@");
  EXPECT_EQ(batch::ReadZoneId(z.zone("none", nullptr)), "@@@@@@@@");
  EXPECT_EQ(batch::ReadZoneId(z.t.sys() + "\\missing"), "@@@@@@@@");
  // The name is expanded and its separators normalised.
  testkit::EnvGuard env;
  env.set("ZLMTESTZONES", z.t.path());
  EXPECT_EQ(batch::ReadZoneId("$ZLMTESTZONES//full/"), "0000002a");
  // A workzone.num that is a directory cannot be read.
  ASSERT_TRUE(platform::make_directory(z.t.file("dir")));
  ASSERT_TRUE(platform::make_directory(z.t.file("dir/workzone.num")));
  EXPECT_EQ(batch::ReadZoneId(z.t.sys() + "\\dir"), "@@@@@@@@");
}

TEST(BatchFunctions, CheckZoneAccessOnFabricatedZones) {
  Zones z;
  const std::string full = "0000002a\r\n", eight = "0000002c";
  std::string numbered = z.zone("numbered", &full);
  std::string bare = z.zone("bare", nullptr);
  std::string eight_zone = z.zone("eight", &eight);
  struct Case {
    std::string zone, id;
    int expected;
  } cases[] = {
      {numbered, "0000002a", 1},
      {numbered, "0000002b", 0},
      {numbered, "@@@@@@@@", 1},
      {numbered, "", 0},
      // a zone without a number is reachable whatever the id
      {bare, "0000002a", 1},
      {bare, "@@@@@@@@", 1},
      // a missing zone is not
      {z.t.sys() + "\\missing", "@@@@@@@@", 0},
      {z.t.sys() + "\\missing", "0000002a", 0},
      // an 8-byte number still compares
      {eight_zone, "0000002c", 1},
      {eight_zone, "0000002a", 0},
      // forward slashes and doubled separators
      {z.t.path() + "//numbered/", "0000002a", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(batch::CheckZoneAccess(c.zone, c.id), c.expected) << c.zone << " " << c.id;
  // A name longer than the limit cannot be checked.
  EXPECT_EQ(batch::CheckZoneAccess(std::string(1020, 'a'), "@@@@@@@@"), 0);
}

TEST(BatchFunctions, CanonicalZonePath) {
  Zones z;
  std::string zone = z.zone("Zone", nullptr);
  std::string before = platform::current_directory();
  // '@' paths are never touched.
  EXPECT_EQ(batch::CanonicalZonePath("@Host\\X\\"), "@Host\\X\\");
  // An existing zone: its full name, without the trailing separator.
  EXPECT_EQ(batch::CanonicalZonePath(zone + "\\"), zone);
  EXPECT_EQ(batch::CanonicalZonePath(z.t.path() + "//Zone/"), zone);
  // The expansion applies; the case of the name is kept.
  testkit::EnvGuard env;
  env.set("ZLMTESTZONES", z.t.path());
  EXPECT_EQ(batch::CanonicalZonePath("$ZLMTESTZONES\\Zone"), zone);
  // A link to the zone gives the real directory.
  ASSERT_EQ(platform::run_capture({"/bin/ln", "-s", z.t.file("Zone"), z.t.file("link")}).exit_code,
            0);
  EXPECT_EQ(batch::CanonicalZonePath(z.t.sys() + "\\link\\"), zone);
  // A zone that cannot be entered: the expanded path.
  EXPECT_EQ(batch::CanonicalZonePath(z.t.path() + "/Missing/"), z.t.sys() + "\\Missing");
  // A drive path is lower-cased.
  EXPECT_EQ(batch::CanonicalZonePath("C:\\Zones\\A\\"), "c:\\zones\\a");
  // The root keeps its separator.
  EXPECT_EQ(batch::CanonicalZonePath("/"), "\\");
  EXPECT_EQ(platform::current_directory(), before);
}

}  // namespace
