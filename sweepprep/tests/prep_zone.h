// A temporary work zone for running sweepprep as a process: the zone directory (also the
// working directory), its temporary directory, a small installation with the label texts,
// the parameter file, view and limit files, and the part base built by the mkzone driver.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "sweepprep/tests/prep_fixtures.h"
#include "tools/testkit/testkit.h"
#include "tools/testkit/work_zone.h"

namespace prepfix {

// The label line 15 of the fabricated textg file.
inline constexpr const char* kLabel15 = "Preparation du balayage";

class WorkZone : public testkit::ZoneFolders {
 public:
  WorkZone() {
    EXPECT_TRUE(platform::make_directory(inst_.file("txt")));
    std::string textg;
    for (int i = 1; i <= 20; ++i) textg += (i == 15 ? std::string(kLabel15) : "ligne " + std::to_string(i)) + "\r\n";
    EXPECT_TRUE(testkit::write_bytes(inst_.file("txt/textg.fr"), textg));
  }

  std::vector<std::string> env() const {
    std::vector<std::string> e = {"ZLMZONE=" + zone_.sys(), "ZLMTMPDIR=" + tmp_.sys(), "ZLMUNITS=mm",
                                  "ZLMLANG=fr", "TXTPATH=" + inst_.sys() + "\\txt"};
    e.insert(e.end(), extra_env_.begin(), extra_env_.end());
    return e;
  }
  void add_env(const std::string& entry) { extra_env_.push_back(entry); }

  // The current operation's parameters, $TMP/outil.par.
  void params(const std::map<int, double>& values) { put_tmp("outil.par", parameter_file(values)); }
  // The usual parameters: operation 1, tool value 2, stock 0.5, window 0..10, strategy 202,
  // with the given ones over them.
  void standard_params(const std::map<int, double>& over = {}) {
    std::map<int, double> p = {{1, 1}, {2, 1}, {3, 2}, {10, 0.5}, {13, 0}, {14, 10}, {15, 0}, {16, 10}, {28, 202}};
    for (const auto& [k, v] : over) p[k] = v;
    params(p);
  }
  void view(int n, float xmin, float xmax, float ymin, float ymax) {
    put_zone("outil" + std::to_string(n) + ".mul", identity_view(xmin, xmax, ymin, ymax));
  }

  // The part base from a description of the mkzone driver.
  void part(const std::string& spec) {
    auto r = testkit::run("sweepprep_mkzone", {}, env(), zone_.path(), spec);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  platform::RunResult run() const { return testkit::run("sweepprep", {}, env(), zone_.path()); }

  // Records of the direct files.
  std::string ftp2_records(int last) const { return tmp("ftp2.tmp").substr(0, std::size_t(last) * 12); }

 private:
  testkit::TempDir inst_;
  std::vector<std::string> extra_env_;
};

}  // namespace prepfix
