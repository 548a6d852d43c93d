// The lines of a program's console or of a text file, without their ends (CR LF or LF): for
// the tests and the benchmarks that read what a program printed.
#pragma once

#include <string>
#include <vector>

namespace testkit {

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(at, e - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    at = e + 1;
  }
  return out;
}

}  // namespace testkit
