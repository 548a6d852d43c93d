#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("tooltable_process_test.cpp ZLM")

namespace {

// A fabricated work zone (the driver's working directory) with its temporary directory.
class Zone {
 public:
  Zone() { EXPECT_TRUE(platform::make_directory(dir.file("tmp"))); }
  platform::RunResult run(const std::string& scenario) const {
    return testkit::run("sweep_tooltable", {scenario}, {"ZLMTMPDIR=" + dir.file("tmp"), "ZLMZONE=" + dir.path()},
                        dir.path());
  }
  std::string tmp(const std::string& name) const { return dir.file("tmp/" + name); }
  testkit::TempDir dir;
};

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The words of the output line that starts with `key`.
std::vector<std::string> fields(const std::string& out, const std::string& key) {
  for (const std::string& line : lines_of(out)) {
    std::istringstream in(line);
    std::string first;
    in >> first;
    if (first != key) continue;
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    return f;
  }
  ADD_FAILURE() << "no line " << key << " in:\n" << out;
  return {};
}

double at(const std::vector<std::string>& f, std::size_t i) { return i < f.size() ? std::stod(f[i]) : NAN; }

TEST(ToolTableProcess, TheSweepsCallsOnTheProcessTable) {
  Zone z;
  const auto r = z.run("calls");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(fields(r.out, "slots"), (std::vector<std::string>{"1", "2", "5", "count", "5"}));
  EXPECT_EQ(fields(r.out, "lioutil"), (std::vector<std::string>{"0", "1", "3"}));  // c, R, type
  // Slot 2: R = 0.75 + 0.25, offset 0.25, scale 250000 / (2 * 4^2) = 7812.5.
  auto tab = fields(r.out, "tab");
  EXPECT_EQ(at(tab, 0), 0.0);
  EXPECT_NEAR(at(tab, 1), 10.0 + std::sqrt(1.0 - 4e-8) - 0.25, 2e-6);
  auto scaled = fields(r.out, "tabscaled");
  EXPECT_EQ(at(scaled, 0), 0.5 * 7812.5);  // r^2 written back as r^2 * scale
  const double rj = std::sqrt(3906.0 / 7812.5) - 0.0002;
  EXPECT_NEAR(at(scaled, 1), 10.0 + std::sqrt(1.0 - rj * rj) - 0.25, 2e-5);
  EXPECT_EQ(at(scaled, 2), 7812.5);
  // Slot 5: the formula, r^2 unchanged, no offset subtracted.
  auto form = fields(r.out, "formula");
  EXPECT_EQ(at(form, 0), 0.5);
  EXPECT_NEAR(at(form, 1), 10.0 + std::sqrt(0.5 + 1e-6), 2e-6);
  EXPECT_EQ(at(form, 2), at(form, 1));
  // hautr2 on slot 1 (R = 2, scale 5000): clamped to the last sample.
  auto h2 = fields(r.out, "hautr2");
  EXPECT_NEAR(at(h2, 0), 1.0e9 * 5000.0, 1e6);
  EXPECT_EQ(at(h2, 1), 10.0 - 99999.0);
  // tabout on slot 3 (R = 1.5): new samples, the slot's own data kept.
  auto tb = fields(r.out, "tabout");
  EXPECT_EQ(at(tb, 0), 7812.5);
  EXPECT_NEAR(at(tb, 1), std::sqrt(1.0 - 4e-8), 1e-7);
  EXPECT_EQ(at(tb, 2), 1.5);
  EXPECT_NEAR(at(tb, 3), 250000.0 / (2.0 * 4.5 * 4.5), 1e-3);
  EXPECT_FALSE(testkit::exists(z.tmp("erreur.tmp")));  // a normal end
}

TEST(ToolTableProcess, AHundredAndFirstToolStopsTheRun) {
  Zone z;
  const auto r = z.run("full");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 9u) << r.out;
  EXPECT_EQ(lines[0], "last 100 count 100");
  EXPECT_EQ(lines[1], "again 50");               // a duplicate still fits
  EXPECT_EQ(lines[2], "enlarged 1 count 100");   // and so does the enlarged tool
  const std::string word = "to many tools call your support";
  EXPECT_EQ(lines[3], " outil       101" + std::string(50 - word.size(), ' ') + word);
  EXPECT_EQ(lines[4], " *** The following error(s) occurred ***");
  EXPECT_EQ(lines[6], " Error number  100 : outil");
  EXPECT_EQ(lines[7], " in program : @(#)tooltable.cpp ZLM");
  EXPECT_EQ(lines[8], "Stop - Program terminated.");
  EXPECT_EQ(r.out.find("not reached"), std::string::npos);
  EXPECT_TRUE(testkit::exists(z.tmp("erreur.tmp")));
  const std::string trail = testkit::read_bytes(z.tmp("zlmerror.prg"));
  EXPECT_NE(trail.find(" outil       101"), std::string::npos) << trail;
  EXPECT_NE(trail.find(" Error number  100 : outil\r\n"), std::string::npos) << trail;
}

TEST(ToolTableProcess, ATableForAFormulaSlotStopsTheRun) {
  Zone z;
  const auto r = z.run("tabout");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "tabout: slot 5 has no profile table");
  EXPECT_NE(r.out.find("\n Error number  100 : tabout\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not reached"), std::string::npos);
  EXPECT_TRUE(testkit::exists(z.tmp("erreur.tmp")));
}

TEST(ToolTableProcess, ListunitShowsTheOpenUnitsUpTo201AndTheNextRecordUnit) {
  Zone z;
  const auto r = z.run("listunit");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto pad = [](const std::string& name) { return name + std::string(40 - name.size(), ' '); };
  const std::vector<std::string> want = {
      "record unit 1 status 0",
      " unit ouvert 1 " + pad("first.txt"),
      " unit ouvert 7 a_file_name_that_is_longer_than_forty_ch",  // its first 40 characters
      " unit ouvert 201 " + pad("last.dat"),                       // 202 is past the listing
      " nunit  num  3 2",  // three open units; record unit 1 is taken, so 2 is the first free
  };
  EXPECT_EQ(lines_of(r.out), want) << r.out;
}

TEST(ToolTableProcess, ListunitWithNothingOpen) {
  Zone z;
  const auto r = z.run("nounit");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, " nunit  num  0 1\n");
}

TEST(ToolTableProcess, SquareRootTable) {
  Zone z;
  const auto r = z.run("sqrt");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Before inisqrt the upper bound is 0 (every x >= 0 takes the root) and the entries 0.
  auto before = fields(r.out, "before");
  EXPECT_EQ(at(before, 0), 2.0);
  EXPECT_EQ(at(before, 1), 0.0);
  // inisqrt(1): scale 250000 / (2 * 4^2) = 7812.5, upper 249990 / 7812.5 = 31.99872.
  auto t = fields(r.out, "table");
  EXPECT_NEAR(at(t, 0), std::sqrt(1953.0 / 7812.5), 1e-6);    // entry INT(0.25 * 7812.5)
  EXPECT_NEAR(at(t, 1), std::sqrt(242187.0 / 7812.5), 1e-6);  // entry INT(31 * 7812.5)
  EXPECT_NEAR(at(t, 2), std::sqrt(40.0), 1e-6);               // above the upper bound
  EXPECT_NEAR(at(t, 3), std::sqrt(32.0), 1e-6);               // tabsqrt2: the last entry
  EXPECT_NEAR(at(t, 4), std::sqrt(32.0), 1e-6);
  EXPECT_EQ(at(t, 5), 0.0);                                    // below 0: entry 0
}

}  // namespace
