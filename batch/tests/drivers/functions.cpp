// Scenario driver for the batch functions that read the clock. Every line of standard input
// is one call, "<now>|<function>|<argument>[|<argument>]", made with the wall clock set to
// <now> (seconds since 1970); the result is printed as one line:
//   <now>|DelayedStartTime|<text>         the absolute time
//   <now>|FormatTime|<time>|<flag>         the text
// The time zone is the one of TZ in the driver's environment.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/functions.h"
#include "core/ident.h"
#include "platform/clock.h"
#include "platform/process.h"

ZLM_IDENT("functions.cpp ZLM")

namespace {

std::int64_t g_now = 0;
std::int64_t fake_wall() { return g_now; }

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = line.find('|', start);
    parts.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

}  // namespace

int main() {
  platform::set_wall_clock_hook(fake_wall);
  std::string input;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) input.append(buf, n);
  std::size_t pos = 0;
  while (pos < input.size()) {
    std::size_t end = input.find('\n', pos);
    if (end == std::string::npos) end = input.size();
    std::vector<std::string> p = split(input.substr(pos, end - pos));
    pos = end + 1;
    if (p.size() < 3) {
      platform::write_stdout("bad line\n");
      continue;
    }
    g_now = std::strtoll(p[0].c_str(), nullptr, 10);
    if (p[1] == "DelayedStartTime") {
      platform::write_stdout(std::to_string(batch::DelayedStartTime(p[2])) + "\n");
    } else if (p[1] == "FormatTime" && p.size() >= 4) {
      platform::write_stdout(batch::FormatTime(std::strtoll(p[2].c_str(), nullptr, 10),
                                               std::atoi(p[3].c_str())) +
                             "\n");
    } else {
      platform::write_stdout("bad function\n");
    }
  }
  platform::exit_process(0);
}
