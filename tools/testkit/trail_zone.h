// What the tests of the error trail share: a fabricated work zone in which a scenario driver
// runs, the exact lines of a text with their line ends checked, and the form of a report's
// date line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "tools/testkit/testkit.h"

namespace testkit {

// A fabricated work zone: the zone folder (the driver's working directory and $ZLMZONE) and
// its temporary directory, given to the driver as ZLMTMPDIR unless the run names another.
class TrailZone {
 public:
  explicit TrailZone(std::string driver) : driver_(std::move(driver)) {
    EXPECT_TRUE(platform::make_directory(dir.file("tmp")));
  }
  std::string tmp(const std::string& name) const { return dir.file("tmp/" + name); }
  std::string work(const std::string& name) const { return dir.file(name); }
  platform::RunResult run(const std::string& scenario, const std::string& tmpdir = {}) const {
    return testkit::run(driver_, {scenario},
                        {"ZLMTMPDIR=" + (tmpdir.empty() ? dir.file("tmp") : tmpdir), "ZLMZONE=" + dir.path()},
                        dir.path());
  }
  TempDir dir;

 private:
  std::string driver_;
};

// The lines of s, each without its end (exactly `end`); a last line without one is marked
// "<no line end>".
inline std::vector<std::string> split_lines(const std::string& s, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t e = s.find(end, at);
    if (e == std::string::npos) {
      lines.push_back(s.substr(at) + "<no line end>");
      break;
    }
    lines.push_back(s.substr(at, e - at));
    at = e + end.size();
  }
  return lines;
}

// Whether the line has the form of a report's date line: "dd/mm/yyyy - hh:mm:ss", each
// two-digit field right-aligned (a blank for a leading zero).
inline bool is_date_line(const std::string& line) {
  const std::string form = "bd/bd/dddd - bd:bd:bd";
  if (line.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const char c = line[i];
    const bool digit = c >= '0' && c <= '9';
    if (form[i] == 'd' && !digit) return false;
    if (form[i] == 'b' && !digit && c != ' ') return false;
    if (form[i] != 'd' && form[i] != 'b' && c != form[i]) return false;
  }
  return true;
}

}  // namespace testkit
