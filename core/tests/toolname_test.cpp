#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/toolname.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

using namespace core;

TEST(ToolName, NumberPartAndNameTable) {
  struct Case {
    int n;
    const char* number;
    const char* name;  // with the suffix .usi
  } cases[] = {
      {0, "", "outil.usi"},
      {7, "7", "outil7.usi"},
      {9999, "9999", "outil9999.usi"},
      {10000, "0.1", "outil0.1.usi"},
      {12345, "2345.1", "outil2345.1.usi"},
      {30007, "7.3", "outil7.3.usi"},
      {2147483647, "3647.214748", "outil3647.214748.usi"},
      {-7, "-7", "outil-7.usi"},
      {-2147483647 - 1, "-3648.-214748", "outil-3648.-214748.usi"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(crenom_num(c.n), c.number) << c.n;
    EXPECT_STREQ(crenom_name(c.n, ".usi"), c.name) << c.n;
    // The fixed-length form's name before resolution is the same name in its directory.
    std::string dir = c.n == 0 ? "$TMP/" : "$ZLMZONE/";
    EXPECT_EQ(tool_file_name(c.n, ".usi"), dir + c.name) << c.n;
  }
  EXPECT_STREQ(crenom_name(12345, ".inf"), "outil2345.1.inf");
  EXPECT_STREQ(crenom_name(7, nullptr), "outil7");
}

TEST(ToolName, FiveNumberTextsStayValidAtOnce) {
  const char* t[6];
  for (int i = 0; i < 6; ++i) t[i] = crenom_num(i + 1);
  // The sixth result reuses the first buffer; the other four still hold their texts.
  EXPECT_STREQ(t[1], "2");
  EXPECT_STREQ(t[2], "3");
  EXPECT_STREQ(t[3], "4");
  EXPECT_STREQ(t[4], "5");
  EXPECT_STREQ(t[5], "6");
  EXPECT_EQ(t[0], t[5]);
}

TEST(ToolName, EarlierFormWritesTheNumberInFull) {
  EXPECT_EQ(tool_file_name_early(12345, ".res"), "$ZLMZONE/outil12345.res");
  EXPECT_EQ(tool_file_name_early(7, ".par"), "$ZLMZONE/outil7.par");
  EXPECT_EQ(tool_file_name_early(0, ".res"), "$TMP/outil.res");
  EXPECT_EQ(tool_file_name_early(-4, ".res"), "$TMP/outil.res");
  // The suffix is taken at its full length.
  EXPECT_EQ(tool_file_name(7, ".usi  "), "$ZLMZONE/outil7.usi  ");
}

TEST(ToolName, Numout) {
  struct Case {
    int n;
    std::string out;
  } cases[] = {
      {0, "0"},         {7, "7"},       {10000, "10000"},  {10001, "1-1"},
      {30007, "7-3"},   {30999, "999-3"},
      // Values that do not fit their integer fields are written as stars; the blank of the
      // separator goes with the others.
      {12345, "***-1"}, {1230045, "45-**"}, {-12345, "*****"},
  };
  for (const auto& c : cases) {
    char out[12];
    std::memset(out, '#', sizeof out);
    numout(c.n, "- ", out, 10);
    EXPECT_EQ(std::string(out, 10), c.out + std::string(10 - c.out.size(), ' ')) << c.n;
    EXPECT_EQ(std::string(out + 10, 2), "##");
  }
  char small[3];
  numout(30007, "--", small, 3);
  EXPECT_EQ(std::string(small, 3), "7--");  // cut to the buffer
}

TEST(ToolName, CrenomParse) {
  struct Case {
    const char* name;
    int n;
  } cases[] = {
      {"outil7.3.usi", 30007},
      {"outil2345.1.inf", 12345},
      {"outil0.1.par", 10000},
      {"outil7.usi", 7},
      {"outil.par", 0},
      {"C:\\zone\\outil7.3.usi", 30007},
      {"/tmp/zone/outil12.par", 12},
      {"\\tmp\\outil9\\outil4.2.usi", 20004},
      {"\\tmp\\outil9\\x.usi", 0},          // not past the last separator; the name's start
      {"12.3.usi", 30012},                  // no "outil": read from the name's start
      {"outiloutil5.usi", 5},               // the last "outil" counts
      {"outil-3.usi", -3},
      {"", 0},
      {"outil", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(crenom_parse(c.name), c.n) << c.name;
  // Round trip with crenom_name.
  for (int n : {1, 7, 9999, 10000, 12345, 30007, 999999})
    EXPECT_EQ(crenom_parse(crenom_name(n, ".usi")), n) << n;
}


namespace {

// A fabricated work zone: <dir>/zone holding the pass files of operations 7, 10000, 12345
// and 30007, and <dir>/tmp, given as the zone temporary directory by ZLMTMPDIR, holding
// outil.usi.
struct Zone {
  testkit::TempDir dir;
  std::string zone_sys = dir.sys() + "\\zone";
  std::string tmp_sys = dir.sys() + "\\tmp";
  std::vector<std::string> env;
  Zone() {
    EXPECT_TRUE(platform::make_directory(dir.file("zone")));
    EXPECT_TRUE(platform::make_directory(dir.file("tmp")));
    for (const char* f : {"outil7.usi", "outil0.1.usi", "outil2345.1.usi", "outil7.3.usi"})
      EXPECT_TRUE(testkit::write_bytes(dir.file("zone") + "/" + f, "x"));
    EXPECT_TRUE(testkit::write_bytes(dir.file("tmp") + "/outil.usi", "x"));
    env = {"ZLMZONE=" + zone_sys + "\\", "ZLMTMPDIR=" + tmp_sys, "EXT=usi", "ZLMNULL="};
  }
  std::vector<std::string> run(const std::string& profile, const std::vector<std::string>& steps) {
    std::vector<std::string> args = {profile};
    args.insert(args.end(), steps.begin(), steps.end());
    auto r = testkit::run("core_toolname", args, env, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(r.out.substr(start, nl - start));
    EXPECT_EQ(start, r.out.size()) << r.out;
    return lines;
  }
  // The zone temporary directory as the expansion gives it in the driver. While the
  // environment module still leaves TMP undefined the expansion substitutes for it; once
  // TMP is resolved, ZLMTMPDIR is its value.
  std::string tmp_dir() {
    auto lines = run("cur", {"expand:0:$TMP"});
    EXPECT_EQ(lines.size(), 1u);
    if (lines.empty()) return std::string();
    std::string line = lines[0];
    EXPECT_EQ(line.back(), '|');
    std::string status = line.substr(0, line.find(' '));
    std::string value = line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 2);
    if (status == "0") EXPECT_EQ(value, tmp_sys);
    else EXPECT_EQ(line, std::to_string(ZF_UNDEFINED) + " Undefined_TMP|");
    return value;
  }
};

}  // namespace

TEST(ToolName, NomoutTableInAZone) {
  Zone z;
  const std::string tmp = z.tmp_dir();
  struct Case {
    int n;
    std::string expected;
  } cases[] = {
      {0, tmp + "\\outil.usi"},
      {7, z.zone_sys + "\\outil7.usi"},
      {10000, z.zone_sys + "\\outil0.1.usi"},
      {12345, z.zone_sys + "\\outil2345.1.usi"},
      {30007, z.zone_sys + "\\outil7.3.usi"},
      {123, z.zone_sys + "\\outil123.usi"},  // a file that does not exist yet
  };
  std::vector<std::string> steps;
  for (const auto& c : cases) {
    steps.push_back("nomout:" + std::to_string(c.n) + ":.usi");
    steps.push_back("path:" + std::to_string(c.n) + ":.usi");
    // The suffix is resolved with the rest of the name.
    steps.push_back("nomout:" + std::to_string(c.n) + ":.$EXT");
  }
  auto lines = z.run("cur", steps);
  ASSERT_EQ(lines.size(), steps.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(lines[3 * i], c.expected + "|") << "nomout " << c.n;
    EXPECT_EQ(lines[3 * i + 1], c.expected + "|") << "crenom_path " << c.n;
    EXPECT_EQ(lines[3 * i + 2], c.expected + "|") << "nomout .$EXT " << c.n;
    // Before resolution the name is crenom_name's in the operation's directory.
    std::string expected_name = c.expected.substr(c.expected.rfind('\\') + 1);
    EXPECT_EQ(crenom_name(c.n, ".usi"), expected_name) << c.n;
  }
}

// tool_file, the programs' one routine: nomout's name resolved and trimmed at the edges of
// the name's layout (no point part up to 9999, one from 10000 on), and no name at all for
// an operation number below 0.
TEST(ToolName, ToolFileAtTheEdgesOfTheLayout) {
  Zone z;
  const std::string tmp = z.tmp_dir();
  struct Case {
    int n;
    std::string expected;
  } cases[] = {
      {0, tmp + "\\outil.usi"},
      {1, z.zone_sys + "\\outil1.usi"},
      {9999, z.zone_sys + "\\outil9999.usi"},
      {10000, z.zone_sys + "\\outil0.1.usi"},
      {10001, z.zone_sys + "\\outil1.1.usi"},
      {2147483647, z.zone_sys + "\\outil3647.214748.usi"},
      {-1, ""},
      {-9999, ""},
      {-10000, ""},
      {-2147483647 - 1, ""},
  };
  std::vector<std::string> steps;
  for (const auto& c : cases) {
    steps.push_back("file:" + std::to_string(c.n) + ":.usi");
    steps.push_back("nomout:" + std::to_string(c.n) + ":.usi");
  }
  const auto lines = z.run("cur", steps);
  ASSERT_EQ(lines.size(), steps.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(lines[2 * i], c.expected + "|") << c.n;
    EXPECT_EQ(names_files(c.n), c.n >= 0) << c.n;
    // For a number that names files the name is nomout's, byte for byte.
    if (names_files(c.n)) {
      EXPECT_EQ(lines[2 * i], lines[2 * i + 1]) << c.n;
    }
  }
}

TEST(ToolName, EarlierFormInAZone) {
  Zone z;
  const std::string tmp = z.tmp_dir();
  std::vector<std::string> steps = {"nomouts:0:.res",     "nomouts:-2:.res", "nomouts:7:.res",
                                    "nomouts:12345:.res", "nomout:12345:.res", "nomout:0:.res"};
  std::vector<std::string> expected = {tmp + "\\outil.res|",
                                       tmp + "\\outil.res|",
                                       z.zone_sys + "\\outil7.res|",
                                       z.zone_sys + "\\outil12345.res|"};
  // With the earlier build's profile nomout is the earlier form too ...
  auto early = z.run("early", steps);
  std::vector<std::string> with_early = expected;
  with_early.push_back(z.zone_sys + "\\outil12345.res|");
  with_early.push_back(tmp + "\\outil.res|");
  EXPECT_EQ(early, with_early);
  // ... and with the current profile only nomouts is.
  auto cur = z.run("cur", steps);
  std::vector<std::string> with_cur = expected;
  with_cur.push_back(z.zone_sys + "\\outil2345.1.res|");
  with_cur.push_back(tmp + "\\outil.res|");
  EXPECT_EQ(cur, with_cur);
}

TEST(ToolName, ToolFileNameIsTheOneRule) {
  EXPECT_EQ(ToolFileName(7, ".par"), "$ZLMZONE/outil7.par");
  EXPECT_EQ(ToolFileName(0, ".res"), "$TMP/outil.res");
  EXPECT_EQ(ToolFileName(30007, ".usi"), "$ZLMZONE/outil7.3.usi");
}
