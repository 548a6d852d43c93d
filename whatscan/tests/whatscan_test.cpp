// The lister run as a process: from a file argument and from its standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"
#include "whatscan/tests/cases.h"

ZLM_IDENT("whatscan_test.cpp ZLM")

namespace {

using whatscan_cases::Case;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string bin_dir() {
  const std::string w = testkit::bin("whatscan");
  return w.substr(0, w.size() - std::string("/whatscan").size());
}

// Runs a shell command line in `cwd` with the bin folder first on the search path, so that
// the program is invoked by its bare name.
platform::RunResult shell(const std::string& command, const std::string& cwd) {
  return platform::run_capture({"/bin/sh", "-c", command},
                               {"PATH=" + bin_dir() + ":/usr/bin:/bin"}, cwd);
}

TEST(Whatscan, ListsTheTableFromAFile) {
  testkit::TempDir dir;
  const std::string file = dir.file("in.bin");
  for (const Case& c : whatscan_cases::cases()) {
    ASSERT_TRUE(testkit::write_bytes(file, c.input));
    std::vector<std::string> args{file};
    if (c.filter) args.push_back(*c.filter);
    const auto r = testkit::run("whatscan", args);
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name << "\n got " << testkit::hex(r.out);
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(Whatscan, ListsTheTableFromStandardInput) {
  for (const Case& c : whatscan_cases::cases()) {
    // A filter needs the file argument before it: the standard input is then named by its
    // device file.
    std::vector<std::string> args;
    if (c.filter) args = {"/dev/stdin", *c.filter};
    const auto r = testkit::run("whatscan", args, {}, {}, c.input);
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name << "\n got " << testkit::hex(r.out);
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(Whatscan, ListsALargeBinaryFromAFileAndFromAPipe) {
  // Forty texts spread over about 2.5 MB of noise, each at an offset that falls in a different
  // place of the read blocks.
  std::string input, expected;
  for (int i = 0; i < 40; ++i) {
    input += whatscan_cases::noise(61000 + std::size_t(i) * 997, std::uint32_t(100 + i));
    const std::string text = "module" + std::to_string(i) + ".cpp 1." + std::to_string(i % 7) +
                             " 21/12/26 ZLM";
    input += "@(#)" + text + std::string(1, '\0');
    expected += text + "\n";
  }
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("big.bin"), input));
  const auto from_file = testkit::run("whatscan", {dir.file("big.bin")});
  EXPECT_EQ(from_file.exit_code, 0);
  EXPECT_EQ(from_file.out, expected);
  const auto from_pipe = testkit::run("whatscan", {}, {}, {}, input);
  EXPECT_EQ(from_pipe.exit_code, 0);
  EXPECT_EQ(from_pipe.out, expected);
  const auto filtered = testkit::run("whatscan", {dir.file("big.bin"), "1.3 "});
  EXPECT_EQ(filtered.exit_code, 0);
  EXPECT_EQ(filtered.out,
            "module3.cpp 1.3 21/12/26 ZLM\nmodule10.cpp 1.3 21/12/26 ZLM\n"
            "module17.cpp 1.3 21/12/26 ZLM\nmodule24.cpp 1.3 21/12/26 ZLM\n"
            "module31.cpp 1.3 21/12/26 ZLM\nmodule38.cpp 1.3 21/12/26 ZLM\n");
}

TEST(Whatscan, AMissingFileIsReportedWithExitCode1) {
  testkit::TempDir dir;
  const std::string missing = dir.file("missing.bin");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{missing}, std::vector<std::string>{missing, "filter"}}) {
    const auto r = testkit::run("whatscan", args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, testkit::bin("whatscan") + " : Error opening input file '" + missing +
                         "': " + std::strerror(ENOENT) + "\n");
  }
}

TEST(Whatscan, TheReportNamesTheProgramAsInvoked) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("plain"), "@(#)x\""));
  auto r = shell("whatscan nofile.bin", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("whatscan : Error opening input file 'nofile.bin': ") +
                       std::strerror(ENOENT) + "\n");

  r = shell("whatscan plain/inner", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, std::string("whatscan : Error opening input file 'plain/inner': ") +
                       std::strerror(ENOTDIR) + "\n");

  r = shell("whatscan plain", dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "x\n");
}

TEST(Whatscan, AnUnreadableInputIsNotTakenForAnEmptyOne) {
  // A folder opens but cannot be read: reported, exit code 1.
  testkit::TempDir dir;
  const auto r = testkit::run("whatscan", {dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, testkit::bin("whatscan") + " : Error reading input file '" + dir.path() +
                       "': " + std::strerror(EISDIR) + "\n");
}

TEST(Whatscan, ALostListingIsNotTakenForSuccess) {
  // Standard output on a descriptor opened for reading only: every write to it fails.
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("in.bin"), "@(#)one\"@(#)two\""));
  ASSERT_TRUE(testkit::write_bytes(dir.file("listing"), ""));
  const auto r = shell("whatscan in.bin 1<listing", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("whatscan : Error writing standard output: ") +
                       std::strerror(EBADF) + "\n");
  EXPECT_EQ(testkit::read_bytes(dir.file("listing")), "");
  // A listing that is empty writes nothing and succeeds on the same descriptor.
  ASSERT_TRUE(testkit::write_bytes(dir.file("none.bin"), "no marker here"));
  const auto none = shell("whatscan none.bin 1<listing", dir.path());
  EXPECT_EQ(none.exit_code, 0) << none.err;
}

TEST(Whatscan, ListsTheTextsOfTheDeliveredPrograms) {
  const char* programs[] = {"sweepprep", "sweepfin2", "sweepfin1",  "slopesel",
                            "contoursel", "passlink", "batchdemon", "whatscan"};
  const std::regex build_text("ZLM build ([0-9a-f]{7,40} [0-9]{4}-[0-9]{2}-[0-9]{2}( modified)?|unknown)");
  int checked = 0;
  for (const char* name : programs) {
    const std::string path = testkit::bin(name);
    if (!testkit::exists(path)) continue;  // not built yet
    ++checked;
    const auto r = testkit::run("whatscan", {path});
    EXPECT_EQ(r.exit_code, 0) << name;
    // Its main source's text, and the build's text once: the commit and its date, or
    // "unknown" for a build outside a git checkout.
    const std::string wanted = std::string(name) + ".cpp ";
    int listed = 0, builds = 0;
    for (const std::string& line : lines_of(r.out)) {
      if (line.rfind(wanted, 0) == 0 && line.size() >= 4 && line.compare(line.size() - 4, 4, " ZLM") == 0) ++listed;
      if (line.rfind("ZLM build", 0) == 0) {
        ++builds;
        EXPECT_TRUE(std::regex_match(line, build_text)) << name << ": " << line;
      }
    }
    EXPECT_EQ(listed, 1) << name << " does not list \"" << wanted << "... ZLM\" once:\n" << r.out;
    EXPECT_EQ(builds, 1) << name << " does not list the build's text once:\n" << r.out;
  }
  EXPECT_GE(checked, 1);  // the lister itself is always there
}

TEST(Whatscan, ListsItsOwnTexts) {
  const std::string self = testkit::bin("whatscan");
  const auto all = testkit::run("whatscan", {self});
  EXPECT_EQ(all.exit_code, 0);
  const auto lines = lines_of(all.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "whatscan.cpp ZLM"), 1) << all.out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "scanner.cpp ZLM"), 1) << all.out;

  const auto filtered = testkit::run("whatscan", {self, "whatscan.cpp"});
  EXPECT_EQ(filtered.exit_code, 0);
  EXPECT_EQ(filtered.out, "whatscan.cpp ZLM\n");

  // The same listing from the standard input.
  const auto piped = testkit::run("whatscan", {}, {}, {}, testkit::read_bytes(self));
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.out, all.out);
}

}  // namespace
